/*
 * Checks encoded image bytes, tells their pixel size and makes thumbnails from them. A source
 * built from bytes alone opens a new reader over them for each question, while one that also
 * carries the decoded picture answers from that picture and never touches a reader. Both ways take
 * their thumbnail size from scaledToFit, so they follow the same rounding and never enlarge.
 */
#include "tessaly/FileStore/ImageSource.h"

#include "Drawing/PictureFormatHint.h"
#include "Ingestion/ImageMetadataReader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace tessaly {

std::optional<ImageSource> ImageSource::fromData(const QByteArray &data)
{
    // QBuffer wants a pointer to a non-const array, hence the local copy, which shares the
    // caller's bytes.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    if (data.isEmpty() || !reader.canRead())
        return std::nullopt;
    return ImageSource(data);
}

std::optional<ImageSource> ImageSource::fromDecoded(const QByteArray &data, const QImage &decoded)
{
    if (decoded.isNull())
        return std::nullopt;
    return ImageSource(data, decoded);
}

std::optional<QSize> ImageSource::pixelSize() const
{
    if (!m_decoded.isNull())
        return m_decoded.size();
    QByteArray bytes = m_data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    if (!reader.supportsOption(QImageIOHandler::Size))
        return std::nullopt;
    return reader.size();
}

QSize ImageSource::scaledToFit(QSize size, int maxPixelSize)
{
    const int longest = std::max(size.width(), size.height());
    if (longest <= 0 || maxPixelSize <= 0)
        return {};
    const double scale = std::min(double(maxPixelSize) / double(longest), 1.0);
    // For a limit of 512, 4000 x 3000 has scale 0.128 and becomes 512 x 384. For a limit of 100,
    // 3000 x 10 would round to a height of 0, so the lower bound makes it 100 x 1.
    const auto side = [scale](int value) { return std::max(1, int(std::lround(value * scale))); };
    return { side(size.width()), side(size.height()) };
}

QImage ImageSource::thumbnail(int maxPixelSize) const
{
    if (!m_decoded.isNull()) {
        const QSize target = scaledToFit(m_decoded.size(), maxPixelSize);
        if (target == m_decoded.size())
            return m_decoded;
        return m_decoded.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes = m_data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    reader.setAutoTransform(true);
    // The import's own limit: a picture it took in is never too large to show.
    reader.setAllocationLimit(ImageMetadataReader::decodeLimitMiB);
    const QSize size = reader.size();
    if (size.isValid()) {
        // The size here is the one before orientation. A quarter turn only swaps the sides, so the
        // bound on the longest side still holds after it.
        const QSize target = scaledToFit(size, maxPixelSize);
        if (target != size)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (!image.isNull() && !size.isValid()) {
        // A reader that cannot tell its size up front: scale after decoding.
        const QSize target = scaledToFit(image.size(), maxPixelSize);
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace tessaly
