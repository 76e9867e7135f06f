#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tessaly {

// An image attached to a problem report, encoded for sending: PNG while it fits, otherwise JPEG
// with quality lowered before resolution.
struct FeedbackImage {
    static constexpr qint64 maxBytes = 5'242'880; // 5 MiB; exactly this size is accepted
    static constexpr int maxSteps = 6; // the full size and five steps of 0.75
    static constexpr double stepFactor = 0.75;
    // Decoding a picked file may take at most this much memory: a small file that claims a
    // huge picture (an image bomb) is refused before its pixels are allocated.
    static constexpr int readAllocationLimitMB = 256;

    QByteArray data;
    QString contentType; // "image/png" or "image/jpeg"

    // PNG when its encoding has at most `limit` bytes; otherwise the first JPEG of at most
    // `limit` bytes, trying the qualities 0.9, 0.7, 0.5, 0.3 and 0.1 at the full size, then at
    // 0.75 of it, and so on for six sizes; none when even the last does not fit or the image is
    // empty. Safe on any thread.
    static std::optional<FeedbackImage> encode(const QImage &image, qint64 limit = maxBytes);
    // The image scaled by `factor` (whole pixels, truncated, at least 1 each way), smoothly.
    static QImage scaled(const QImage &image, double factor);
    // The picture in a file the user picked or dropped; none for a file that is not an image,
    // cannot be read, or would take more memory to decode than the limit allows.
    static std::optional<QImage> read(const QString &path);
};

} // namespace tessaly
