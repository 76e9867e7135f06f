/*
 * Lists the features and converts them to and from their names; parsing searches the list through
 * rawValue, so both directions share one name table.
 */
#include "Intelligence/IntelligenceFeature.h"

namespace tessaly {

const std::array<IntelligenceFeature, 10> &allIntelligenceFeatures()
{
    using F = IntelligenceFeature;
    static const std::array<IntelligenceFeature, 10> features { F::textRecognition, F::documentStructure,
        F::embeddings, F::systemSemanticSearch, F::aesthetics, F::saliency, F::summaries,
        F::questionAnswering, F::visualIntelligence, F::spotlightRAG };
    return features;
}

// The enum's value is the index, so names must keep the declaration order and gain an entry with
// each new case.
QString rawValue(IntelligenceFeature feature)
{
    static const char *const names[]
        = { "textRecognition", "documentStructure", "embeddings", "systemSemanticSearch", "aesthetics",
              "saliency", "summaries", "questionAnswering", "visualIntelligence", "spotlightRAG" };
    return QString::fromLatin1(names[int(feature)]);
}

std::optional<IntelligenceFeature> intelligenceFeatureFromRawValue(const QString &raw)
{
    // The comparison is exact, including case: "Summaries" gives no feature.
    for (IntelligenceFeature feature : allIntelligenceFeatures()) {
        if (rawValue(feature) == raw)
            return feature;
    }
    return std::nullopt;
}

} // namespace tessaly
