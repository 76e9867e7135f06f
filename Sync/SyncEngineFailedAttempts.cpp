#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/SqlChunks.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

namespace {

// A failure that reaches this many attempts is the row's last counted one.
constexpr int64_t attemptLimit = AppDatabase::uploadAttemptLimit;

QString placeholdersFor(size_t count)
{
    QString text = QStringLiteral("?");
    if (count > 1)
        text += QStringLiteral(",?").repeated(qsizetype(count) - 1);
    return text;
}

} // namespace

// Failed-attempt accounting, returning the library to pending, and local deletes.

QCoro::Task<> SyncEngine::recordFailedAttempts(QStringList names)
{
    if (names.isEmpty())
        co_return;
    const QHash<QString, Screenshot> rows = co_await fetchScreenshots(names);

    // Decided on the attempts read now; the write below adds one in the database, so a change
    // made meanwhile is not overwritten. A name without a live row counts as 0 attempts.
    QStringList terminal;
    QStringList retryable;
    for (const QString &name : names) {
        const auto row = rows.constFind(name);
        const int64_t attempts = row == rows.constEnd() ? 0 : row->syncAttempts;
        (attempts + 1 >= attemptLimit ? terminal : retryable).append(name);
    }
    if (!retryable.isEmpty() && m_callbacks.onUploadFailed) {
        auto told = m_callbacks.onUploadFailed(int64_t(retryable.size()));
        co_await told;
    }
    if (!terminal.isEmpty() && m_callbacks.onUploadTerminallyFailed) {
        auto told = m_callbacks.onUploadTerminallyFailed(int64_t(terminal.size()));
        co_await told;
    }

    std::vector<QString> all(names.begin(), names.end());
    bool everyChunkWritten = true;
    for (size_t start = 0; start < all.size(); start += sqlChunkSize) {
        const size_t count = std::min(sqlChunkSize, all.size() - start);
        std::vector<QString> chunk(all.begin() + qsizetype(start), all.begin() + qsizetype(start + count));
        try {
            auto write = m_database->dbWriter().write([chunk](SqlConnection &db) {
                SqlStatement statement
                    = db.prepare(QStringLiteral("UPDATE screenshot SET syncState = 'failed', "
                                                "syncAttempts = syncAttempts + 1 WHERE id IN (%1)")
                                     .arg(placeholdersFor(chunk.size())));
                statement.bindRange(1, chunk);
                statement.execute();
            });
            co_await write;
        } catch (const std::exception &error) {
            qCCritical(lcSync, "applySyncState chunk @%ld → failed threw: %s", long(start), error.what());
            everyChunkWritten = false;
        }
    }
    if (everyChunkWritten)
        fire(m_callbacks.onRowCommitted);
    if (!retryable.isEmpty()) {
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
    if (m_recordOperations.deleteLocal) {
        auto scripted = m_recordOperations.deleteLocal(*this, std::move(name));
        co_await scripted;
    }
}

} // namespace tessaly
