#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace tessaly {

// A stored image feature print: the descriptor vector as consecutive little-endian 32-bit
// floats. Smaller distances mean more similar images.
class FeaturePrint {
public:
    // Absent for bytes that hold no descriptor: empty, not a whole number of floats, or holding a
    // value that is not finite.
    static std::optional<FeaturePrint> decode(const QByteArray &bytes);
    static QByteArray encode(const std::vector<float> &values);

    // The Euclidean distance between the two descriptors; absent when their lengths differ.
    std::optional<float> distance(const FeaturePrint &other) const;

    const std::vector<float> &values() const { return m_values; }

private:
    std::vector<float> m_values;
};

} // namespace tessaly
