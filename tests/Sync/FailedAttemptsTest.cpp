/*
 * Checks the engine's failed-attempt accounting, its return of a whole library to pending and its
 * local deletes, by calling private members and reading the database afterwards. The usual path is
 * to build a harness, attach a cloud engine, adjust and insert screenshots, call the probe, then
 * compare rows, flags, callbacks and log lines. Write failures are provoked with SQL triggers that
 * abort the statement. Callbacks have to be recorded before the call under test. The saved state
 * key in QSettings outlives a harness, so the tests that set it remove it at their end.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "Sync/ScreenshotRowWrites.h"
#include "tests/support/RecordedLogLines.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// Declared and never defined, since it only picks a specialisation. The probe in
// FailedSavesTest.cpp has a tag of its own: two different specialisations on one tag would break
// the one-definition rule.
struct FailedAttemptsTag;
}

// The specialisation stands in tessaly and not in test because C++ wants it in a namespace that
// encloses its template. Work on a live engine goes through the executor, and test::wait blocks
// the test until it ends, so what a lambda holds by reference stays in scope.
template<>
struct SyncEngineTestProbe<test::FailedAttemptsTag> {
    using Partition = SyncEngine::AttemptPartition;

    static Partition partition(const QStringList &names, const QHash<QString, int64_t> &attempts)
    {
        // The limit is fixed at 5. The hash holds the attempts made before the one that has just
        // failed, so a stored 4 reaches the limit (4 + 1 = 5) and a stored 3 does not.
        return SyncEngine::partitionByAttemptLimit(names, attempts, 5);
    }
    static void recordFailedAttempts(SyncEngine &e, QStringList names)
    {
        test::wait(e.executor().run([&e, names]() -> QCoro::Task<> {
            // The task is kept in a named local and then moved into co_await, so it stays in this
            // coroutine's frame until its work is over.
            QCoro::Task<> recording = e.recordFailedAttempts(names);
            co_await std::move(recording);
        }));
    }
    // generationOffset 0: the current start. otherEngine: an address that is not the current
    // engine's; only its identity is compared, it is never used.
    static void markAllPending(SyncEngine &e, int generationOffset, bool otherEngine, bool force)
    {
        test::wait(e.executor().run([&e, generationOffset, otherEngine, force]() -> QCoro::Task<> {
            // Pointer and generation are both read on the executor, right before the call, so
            // offset 0 means the start in force at that moment. Offset -1 plays a call left over
            // from an earlier start.
            CloudSyncEngine *engine = otherEngine ? reinterpret_cast<CloudSyncEngine *>(&e) : e.m_engine.get();
            QCoro::Task<> marking = e.markAllPending(engine, e.m_startGeneration + generationOffset, force);
            co_await std::move(marking);
        }));
    }
    static void deleteLocal(SyncEngine &e, QString name)
    {
        test::wait(e.executor().run([&e, name]() -> QCoro::Task<> {
            QCoro::Task<> deleting = e.deleteLocal(name);
            co_await std::move(deleting);
        }));
    }
    struct Flags {
        bool discardStateUpdates = false;
        bool retryPromotion = false;
        std::optional<QDateTime> sendNotBefore;
    };
    static Flags flags(SyncEngine &e)
    {
        // The three values are copied in one executor run, so they describe the same moment.
        return test::wait(e.executor().run([&e] {
            return Flags { e.m_discardStateUpdates, e.m_pendingFailedRetryPromotion, e.m_sendNotBefore };
        }));
    }
    using Calls = SyncEngineTestProbe<test::HarnessTag>::UploadCalls;
    static void record(SyncEngine &e, Calls &calls)
    {
        SyncEngineTestProbe<test::HarnessTag>::recordUploadCallbacks(e, calls);
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::FailedAttemptsTag>;

QString nameOf(const Screenshot &shot)
{
    return SyncEngine::recordName(shot.id());
}

// An empty result means that no row has this id, which the deletion tests rely on. The record name
// is bound to the id column as it stands.
std::optional<Screenshot> readRow(SyncEngineHarness &harness, const QString &name)
{
    auto read = harness.database->dbWriter().read([name](SqlConnection &db) {
        // The column list comes from ScreenshotRow, so the statement returns what
        // ScreenshotRow::fetchAll reads. A list written out here would have to follow each change
        // of the row type.
        SqlStatement statement = db.prepare(
            QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()));
        statement.bind(1, name);
        std::vector<Screenshot> rows = ScreenshotRow::fetchAll(statement);
        return rows.empty() ? std::optional<Screenshot>() : std::optional<Screenshot>(rows.front());
    });
    return test::wait(read);
}

void execute(SyncEngineHarness &harness, const QString &sql)
{
    test::wait(harness.database->dbWriter().write([sql](SqlConnection &db) { db.executeScript(sql); }));
}

// ---- The attempt partition -----------------------------------------------------------------

TEST(FailedAttempts, ThePartitionSplitsAtTheFifthAttemptAndKeepsTheOrder)
{
    struct Case {
        const char *label;
        QStringList names;
        QHash<QString, int64_t> attempts;
        QStringList terminal;
        QStringList retryable;
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    // Whole lists are compared, so order and repeats count. In the mixed case C and A hold 4 and
    // are terminal in input order, while B holds 1 and stays retryable. In the last case A is
    // given twice and comes back twice.
    const std::vector<Case> cases = {
        { "nothing", {}, {}, {}, {} },
        { "no row counts as 0 attempts", { a }, {}, {}, { a } },
        { "3 attempts: the fourth is not the last", { a }, { { a, 3 } }, {}, { a } },
        { "4 attempts: the fifth is the last", { a }, { { a, 4 } }, { a }, {} },
        { "past the limit: terminal again", { a }, { { a, 9 } }, { a }, {} },
        { "mixed, in input order", { c, a, b }, { { a, 4 }, { b, 1 }, { c, 4 } }, { c, a }, { b } },
        { "a name twice counts twice", { a, b, a }, { { a, 0 }, { b, 4 } }, { b }, { a, a } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const Probe::Partition partition = Probe::partition(testCase.names, testCase.attempts);
        EXPECT_EQ(partition.terminal, testCase.terminal);
        EXPECT_EQ(partition.retryable, testCase.retryable);
    }
}

// ---- Recording failed attempts --------------------------------------------------------------

TEST(FailedAttempts, ATrashedRowIsRetryableWhateverItsAttemptsAndStillCounts)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    std::vector<Screenshot> shots = harness.makeShots(1);
    // A live row with 4 attempts would be terminal after one more, as the next test shows. The
    // trash date alone keeps this one retryable.
    shots[0].syncAttempts = 4;
    shots[0].trashedAt = harness.clock.now();
    harness.insert(shots);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);

    Probe::recordFailedAttempts(*harness.engine, { nameOf(shots[0]) });

    EXPECT_EQ(calls.failed, std::vector<int64_t> { 1 });
    EXPECT_TRUE(calls.terminal.empty());
    const std::optional<Screenshot> row = readRow(harness, nameOf(shots[0]));
    EXPECT_EQ(row->syncState, Screenshot::SyncState::failed);
    // Being retryable does not stop the count: 4 + 1 = 5 is stored.
    EXPECT_EQ(row->syncAttempts, 5);
}

TEST(FailedAttempts, AFailedWriteStillReportsAndRetriesButCommitsNothing)
{
    struct Case {
        const char *label;
        int64_t attempts;
        bool writeFails;
        int rowCommits;
        bool retryPromotion;
    };
    // Stored attempts of 0 lead to 1 and a retry, 4 lead to 5 and the end. A refused write changes
    // the commits and the stored count, but neither the verdict nor the retry.
    const std::vector<Case> cases = {
        { "retryable, written", 0, false, 1, true },
        { "retryable, write refused", 0, true, 0, true },
        { "terminal, written", 4, false, 1, false },
        { "terminal, write refused", 4, true, 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        std::vector<Screenshot> shots = harness.makeShots(1);
        shots[0].syncAttempts = c.attempts;
        harness.insert(shots);
        if (c.writeFails) {
            // Fires on an UPDATE that sets syncState, so inserting the rows is not affected.
            // RAISE(ABORT) undoes the statement and reports an error, which is how the engine sees
            // the failure.
            execute(harness, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF syncState ON screenshot "
                                            "BEGIN SELECT RAISE(ABORT, 'simulated failure'); END"));
        }
        Probe::Calls calls;
        Probe::record(*harness.engine, calls);

        Probe::recordFailedAttempts(*harness.engine, { nameOf(shots[0]) });

        // The sum leaves open which of the two callbacks ran and insists on exactly one report,
        // also when nothing was written.
        EXPECT_EQ(calls.failed.size() + calls.terminal.size(), 1u);
        EXPECT_EQ(calls.rowCommits, c.rowCommits);
        const Probe::Flags flags = Probe::flags(*harness.engine);
        EXPECT_EQ(flags.retryPromotion, c.retryPromotion);
        // The hold on sending goes with the retry: a retryable failure sets both, a terminal one
        // neither.
        EXPECT_EQ(flags.sendNotBefore.has_value(), c.retryPromotion);
        EXPECT_EQ(readRow(harness, nameOf(shots[0]))->syncAttempts, c.attempts + (c.writeFails ? 0 : 1));
    }
}

// ---- Returning the library to pending ---------------------------------------------------------

TEST(FailedAttempts, MarkAllPendingResetsEveryRowOnlyForTheCurrentStart)
{
    struct Case {
        const char *label;
        int generationOffset;
        bool otherEngine;
        bool force;
        bool resets;
    };
    // Engine and generation both have to match for a reset. The last case shows that force
    // overrides a foreign engine pointer; no case combines it with an older start.
    const std::vector<Case> cases = {
        { "the current engine and start", 0, false, false, true },
        { "an older start", -1, false, false, false },
        { "another engine", 0, true, false, false },
        { "another engine, forced", 0, true, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        std::vector<Screenshot> shots = harness.makeShots(4);
        // Each row starts with the marks of a finished upload, so the checks below can expect
        // plain !c.resets for the boolean marks.
        for (Screenshot &shot : shots) {
            shot.syncState = Screenshot::SyncState::uploaded;
            shot.thumbnailSynced = true;
            shot.originalConfirmedOnServer = true;
            shot.ckSystemFields = QByteArray("fields");
            shot.syncAttempts = 5;
            shot.cloudRecordId = nameOf(shot);
        }
        // One trashed, one private and one shared, permanently failed row stand beside a plain
        // one, because none of these states exempts a row from the reset.
        shots[1].trashedAt = harness.clock.now();
        shots[2].isPrivate = true;
        shots[3].isShared = true;
        shots[3].syncState = Screenshot::SyncState::failed;
        shots[3].syncPermanentlyFailed = true;
        harness.insert(shots);

        Probe::markAllPending(*harness.engine, c.generationOffset, c.otherEngine, c.force);

        for (const Screenshot &before : shots) {
            const std::optional<Screenshot> row = readRow(harness, nameOf(before));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->syncState, c.resets ? Screenshot::SyncState::pending : before.syncState);
            EXPECT_EQ(row->thumbnailSynced, !c.resets);
            EXPECT_EQ(row->originalConfirmedOnServer, !c.resets);
            EXPECT_EQ(row->ckSystemFields.has_value(), !c.resets);
            // Attempts, the permanent failure and the cloud record id survive even a reset. Only
            // the upload state and the marks of what the server holds go back.
            EXPECT_EQ(row->syncAttempts, 5);
            EXPECT_EQ(row->syncPermanentlyFailed, before.syncPermanentlyFailed);
            EXPECT_EQ(row->cloudRecordId, before.cloudRecordId);
        }
    }
}

// ---- Local deletes of records deleted elsewhere -----------------------------------------------

// What a row holds once its record is on the server: its name (downloaded here) or its system
// fields (uploaded from here).
void markOnServer(Screenshot &shot, bool downloaded)
{
    if (downloaded)
        shot.cloudRecordId = nameOf(shot);
    // Set for both kinds of row. A row uploaded from here differs from a downloaded one just by
    // its missing cloudRecordId.
    shot.ckSystemFields = QByteArray("system fields");
    shot.syncState = Screenshot::SyncState::uploaded;
}

TEST(FailedAttempts, ADeletionFetchedFromTheServerRemovesTheRowAndNothingElse)
{
    struct Case {
        const char *label;
        bool rowExists;
        bool trashed;
        bool downloaded = true;
        // The row stays: private here, or never (or no longer) the copy of a record.
        bool isPrivate = false;
        bool onServer = true;
        bool rowStays = false;
    };
    // Trailing values left out take the defaults of Case: downloaded, not private, on the server,
    // row removed. The last case clears all traces of a server copy, so the row is still purely
    // local and must survive.
    const std::vector<Case> cases = {
        { "a live row", true, false },
        { "a trashed row", true, true },
        { "no row", false, false },
        { "a row uploaded from here", true, false, false },
        { "a private row", true, false, true, true, true, true },
        { "a row whose upload was never confirmed", true, false, false, false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        QSettings().setValue(SyncEngine::stateKey(), QByteArray("saved state"));
        std::vector<Screenshot> shots = harness.makeShots(2);
        for (Screenshot &shot : shots)
            markOnServer(shot, true);
        // The thumbnail is a real file, so the check below can show that deleting the row leaves
        // the picture on disk.
        const QString thumbnail = harness.dir.filePath(QStringLiteral("thumb.jpg"));
        QFile file(thumbnail);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        shots[0].thumbnailPath = thumbnail;
        if (c.trashed)
            shots[0].trashedAt = harness.clock.now();
        shots[0].isPrivate = c.isPrivate;
        if (!c.downloaded)
            shots[0].cloudRecordId.reset();
        if (!c.onServer) {
            shots[0].ckSystemFields.reset();
            shots[0].syncState = Screenshot::SyncState::pending;
        }
        // Without its row, the first name is still the one deleted; only its neighbour is in the
        // database.
        harness.insert(c.rowExists ? shots : std::vector<Screenshot> { shots[1] });
        test::RecordedLogLines log;
        const qsizetype mark = log.mark();

        Probe::deleteLocal(*harness.engine, nameOf(shots[0]));

        EXPECT_EQ(readRow(harness, nameOf(shots[0])).has_value(), c.rowStays);
        EXPECT_TRUE(readRow(harness, nameOf(shots[1])).has_value());
        EXPECT_TRUE(QFile::exists(thumbnail));
        // A name without a row is no failure either: the saved fetch state stays and later state
        // updates are still accepted.
        EXPECT_FALSE(Probe::flags(*harness.engine).discardStateUpdates);
        EXPECT_TRUE(QSettings().contains(SyncEngine::stateKey()));
        EXPECT_FALSE(log.containsSince(mark, QStringLiteral("[relaunch-reimport]")));
    }
    QSettings().remove(SyncEngine::stateKey());
}

TEST(FailedAttempts, AFailedLocalDeleteInvalidatesTheFetchStateOnce)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    std::vector<Screenshot> shots = harness.makeShots(2);
    for (Screenshot &shot : shots)
        markOnServer(shot, true);
    harness.insert(shots);
    // The trigger refuses each delete on the table, so both calls below fail inside their write
    // and both rows stay.
    execute(harness, QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON screenshot "
                                    "BEGIN SELECT RAISE(ABORT, 'simulated failure'); END"));
    QSettings().setValue(SyncEngine::stateKey(), QByteArray("saved state"));
    test::RecordedLogLines log;
    const qsizetype mark = log.mark();

    Probe::deleteLocal(*harness.engine, nameOf(shots[0]));

    // The log lines carry only the first 8 characters of the record name.
    const QString shortName = nameOf(shots[0]).left(8);
    EXPECT_TRUE(readRow(harness, nameOf(shots[0])).has_value());
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("deleteLocal %1 failed: ").arg(shortName)));
    EXPECT_TRUE(log.containsSince(
        mark, QStringLiteral("[relaunch-reimport] invalidating fetch token: local delete of %1 failed").arg(shortName)));
    EXPECT_TRUE(Probe::flags(*harness.engine).discardStateUpdates);
    EXPECT_FALSE(QSettings().contains(SyncEngine::stateKey()));

    // A second failure before the next start logs again but removes nothing more.
    QSettings().setValue(SyncEngine::stateKey(), QByteArray("written meanwhile"));
    // A new mark keeps the lines of the first failure out of the next search.
    const qsizetype second = log.mark();
    Probe::deleteLocal(*harness.engine, nameOf(shots[1]));
    EXPECT_TRUE(log.containsSince(second, QStringLiteral("[relaunch-reimport]")));
    // The value written in between is still there, so the stored state was removed by the first
    // failure alone. A second removal would have thrown away newer state.
    EXPECT_TRUE(QSettings().contains(SyncEngine::stateKey()));
    QSettings().remove(SyncEngine::stateKey());
}

TEST(FailedAttempts, TheRowDeleteCountsWhatItDeleted)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(1);
    harness.insert(shots);
    const QString name = nameOf(shots[0]);
    // Hands back the number of rows deleted, so a call that matched nothing can be told from one
    // that did.
    auto deleting = [&harness](QString recordName) {
        return test::wait(harness.database->dbWriter().write(
            [recordName](SqlConnection &db) { return deleteScreenshotRow(db, recordName); }));
    };
    EXPECT_EQ(deleting(QStringLiteral("../x")), 0);
    // The comparison with the id is case-sensitive: the lower-case spelling finds no row, and the
    // next line still has one to delete.
    EXPECT_EQ(deleting(name.toLower()), 0);
    EXPECT_EQ(deleting(name), 1);
    EXPECT_EQ(deleting(name), 0);
}

} // namespace
} // namespace tessaly
