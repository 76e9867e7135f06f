#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// The shape of a structured answer: an object with exactly one named property, either a text or
// a list of texts, described to the model in words and optionally limited in length.
struct GenerationSchema {
    enum class PropertyKind { text, textList };

    QString typeName;
    QString propertyName;
    QString propertyDescription;
    PropertyKind kind = PropertyKind::text;
    // For a list: the most elements the model is asked to give.
    std::optional<int> maximumCount;

    friend bool operator==(const GenerationSchema &, const GenerationSchema &) = default;
};

} // namespace tessaly
