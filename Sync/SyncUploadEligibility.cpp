/*
 * Decides which screenshot rows and queued record names may go to the cloud. Two functions run
 * their own database reads in chunks and differ in how they fail: staleRecordNames() loses just
 * the failed chunk, while indexUploadEligibleIDs() gives up its whole answer. pendingUploadNames()
 * works on a connection the caller already holds, and the strike and batch functions compute from
 * their arguments alone, with no database access.
 */
#include "Sync/SyncUploadEligibility.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/SqlChunks.h"
#include "Sync/SyncLogging.h"

#include <algorithm>
#include <span>

namespace tessaly {

namespace {

// At most this many names are logged one by one.
constexpr qsizetype sampledNames = 20;

// One placeholder per name, for the IN lists below; the count must match the values that
// bindRange() binds afterwards.
QString placeholdersFor(size_t count)
{
    return SqlStatement::placeholders(int(count));
}

} // namespace

QStringList pendingUploadNames(SqlConnection &db)
{
    QStringList names;
    // sharedOut is not tested here, whereas indexUploadEligibleIDs() excludes it: a row this user
    // shared out still uploads its record but not its index payload.
    SqlStatement statement = db.query(QStringLiteral("SELECT id FROM screenshot WHERE syncState = ? AND "
                                                     "trashedAt IS NULL AND isPrivate = 0 AND isShared = 0 AND "
                                                     "originalIsPlaceholder = 0"),
        QStringLiteral("pending"));
    while (statement.step())
        names.append(statement.text(0));
    return names;
}

StrandedStrikeEvaluation evaluateStrandedStrikes(const QStringList &pendingNames, const QSet<QString> &accounted,
    const QHash<QString, SyncEngine::StrandedStrike> &strikes, int batchRequestSerial, int threshold,
    const QDateTime &now, std::chrono::milliseconds minimumAge)
{
    StrandedStrikeEvaluation result;
    for (const QString &name : pendingNames) {
        // Leaving the name out of result.strikes clears any strike it had, so a later loss starts
        // again at count 1.
        if (accounted.contains(name)) {
            result.kept << name;
            continue;
        }
        const auto found = strikes.constFind(name);
        if (found == strikes.constEnd()) {
            result.kept << name;
            result.strikes.insert(name, { 1, batchRequestSerial, now });
            continue;
        }
        const SyncEngine::StrandedStrike &strike = *found;
        // This comes before the threshold test, so several requeues within one batch request count
        // as a single loss.
        if (strike.batchRequestSerial == batchRequestSerial) {
            result.kept << name;
            result.strikes.insert(name, strike);
            continue;
        }
        // A strike without a valid first time is never old enough, so its name is kept however
        // high the count climbs.
        const bool oldEnough
            = strike.firstStruckAt.isValid() && strike.firstStruckAt.msecsTo(now) >= minimumAge.count();
        // The stored count is compared before this loss is added. With threshold 2, a name lost at
        // serials 5, 6 and 7 gets count 1, then count 2, and is stranded at 7 if minimumAge has
        // passed since serial 5; otherwise it goes on to count 3.
        if (strike.count >= threshold && oldEnough) {
            result.stranded << name;
            continue;
        }
        result.kept << name;
        result.strikes.insert(name, { strike.count + 1, batchRequestSerial, strike.firstStruckAt });
    }
    return result;
}

QCoro::Task<QSet<QString>> staleRecordNames(QStringList names, std::shared_ptr<AppDatabase> database)
{
    QSet<QString> stale;
    if (names.isEmpty())
        co_return stale;
    // The callbacks write to `stale` by reference; it lives in this coroutine's frame, which lasts
    // until the co_await below has finished.
    auto reading = forEachChunkCall(
        std::vector<QString>(names.begin(), names.end()),
        [&database](std::vector<QString> chunk) {
            // Each row read: its name and whether it is in the Trash.
            return database->dbWriter().read([chunk](SqlConnection &db) {
                SqlStatement statement = db.prepare(
                    QStringLiteral("SELECT id, trashedAt IS NOT NULL FROM screenshot WHERE id IN (%1)")
                        .arg(placeholdersFor(chunk.size())));
                statement.bindRange(1, chunk);
                QHash<QString, bool> rows;
                while (statement.step())
                    rows.insert(statement.text(0), statement.column<int64_t>(1) != 0);
                return rows;
            });
        },
        [&stale](const QHash<QString, bool> &rows, const std::vector<QString> &chunk) {
            // Walks the names asked for rather than the rows found, since a deleted row returns
            // nothing and would otherwise go unnoticed. Asked for A, B and C, with A live, B in
            // the Trash and C gone, this adds B and C.
            for (const QString &name : chunk) {
                const auto row = rows.constFind(name);
                if (row == rows.cend() || *row)
                    stale.insert(name);
            }
        },
        [](size_t start, const std::vector<QString> &, const QString &error) {
            qCCritical(lcSync, "staleRecordNames chunk @%lld threw: %s", qlonglong(start), qPrintable(error));
        });
    co_await reading;
    co_return stale;
}

std::vector<CloudPendingRecordZoneChange> batchSaveChanges(
    const std::vector<CloudPendingRecordZoneChange> &changes, const QSet<QString> &names)
{
    std::vector<CloudPendingRecordZoneChange> saves;
    for (const CloudPendingRecordZoneChange &change : changes) {
        // The kind is tested as well as the name, because a delete can carry the same record name
        // as a save.
        if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord && names.contains(change.recordID.recordName))
            saves.push_back(change);
    }
    return saves;
}

