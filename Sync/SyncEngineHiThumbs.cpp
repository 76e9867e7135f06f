// The hi-thumb backfill at every engine start, and the originals cache: its size and its purge.

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/PathComponent.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/OriginalPathColumns.h"
#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"

#include <QFile>
#include <QFileInfo>

namespace tessaly {

namespace {

constexpr size_t kPurgeChunkSize = 20;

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


} // namespace

QCoro::Task<> SyncEngine::backfillHiThumbs(std::shared_ptr<Clock::Handle::Token> cancel)
{
    std::vector<Screenshot> rows;
    try {
        auto reading = m_database->dbWriter().read([](SqlConnection &db) {
            return readRows(db, QStringLiteral("hiThumbPath IS NULL AND originalPath IS NOT NULL"));
        });
        rows = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "backfillHiThumbs: DB read failed: %s", qPrintable(describeError(std::current_exception())));
        co_return;
    }
    if (rows.empty())
        co_return;
    qCDebug(lcSync, "backfillHiThumbs: %ld candidate rows", long(rows.size()));
    long generated = 0;
    for (const Screenshot &row : rows) {
        if (cancel && cancel->cancelled)
            co_return;
        const bool unannotated = (!row.annotations || row.annotations->empty()) && !row.annotationsUnreadable;
        QString source;
        if (unannotated && row.thumbnailPath && isRegularFile(*row.thumbnailPath)) {
            source = *row.thumbnailPath;
        } else {
            const QString stored = *row.originalPath;
            source = stored.startsWith(u'/') ? stored : AppFileLocations::originalURL(stored);
            if (!isRegularFile(source))
                continue;
        }
        const QString idText = recordName(row.id());
        const QString destination = AppFileLocations::thumbsDirectory() + u'/' + idText + QStringLiteral("-hi.jpg");
        auto rendering = renderHiThumb(source, destination);
        if (!co_await rendering)
            continue;
        try {
            const QString name = AppFileLocations::fileName(destination);
            auto patching = m_database->dbWriter().write([idText, name](SqlConnection &db) {
                updateScreenshotPathColumn(db, idText, name, QStringLiteral("hiThumbPath"));
            });
            co_await patching;
            fire(m_callbacks.onRowCommitted);
        } catch (...) {
            qCCritical(lcSync, "backfillHiThumbs: DB patch for %s failed: %s", qPrintable(idText.left(8)),
                qPrintable(describeError(std::current_exception())));
        }
        ++generated;
        // Lets fetches, sends and downloads in between.
        QCoro::Task<> yielding = m_executor.run([] { });
        co_await yielding;
    }
    if (generated >= 1)
        qCInfo(lcSync, "backfillHiThumbs: generated %ld hi-thumbs", generated);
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
