// Upload counters: the upload backlog, its observation, and the requeue of failed uploads.

#include "Persistence/AppDatabase.h"
#include "Persistence/PersistenceLogging.h"
#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

namespace {

// The values of syncState as the rows store them; another spelling here would no longer match
// existing rows.
const QString uploaded = QStringLiteral("uploaded");
const QString failed = QStringLiteral("failed");
const QString pending = QStringLiteral("pending");

// Sorts the candidate rows into groups with one query. A failed row is terminal once syncAttempts
// reaches the limit or syncPermanentlyFailed is set, and total leaves it out. Five pending rows,
// two failed below the limit and one failed at it give total 7, unsent 5, failed 2 and
// terminalFailed 1.
AppDatabase::UploadCounts fetchUploadCounts(SqlConnection &db, const std::optional<int64_t> &libraryCap)
{
    const int64_t limit = AppDatabase::uploadAttemptLimit;
    // An uploaded row drops out only if it has a cloudRecordId; without one it still counts in
    // total, but in none of the other groups.
    QString sql = QStringLiteral(
        "SELECT COUNT(CASE WHEN NOT (syncState = ? AND (syncAttempts >= ? OR syncPermanentlyFailed)) THEN 1 "
        "END) "
        "AS total,\n"
        "COUNT(CASE WHEN syncState NOT IN (?, ?) AND NOT (syncState = ? AND (syncAttempts >= ? OR "
        "syncPermanentlyFailed)) THEN 1 END) AS unsent,\n"
        "COUNT(CASE WHEN syncState = ? AND syncAttempts < ? AND NOT syncPermanentlyFailed THEN 1 END) AS "
        "failed,\n"
        "COUNT(CASE WHEN syncState = ? AND (syncAttempts >= ? OR syncPermanentlyFailed) THEN 1 END) AS "
        "terminalFailed\n"
        "FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0 AND isShared = 0 AND "
        "originalIsPlaceholder = 0 "
        "AND (cloudRecordId IS NULL OR syncState <> ?)\n    ");
    const bool capped = libraryCap && *libraryCap >= 1;
    if (capped) {
        // The cap picks the newest rows before upload state or placeholders are looked at, so
        // those rows use up places too: with a cap of 100 and 90 of them uploaded with a
        // cloudRecordId, at most 10 are counted. The id settles equal dates.
        sql += QStringLiteral(
            "AND id IN ( SELECT id FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0 AND "
            "isShared = 0 ORDER BY createdAt DESC, id ASC LIMIT ? )");
    }
    SqlStatement statement = db.prepare(sql);
    // Follows the placeholders in order: two for total, four for unsent, two for failed, two for
    // terminalFailed, one for the WHERE clause. The cap is therefore number 12.
    statement.bindAll(failed, limit, uploaded, failed, failed, limit, failed, limit, failed, limit, uploaded);
    if (capped)
        statement.bind(12, *libraryCap);
    AppDatabase::UploadCounts counts;
    if (statement.step()) {
        counts.total = statement.column<std::optional<int64_t>>(QStringLiteral("total")).value_or(0);
        counts.unsent = statement.column<std::optional<int64_t>>(QStringLiteral("unsent")).value_or(0);
        counts.failed = statement.column<std::optional<int64_t>>(QStringLiteral("failed")).value_or(0);
        counts.terminalFailed
            = statement.column<std::optional<int64_t>>(QStringLiteral("terminalFailed")).value_or(0);
    }
    return counts;
}

} // namespace

QCoro::Task<AppDatabase::UploadCounts> AppDatabase::uploadCounts(std::optional<int64_t> libraryCap)
{
    auto read
        = m_dbWriter->read([libraryCap](SqlConnection &db) { return fetchUploadCounts(db, libraryCap); });
    const UploadCounts counts = co_await read;
    int64_t previous = 0;
    {
        std::lock_guard lock(m_lastLoggedTerminalFailedLock);
        // Stored on every call, zero included, so the message appears only on a change: after a
        // logged 3, another 3 is silent, but 3, 0, 3 logs again.
        previous = std::exchange(m_lastLoggedTerminalFailed, counts.terminalFailed);
    }
    if (counts.terminalFailed >= 1 && counts.terminalFailed != previous) {
        qCInfo(lcPersistence,
            "uploadCounts: %lld terminally-failed row(s) past %lld attempts excluded from the progress "
            "denominator (reported separately as terminalFailed)",
            static_cast<long long>(counts.terminalFailed), static_cast<long long>(uploadAttemptLimit));
    }
    co_return counts;
}

// Observes the number that uploadCounts reports as unsent without a cap. The condition is written
// out a second time here, so a change to one query must be made in the other.
std::unique_ptr<SqlObservation> AppDatabase::observePendingUploadCount(
    std::function<void(const int64_t &)> onValue, std::function<void(std::exception_ptr)> onError)
{
    return m_dbWriter->observe<int64_t>(
        [](SqlConnection &db) {
            return db
                .fetchOne<int64_t>(
                    QStringLiteral(
                        "SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0 AND "
                        "isShared = 0 AND originalIsPlaceholder = 0 AND (cloudRecordId IS NULL OR "
                        "syncState <> ?) AND syncState NOT IN (?, ?) AND NOT (syncState = ? AND "
                        "(syncAttempts >= ? OR syncPermanentlyFailed))"),
                    uploaded, uploaded, failed, failed, uploadAttemptLimit)
                .value_or(0);
        },
        std::move(onValue), std::move(onError));
}

QCoro::Task<int64_t> AppDatabase::requeueFailedUploads()
{
    auto write = m_dbWriter->write([](SqlConnection &db) {
        // Also revives rows that ran out of attempts, as the reset to 0 puts them below the limit
        // again. Trashed, private and shared rows are not filtered out, so it can touch rows the
        // counts leave out.
        return int64_t(db.execute(QStringLiteral("UPDATE screenshot SET syncState = ?, syncAttempts = 0 "
                                                 "WHERE syncState = ? AND NOT syncPermanentlyFailed"),
            pending, failed));
    });
    co_return co_await write;
}

} // namespace tessaly
