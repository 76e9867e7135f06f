// Upload eligibility and the reads and writes by record name: which pending rows may be sent,
// the strikes of names the cloud engine loses, stale names, the saves of a batch, the rows whose
// index payload may leave, the name sample, and the chunked row reads and state writes.

#include "Sync/SyncUploadEligibility.h"

#include "Core/Sha256.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncEngine.h"

#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using Strike = SyncEngine::StrandedStrike;
using test::SyncEngineHarness;

// The name comes from the row's id alone, so it can be computed before the row is inserted and
// stays the same when a test changes other fields.
QString nameOf(const Screenshot &shot)
{
    return SyncEngine::recordName(shot.id());
}

// Keeps the order of the rows and any repeats, so name i belongs to row i; tests that place a name
// at a chosen position count on this.
QStringList namesOf(const std::vector<Screenshot> &shots)
{
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(nameOf(shot));
    return names;
}

// Rows with a distinct sha256 each (the table's index on it is unique).
std::vector<Screenshot> distinctShots(SyncEngineHarness &harness, int count)
{
    std::vector<Screenshot> shots = harness.makeShots(count);
    // Row i gets the hash of its index as decimal text ("0", "1", ...). The hashes differ within
    // one call but repeat between calls, so insert the rows of only one call into a database.
    for (size_t i = 0; i < shots.size(); ++i)
        shots[i].sha256 = Sha256::hash(QByteArray::number(qulonglong(i)));
    return shots;
}

// Drops order and repeats: comparing through this set does not notice a name that was returned
// twice.
QSet<QString> setOf(const QStringList &names)
{
    return QSet<QString>(names.begin(), names.end());
}

// One row per case: how the row differs from a plain pending one, and whether it may be sent and
// whether its index payload may leave.
TEST(UploadEligibility, PendingNamesAndIndexUploadRows)
{
    // The two answers are independent, so neither can be derived from the other: a row shared out
    // is pending but keeps its index payload, while a trashed, uploaded or failed row is not
    // pending and its index payload may still leave.
    const struct {
        const char *name;
        std::function<void(Screenshot &)> change;
        bool pending;
        bool indexEligible;
    } cases[] = {
        { "pending", [](Screenshot &) {}, true, true },
        { "shared out", [](Screenshot &s) { s.sharedOut = true; }, true, false },
        { "shared with this user", [](Screenshot &s) { s.isShared = true; }, false, false },
        { "private", [](Screenshot &s) { s.isPrivate = true; }, false, false },
        { "placeholder original", [](Screenshot &s) { s.originalIsPlaceholder = true; }, false, true },
        { "in the Trash", [](Screenshot &s) { s.trashedAt = QDateTime::currentDateTimeUtc(); }, false, true },
        { "uploaded", [](Screenshot &s) { s.syncState = Screenshot::SyncState::uploaded; }, false, true },
        { "failed", [](Screenshot &s) { s.syncState = Screenshot::SyncState::failed; }, false, true },
    };
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(int(std::size(cases)));
    // Row i takes the change of case i, and the checks below pair them by the same index. The
    // changes have to come before the insert, since the queries read the database and not these
    // objects.
    for (size_t i = 0; i < shots.size(); ++i)
        cases[i].change(shots[i]);
    harness.insert(shots);
    // An id that no row has; it is asked for along with the real ones and must not come back as
    // eligible.
    const QUuid noRow = QUuid::createUuid();

    auto reading = harness.database->dbWriter().read([](SqlConnection &db) { return pendingUploadNames(db); });
    const QSet<QString> pending = setOf(test::wait(reading));
    QSet<QUuid> asked { noRow };
    for (const Screenshot &shot : shots)
        asked.insert(shot.id());
    auto eligibleReading = indexUploadEligibleIDs(asked, harness.database);
    const std::vector<QUuid> eligibleIDs = test::wait(eligibleReading);
    const QSet<QUuid> eligible(eligibleIDs.begin(), eligibleIDs.end());

    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(pending.contains(nameOf(shots[i])), cases[i].pending) << cases[i].name;
        EXPECT_EQ(eligible.contains(shots[i].id()), cases[i].indexEligible) << cases[i].name;
    }
    EXPECT_FALSE(eligible.contains(noRow));
    // The set built above would hide a repeated id, so the size of the vector is compared with it.
    EXPECT_EQ(eligibleIDs.size(), size_t(eligible.size())) << "each id once";
    auto none = indexUploadEligibleIDs({}, harness.database);
    EXPECT_TRUE(test::wait(none).empty());
}

