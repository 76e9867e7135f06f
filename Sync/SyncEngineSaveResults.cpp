#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// Results of saved records: what an acknowledged save does to its row.
// [placeholder] the least behaviour until the full results are built: confirmed saves complete
// their rows (a phase-1 save goes back for its original).

QCoro::Task<> SyncEngine::markUploaded(std::vector<CloudRecord> saved)
{
    if (m_recordOperations.markUploaded) {
        auto scripted = m_recordOperations.markUploaded(*this, std::move(saved));
        co_await scripted;
        co_return;
    }
    if (saved.empty())
        co_return;
    struct Saved {
        QString name;
        bool carriedOriginal = false;
        QByteArray systemFields;
    };
    std::vector<Saved> rows;
    rows.reserve(saved.size());
    for (const CloudRecord &record : saved) {
        const std::optional<CloudFieldValue> original = record.value(QStringLiteral("original"));
        rows.push_back({ record.recordID().recordName,
            original && std::holds_alternative<CloudAsset>(*original), record.encodeSystemFields() });
    }
    struct Outcome {
        QStringList phase1;
        int done = 0;
    };
    std::shared_ptr<AppDatabase> database = m_database;
    Outcome outcome;
    try {
        auto write = database->dbWriter().write([rows](SqlConnection &db) {
            Outcome result;
            for (const Saved &row : rows) {
                const std::optional<int64_t> thumbnailSynced = db.fetchOne<int64_t>(
                    QStringLiteral("SELECT \"thumbnailSynced\" FROM \"screenshot\" WHERE \"id\" = ?"), row.name);
                if (!thumbnailSynced)
                    continue;
                if (!row.carriedOriginal && *thumbnailSynced == 0) {
                    // The thumbnail went first; the original follows in a second save.
                    db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"thumbnailSynced\" = 1,"
                                              " \"ckSystemFields\" = ?, \"cloudRecordId\" = ? WHERE \"id\" = ?"),
                        row.systemFields, row.name, row.name);
                    result.phase1.append(row.name);
                    continue;
                }
                db.execute(QStringLiteral("UPDATE \"screenshot\" SET \"syncState\" = 'uploaded', \"thumbnailSynced\" = 1,"
                                          " \"syncAttempts\" = 0, \"syncPermanentlyFailed\" = 0,"
                                          " \"ckSystemFields\" = ?, \"cloudRecordId\" = ? WHERE \"id\" = ?"),
                    row.systemFields, row.name, row.name);
                ++result.done;
            }
            return result;
        });
        outcome = co_await write;
    } catch (...) {
        qCWarning(lcSync).noquote() << "markUploaded: write failed:" << describeError(std::current_exception());
        co_return;
    }
    auto confirming = confirmOriginals(saved, database);
    co_await confirming;
    if (!outcome.phase1.isEmpty()) {
        std::vector<QUuid> again;
        for (const QString &name : std::as_const(outcome.phase1))
            again.push_back(QUuid::fromString(name));
        auto enqueued = enqueue(again, false);
        co_await enqueued;
    }
    qCInfo(lcSync).noquote() << QStringLiteral("markUploaded: %1 phase2-done, %2 phase1-reenqueued")
                                    .arg(outcome.done)
                                    .arg(outcome.phase1.size());
    if (outcome.done > 0 && m_callbacks.onUploadCompleted) {
        auto completed = m_callbacks.onUploadCompleted(outcome.done);
        co_await completed;
    }
    fire(m_callbacks.onRowCommitted);
}

QCoro::Task<> SyncEngine::markMissingOriginalFailed(QStringList names)
{
    if (names.isEmpty())
        co_return;
    const int64_t count = names.size();
    if (m_callbacks.onUploadTerminallyFailed) {
        auto reporting = m_callbacks.onUploadTerminallyFailed(count);
        co_await reporting;
    }
    const QString text
        = noteSyncError(SyncError::fromException(std::make_exception_ptr(MissingOriginalUploadError(count))),
            QStringLiteral("markMissingOriginalFailed"), true);
    qCInfo(lcSync, "markMissingOriginalFailed: %s", qPrintable(text));
    auto writing = SyncBatchQueries::applySyncState(
        std::move(names), Screenshot::SyncState::failed, true, std::nullopt, m_database);
    const SyncBatchQueries::StateWrite written = co_await writing;
    if (written.changedRows > 0)
        fire(m_callbacks.onRowCommitted);
}

} // namespace tessaly
