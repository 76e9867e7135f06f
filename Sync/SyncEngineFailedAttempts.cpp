#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/ScreenshotRowWrites.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

namespace {

// A failure that reaches this many attempts is the row's last counted one.
constexpr int64_t attemptLimit = AppDatabase::uploadAttemptLimit;

} // namespace

// Failed-attempt accounting, returning the library to pending, and local deletes.

SyncEngine::AttemptPartition SyncEngine::partitionByAttemptLimit(
    const QStringList &names, const QHash<QString, int64_t> &attempts, int64_t limit)
{
    AttemptPartition partition;
    for (const QString &name : names) {
        if (attempts.value(name, 0) + 1 >= limit)
            partition.terminal.append(name);
        else
            partition.retryable.append(name);
    }
    return partition;
}

QCoro::Task<> SyncEngine::recordFailedAttempts(QStringList names)
{
    if (names.isEmpty())
        co_return;
    auto reading = fetchScreenshots(names);
    const QHash<QString, Screenshot> rows = co_await reading;
    QHash<QString, int64_t> attempts;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        attempts.insert(it.key(), it->syncAttempts);

    // Decided on the attempts read now; the write below adds one in the database, so a change
    // made meanwhile is not overwritten.
    const AttemptPartition partition = partitionByAttemptLimit(names, attempts, attemptLimit);
    if (!partition.retryable.isEmpty() && m_callbacks.onUploadFailed) {
        auto told = m_callbacks.onUploadFailed(int64_t(partition.retryable.size()));
        co_await told;
    }
    if (!partition.terminal.isEmpty() && m_callbacks.onUploadTerminallyFailed) {
        auto told = m_callbacks.onUploadTerminallyFailed(int64_t(partition.terminal.size()));
        co_await told;
    }

    auto writing = SyncBatchQueries::applySyncState(
        names, Screenshot::SyncState::failed, false, std::nullopt, m_database);
    const SyncBatchQueries::StateWrite written = co_await writing;
    if (written.complete)
        fire(m_callbacks.onRowCommitted);
    if (!partition.retryable.isEmpty()) {
        // The next scheduled send first brings these rows back, a few seconds from now.
        m_pendingFailedRetryPromotion = true;
        deferSends(5.0);
    }
}

QCoro::Task<> SyncEngine::markAllPending(CloudSyncEngine *engine, int generation, bool force)
{
    if (engine && !force && (engine != m_engine.get() || generation != m_startGeneration))
        co_return;
    auto write = m_database->dbWriter().write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET syncState = 'pending', thumbnailSynced = 0, "
                                  "originalConfirmedOnServer = 0, ckSystemFields = NULL"));
    });
    try {
        co_await write;
    } catch (...) {
        qCCritical(lcSync).noquote()
            << QStringLiteral("markAllPending failed: %1").arg(describeError(std::current_exception()));
    }
}

QCoro::Task<> SyncEngine::deleteLocal(QString name)
{
    // This machine's own withdrawal, fetched back: the row stays.
    if (m_withdrawnNames.contains(name))
        co_return;
    // The row's files stay: the thumbs and originals folders are swept of files no row names.
    auto writing = m_database->dbWriter().write(
        [name](SqlConnection &db) { return deleteRowOfDeletedRecord(db, name); });
    try {
        if (co_await writing == 0)
            qCDebug(lcSync, "deleteLocal %s: no row of the record to delete", qPrintable(name.left(8)));
        co_return;
    } catch (...) {
        qCCritical(lcSync, "deleteLocal %s failed: %s", qPrintable(name.left(8)),
            qPrintable(describeError(std::current_exception())));
    }
    // The deletion was fetched but not applied: forget the fetch position, so the next start
    // fetches the zone from the beginning and meets this deletion again.
    qCInfo(lcSync, "[relaunch-reimport] invalidating fetch token: local delete of %s failed",
        qPrintable(name.left(8)));
    if (!m_discardStateUpdates) {
        m_discardStateUpdates = true;
        removeStoredEngineState();
    }
}

} // namespace tessaly
