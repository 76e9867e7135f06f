// Originals on demand: the one download of a screenshot's original, joined by every request that
// comes while it runs, and the file columns it writes.

#include "Sync/SyncEngine.h"

#include "Core/AtomicFile.h"
#include "Core/ErrorDescription.h"
#include "Core/PathComponent.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudService.h"
#include "Sync/DownloadedAsset.h"
#include "Sync/OriginalPathColumns.h"
#include "Sync/SyncEngineOriginalsState.h"
#include "Sync/SyncErrorClassification.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncStagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tessaly {


namespace {
QString placeholderList(size_t count)
{
    QStringList marks;
    for (size_t i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(u',');
}
} // namespace

int updateScreenshotPathColumn(SqlConnection &db, const QString &id, const QString &path, const QString &column)
{
    if (column != QLatin1String("originalPath") && column != QLatin1String("hiThumbPath"))
        throw std::invalid_argument("updateScreenshotPathColumn: not a file column");
    return db.execute(QStringLiteral("UPDATE screenshot SET \"%1\" = ? WHERE id = ?").arg(column), path, id);
}

int clearOriginalPaths(SqlConnection &db, const QStringList &ids)
{
    if (ids.isEmpty())
        return 0;
    const std::vector<QString> values(ids.begin(), ids.end());
    SqlStatement statement = db.prepare(
        QStringLiteral("UPDATE screenshot SET originalPath = NULL WHERE id IN (%1)").arg(placeholderList(values.size())));
    statement.bindRange(1, values);
    return statement.execute();
}

namespace {

QString shortId(const QString &text)
{
    return text.left(8);
}

bool isFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The hi-thumb is made from the thumbnail when that shows what the original shows (no
// annotations drawn over the original); otherwise from the original.
QString hiThumbSource(const Screenshot &shot, const QString &originalPath)
{
    const bool unannotated = (!shot.annotations || shot.annotations->empty()) && !shot.annotationsUnreadable;
    if (unannotated && shot.thumbnailPath && isFile(*shot.thumbnailPath))
        return *shot.thumbnailPath;
    return originalPath;
}

// Inside the write that records a downloaded original: the hi-thumb made for the row's content
// at `revision` goes onto its final name and into the row, unless the content changed meanwhile
// (a newer edit arrived). Whether it was taken; a rename that fails leaves the row as it was.
bool recordFetchedHiThumb(SqlConnection &db, const QString &id, int64_t revision, const QString &staging,
    const QString &destination)
{
    SqlStatement read = db.query(
        QStringLiteral("SELECT 1 FROM screenshot WHERE id = ? AND contentRevision = ?"), id, revision);
    if (!read.step())
        return false;
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) != 0)
        return false;
    updateScreenshotPathColumn(
        db, id, AppFileLocations::fileName(destination), QStringLiteral("hiThumbPath"));
    return true;
}

std::optional<Screenshot> readRow(SqlConnection &db, const QString &id)
{
    SqlStatement statement
        = db.query(QStringLiteral("SELECT %1 FROM screenshot WHERE id = ? LIMIT 1").arg(ScreenshotRow::selectList()), id);
    std::vector<Screenshot> rows = ScreenshotRow::fetchAll(statement);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

} // namespace

QCoro::Task<std::optional<QString>> SyncEngine::fetchOriginalIfNeeded(Screenshot shot)
{
    return m_executor.run([this, shot = std::move(shot)]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<std::optional<QString>> fetching = fetchOriginalIfNeededNow(shot);
        std::optional<QString> path = co_await fetching;
        co_return path;
    });
}

