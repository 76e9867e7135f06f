#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace tessaly {

class Clock;
class ThumbnailCache;

// Gives the feed's cells their images. Painting asks synchronously and gets what is cached; a
// missing image is decoded on the thread pool through the shared thumbnail cache (whose limits
// bound the memory) and announced by imageReady(). Annotated screenshots get their strokes
// flattened onto the decoded thumbnail off the GUI thread, kept in a small cache of their own;
// when the strokes cannot be drawn safely the cell shows no image. Main thread.
class FeedThumbnailLoader : public QObject {
    Q_OBJECT
public:
    enum class State { ready, loading, unavailable };
    struct Lookup {
        State state = State::loading;
        QImage image;
    };
    static constexpr int64_t flattenedCostLimitKiB = 32 * 1024;

    // The clock dates the launch milestone of the first thumbnail shown.
    FeedThumbnailLoader(ThumbnailCache &cache, Clock &clock, QObject *parent = nullptr);

    // Never touches the disk on the calling thread; starts a load when nothing is cached.
    // `displayScale`: the device pixels per point of the display the image is drawn on; the
    // decode, and the pixels a blur or pixelate redaction is drawn from, follow it (at least two
    // per point, as a thumbnail's base size is).
    Lookup lookup(const Screenshot &screenshot, double pointSize, double displayScale = 1);
    int loadsInFlight() const { return int(m_inFlight.size()); }
    ThumbnailCache &cache() const { return m_cache; }

    // Called once, when a cell first gets a screenshot's thumbnail (not its original in place of
    // one); by default it records the launch phase "first_thumbnail" at the clock's time.
    std::function<void()> onFirstThumbnail;

Q_SIGNALS:
    void imageReady(const QUuid &id);

private:
    static QString keyFor(const Screenshot &screenshot, double pointSize, double displayScale);
    void noteThumbnailShown(const Screenshot &screenshot, const QString &file);
    static QCoro::Task<> load(
        QPointer<FeedThumbnailLoader> self, Screenshot screenshot, double pixels, QString key);

    ThumbnailCache &m_cache;
    bool m_firstThumbnailNoted = false;
    QCache<QString, QImage> m_flattened;
    QSet<QString> m_inFlight;
    QSet<QString> m_unavailable;
};

} // namespace tessaly
