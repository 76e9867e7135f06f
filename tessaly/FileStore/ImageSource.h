#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace tessaly {

// Encoded image bytes that a reader recognises, decoded on demand. Cheap to copy (the bytes are
// shared). Any thread.
class ImageSource {
public:
    // Absent when no image reader recognises the bytes.
    static std::optional<ImageSource> fromData(const QByteArray &data);
    // The bytes together with the picture they encode, already in memory (a capture hands over
    // the image it encoded): thumbnails are scaled from `decoded` instead of decoding the bytes
    // again. `decoded` must be what the bytes hold. Absent when `decoded` is null.
    static std::optional<ImageSource> fromDecoded(const QByteArray &data, const QImage &decoded);

    const QByteArray &data() const { return m_data; }
    // The pixel size the header declares (before any orientation is applied); absent when the
    // reader cannot tell it without decoding.
    std::optional<QSize> pixelSize() const;
    // Image 0 scaled while reading so that its longest side is at most maxPixelSize (never
    // enlarged), with the stored orientation applied. Null when decoding fails.
    QImage thumbnail(int maxPixelSize) const;

    // The size that fits `size` within maxPixelSize on its longest side: scale
    // min(maxPixelSize / longest, 1), each side rounded half away from zero and at least 1.
    static QSize scaledToFit(QSize size, int maxPixelSize);

private:
    explicit ImageSource(QByteArray data, QImage decoded = {})
        : m_data(std::move(data))
        , m_decoded(std::move(decoded))
    {
    }
    QByteArray m_data;
    QImage m_decoded;
};

} // namespace tessaly