QCoro::Task<std::optional<QString>> SyncEngine::fetchOriginalIfNeededNow(Screenshot shot)
{
    // Local copies first: a present original costs no request.
    if (shot.originalPath) {
        if (const std::optional<QString> resolved = AppFileLocations::resolveOriginalPath(*shot.originalPath))
            co_return *resolved;
    }
    const QString key = recordName(shot.id());
    std::optional<Screenshot> row;
    try {
        auto reading = m_database->dbWriter().read([key](SqlConnection &db) { return readRow(db, key); });
        row = co_await reading;
    } catch (...) {
        // A failed read takes the download path.
    }
    if (row && row->originalPath && isFile(*row->originalPath))
        co_return *row->originalPath;
    if (!m_container)
        co_return std::nullopt;

    // The lookup and the insertion below have no await between them, so a second request
    // always finds the first one's download.
    if (const auto running = m_fetchTasks.constFind(key); running != m_fetchTasks.constEnd()) {
        const std::shared_ptr<OriginalFetch> joined = running.value();
        co_await Latch::wait(joined->done);
        std::optional<QString> result = joined->result;
        co_return result;
    }
    auto fetch = std::make_shared<OriginalFetch>();
    m_fetchTasks.insert(key, fetch);
    std::optional<QString> result;
    try {
        QCoro::Task<std::optional<QString>> downloading = fetchOriginalCore(shot, fetch);
        result = co_await downloading;
    } catch (const std::exception &error) {
        qCCritical(lcSync, "fetchOriginalCore for %s threw: %s", qPrintable(shortId(key)), error.what());
    }
    fetch->result = result;
    fetch->done->openNow();
    if (m_fetchTasks.value(key) == fetch)
        m_fetchTasks.remove(key);
    co_return result;
}

void SyncEngine::reportOriginalFetched(
    const QUuid &id, const QString &originalPath, const std::optional<QString> &hiThumbPath)
{
    fire(m_callbacks.onOriginalFetched, id, originalPath, hiThumbPath);
}

