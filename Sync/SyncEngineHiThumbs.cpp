// The hi-thumbs made after a merge and the backfill at every engine start, and the originals
// cache: its size and its purge.

#include "Sync/SyncEngine.h"

#include "Core/AtomicFile.h"
#include "Core/ErrorDescription.h"
#include "Core/ThreadHop.h"
#include "Core/Uuid.h"
#include "Core/PathComponent.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/OriginalPathColumns.h"
#include "Sync/SyncErrorPredicates.h"
#include "Platform/Vision/BackgroundThreadPriority.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncMerge.h"
#include "Sync/SyncStagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tessaly {

namespace {

constexpr size_t kPurgeChunkSize = 20;
// Hi-thumbs rendered side by side and recorded in one write.
constexpr size_t kHiThumbsAtOnce = 16;

// A picture (a hi-thumb, or a display thumbnail a row lost to an annotation change) written
// under its staging name, for the row and content it was made from; `column` names it in the row.
struct RenderedPicture {
    QUuid id;
    int64_t contentRevision = 0;
    QString column;
    QString stagingPath;
    QString finalPath;
};

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isSymLink();
}

std::vector<Screenshot> readRows(SqlConnection &db, const QString &condition)
{
    SqlStatement statement
        = db.query(QStringLiteral("SELECT %1 FROM screenshot WHERE %2").arg(ScreenshotRow::selectList(), condition));
    return ScreenshotRow::fetchAll(statement);
}

// The stored original itself ("X.png"), where the resolved display path may be its
// background-edited variant ("X.bg.png"): eviction removes both from the base. Only originals
// in the originals folder are the cache's; a file anywhere else is left alone.
std::optional<QString> cachedOriginalBase(const QString &storedPath)
{
    const std::optional<QString> resolved = AppFileLocations::resolveOriginalPath(storedPath);
    if (!resolved)
        return std::nullopt;
    QStringList candidates { storedPath };
    const QString name = AppFileLocations::fileName(storedPath);
    if (isSinglePathComponent(name))
        candidates.append(AppFileLocations::originalURL(name));
    for (const QString &candidate : candidates) {
        if (AppFileLocations::displayImagePath(candidate) != *resolved)
            continue;
        if (!isInsideFolder(candidate, AppFileLocations::originalsDirectory()))
            return std::nullopt;
        return QFileInfo(candidate).absoluteFilePath();
    }
    return std::nullopt;
}

// The row's original on disk; none when that file is not there.
std::optional<QString> originalFile(const Screenshot &row)
{
    if (!row.originalPath)
        return std::nullopt;
    const QString stored = *row.originalPath;
    const QString original = stored.startsWith(u'/') ? stored : AppFileLocations::originalURL(stored);
    if (!isRegularFile(original))
        return std::nullopt;
    return original;
}

// The file a row's hi-thumb is made from: its thumbnail, unless annotated (the thumbnail shows
// the strokes burnt in: they are burnt into the original at its own size instead, as the
// thumbnail's maker did); none when that file is not there.
std::optional<QString> hiThumbSource(const Screenshot &row)
{
    const bool unannotated = (!row.annotations || row.annotations->empty()) && !row.annotationsUnreadable;
    if (unannotated && row.thumbnailPath && isRegularFile(*row.thumbnailPath))
        return *row.thumbnailPath;
    return originalFile(row);
}

// Two at a time and below the fetch's and the program's own work: the rows are listed already,
// the hi-thumbs only sharpen what the feed shows.
ThreadHopDispatch hopToHiThumbPool()
{
    static SizedThreadPool pool(2);
    return hopToPool(pool);
}

// The pictures rendered (durably) under their staging names, recorded on the rows that still
// want them: with no such picture yet and the content the file was made from. Each is moved
// onto its final name in the write that records it, and the folder synced before the commit, so
// a row never names a file that could be lost. How many pictures the rows took.
int recordPictures(SqlConnection &db, const std::vector<RenderedPicture> &rendered, const QString &folder)
{
    int changed = 0;
    for (const RenderedPicture &picture : rendered) {
        const QString idText = uuidText(picture.id);
        // The column is one of the two this file names, never outside input.
        if (db.execute(QStringLiteral("UPDATE screenshot SET \"%1\" = ? WHERE id = ? AND \"%1\" IS NULL"
                                      " AND contentRevision = ?")
                           .arg(picture.column),
                AppFileLocations::fileName(picture.finalPath), idText, picture.contentRevision)
            == 0)
            continue;
        if (std::rename(QFile::encodeName(picture.stagingPath).constData(),
                QFile::encodeName(picture.finalPath).constData())
            != 0) {
            db.execute(QStringLiteral("UPDATE screenshot SET \"%1\" = NULL WHERE id = ?").arg(picture.column),
                idText);
            continue;
        }
        ++changed;
    }
    if (changed > 0 && !AtomicFile::syncFolder(folder))
        throw std::runtime_error("the thumbs folder could not be synced");
    return changed;
}

} // namespace

