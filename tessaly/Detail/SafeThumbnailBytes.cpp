/*
 * Loads a screenshot's thumbnail file and hands its bytes to the redaction step, returning only
 * what that step gives back; a failure along the way ends in an empty result.
 */
#include "tessaly/Detail/SafeThumbnailBytes.h"

#include "Persistence/AppFileLocations.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "VisionTypes/Screenshot.h"

#include <QFile>

namespace tessaly {

namespace {

// Thumbnails are small; anything far larger is not one.
constexpr qint64 maxThumbnailBytes = 64 * 1024 * 1024;

} // namespace

std::optional<QByteArray> safeThumbnailBytes(const Screenshot &screenshot)
{
    if (!screenshot.thumbnailPath || screenshot.annotationsUnreadable)
        return std::nullopt;
    const std::optional<QString> path = AppFileLocations::resolveThumbnailPath(*screenshot.thumbnailPath);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    // Exactly 64 MiB still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxThumbnailBytes)
        return std::nullopt;
    const std::optional<RedactionSafeScreenshotSnapshot> safe
        = RedactionSafeScreenshotSnapshot::withImage(screenshot, file.readAll());
    // The snapshot itself or the image inside it may be absent; both count as no thumbnail.
    if (!safe || !safe->safeImageData)
        return std::nullopt;
    return safe->safeImageData;
}

} // namespace tessaly