QCoro::Task<std::optional<QString>> SyncEngine::fetchOriginalCore(Screenshot shot, std::shared_ptr<OriginalFetch> fetch)
{
    if (!m_container)
        co_return std::nullopt;
    const QString idText = recordName(shot.id());
    const QString name = shot.cloudRecordId.value_or(idText);
    // The record name becomes a file name: one path component, nothing else.
    if (!isSinglePathComponent(name)) {
        qCWarning(lcSync, "fetchOriginalCore: record name of %s is no file name, skipped", qPrintable(shortId(idText)));
        co_return std::nullopt;
    }
    const QString destination = AppFileLocations::originalsDirectory() + u'/' + name + QStringLiteral(".png");
    const QString hiDestination = AppFileLocations::thumbsDirectory() + u'/' + name + QStringLiteral("-hi.jpg");
    const QString originalName = AppFileLocations::fileName(destination);
    const QString hiName = AppFileLocations::fileName(hiDestination);

    // Healing: the file is here already, only the row lost track of it. Its bytes are flushed
    // before the row names it, as every original's are (an upload links them without a flush).
    if (isFile(destination)) {
        if (!AtomicFile::syncFile(destination)) {
            qCCritical(lcSync, "fetchOriginalCore: cannot flush the original of %s", qPrintable(shortId(idText)));
            co_return std::nullopt;
        }
        try {
            auto healing = m_database->dbWriter().write([idText, originalName](SqlConnection &db) {
                updateScreenshotPathColumn(db, idText, originalName, QStringLiteral("originalPath"));
            });
            co_await healing;
            fire(m_callbacks.onRowCommitted);
        } catch (...) {
            qCCritical(lcSync, "fetchOriginalIfNeeded heal originalPath for %s failed: %s",
                qPrintable(shortId(idText)), qPrintable(describeError(std::current_exception())));
        }
        reportOriginalFetched(
            shot.id(), destination, isFile(hiDestination) ? std::optional<QString>(hiDestination) : std::nullopt);
        co_return destination;
    }

    const CloudRecordID recordID { name, m_zoneID };
    int attempt = 0;
    std::optional<CloudAsset> asset;
    while (!asset) {
        if (fetch->cancelled)
            co_return std::nullopt;
        QCoro::Task<CloudResult<CloudRecord>> fetching = m_container->privateDatabase().fetchRecord(recordID);
        CloudResult<CloudRecord> fetched = co_await fetching;
        if (fetch->cancelled)
            co_return std::nullopt;
        if (!fetched.ok()) {
            const CloudError error = fetched.error();
            qCCritical(lcSync, "fetchOriginalCore: CKRecord fetch failed for %s attempt %ld: %s",
                qPrintable(shortId(name)), long(attempt), qPrintable(error.description()));
            if (error.is(CloudErrorCode::notAuthenticated) || error.is(CloudErrorCode::unknownItem))
                co_return std::nullopt;
            ++attempt;
            if (attempt > 2)
                co_return std::nullopt;
            const double delay = error.domain == cloudErrorDomain() ? retryAfterSeconds(error) : double(attempt);
            // A suggested wait over 10 s ends the download rather than holding the caller.
            if (!(delay <= 10.0))
                co_return std::nullopt;
            if (delay > 0) {
                QCoro::Task<> waiting = m_clock.sleep(std::chrono::milliseconds(std::llround(delay * 1000.0)));
                co_await waiting;
            }
            continue;
        }
        asset = fetched.value().valueAs<CloudAsset>(QStringLiteral("original"));
        if (!asset) {
            ++attempt;
            if (attempt > 2)
                co_return std::nullopt;
            QCoro::Task<> waiting = m_clock.sleep(std::chrono::seconds(attempt));
            co_await waiting;
        }
    }
    if (asset->filePath.isEmpty())
        co_return std::nullopt;
    if (!DownloadedAsset::matchesDigest(*asset, destination) || !copyAsset(asset->filePath, destination))
        co_return std::nullopt;
    // A copy (where the container's file could not be linked) is flushed before the row names
    // it: an original in the library is trusted to be on disk once a row names it.
    if (!AtomicFile::syncFile(destination)) {
        qCCritical(lcSync, "fetchOriginalCore: cannot flush the original of %s", qPrintable(shortId(idText)));
        co_return std::nullopt;
    }

    // The hi-thumb shows the annotations the row holds now (the caller's copy may be older),
    // burnt in when they redact. Made under a staging name and put in place by the write that
    // records it, only while the row still holds the content it was made from.
    Screenshot current = shot;
    try {
        auto reading
            = m_database->dbWriter().read([idText](SqlConnection &db) { return readRow(db, idText); });
        if (std::optional<Screenshot> row = co_await reading)
            current = std::move(*row);
    } catch (...) {
        // The caller's copy then; its revision decides below whether the hi-thumb is taken.
    }
    const QString hiStaging = stagingPathFor(hiDestination);
    auto rendering = renderHiThumb(
        hiThumbSource(current, destination), hiStaging, current.annotations, current.annotationsUnreadable);
    const bool hiRendered = co_await rendering;
    bool hiWritten = false;
    try {
        auto recording = m_database->dbWriter().write(
            [idText, originalName, hiName, hiRendered, hiStaging, hiDestination,
                revision = current.contentRevision](SqlConnection &db) {
                updateScreenshotPathColumn(db, idText, originalName, QStringLiteral("originalPath"));
                if (!hiRendered)
                    return false;
                return recordFetchedHiThumb(db, idText, revision, hiStaging, hiDestination);
            });
        hiWritten = co_await recording;
        fire(m_callbacks.onRowCommitted);
    } catch (...) {
        qCCritical(lcSync, "fetchOriginalIfNeeded set originalPath for %s failed: %s", qPrintable(shortId(idText)),
            qPrintable(describeError(std::current_exception())));
    }
    if (!hiWritten)
        QFile::remove(hiStaging);
    reportOriginalFetched(shot.id(), destination, hiWritten ? std::optional<QString>(hiDestination) : std::nullopt);
    co_return destination;
}

} // namespace tessaly
