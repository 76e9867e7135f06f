// Permanent deletion of trashed screenshots: the 30-day expiry and emptying the Trash.
//
// The sync layer records the cloud deletions first; when it cannot, nothing changes here. The
// hand-off is awaited, so the user may restore a screenshot meanwhile: the delete therefore
// takes only rows that are still in the Trash, removes files and index entries only of the rows
// it deleted, and puts a restored screenshot back in the upload queue, since its cloud record
// is on its way out.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tessaly/FileStore/FileStore.h"

#include <QSet>

namespace tessaly {

namespace {

struct PurgeOutcome {
    std::vector<QString> deleted;
    std::vector<QString> requeued;
};

// A trash date later than now (trashed while the clock ran ahead) becomes now, so the retention
// counts from the day the clock was right again; the rows changed.
int64_t clampFutureTrashDates(SqlConnection &db, const QDateTime &now)
{
    const QString text = databaseDateText(now);
    return db.execute(
        QStringLiteral("UPDATE \"screenshot\" SET \"trashedAt\" = ? WHERE \"trashedAt\" > ?"), text, text);
}

} // namespace

QCoro::Task<> ScreenshotStore::autoPurgeExpiredTrash()
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    const QDateTime now = clock().now();
    const QDateTime cutoff = now.addSecs(-trashRetention.count());
    std::vector<Screenshot> rows;
    try {
        auto read = database->dbWriter().write([now, cutoff](SqlConnection &db) {
            if (const int64_t clamped = clampFutureTrashDates(db, now); clamped > 0)
                qCInfo(logger).noquote() << QStringLiteral(
                    "autoPurgeExpiredTrash: %1 trash dates in the future now count from today")
                                                .arg(clamped);
            return expiredTrashRows(db, cutoff);
        });
        rows = co_await read;
    } catch (...) {
        qCCritical(logger).noquote() << QStringLiteral("autoPurgeExpiredTrash fetch failed: %1")
                                            .arg(errorDescription(std::current_exception()));
        throw;
    }
    if (rows.empty() || !self)
        co_return;
    auto purge
        = purgeTrashed(std::move(rows), cutoff, QStringLiteral("autoPurgeExpiredTrash delete failed: "));
    co_await purge;
}

QCoro::Task<> ScreenshotStore::emptyTrash()
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    std::vector<Screenshot> rows;
    try {
        auto read = database->trashedScreenshots();
        rows = co_await read;
    } catch (...) {
        qCCritical(logger).noquote()
            << QStringLiteral("emptyTrash fetch failed: %1").arg(errorDescription(std::current_exception()));
        throw;
    }
    if (rows.empty() || !self)
        co_return;
    const QString prefix = QStringLiteral("emptyTrash %1 items failed: ").arg(rows.size());
    auto purge = purgeTrashed(std::move(rows), std::nullopt, prefix);
    co_await purge;
}

QCoro::Task<> ScreenshotStore::purgeTrashed(
    std::vector<Screenshot> rows, std::optional<QDateTime> trashedBefore, QString deleteFailurePrefix)
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    std::vector<QUuid> ids;
    std::vector<QString> texts;
    for (const Screenshot &row : rows) {
        ids.push_back(row.id());
        texts.push_back(uuidText(row.id()));
    }
    auto handOff = handOffCloudDeletes(ids);
    const bool handedOff = co_await handOff;
    if (!handedOff)
        throw CloudDeleteHandoffFailed();
    if (!self)
        co_return;

    PurgeOutcome outcome;
    try {
        auto write = database->dbWriter().write([texts, trashedBefore](SqlConnection &db) {
            PurgeOutcome result;
            result.deleted = deleteTrashedRows(db, texts, trashedBefore);
            const QSet<QString> gone(result.deleted.begin(), result.deleted.end());
            std::vector<QString> survivors;
            for (const QString &id : texts) {
                if (!gone.contains(id))
                    survivors.push_back(id);
            }
            result.requeued = requeueUploads(db, survivors);
            return result;
        });
        outcome = co_await write;
    } catch (...) {
        qCCritical(logger).noquote() << deleteFailurePrefix + errorDescription(std::current_exception());
        throw;
    }
    if (!self)
        co_return;

    removeDeletedFiles(rows, outcome.deleted);
    if (!outcome.deleted.empty()) {
        if (SearchIndex *index = services().spotlightIndex)
            index->deleteIdentifiers(QStringList(outcome.deleted.begin(), outcome.deleted.end()));
    }
    if (!outcome.requeued.empty())
        qCInfo(logger).noquote() << QStringLiteral(
            "purge kept %1 screenshots restored during the cloud hand-off; "
            "queued for upload again")
                                        .arg(outcome.requeued.size());
    for (const QString &text : outcome.requeued) {
        if (hooks.onInserted)
            hooks.onInserted(QUuid::fromString(text));
    }
}

void ScreenshotStore::removeDeletedFiles(
    const std::vector<Screenshot> &fetched, const std::vector<QString> &deleted)
{
    FileStore *files = services().fileStore;
    if (deleted.empty())
        return;
    const QSet<QString> gone(deleted.begin(), deleted.end());
    for (const Screenshot &row : fetched) {
        if (gone.contains(uuidText(row.id())))
            files->deleteFiles(row);
    }
}

} // namespace tessaly
