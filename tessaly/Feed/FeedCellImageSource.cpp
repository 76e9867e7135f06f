/*
 * Turns a screenshot's redaction state into the ordered list of files a cell may load, left empty
 * when blocked.
 */
#include "tessaly/Feed/FeedCellImageSource.h"

#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

namespace tessaly {

FeedCellImageSource FeedCellImageSource::forScreenshot(const Screenshot &screenshot)
{
    FeedCellImageSource source;
    const RedactionSafeScreenshotSnapshot snapshot(screenshot);
    source.blocked = snapshot.annotationsUnreadable || snapshot.isGeometryUnresolvable;
    // Blocked implies redacted, so testing this flag alone also covers unreadable annotations.
    source.redacted = snapshot.hasRedactions || source.blocked;
    if (source.blocked)
        return source;
    if (screenshot.hiThumbPath)
        source.candidates.push_back(*screenshot.hiThumbPath);
    else if (screenshot.thumbnailPath)
        source.candidates.push_back(*screenshot.thumbnailPath);
    // Added last, so the original comes first only when neither thumbnail path is set.
    if (!source.redacted && screenshot.originalPath)
        source.candidates.push_back(*screenshot.originalPath);
    return source;
}

} // namespace tessaly
