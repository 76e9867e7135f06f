/*
 * Answers for each asset of a fetched batch whether its downloaded original is kept on disk.
 * buildPersistencePolicy gathers the facts first, in one database read, and shouldPersistOriginal
 * then decides from that snapshot alone, without touching the database again. A row that changes
 * after the read is therefore still judged by its earlier state. Two cutoff dates can apply, one
 * from the stored rows and one from the batch itself.
 */
#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/SqlChunks.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncLogging.h"

#include <algorithm>

namespace tessaly {

// Which downloaded originals of a fetched batch stay on disk: after the first complete
// download, those of the 30 newest screenshots, of rows that already hold an original, and of
// rows opened within the last 14 days. Every other original is fetched again on demand.

namespace {

constexpr int kNewestKept = 30;

struct PolicyRead {
    std::optional<QDateTime> cutoff30;
    QHash<QString, SyncEngine::PersistencePolicy::Row> rows;
};

// shouldPersistOriginal looks only at hasLocalOriginal and lastAccessedAt; the other fields travel
// along in the policy.
SyncEngine::PersistencePolicy::Row policyRow(const Screenshot &shot)
{
    SyncEngine::PersistencePolicy::Row row;
    // A stored path is enough, and the file itself is not checked. Once eviction has cleared the
    // path, the row no longer counts as holding an original.
    row.hasLocalOriginal = shot.originalPath.has_value();
    row.originalPath = shot.originalPath;
    row.originalIsPlaceholder = shot.originalIsPlaceholder;
    row.lastAccessedAt = shot.lastAccessedAt;
    row.localEditedAt = shot.editedAt;
    row.sha256 = shot.sha256;
    row.thumbnailPath = shot.thumbnailPath;
    row.hiThumbPath = shot.hiThumbPath;
    return row;
}

PolicyRead readPolicyFacts(SqlConnection &db, const std::vector<QString> &names, bool initialSyncDownCompleted)
{
    PolicyRead read;
    if (initialSyncDownCompleted) {
        SqlStatement newest = db.prepare(QStringLiteral(
            "SELECT * FROM screenshot WHERE trashedAt IS NULL ORDER BY createdAt DESC LIMIT 1 OFFSET ?"));
        // Skips the 29 newest untrashed rows, so the one returned is the 30th. With fewer than 30
        // there is no row, and cutoff30 stays empty.
        newest.bind(1, int64_t(kNewestKept - 1));
        const std::vector<Screenshot> found = ScreenshotRow::fetchAll(newest);
        if (!found.empty())
            read.cutoff30 = found.front().createdAt;
    }
    // Trashed rows too: a row of the batch supplies its facts whatever its state. Chunked only
    // to stay below SQLite's bound-parameter limit; every chunk is part of this one read.
    forEachSqlChunk(names, [&](std::span<const QString> chunk) {
        SqlStatement statement = db.prepare(QStringLiteral("SELECT * FROM screenshot WHERE id IN (")
            + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(")"));
        statement.bindRange(1, chunk);
        // A name without a row gets no entry, so for it shouldPersistOriginal has only the
        // creation date to go by.
        for (const Screenshot &shot : ScreenshotRow::fetchAll(statement))
            read.rows.insert(SyncEngine::recordName(shot.id()), policyRow(shot));
    });
    return read;
}

} // namespace

std::optional<QDateTime> SyncEngine::batchCutoff30(std::vector<QDateTime> dates)
{
    // 30 dates or fewer give no cutoff. With 31, the result is index 29 of the descending order,
    // which leaves out the oldest unless it shares that date.
    if (dates.size() <= size_t(kNewestKept))
        return std::nullopt;
    std::sort(dates.begin(), dates.end(), [](const QDateTime &a, const QDateTime &b) { return a > b; });
    return dates[kNewestKept - 1];
}

bool SyncEngine::PersistencePolicy::shouldPersistOriginal(
    const QString &name, const QDateTime &createdAt, const QDateTime &now) const
{
    if (!initialSyncDownCompleted)
        return false;
    // The table's cutoff wins; the batch's counts only while fewer than 30 untrashed rows are
    // stored. With 12 stored rows and a batch of 20 neither exists, and everything is kept.
    const std::optional<QDateTime> cutoff = cutoff30 ? cutoff30 : batchCutoff30;
    if (!cutoff)
        return true;
    // Inclusive, so the 30th itself stays, as does anything created at the same moment.
    if (createdAt >= *cutoff)
        return true;
    const auto found = rows.constFind(name);
    if (found == rows.constEnd())
        return false;
    if (found->hasLocalOriginal)
        return true;
    if (!found->lastAccessedAt)
        return false;
    // A time in the future gives a negative age: recent.
    return found->lastAccessedAt->secsTo(now) <= keepOriginalRecentAccessWindowSeconds;
}

QCoro::Task<SyncEngine::PersistencePolicy> SyncEngine::buildPersistencePolicy(
    QStringList names, std::vector<QDateTime> createdAts, bool initialSyncDownCompleted)
{
    // When set, this operation supplies the whole policy, and neither the batch cutoff nor the
    // database is consulted.
    if (m_recordOperations.buildPersistencePolicy) {
        auto scripted = m_recordOperations.buildPersistencePolicy(
            *this, std::move(names), std::move(createdAts), initialSyncDownCompleted);
        PersistencePolicy scriptedPolicy = co_await scripted;
        co_return scriptedPolicy;
    }
    PersistencePolicy policy;
    if (initialSyncDownCompleted)
        policy.batchCutoff30 = batchCutoff30(std::move(createdAts));

    std::vector<QString> nameList(names.begin(), names.end());
    auto reading = m_database->dbWriter().read([nameList = std::move(nameList), initialSyncDownCompleted](
                                                   SqlConnection &db) {
        return readPolicyFacts(db, nameList, initialSyncDownCompleted);
    });
    try {
        PolicyRead read = co_await reading;
        policy.cutoff30 = read.cutoff30;
        policy.rows = std::move(read.rows);
        // Set only once the read has succeeded, because shouldPersistOriginal refuses everything
        // without it.
        policy.initialSyncDownCompleted = initialSyncDownCompleted;
    } catch (...) {
        qCCritical(lcSync).noquote()
            << QStringLiteral("buildPersistencePolicy: DB read failed: %1 — persisting nothing this batch")
                   .arg(describeError(std::current_exception()));
        // A fresh policy, so the batch cutoff computed above is dropped too and cannot decide
        // without the row facts.
        co_return PersistencePolicy {};
    }
    co_return policy;
}

} // namespace tessaly
