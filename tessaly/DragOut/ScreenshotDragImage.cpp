/*
 * Makes the preview picture for a dragged screenshot and keeps it in a shared cache. A request
 * looks under the drag cache key first; on a miss it picks a source file, decodes it reduced,
 * draws any annotations and works out the logical size. Only successes are stored, so a failed
 * request is tried again next time. One mutex guards the cache, held for lookup and insertion but
 * not while decoding.
 */
#include "tessaly/DragOut/ScreenshotDragImage.h"

#include "Persistence/AppFileLocations.h"
#include "tessaly/DragOut/DragExportFiles.h"
#include "tessaly/Export/FlattenedImage.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessaly {

namespace {

std::mutex cacheLock;

QCache<QString, DragImage> &imageCache()
{
    static QCache<QString, DragImage> cache(32);
    return cache;
}

} // namespace

std::optional<DragImage> ScreenshotDragImage::cached(const Screenshot &shot)
{
    const QString key = DragExportFiles::dragCacheKey(shot);
    std::lock_guard lock(cacheLock);
    // Copied out while the lock is held: an insertion on another thread may evict and delete the
    // cached object.
    if (const DragImage *found = imageCache().object(key))
        return *found;
    return std::nullopt;
}

std::optional<DragImage> ScreenshotDragImage::image(const Screenshot &shot)
{
    if (std::optional<DragImage> found = cached(shot))
        return found;
    // Made without the lock, so two threads that miss together both do the work and the later
    // insertion replaces the earlier entry.
    std::optional<DragImage> made = makeImage(shot);
    if (made) {
        std::lock_guard lock(cacheLock);
        imageCache().insert(DragExportFiles::dragCacheKey(shot), new DragImage(*made));
    }
    return made;
}

std::optional<QString> ScreenshotDragImage::sourcePath(const Screenshot &shot)
{
    std::vector<QString> candidates;
    if (shot.thumbnailPath)
        candidates.push_back(*shot.thumbnailPath);
    if (shot.originalPath)
        candidates.push_back(AppFileLocations::displayImagePath(*shot.originalPath));
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QImage> ScreenshotDragImage::loadThumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // An unreadable file, or a format that cannot tell its size up front, gives an invalid size
    // and ends here. A 4000 by 1000 capture is decoded at 256 by 64.
    const QSize full = reader.size();
    if (full.width() <= 0 || full.height() <= 0)
        return std::nullopt;
    // Decoded small: a full-size decode of a large capture is far more than a drag image needs.
    if (std::max(full.width(), full.height()) > maxThumbnailPixels)
        reader.setScaledSize(full.scaled(maxThumbnailPixels, maxThumbnailPixels, Qt::KeepAspectRatio));
    QImage thumbnail = reader.read();
    if (thumbnail.isNull())
        return std::nullopt;
    return thumbnail;
}

std::optional<DragImage> ScreenshotDragImage::makeImage(const Screenshot &shot)
{
    if (shot.annotationsUnreadable)
        return std::nullopt;
    const std::optional<QString> source = sourcePath(shot);
    if (!source)
        return std::nullopt;
    const std::optional<QImage> thumbnail = loadThumbnail(*source);
    if (!thumbnail)
        return std::nullopt;
    QImage shown = *thumbnail;
    if (shot.annotations && !shot.annotations->empty()) {
        const std::optional<QImage> drawn = FlattenedImage::flattenedImage(*thumbnail, *shot.annotations);
        // When drawing fails, the bare thumbnail must not be used, since it would show what a
        // redaction covers.
        shown = drawn ? *drawn : FlattenedImage::blackPlaceholderImage(QSizeF(thumbnail->size()));
    }
    const double width = shown.width();
    const double height = shown.height();
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // A 256 by 64 image gets scale 0.5 and size 128 by 32; a 64 by 32 one is enlarged to 128 by
    // 64.
    const double scale = shownSide / std::max(width, height);
    return DragImage { shown, QSizeF(width * scale, height * scale) };
}

} // namespace tessaly
