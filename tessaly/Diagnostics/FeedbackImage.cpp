/*
 * Decodes a picked file into an image and encodes an image into bytes that fit a size limit.
 * encode tries PNG once, then JPEG at falling quality, and calls scaled for a smaller size only
 * when no quality fits. Failure comes back as an empty optional; a file that is recognised as an
 * image but fails to decode is also logged.
 */
#include "tessaly/Diagnostics/FeedbackImage.h"

#include "Core/Logging.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <array>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcFeedback, "feedback")

namespace {

std::optional<QByteArray> encodeAs(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A negative quality keeps the writer's default, which is what the PNG attempt uses.
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// JPEG has no transparency: transparent parts read as white, as on a light window.
QImage opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    // The painter works in logical units, so the copy needs the source's pixel ratio for the drawn
    // image to cover it exactly.
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

} // namespace

QImage FeedbackImage::scaled(const QImage &image, double factor)
{
    // Truncation makes 101 at 0.75 into 75; the minimum of 1 keeps a very thin image from
    // vanishing.
    const int width = std::max(1, int(image.width() * factor));
    const int height = std::max(1, int(image.height() * factor));
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<FeedbackImage> FeedbackImage::encode(const QImage &image, qint64 limit)
{
    if (image.isNull())
        return std::nullopt;
    const auto png = encodeAs(image, "png", -1);
    if (!png)
        return std::nullopt;
    if (png->size() <= limit)
        return FeedbackImage { *png, QStringLiteral("image/png") };
    static constexpr std::array qualities { 90, 70, 50, 30, 10 };
    QImage current = opaque(image);
    for (int step = 0; step < maxSteps; ++step) {
        // Each step shrinks the previous result, so the factor compounds: a width of 1000 goes to
        // 750, 562, 421, 315 and 236.
        if (step > 0)
            current = scaled(current, stepFactor);
        for (const int quality : qualities) {
            const auto jpeg = encodeAs(current, "jpeg", quality);
            if (jpeg && jpeg->size() <= limit)
                return FeedbackImage { *jpeg, QStringLiteral("image/jpeg") };
        }
    }
    return std::nullopt;
}

std::optional<QImage> FeedbackImage::read(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(readAllocationLimitMB);
    // Applies the orientation stored in the file, so a rotated photo comes out upright.
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) {
        qCInfo(lcFeedback).noquote() << "read: skipped" << privateArg(path) << reader.errorString();
        return std::nullopt;
    }
    return image;
}

} // namespace tessaly
