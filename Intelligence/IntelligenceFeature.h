#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tessaly {

enum class IntelligenceFeature {
    textRecognition,
    documentStructure,
    embeddings,
    systemSemanticSearch,
    aesthetics,
    saliency,
    summaries,
    questionAnswering,
    visualIntelligence,
    spotlightRAG,
};

// Every feature in declaration order.
const std::array<IntelligenceFeature, 10> &allIntelligenceFeatures();
// The raw value is the case name.
QString rawValue(IntelligenceFeature feature);
std::optional<IntelligenceFeature> intelligenceFeatureFromRawValue(const QString &raw);

} // namespace tessaly