QCoro::Task<> SyncEngine::backfillHiThumbs(std::shared_ptr<Clock::Handle::Token> cancel)
{
    std::vector<Screenshot> rows;
    try {
        auto reading = m_database->dbWriter().read([](SqlConnection &db) {
            // A row that keeps its original, and one whose record brought an original the row
            // does not keep: its hi-thumb comes from its thumbnail (a fetched row's hi-thumb is
            // made after its merge, and a process that ended in between left it to this).
            // And a row whose pictures went with annotations it no longer holds (a kill after
            // that merge left them to this): both come back from its original.
            return readRows(db,
                QStringLiteral("(hiThumbPath IS NULL AND (originalPath IS NOT NULL"
                               " OR (originalConfirmedOnServer = 1 AND thumbnailPath IS NOT NULL)))"
                               " OR (thumbnailPath IS NULL AND originalPath IS NOT NULL)"));
        });
        rows = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "backfillHiThumbs: DB read failed: %s", qPrintable(describeError(std::current_exception())));
        co_return;
    }
    if (rows.empty())
        co_return;
    qCDebug(lcSync, "backfillHiThumbs: %ld candidate rows", long(rows.size()));
    auto completing = completeHiThumbs(std::move(rows), std::move(cancel));
    const int generated = co_await completing;
    if (generated >= 1)
        qCInfo(lcSync, "backfillHiThumbs: generated %d hi-thumbs", generated);
}

QCoro::Task<int> SyncEngine::completeHiThumbs(std::vector<Screenshot> rows, std::shared_ptr<Clock::Handle::Token> cancel)
{
    const QString thumbsFolder = AppFileLocations::thumbsDirectory();
    QDir().mkpath(thumbsFolder);
    int recorded = 0;
    for (size_t first = 0; first < rows.size(); first += kHiThumbsAtOnce) {
        if (cancel && cancel->cancelled)
            break;
        const size_t end = std::min(rows.size(), first + kHiThumbsAtOnce);
        struct Rendering {
            RenderedPicture picture;
            QCoro::Task<std::optional<bool>> task;
        };
        std::vector<Rendering> renderings;
        // Each from its source with the row's annotations as the feed shows them (burnt in when
        // they redact), off the actor and below the program's own work.
        const auto render = [&](const Screenshot &row, const QString &column, const QString &source,
                                const QString &finalPath, bool thumbnail) {
            RenderedPicture picture { row.id(), row.contentRevision, column, stagingPathFor(finalPath),
                finalPath };
            auto task = hopAndReturn<bool>(hopToHiThumbPool(),
                [source, staging = picture.stagingPath, strokes = row.annotations,
                    unreadable = row.annotationsUnreadable, thumbnail] {
                    lowerCurrentThreadPriority();
                    const std::optional<QByteArray> bytes = thumbnail
                        ? encodeThumbnail(source, strokes, unreadable)
                        : encodeHiThumb(source, strokes, unreadable);
                    return bytes && AtomicFile::writeNew(staging, *bytes, 0600, true).ok();
                });
            renderings.push_back({ std::move(picture), std::move(task) });
        };
        for (size_t i = first; i < end; ++i) {
            const Screenshot &row = rows[i];
            const QString name = thumbsFolder + u'/' + recordName(row.id());
            // A thumbnail that went with annotations the row no longer holds comes back from the
            // original.
            if (!row.thumbnailPath) {
                if (const std::optional<QString> original = originalFile(row))
                    render(
                        row, QStringLiteral("thumbnailPath"), *original, name + QStringLiteral(".jpg"), true);
            }
            if (!row.hiThumbPath) {
                if (const std::optional<QString> source = hiThumbSource(row))
                    render(
                        row, QStringLiteral("hiThumbPath"), *source, name + QStringLiteral("-hi.jpg"), false);
            }
        }
        std::vector<RenderedPicture> rendered;
        for (Rendering &rendering : renderings) {
            if ((co_await rendering.task).value_or(false))
                rendered.push_back(rendering.picture);
        }
        if (rendered.empty())
            continue;
        const auto hiThumbs = std::count_if(rendered.begin(), rendered.end(),
            [](const RenderedPicture &picture) { return picture.column == QLatin1String("hiThumbPath"); });
        try {
            auto recording = m_database->dbWriter().write([rendered, thumbsFolder](SqlConnection &db) {
                return recordPictures(db, rendered, thumbsFolder);
            });
            const int changed = co_await recording;
            // Counted as hi-thumbs made: the thumbnails come back only after an annotation change.
            recorded += std::min(changed, int(hiThumbs));
            if (changed > 0)
                fire(m_callbacks.onRowCommitted);
        } catch (...) {
            qCCritical(lcSync, "completeHiThumbs: DB patch of %ld hi-thumbs failed: %s", long(hiThumbs),
                qPrintable(describeError(std::current_exception())));
        }
        // What no row took (changed meanwhile, or the write failed) goes away.
        for (const RenderedPicture &picture : rendered)
            QFile::remove(picture.stagingPath);
    }
    co_return recorded;
}

