/*
 * Checks how the upload counts, the observed pending count and the requeueing of failures treat
 * screenshot rows by their sync state. Rows are built in memory by upload, written by insertAll
 * into a temporary library that each test gets fresh, and read back with wait around the
 * asynchronous database calls. The expected numbers turn on a limit of five attempts: a failed row
 * below it still counts as outstanding, while one at or above it is terminal and is counted apart.
 */
#include "AppDatabaseFeedTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Counts = AppDatabase::UploadCounts;
using SyncState = Screenshot::SyncState;

// The two ways to fail for good are independent: a failed row is terminal at 5 or more attempts,
// or at 0 attempts with the permanent flag set. n also picks the row's id, so rows that share a
// library need different numbers.
Screenshot upload(int n, SyncState state, int64_t attempts = 0, bool permanent = false)
{
    Screenshot s = sampleScreenshot(n);
    s.syncState = state;
    s.syncAttempts = attempts;
    s.syncPermanentlyFailed = permanent;
    return s;
}

class AppDatabaseUploadCounters : public ::testing::Test {
protected:
    void insertAll(const std::vector<Screenshot> &rows)
    {
        // The rows are captured by value, so the closure works on its own copies. An empty vector
        // inserts nothing.
        library.write([rows](SqlConnection &db) {
            for (const Screenshot &s : rows)
                ScreenshotRow::insert(db, s);
        });
    }
    Counts counts(std::optional<int64_t> cap = std::nullopt) { return wait(library.db().uploadCounts(cap)); }

    TempLibrary library;
};

} // namespace

TEST_F(AppDatabaseUploadCounters, EachRowCountsWhereItsStateSays)
{
    struct Case {
        const char *name;
        Screenshot row;
        Counts expected;
    };
    // The uploaded state alone does not finish a row: without a cloudRecordId it still counts in
    // the first number, though not in the second, which holds pending rows.
    Screenshot uploadedWithRecord = upload(1, SyncState::uploaded);
    uploadedWithRecord.cloudRecordId = QStringLiteral("record");
    Screenshot hidden = upload(1, SyncState::pending);
    hidden.isPrivate = true;
    Screenshot trashed = upload(1, SyncState::pending);
    trashed.trashedAt = utc("2025-05-01 00:00:00.000");
    Screenshot shared = upload(1, SyncState::pending);
    shared.isShared = true;
    Screenshot placeholder = upload(1, SyncState::pending);
    placeholder.originalIsPlaceholder = true;
    const std::vector<Case> cases = {
        { "pending", upload(1, SyncState::pending), { 1, 1, 0, 0 } },
        { "private", hidden, { 0, 0, 0, 0 } },
        { "trashed", trashed, { 0, 0, 0, 0 } },
        { "shared", shared, { 0, 0, 0, 0 } },
        { "placeholder", placeholder, { 0, 0, 0, 0 } },
        { "uploaded with record", uploadedWithRecord, { 0, 0, 0, 0 } },
        { "uploaded without record", upload(1, SyncState::uploaded), { 1, 0, 0, 0 } },
        { "failed 4 attempts", upload(1, SyncState::failed, 4), { 1, 0, 1, 0 } },
        { "failed 5 attempts", upload(1, SyncState::failed, 5), { 0, 0, 0, 1 } },
        { "failed for good", upload(1, SyncState::failed, 0, true), { 0, 0, 0, 1 } },
    };
    for (const Case &c : cases) {
        // Every case uses id 1, so the row of the case before has to go first.
        wait(library.db().deleteAllScreenshots());
        insertAll({ c.row });
        EXPECT_EQ(counts(), c.expected) << c.name;
    }
}

TEST_F(AppDatabaseUploadCounters, CapChoosesTheWindowBeforeTheScope)
{
    EXPECT_EQ(counts(), (Counts { 0, 0, 0, 0 }));
    Screenshot newestPlaceholder = upload(5, SyncState::pending);
    newestPlaceholder.originalIsPlaceholder = true;
    Screenshot newerPrivate = upload(6, SyncState::pending);
    newerPrivate.isPrivate = true;
    Screenshot tieA = upload(3, SyncState::pending);
    Screenshot tieB = upload(4, SyncState::failed, 1);
    // With equal dates only the id can decide whether row 3 or row 4 gets the second place in the
    // window.
    tieB.createdAt = tieA.createdAt;
    insertAll({ upload(1, SyncState::pending), upload(2, SyncState::pending), tieA, tieB, newestPlaceholder,
        newerPrivate });

    EXPECT_EQ(counts(), (Counts { 4, 3, 1, 0 }));
    // A cap of zero or less means no cap at all.
    EXPECT_EQ(counts(0), counts());
    EXPECT_EQ(counts(-1), counts());
    // The window is 5, then 3 before 4 (equal dates, smaller id first); private rows take no place.
    EXPECT_EQ(counts(1), (Counts { 0, 0, 0, 0 }));
    // Row 5 uses up a place although a placeholder counts nowhere. So a cap of 2 leaves only row
    // 3, and a cap of 3 adds the failed row 4.
    EXPECT_EQ(counts(2), (Counts { 1, 1, 0, 0 }));
    EXPECT_EQ(counts(3), (Counts { 2, 1, 1, 0 }));
}