// A name whose row is in the Trash or gone is stale; a live row is not; 2,000 names read in three
// chunks give the same answer as one.
TEST(UploadEligibility, StaleRecordNames)
{
    SyncEngineHarness harness;
    // With the two names added below this makes 1,992 names, enough for more than one chunk.
    std::vector<Screenshot> shots = distinctShots(harness, 1990);
    shots[0].trashedAt = harness.clock.now();
    shots[1500].trashedAt = harness.clock.now();
    harness.insert(shots);
    QStringList names = namesOf(shots);
    const QString gone1 = SyncEngine::recordName(QUuid::createUuid());
    const QString gone2 = SyncEngine::recordName(QUuid::createUuid());
    // The stale names are spread over the list: positions 0, 950, 1501 (row 1500, moved one on by
    // this insert) and 1991, the last. A chunk that was skipped or cut short would lose one of
    // them.
    names.insert(950, gone1);
    names.append(gone2);

    auto checking = staleRecordNames(names, harness.database);
    // The sets must be equal, so a live name wrongly reported as stale fails the test just as a
    // missed one does.
    EXPECT_EQ(test::wait(checking), (QSet<QString> { nameOf(shots[0]), nameOf(shots[1500]), gone1, gone2 }));
    auto empty = staleRecordNames({}, harness.database);
    EXPECT_TRUE(test::wait(empty).isEmpty());
}

// A change is kept when it is a save and its name is among the batch's names; the kept ones stay
// in the order of the pending changes, not in that of the names.
TEST(UploadEligibility, BatchSaveChanges)
{
    const CloudZoneID zone { QStringLiteral("Screenshots"), {} };
    const auto save = [&zone](const char *name) {
        return CloudPendingRecordZoneChange::saveRecord(CloudRecordID { QString::fromLatin1(name), zone });
    };
    const auto remove = [&zone](const char *name) {
        return CloudPendingRecordZoneChange { CloudPendingRecordZoneChange::Kind::deleteRecord,
            CloudRecordID { QString::fromLatin1(name), zone } };
    };
    // A and B each have a delete as well as a save, on either side of it, so a filter that looked
    // at the name alone would let the deletes through.
    const std::vector<CloudPendingRecordZoneChange> changes { save("C"), remove("A"), save("A"), save("B"),
        save("D"), remove("B") };

    const std::vector<CloudPendingRecordZoneChange> kept = batchSaveChanges(
        changes, { QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B") });

    // The names were given as A, C, B, yet the result runs C, A, B as in the changes. D is dropped
    // because the batch does not name it.
    EXPECT_EQ(kept, (std::vector<CloudPendingRecordZoneChange> { save("C"), save("A"), save("B") }));
    EXPECT_TRUE(batchSaveChanges(changes, {}).empty());
}

// Reads by name: rows of live names in three chunks, trashed rows and names without a row in
// neither the rows nor the failed names.
TEST(RowReadsByName, FetchScreenshotsReadsEveryChunk)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = distinctShots(harness, 1801);
    shots[900].trashedAt = harness.clock.now();
    harness.insert(shots);
    QStringList names = namesOf(shots);
    names.append(SyncEngine::recordName(QUuid::createUuid()));

    auto reading = SyncBatchQueries::fetchScreenshots(names, harness.database);
    const SyncEngine::ScreenshotsByName rows = test::wait(reading);

    // 1,801 rows less the trashed one; the name without a row adds no empty entry.
    EXPECT_EQ(rows.size(), 1800);
    EXPECT_FALSE(rows.contains(nameOf(shots[900])));
    // The last row; only the name without a row follows it, so it is found only when the final
    // chunk is read too.
    EXPECT_TRUE(rows.contains(nameOf(shots[1800])));
    EXPECT_EQ(rows.value(nameOf(shots[1])).id(), shots[1].id());
    // A name that is trashed or has no row is not a failed read, so callers must not take absence
    // from the rows for an error.
    EXPECT_TRUE(rows.failedNames.isEmpty());
    auto none = SyncBatchQueries::fetchScreenshots({}, harness.database);
    const SyncEngine::ScreenshotsByName empty = test::wait(none);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.failedNames.isEmpty());
}

