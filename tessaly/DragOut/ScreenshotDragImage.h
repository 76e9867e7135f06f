#pragma once

#include "VisionTypes/Screenshot.h"

#include <QImage>
#include <QSizeF>

#include <optional>

namespace tessaly {

// The small picture under the pointer while a screenshot is dragged: a thumbnail of at most
// 256 pixels with the annotations drawn in (opaque black when a redaction cannot be drawn),
// shown with its longer side 128 logical pixels long.
struct DragImage {
    QImage image;
    QSizeF size; // logical pixels; the longer side is 128
};

// Drag images, made off the GUI thread and kept in a process-wide cache of 32 under the drag
// cache key. Every function is safe on any thread.
class ScreenshotDragImage {
public:
    ScreenshotDragImage() = delete;

    static constexpr int maxThumbnailPixels = 256;
    static constexpr double shownSide = 128;

    // From the cache, or made and stored; absent when none can be made.
    static std::optional<DragImage> image(const Screenshot &shot);
    // Looks only.
    static std::optional<DragImage> cached(const Screenshot &shot);
    // Made without the cache.
    static std::optional<DragImage> makeImage(const Screenshot &shot);
    // The thumbnail first (it is small), then the original's display variant.
    static std::optional<QString> sourcePath(const Screenshot &shot);
    static std::optional<QImage> loadThumbnail(const QString &path);
};

} // namespace tessaly