TEST_F(AppDatabaseUploadCounters, LogsOnlyNewNonZeroTerminalCounts)
{
    PersistenceLogCapture log;
    counts();
    EXPECT_TRUE(log.texts().isEmpty());
    // terminalFailed seen as 0, 2, 2, 3, 0, 3: logs at the second, fourth and sixth call.
    const std::vector<int> terminal = { 2, 2, 3, 0, 3 };
    QStringList logged;
    // The ids keep rising from round to round, so no row of one round shares an id with a row of
    // another.
    int next = 100;
    for (int wanted : terminal) {
        wait(library.db().deleteAllScreenshots());
        std::vector<Screenshot> rows;
        for (int i = 0; i < wanted; ++i)
            rows.push_back(upload(next++, SyncState::failed, 9));
        insertAll(rows);
        EXPECT_EQ(counts().terminalFailed, wanted);
        // The second entry is expected to be empty although the first round logged, so texts() has
        // to give only what came since it was last asked.
        logged.append(log.texts().join(QLatin1Char('|')));
    }
    const QString two = QStringLiteral(
        "uploadCounts: 2 terminally-failed row(s) past 5 attempts excluded from the progress denominator "
        "(reported separately as terminalFailed)");
    EXPECT_EQ(logged.at(0), two);
    EXPECT_EQ(logged.at(1), QString());
    EXPECT_TRUE(logged.at(2).startsWith(QStringLiteral("uploadCounts: 3 terminally-failed")));
    EXPECT_EQ(logged.at(3), QString());
    // The same 3 is logged again because a 0 lay in between; the repeated 2 had no such gap and
    // stayed silent.
    EXPECT_TRUE(logged.at(4).startsWith(QStringLiteral("uploadCounts: 3 terminally-failed")));
}

TEST_F(AppDatabaseUploadCounters, PendingCountIsObservedAndEqualsUncappedUnsent)
{
    insertAll({ upload(1, SyncState::pending), upload(2, SyncState::failed, 1) });
    Recorder<int64_t> recorder;
    auto observation = library.db().observePendingUploadCount(recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    // One pending and one failed row give 1, since unsent leaves failed rows out.
    EXPECT_EQ(recorder.last(), counts().unsent);
    // A new attempt count of the failed row leaves the count as it was: not delivered.
    library.write(
        [](SqlConnection &db) { db.execute(QStringLiteral("UPDATE screenshot SET syncAttempts = 2")); });
    insertAll({ upload(3, SyncState::pending) });
    ASSERT_TRUE(recorder.waitFor(2));
    // The whole list is compared, so a needless delivery after the attempts update would show up
    // as 1, 1, 2.
    EXPECT_EQ(recorder.values, (std::vector<int64_t> { 1, 2 }));
    EXPECT_TRUE(recorder.onMainThread);
}

TEST_F(AppDatabaseUploadCounters, RequeueResetsOnlyRetryableFailuresWhateverTheRowState)
{
    Screenshot hiddenFailure = upload(5, SyncState::failed, 1);
    hiddenFailure.isPrivate = true;
    hiddenFailure.trashedAt = utc("2025-05-01 00:00:00.000");
    insertAll({ upload(1, SyncState::failed, 7), upload(2, SyncState::failed, 2, true),
        upload(3, SyncState::pending, 3), upload(4, SyncState::uploaded), hiddenFailure });
    // The two are row 1, requeued although its 7 attempts are past the limit, and row 5, requeued
    // although it is private and trashed. Row 2 failed permanently and keeps its state.
    EXPECT_EQ(wait(library.db().requeueFailedUploads()), 2);
    // The result is dereferenced unchecked, so n must be one of the rows inserted above.
    auto row = [&](int n) { return *wait(library.db().screenshot(sampleId(n), std::nullopt)); };
    EXPECT_EQ(row(1).syncState, SyncState::pending);
    EXPECT_EQ(row(1).syncAttempts, 0);
    EXPECT_EQ(row(2).syncState, SyncState::failed);
    EXPECT_EQ(row(2).syncAttempts, 2);
    // Only failed rows have their attempts set back; a row that is already pending keeps its 3.
    EXPECT_EQ(row(3).syncAttempts, 3);
    EXPECT_EQ(row(4).syncState, SyncState::uploaded);
    EXPECT_EQ(row(5).syncState, SyncState::pending);
}
