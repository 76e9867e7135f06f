/*
 * Answers a request for a screenshot's image from memory and otherwise starts one background load
 * per key. lookup() and load() share two sets: a key sits in m_inFlight while its load runs and
 * goes into m_unavailable when no image came out, so later lookups neither start a second load nor
 * repeat a failed one. imageReady() carries only the screenshot's id, so the image itself is
 * picked up by another lookup().
 */
#include "tessaly/Feed/FeedThumbnailLoader.h"

#include "Core/Clock.h"
#include "Drawing/StrokeRenderer.h"
#include "Telemetry/LaunchTimingTracker.h"
#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/FileStore/AsyncThumbnail.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/ThumbnailCache.h"

#include <QCoro/QCoroFuture>

namespace tessaly {

namespace {

bool hasStrokes(const Screenshot &screenshot)
{
    return screenshot.annotations && !screenshot.annotations->empty();
}

} // namespace

FeedThumbnailLoader::FeedThumbnailLoader(ThumbnailCache &cache, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
    , m_flattened(flattenedCostLimitKiB)
{
    // The callback holds a reference to the clock, which therefore has to live as long as this
    // callback can be called.
    onFirstThumbnail
        = [&clock] { LaunchTimingTracker::record(LaunchTimingPhase::firstThumbnail, clock.now()); };
}

void FeedThumbnailLoader::noteThumbnailShown(const Screenshot &screenshot, const QString &file)
{
    // The milestone is the library's own thumbnail on screen; an original shown in its place
    // (no thumbnail written yet) does not count.
    if (m_firstThumbnailNoted)
        return;
    const bool isThumbnail = file == screenshot.hiThumbPath.value_or(QString())
        || file == screenshot.thumbnailPath.value_or(QString());
    // A missing path turns into an empty string above, which an empty file name would equal, so
    // that case is ruled out here.
    if (!isThumbnail || file.isEmpty())
        return;
    m_firstThumbnailNoted = true;
    if (onFirstThumbnail)
        onFirstThumbnail();
}

// Anything that changes the picture changes the key, which also gives a screenshot that failed
// before a new try. Revision 3, never edited, two strokes and a base size of 400 give
// "<id>#3##2@400".
QString FeedThumbnailLoader::keyFor(const Screenshot &screenshot, double pointSize, double displayScale)
{
    return screenshot.id().toString() + QLatin1Char('#') + QString::number(screenshot.contentRevision)
        + QLatin1Char('#') + (screenshot.editedAt ? screenshot.editedAt->toString(Qt::ISODateWithMs) : QString())
        + QLatin1Char('#') + QString::number(screenshot.annotations ? screenshot.annotations->size() : 0)
        + QLatin1Char('@') + QString::number(qRound(AsyncThumbnail::baseSize(displayScale, pointSize)));
}

FeedThumbnailLoader::Lookup FeedThumbnailLoader::lookup(
    const Screenshot &screenshot, double pointSize, double displayScale)
{
    const FeedCellImageSource source = FeedCellImageSource::forScreenshot(screenshot);
    if (source.blocked || source.candidates.empty())
        return { State::unavailable, {} };
    const QString key = keyFor(screenshot, pointSize, displayScale);
    // The thumbnail cache holds images without their strokes, so an annotated screenshot is looked
    // up only among the flattened ones; a plain cache hit would show what a redaction covers.
    if (hasStrokes(screenshot)) {
        if (const QImage *image = m_flattened.object(key))
            return { State::ready, *image };
    } else {
        // The cache forgets a file's version when the file store replaces it (a seal rewrites
        // the files under the same names), so a hit is the file now on disk.
        for (const QString &candidate : source.candidates) {
            const QImage image = m_cache.cachedImage(candidate, pointSize);
            if (!image.isNull()) {
                noteThumbnailShown(screenshot, candidate);
                return { State::ready, image };
            }
        }
    }
    if (m_unavailable.contains(key))
        return { State::unavailable, {} };
    if (!m_inFlight.contains(key)) {
        // The key goes in before the call because the coroutine starts running at once; if it
        // finished without suspending, a later insert would leave the key in flight for good.
        m_inFlight.insert(key);
        load(QPointer<FeedThumbnailLoader>(this), screenshot, AsyncThumbnail::baseSize(displayScale, pointSize), key);
    }
    return { State::loading, {} };
}

// Arguments are taken by value because the coroutine outlives the caller's references, and the
// loader is checked again after each wait because it may be destroyed meanwhile.
QCoro::Task<> FeedThumbnailLoader::load(
    QPointer<FeedThumbnailLoader> self, Screenshot screenshot, double pixels, QString key)
{
    const FeedCellImageSource source = FeedCellImageSource::forScreenshot(screenshot);
    QImage image;
    QString decoded;
    for (const QString &candidate : source.candidates) {
        if (!self)
            co_return;
        auto decode = self->m_cache.image(candidate, TaskPriority::userInitiated, pixels);
        image = co_await decode;
        if (!image.isNull()) {
            decoded = candidate;
            break;
        }
    }
    if (!image.isNull() && hasStrokes(screenshot)) {
        // Redactions must be drawn before anything is shown; a stroke that cannot be drawn
        // safely leaves the cell without an image.
        auto flatten = runDetached(TaskPriority::userInitiated, [image, strokes = *screenshot.annotations] {
            return StrokeRenderer::renderImage(image, strokes).value_or(QImage());
        });
        image = co_await flatten;
        // The cost is in KiB, at least 1. An image of 400 by 300 at 4 bytes a pixel has 480,000
        // bytes and costs 468, so 70 of them fit the limit of 32,768. The cache owns the new
        // object.
        if (self && !image.isNull())
            self->m_flattened.insert(key, new QImage(image), int(std::max<int64_t>(1, image.sizeInBytes() / 1024)));
    }
    if (!self)
        co_return;
    // Both sets are settled before the signal, so a lookup() made from a connected slot sees the
    // final state.
    self->m_inFlight.remove(key);
    if (image.isNull())
        self->m_unavailable.insert(key);
    else
        self->noteThumbnailShown(screenshot, decoded);
    Q_EMIT self->imageReady(screenshot.id());
}

} // namespace tessaly
