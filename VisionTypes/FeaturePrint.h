#pragma once

#include <QByteArray>

class QImage;

#include <optional>
#include <vector>

namespace tessaly {

// A stored image feature print: the descriptor vector as consecutive little-endian 32-bit
// floats. Smaller distances mean more similar images.
class FeaturePrint {
public:
    // Our descriptor of an image's look, `descriptorLength` values of unit length in all, so the
    // distance of two prints lies in [0, 2] whatever the image size. Five parts, each centred on
    // its own mean and weighted: light and dark on an 8 x 8 grid (64), light and detail of 16
    // full-height strips (16 + 16, unchanged by vertical scrolling), a 4 x 4 x 4 colour
    // histogram (64) and a 16-bin histogram of gradient strength (16). A uniform part contributes
    // zeros. Null images have no print.
    static constexpr int descriptorRevision = 1;
    static constexpr int descriptorLength = 176;
    static std::optional<FeaturePrint> describe(const QImage &image);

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