void SyncEngine::queueHiThumbs(const std::vector<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        if (!m_hiThumbQueued.contains(id)) {
            m_hiThumbQueued.insert(id);
            m_hiThumbQueue.push_back(id);
        }
    }
    // Held while a fetch pass is merging: rendering and writing them took the disk, the thumbs
    // folder and the processor from the merge that lists the rows (an initial download of 2000
    // screenshots took a tenth longer), and the rows are listed with their thumbnails meanwhile.
    // The pass's end starts them (resumeHeldHiThumbs); rows a stopped engine left without theirs
    // get them from the backfill of the next start.
    if (m_hiThumbQueueRunning || m_hiThumbQueue.empty() || m_fetchWaveInFlight)
        return;
    m_hiThumbQueueRunning = true;
    m_executor.post([this]() -> QCoro::Task<> {
        QCoro::Task<> completing = completeQueuedHiThumbs();
        co_await completing;
    });
}

void SyncEngine::resumeHeldHiThumbs()
{
    queueHiThumbs({});
}

QCoro::Task<> SyncEngine::completeQueuedHiThumbs()
{
    // A fetch pass that starts meanwhile holds the rest until it ends.
    while (!m_hiThumbQueue.empty() && !m_fetchWaveInFlight) {
        QSet<QUuid> ids;
        while (!m_hiThumbQueue.empty() && ids.size() < qsizetype(kHiThumbsAtOnce)) {
            ids.insert(m_hiThumbQueue.front());
            m_hiThumbQueued.remove(m_hiThumbQueue.front());
            m_hiThumbQueue.pop_front();
        }
        std::vector<Screenshot> rows;
        try {
            auto reading = m_database->dbWriter().read([ids](SqlConnection &db) { return screenshotsWithIDs(db, ids); });
            rows = co_await reading;
        } catch (...) {
            // Left to the backfill of the next start.
            qCCritical(lcSync, "completeHiThumbs: DB read failed: %s", qPrintable(describeError(std::current_exception())));
            continue;
        }
        std::erase_if(rows, [](const Screenshot &row) { return row.hiThumbPath && row.thumbnailPath; });
        auto completing = completeHiThumbs(std::move(rows), {});
        co_await completing;
    }
    m_hiThumbQueueRunning = false;
}

QCoro::Task<int64_t> SyncEngine::originalsCacheSize()
{
    return m_executor.run([] { return directorySize(AppFileLocations::originalsDirectory()); });
}

QCoro::Task<> SyncEngine::purgeOriginalsCache()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        QCoro::Task<> purging = purgeOriginalsCacheNow();
        co_await purging;
    });
}

QCoro::Task<> SyncEngine::purgeOriginalsCacheNow()
{
    std::vector<Screenshot> rows;
    try {
        auto reading = m_database->dbWriter().read([](SqlConnection &db) {
            return readRows(db,
                QStringLiteral("originalConfirmedOnServer = 1 AND originalPath IS NOT NULL AND originalIsPlaceholder = 0"));
        });
        rows = co_await reading;
    } catch (...) {
        qCCritical(
            lcSync, "purgeOriginalsCache: DB read failed: %s", qPrintable(describeError(std::current_exception())));
        co_return;
    }
    const QString folder = AppFileLocations::originalsDirectory();
    if (rows.empty()) {
        fire(m_callbacks.onOriginalsCacheChanged, directorySize(folder));
        co_return;
    }
    QStringList purged;
    std::vector<EvictionEntry> chunk;
    const auto evict = [this, &purged](std::vector<EvictionEntry> part) -> QCoro::Task<> {
        QCoro::Task<QStringList> evicting = evictCachedOriginals(std::move(part));
        purged += co_await evicting;
    };
    for (const Screenshot &row : rows) {
        const std::optional<QString> base = cachedOriginalBase(*row.originalPath);
        if (!base)
            continue;
        chunk.push_back({ recordName(row.id()), *base });
        if (chunk.size() == kPurgeChunkSize) {
            QCoro::Task<> evicting = evict(std::exchange(chunk, {}));
            co_await evicting;
        }
    }
    QCoro::Task<> evicting = evict(std::move(chunk));
    co_await evicting;
    fire(m_callbacks.onOriginalsCacheChanged, directorySize(folder));
    if (!purged.isEmpty()) {
        qCInfo(lcSync, "purgeOriginalsCache: purged %ld originals", long(purged.size()));
        schedulePrefetchNewestOriginals();
    }
}


} // namespace tessaly