// The state writes: a failure counts one attempt in the database, success resets the counters,
// and the original is confirmed only when asked; trashed rows are written too.
TEST(RowReadsByName, ApplySyncState)
{
    using S = Screenshot::SyncState;
    // With "uploaded", leaving the confirmation empty confirms the original and an explicit false
    // does not; with "failed" or "pending", empty leaves it unconfirmed. In "failed twice" the
    // count goes 3, 4, 5, one for each write.
    const struct {
        const char *name;
        std::vector<std::pair<S, std::optional<bool>>> writes; // state, original confirmed
        bool permanent;
        int64_t attemptsBefore;
        S state;
        int64_t attempts;
        bool permanentlyFailed;
        bool originalConfirmed;
    } cases[] = {
        { "failed twice", { { S::failed, std::nullopt }, { S::failed, std::nullopt } }, false, 3, S::failed, 5,
            false, false },
        { "failed for good", { { S::failed, std::nullopt } }, true, 0, S::failed, 1, true, false },
        { "uploaded without the original", { { S::uploaded, false } }, false, 4, S::uploaded, 0, false, false },
        { "uploaded with the original", { { S::uploaded, std::nullopt } }, false, 4, S::uploaded, 0, false, true },
        { "pending again", { { S::pending, std::nullopt } }, false, 4, S::pending, 0, false, false },
    };
    for (const bool trashed : { false, true }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(trashed ? "trashed" : "live");
            SyncEngineHarness harness;
            std::vector<Screenshot> shots = harness.makeShots(1);
            shots[0].syncAttempts = c.attemptsBefore;
            // The flag starts set just for the cases that begin with 4 attempts, so that uploaded
            // and pending have to clear it. The 4 ties this line to the table: a case given
            // another count would start with the flag clear and no longer test that.
            shots[0].syncPermanentlyFailed = !c.permanent && c.attemptsBefore == 4;
            if (trashed)
                shots[0].trashedAt = harness.clock.now();
            harness.insert(shots);
            for (const auto &[state, confirmed] : c.writes) {
                auto writing = SyncBatchQueries::applySyncState(
                    { nameOf(shots[0]) }, state, c.permanent, confirmed, harness.database);
                EXPECT_TRUE(test::wait(writing).complete);
            }
            // Reads the columns straight from the table, without a filter on the Trash, so the
            // same query serves the live and the trashed round. The record name is bound as the
            // id, which works because both are the same text.
            auto reading = harness.database->dbWriter().read([id = nameOf(shots[0])](SqlConnection &db) {
                SqlStatement statement = db.query(QStringLiteral("SELECT syncState, syncAttempts, "
                                                                 "syncPermanentlyFailed, originalConfirmedOnServer "
                                                                 "FROM screenshot WHERE id = ?"),
                    id);
                statement.step();
                return std::tuple(statement.text(0), statement.column<int64_t>(1), statement.column<int64_t>(2),
                    statement.column<int64_t>(3));
            });
            const auto [state, attempts, permanent, confirmed] = test::wait(reading);
            EXPECT_EQ(state, toString(c.state));
            EXPECT_EQ(attempts, c.attempts);
            EXPECT_EQ(permanent != 0, c.permanentlyFailed);
            EXPECT_EQ(confirmed != 0, c.originalConfirmed);
        }
    }
    SyncEngineHarness harness;
    // With no names there is nothing to write, and that counts as complete, even for a permanent
    // failure.
    auto nothing = SyncBatchQueries::applySyncState({}, S::failed, true, std::nullopt, harness.database);
    const SyncBatchQueries::StateWrite written = test::wait(nothing);
    EXPECT_TRUE(written.complete);
    EXPECT_EQ(written.changedRows, 0);
}

// A strike holds its count, the serial of the batch request that last counted, and the time of the
// first strike, which stays as the count grows. A name is stranded when it is not in flight, its
// last strike is from another request, its count has reached the limit and its age the minimum.
TEST(StrandedStrikes, Rules)
{
    const QDateTime now = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    const QDateTime tenAgo = now.addSecs(-10);
    const QDateTime fortyAgo = now.addSecs(-40);
    constexpr int serial = 9;
    // With limit 1, serial 9 and a minimum of 30 s: { 1, 8, 40 s ago } strands the name, and so
    // does exactly 30 s. At 10 s it becomes { 2, 9, 10 s ago }: the count passes the limit but the
    // age still holds it back.
    const struct {
        const char *name;
        bool accounted;
        std::optional<Strike> strike;
        bool fails;
        std::optional<Strike> newStrike;
    } cases[] = {
        { "in flight, no strike", true, std::nullopt, false, std::nullopt },
        { "in flight drops its strike", true, Strike { 3, 2, fortyAgo }, false, std::nullopt },
        { "first strike", false, std::nullopt, false, Strike { 1, serial, now } },
        { "struck in this batch request", false, Strike { 1, serial, fortyAgo }, false,
            Strike { 1, serial, fortyAgo } },
        { "old enough at the limit", false, Strike { 1, 8, fortyAgo }, true, std::nullopt },
        { "exactly the minimum age", false, Strike { 1, 8, now.addSecs(-30) }, true, std::nullopt },
        { "too young", false, Strike { 1, 8, tenAgo }, false, Strike { 2, serial, tenAgo } },
        { "old but under the limit", false, Strike { 0, 8, fortyAgo }, false,
            Strike { 1, serial, fortyAgo } },
    };
    for (const auto &c : cases) {
        const QString name = QStringLiteral("N");
        QHash<QString, Strike> strikes;
        if (c.strike)
            strikes.insert(name, *c.strike);
        // A strike whose name is no longer asked about must be dropped; the expected strikes below
        // never hold it, so leftovers cannot pile up.
        strikes.insert(QStringLiteral("GONE"), Strike { 1, 1, tenAgo }); // not among the names
        QSet<QString> inFlight;
        if (c.accounted)
            inFlight.insert(name);

        const StrandedStrikeEvaluation result = evaluateStrandedStrikes(
            { name }, inFlight, strikes, serial, 1, now, std::chrono::milliseconds(30s));

        // The name lands in exactly one of the two lists, and a stranded name also loses its
        // strike.
        EXPECT_EQ(result.stranded, c.fails ? QStringList { name } : QStringList {}) << c.name;
        EXPECT_EQ(result.kept, c.fails ? QStringList {} : QStringList { name }) << c.name;
        QHash<QString, Strike> expected;
        if (c.newStrike)
            expected.insert(name, *c.newStrike);
        EXPECT_EQ(result.strikes, expected) << c.name;
    }
}

