/*
 * Picks the image file for an edit, preferring an original or its edited background over the high
 * and then the low thumbnail, and flags the thumbnails as previews.
 */
#include "tessaly/Feed/FeedEditImage.h"

#include "Persistence/AppFileLocations.h"

#include <QFileInfo>

namespace tessaly {

QString FeedEditImage::backgroundSibling(const QString &original)
{
    const QFileInfo file(original);
    const QString suffix = file.suffix();
    // Only the last extension is cut, with its dot: "/a/shot.v2.png" gives "/a/shot.v2.bg.png".
    const QString stem = suffix.isEmpty() ? original : original.left(original.size() - suffix.size() - 1);
    return stem + QStringLiteral(".bg.png");
}

FeedEditImage FeedEditImage::choose(const Screenshot &screenshot, const std::optional<QString> &fetched)
{
    const bool recorded = screenshot.originalPath && !screenshot.originalPath->isEmpty();
    if (recorded || (fetched && !fetched->isEmpty())) {
        // Whether the original itself exists is left to the decode, which reports it.
        const QString original
            = recorded ? AppFileLocations::displayImagePath(*screenshot.originalPath) : *fetched;
        const QString sibling = backgroundSibling(original);
        return { QFileInfo::exists(sibling) ? sibling : original, false };
    }
    if (screenshot.hiThumbPath && !screenshot.hiThumbPath->isEmpty())
        return { *screenshot.hiThumbPath, true };
    if (screenshot.thumbnailPath && !screenshot.thumbnailPath->isEmpty())
        return { *screenshot.thumbnailPath, true };
    return {};
}

} // namespace tessaly
