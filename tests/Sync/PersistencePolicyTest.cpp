/*
 * Checks how a sync batch decides which downloaded originals stay on disk. The decision table
 * fills a policy by hand and asks shouldPersistOriginal() directly, and the batch-cutoff test
 * calls a static function, so neither needs an engine. The fixture tests instead insert rows
 * through the harness, let the engine build the policy from database and batch dates, and then
 * inspect what came back. The probe is the bridge for both: it hops onto the engine's executor
 * where the engine's own state is read, and blocks until the result is there.
 */
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"

#include "Persistence/AppFileLocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tessaly {
namespace test {
// Declared but never defined: the tag merely selects a specialization of the probe, so that this
// one does not collide with those keyed on other tags.
struct PolicyTag;
}

template<>
struct SyncEngineTestProbe<test::PolicyTag> {
    static SyncEngine::PersistencePolicy build(
        SyncEngine &e, QStringList names, std::vector<QDateTime> dates, bool initialSyncDownCompleted)
    {
        // Names and dates are copied into the task; the engine may be captured by reference
        // because wait() below blocks until the task has finished.
        auto building = e.executor().run([&e, names, dates, initialSyncDownCompleted] {
            return e.buildPersistencePolicy(names, dates, initialSyncDownCompleted);
        });
        return test::wait(building);
    }
    static std::optional<QDateTime> batchCutoff30(std::vector<QDateTime> dates)
    {
        // Static and free of engine state, so it runs on the calling thread without the executor.
        return SyncEngine::batchCutoff30(std::move(dates));
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::PolicyTag>;
using Policy = SyncEngine::PersistencePolicy;

// A fixed instant in UTC, so day arithmetic involves no daylight-saving shift: kCutoff below is
// 2025-05-29 12:00 UTC, exactly 72 hours earlier.
const QDateTime kNow = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
const QDateTime kCutoff = kNow.addDays(-3);
const QString kName = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// A local row reduced to the two facts that can exempt an old record; the other fields keep their
// defaults.
Policy::Row row(bool hasLocalOriginal, std::optional<QDateTime> lastAccessedAt)
{
    Policy::Row r;
    r.hasLocalOriginal = hasLocalOriginal;
    r.lastAccessedAt = lastAccessedAt;
    return r;
}

// Keep-original decisions: one policy and one record per line.
TEST(PersistencePolicy, KeepOriginalDecisions)
{
    // The boundaries are inclusive: a record created exactly at the cutoff is kept, one a second
    // older is not, and 1,209,600 s (14 x 86,400) since the last access still counts as recent. In
    // the last case the record dates from 28 May, between the batch cutoff of 19 May and the
    // library cutoff of 29 May; its refusal proves that the library's was used.
    const struct Case {
        const char *name;
        bool initialDone;
        std::optional<QDateTime> cutoff30;
        std::optional<QDateTime> batchCutoff30;
        QDateTime createdAt;
        std::optional<Policy::Row> local;
        bool keeps;
    } cases[] = {
        { "before the first complete download", false, std::nullopt, std::nullopt, kNow, std::nullopt, false },
        { "before it, even a row with an original", false, kCutoff, std::nullopt, kNow, row(true, kNow), false },
        { "no cutoff at all", true, std::nullopt, std::nullopt, kNow.addYears(-5), std::nullopt, true },
        { "newer than the cutoff", true, kCutoff, std::nullopt, kCutoff.addSecs(1), std::nullopt, true },
        { "exactly the cutoff", true, kCutoff, std::nullopt, kCutoff, std::nullopt, true },
        { "older, no local row", true, kCutoff, std::nullopt, kCutoff.addSecs(-1), std::nullopt, false },
        { "older, row holds an original", true, kCutoff, std::nullopt, kCutoff.addSecs(-1), row(true, std::nullopt),
            true },
        { "older, never opened", true, kCutoff, std::nullopt, kCutoff.addSecs(-1), row(false, std::nullopt), false },
        { "older, opened 13 days ago", true, kCutoff, std::nullopt, kCutoff.addSecs(-1),
            row(false, kNow.addDays(-13)), true },
        { "older, opened exactly 14 days ago", true, kCutoff, std::nullopt, kCutoff.addSecs(-1),
            row(false, kNow.addSecs(-1'209'600)), true },
        { "older, opened 15 days ago", true, kCutoff, std::nullopt, kCutoff.addSecs(-1),
            row(false, kNow.addDays(-15)), false },
        { "older, opened in the future", true, kCutoff, std::nullopt, kCutoff.addSecs(-1),
            row(false, kNow.addDays(2)), true },
        { "batch cutoff when the library has none", true, std::nullopt, kCutoff, kCutoff, std::nullopt, true },
        { "older than the batch cutoff", true, std::nullopt, kCutoff, kCutoff.addSecs(-1), std::nullopt, false },
        { "library cutoff wins over the batch's", true, kCutoff, kCutoff.addDays(-10), kCutoff.addDays(-1),
            std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Policy policy;
        policy.initialSyncDownCompleted = c.initialDone;
        policy.cutoff30 = c.cutoff30;
        policy.batchCutoff30 = c.batchCutoff30;
        // Without a local row the map stays empty, which is how the policy sees a record that is
        // new to this machine.
        if (c.local)
            policy.rows.insert(kName, *c.local);
        EXPECT_EQ(policy.shouldPersistOriginal(kName, c.createdAt, kNow), c.keeps);
        // Another record's row never counts.
        if (c.local && c.keeps && c.createdAt < kCutoff) {
            // These cases are older than the cutoff and kept solely because of their row, so
            // asking under another name must turn the answer to false.
            EXPECT_FALSE(policy.shouldPersistOriginal(QStringLiteral("OTHER"), c.createdAt, kNow));
        }
    }
}

TEST(PersistencePolicy, BatchCutoffIsTheThirtiethNewestOfMoreThanThirty)
{
    // Exactly 30 dates still give no cutoff: it takes a 31st for anything to fall outside the
    // newest thirty.
    const struct {
        int count;
        bool present;
    } cases[] = { { 0, false }, { 29, false }, { 30, false }, { 31, true }, { 60, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<QDateTime> dates;
        for (int i = 0; i < c.count; ++i)
            dates.push_back(kNow.addSecs(-60 * i)); // i = 29 is the 30th newest
        // The input order must not matter, and the fixed seed makes a failure repeatable.
        std::shuffle(dates.begin(), dates.end(), std::mt19937(7));
        const std::optional<QDateTime> cutoff = Probe::batchCutoff30(dates);
        ASSERT_EQ(cutoff.has_value(), c.present);
        if (cutoff) {
            // The newest is at offset 0, so the 30th lies 29 minutes before kNow, whether 31 or 60
            // dates were given.
            EXPECT_EQ(*cutoff, kNow.addSecs(-60 * 29));
        }
    }
}

class PersistencePolicyBuild : public ::testing::Test {
protected:
    test::SyncEngineHarness harness;
};

TEST_F(PersistencePolicyBuild, ReadsTheThirtiethNewestLiveRowAndTheBatchRows)
{
    std::vector<Screenshot> shots = harness.makeShots(32); // one minute apart, newest first
    // The newest is trashed: it does not count toward the 30, yet it still gives its facts.
    shots[0].trashedAt = harness.clock.now();
    // The stored path is what should surface as hasLocalOriginal in the policy's row.
    shots[0].originalPath = QStringLiteral("A.png");
    shots[5].lastAccessedAt = harness.clock.now().addDays(-2);
    shots[5].editedAt = harness.clock.now().addDays(-1);
    shots[5].thumbnailPath = QStringLiteral("/t/5.jpg");
    shots[5].hiThumbPath = QStringLiteral("5-hi.jpg");
    harness.insert(shots);
    const QString trashed = SyncEngine::recordName(shots[0].id());
    const QString accessed = SyncEngine::recordName(shots[5].id());
    // Asked for but not in the database: it must get no row at all, rather than an empty one,
    // hence the size of 2 below.
    const QString unknown = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA");

    // Equal dates are counted separately: 31 copies of one instant are more than thirty, so the
    // batch cutoff is that instant.
    std::vector<QDateTime> dates(31, harness.clock.now());
    const Policy policy = Probe::build(*harness.engine, { trashed, accessed, unknown }, dates, true);

    ASSERT_TRUE(policy.cutoff30);
    // The live rows run from shots[1] to shots[30]. Had the trashed shots[0] counted, the cutoff
    // would be shots[29], one minute newer.
    EXPECT_EQ(*policy.cutoff30, shots[30].createdAt); // the 30th of the 31 live rows
    EXPECT_EQ(policy.batchCutoff30, harness.clock.now());
    EXPECT_TRUE(policy.initialSyncDownCompleted);
    ASSERT_EQ(policy.rows.size(), 2);
    EXPECT_TRUE(policy.rows.value(trashed).hasLocalOriginal);
    const Policy::Row row = policy.rows.value(accessed);
    EXPECT_FALSE(row.hasLocalOriginal);
    EXPECT_EQ(row.lastAccessedAt, shots[5].lastAccessedAt);
    EXPECT_EQ(row.localEditedAt, shots[5].editedAt);
    EXPECT_EQ(row.sha256, shots[5].sha256);
    // Paths as the row reads them back (a bare name resolved into its folder).
    ASSERT_TRUE(row.thumbnailPath && row.hiThumbPath);
    EXPECT_EQ(AppFileLocations::fileName(*row.thumbnailPath), QStringLiteral("5.jpg"));
    EXPECT_EQ(AppFileLocations::fileName(*row.hiThumbPath), QStringLiteral("5-hi.jpg"));
}

TEST_F(PersistencePolicyBuild, BeforeTheFirstCompleteDownloadNoCutoffsButTheRows)
{
    // With 31 rows and 40 batch dates both cutoffs would exist if the first download were
    // complete; the false flag alone suppresses them.
    std::vector<Screenshot> shots = harness.makeShots(31);
    harness.insert(shots);
    const QString name = SyncEngine::recordName(shots[30].id());
    const Policy policy = Probe::build(*harness.engine, { name }, std::vector<QDateTime>(40, harness.clock.now()), false);
    EXPECT_FALSE(policy.cutoff30);
    EXPECT_FALSE(policy.batchCutoff30);
    EXPECT_FALSE(policy.initialSyncDownCompleted);
    EXPECT_TRUE(policy.rows.contains(name));
    EXPECT_FALSE(policy.shouldPersistOriginal(name, harness.clock.now(), harness.clock.now()));
}

TEST_F(PersistencePolicyBuild, FewerThanThirtyRowsLeaveTheLibraryCutoffOut)
{
    harness.insert(harness.makeShots(29));
    const Policy policy = Probe::build(*harness.engine, {}, {}, true);
    EXPECT_FALSE(policy.cutoff30);
    EXPECT_FALSE(policy.batchCutoff30);
    // Nothing to measure against: every original of the batch is kept.
    EXPECT_TRUE(policy.shouldPersistOriginal(kName, kNow.addYears(-3), kNow));
}

TEST_F(PersistencePolicyBuild, AFailedReadKeepsNoOriginalOfTheBatch)
{
    std::vector<Screenshot> shots = harness.makeShots(31);
    shots[0].originalPath = QStringLiteral("A.png");
    harness.insert(shots);
    // Renaming the table makes the engine's next query fail. The write is awaited first, so the
    // build cannot overtake it.
    auto breaking = harness.database->dbWriter().write(
        [](SqlConnection &db) { db.execute(QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_gone")); });
    test::wait(breaking);

    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    const QString name = SyncEngine::recordName(shots[0].id());
    // The call passes true and enough dates for a batch cutoff, yet the policy must come back with
    // the flag cleared and no cutoff. A policy with the flag set and no cutoffs would mean the
    // opposite, keeping every original.
    const Policy policy = Probe::build(*harness.engine, { name }, std::vector<QDateTime>(31, kNow), true);
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("buildPersistencePolicy: DB read failed: ")));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral(" — persisting nothing this batch")));
    EXPECT_FALSE(policy.cutoff30);
    EXPECT_FALSE(policy.batchCutoff30);
    EXPECT_TRUE(policy.rows.isEmpty());
    EXPECT_FALSE(policy.initialSyncDownCompleted);
    EXPECT_FALSE(policy.shouldPersistOriginal(name, kNow, kNow));
}

} // namespace
} // namespace tessaly