QCoro::Task<std::vector<QUuid>> indexUploadEligibleIDs(QSet<QUuid> ids, std::shared_ptr<AppDatabase> database)
{
    if (ids.isEmpty())
        co_return std::vector<QUuid>();
    std::vector<QString> asked;
    asked.reserve(size_t(ids.size()));
    for (const QUuid &id : std::as_const(ids))
        asked.push_back(uuidText(id));
    auto reading = database->dbWriter().read([asked](SqlConnection &db) {
        std::vector<QUuid> eligible;
        // All chunks run inside one read() call, so an error in any of them ends the whole read.
        forEachSqlChunk(asked, [&](std::span<const QString> chunk) {
            SqlStatement statement = db.prepare(QStringLiteral("SELECT id FROM screenshot WHERE id IN (%1) AND "
                                                               "isPrivate = 0 AND isShared = 0 AND sharedOut = 0")
                                                    .arg(placeholdersFor(chunk.size())));
            statement.bindRange(1, chunk);
            while (statement.step()) {
                // A row whose id text does not parse as a UUID is left out rather than reported.
                if (const std::optional<QUuid> id = parseUuid(statement.text(0)))
                    eligible.push_back(*id);
            }
        });
        return eligible;
    });
    std::vector<QUuid> eligible;
    try {
        eligible = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "indexUploadEligibleIDs: read failed: %s",
            qPrintable(describeError(std::current_exception())));
        // On failure the answer is empty, so an unreadable database means no index payload is
        // offered, not that all of them are.
        eligible.clear();
    }
    co_return eligible;
}

void logRecordNameSample(const QString &label, const QStringList &names)
{
    const QByteArray tag = label.toUtf8();
    for (qsizetype i = 0; i < std::min(sampledNames, names.size()); ++i)
        qCInfo(lcSync, "[off-by-one] %s: %s", tag.constData(), qPrintable(names.at(i).left(8)));
    // With 23 names, 20 lines are logged and then "+3 more"; with exactly 20 there is no closing
    // line.
    if (names.size() > sampledNames)
        qCInfo(lcSync, "[off-by-one] %s: +%lld more", tag.constData(), qlonglong(names.size() - sampledNames));
}

} // namespace tessaly