TEST(StrandedStrikes, NameKeepsItsOrderAndIsStrandedOnTheThirdRequest)
{
    // Missing from the cloud engine in two different batch requests, 30 s or more apart.
    const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    const QStringList names { QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B") };
    const QSet<QString> inFlight { QStringLiteral("A") };

    // Request 7 gives C and B their first strike; A is in flight and gets none. The strikes go
    // from one call to the next through the arguments, as the caller has to pass them on.
    StrandedStrikeEvaluation first = evaluateStrandedStrikes(names, inFlight, {}, 7, 1, start, 30s);
    EXPECT_EQ(first.kept, names);
    // The same serial 5 s later: asking again within one batch request must not count twice.
    StrandedStrikeEvaluation same
        = evaluateStrandedStrikes(names, inFlight, first.strikes, 7, 1, start.addSecs(5), 30s);
    EXPECT_EQ(same.strikes, first.strikes);
    // Request 8 finds the count at the limit, but the first strike is only 10 s old, so the names
    // stay and the count goes to 2. At 30 s or more they would have been stranded here already.
    StrandedStrikeEvaluation second
        = evaluateStrandedStrikes(names, inFlight, first.strikes, 8, 1, start.addSecs(10), 30s);
    EXPECT_EQ(second.kept, names);
    EXPECT_EQ(second.strikes.value(QStringLiteral("C")).count, 2);
    // 40 s after the first strike, both conditions hold for C and B. They leave in the order of
    // the names, and no strike remains.
    StrandedStrikeEvaluation third
        = evaluateStrandedStrikes(names, inFlight, second.strikes, 9, 1, start.addSecs(40), 30s);
    EXPECT_EQ(third.kept, QStringList { QStringLiteral("A") });
    EXPECT_EQ(third.stranded, (QStringList { QStringLiteral("C"), QStringLiteral("B") }));
    EXPECT_TRUE(third.strikes.isEmpty());
}

TEST(RecordNameSample, ShowsTwentyAndCountsTheRest)
{
    test::RecordedLogLines lines;
    QStringList names;
    // The names differ only in their first eight digits, 10000000 to 10000024, which is the part
    // the log lines show.
    for (int i = 0; i < 25; ++i)
        names << QStringLiteral("%1-D9CB-469F-A165-70867728950E").arg(10000000 + i);

    // Lines are counted from this mark, so whatever was logged earlier does not matter.
    const qsizetype before = lines.mark();
    logRecordNameSample(QStringLiteral("requeue"), {});
    EXPECT_EQ(lines.mark(), before) << "no names, no lines";

    logRecordNameSample(QStringLiteral("requeue"), names);
    EXPECT_TRUE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: 10000000")));
    EXPECT_TRUE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: 10000019")));
    // The 21st name, the first one past the sample.
    EXPECT_FALSE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: 10000020")));
    // The rest of a name after its first eight characters stays out of the log.
    EXPECT_FALSE(lines.containsSince(before, QStringLiteral("-D9CB")));
    EXPECT_TRUE(lines.containsSince(before, QStringLiteral("[off-by-one] requeue: +5 more")));
    // Twenty names and the one line that counts the other five.
    EXPECT_EQ(lines.mark() - before, 21);
}

} // namespace
} // namespace tessaly
