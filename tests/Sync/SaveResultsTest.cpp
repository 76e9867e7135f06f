/*
 * Checks what the sync engine does to local rows once the cloud has acknowledged their records,
 * and which rows the bulk backlog may offer. A test inserts rows through the harness, builds the
 * records that would come back from a save, and hands both to the engine through the probe, which
 * runs the private step on the engine's executor and waits for it. The outcome is then read from
 * three places: the database row, a snapshot of the engine's members, and the upload callbacks
 * recorded during the call. Recording has to start before the step under test, or its callbacks
 * are missed. Failures are real database failures, made with triggers that refuse a column or by
 * renaming the table away.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "tests/support/RecordedLogLines.h"

#include "Persistence/AppFileLocations.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// A declaration is enough: the tag serves as a template argument that gives these tests a probe
// specialization of their own beside the harness's.
struct SaveResultsTag;
}

// Way into the engine's private members for these tests. Code that touches such a member runs
// inside executor().run, and test::wait blocks until the result is there, so when a probe call
// returns its effects can be checked at once. Reading or changing a member directly from the test
// thread would bypass the executor the engine works on.
template<>
struct SyncEngineTestProbe<test::SaveResultsTag> {
    using Allowed = SyncEngine::AllowedUploadNames;

    static CloudZoneID zone(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_zoneID; }));
    }
    // Plays the moment a batch of saves is acknowledged. Order and repeats in the list matter: for
    // two records of one name the later one decides.
    static void markUploaded(SyncEngine &e, std::vector<CloudRecord> saved)
    {
        // The lambda is itself a coroutine that awaits the engine's task, so the wait covers the
        // whole marking with its database writes, not just the start of it.
        test::wait(e.executor().run([&e, saved]() -> QCoro::Task<> {
            QCoro::Task<> marking = e.markUploaded(saved);
            co_await std::move(marking);
        }));
    }
    // Returns the names whose flag the engine reports as written, in the order they were given.
    static QStringList setThumbnailSynced(SyncEngine &e, QStringList names)
    {
        return test::wait(e.executor().run([&e, names]() -> QCoro::Task<QStringList> {
            QCoro::Task<QStringList> marking = e.setThumbnailSynced(names);
            const QStringList written = co_await std::move(marking);
            co_return written;
        }));
    }
    static void markMissingOriginalFailed(SyncEngine &e, QStringList names)
    {
        test::wait(e.executor().run([&e, names]() -> QCoro::Task<> {
            QCoro::Task<> marking = e.markMissingOriginalFailed(names);
            co_await std::move(marking);
        }));
    }
    // The excluded names stand for rows another lane already owns; they are left out of the result
    // but still use up their place inside a library limit.
    static QStringList backlog(SyncEngine &e, QSet<QString> excluding)
    {
        return test::wait(e.executor().run([&e, excluding]() -> QCoro::Task<QStringList> {
            QCoro::Task<QStringList> reading = e.fetchBulkBacklogNames(excluding);
            const QStringList names = co_await std::move(reading);
            co_return names;
        }));
    }
    static Allowed allowed(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e]() -> QCoro::Task<Allowed> {
            QCoro::Task<Allowed> reading = e.readAllowedUploadNames();
            const Allowed outcome = co_await std::move(reading);
            co_return outcome;
        }));
    }
    // Changes the limit and its generation in one run on the executor, so engine code there does
    // not meet the new limit with the old generation. No value means no limit, which is different
    // from a limit of 0.
    static void setLimit(SyncEngine &e, std::optional<int64_t> limit)
    {
        test::wait(e.executor().run([&e, limit] {
            e.m_libraryLimit = limit;
            ++e.m_libraryLimitGeneration;
        }));
    }
    // Puts each name into both collections beforehand, so that a test can see which entries the
    // engine takes out again.
    static void setPriorityAndStrikes(SyncEngine &e, const QStringList &names)
    {
        test::wait(e.executor().run([&e, names] {
            for (const QString &name : names) {
                e.m_priorityNames.insert(name);
                e.m_strandedStrikes.insert(name, SyncEngine::StrandedStrike { 1, 1, QDateTime() });
            }
        }));
    }
    // Copy of the engine's state after a step. It holds values, not references, so it can be
    // compared on the test thread while the engine goes on.
    struct Engine {
        QSet<QString> priority;
        // Names that have a strike entry; the counts inside the entry are dropped.
        QSet<QString> struck;
        // Names queued as saves, sorted. Pending deletions are not listed.
        QStringList pendingSaves;
        bool sendScheduled = false;
        std::optional<QString> lastError;
    };
    static Engine engineState(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            Engine state;
            state.priority = e.m_priorityNames;
            for (auto it = e.m_strandedStrikes.cbegin(); it != e.m_strandedStrikes.cend(); ++it)
                state.struck.insert(it.key());
            // Some tests run without attaching a cloud engine; the list of pending saves then
            // stays empty while the other fields are still filled.
            if (e.m_engine) {
                for (const CloudPendingRecordZoneChange &change :
                    e.m_engine->state().pendingRecordZoneChanges()) {
                    if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
                        state.pendingSaves.append(change.recordID.recordName);
                }
            }
            // Sorting makes comparisons independent of queue order, so a test that expects several
            // names has to sort its own list as well.
            state.pendingSaves.sort();
            state.sendScheduled = e.m_pendingSendTask.isPending();
            state.lastError = e.m_lastError;
            return state;
        }));
    }
    // The pass that gives the cloud engine every pending row it does not hold (a start runs it).
    static void requeueUnsent(SyncEngine &e)
    {
        // The engine pointer and the start generation are read inside the lambda, on the executor,
        // so the pass gets the values that are current when it begins.
        auto pass = e.executor().run([&e] {
            return e.requeueUnsentRecords(e.m_engine.get(), e.m_startGeneration, SyncEngine::RequeueOptions {});
        });
        test::wait(pass);
    }
    using Calls = SyncEngineTestProbe<test::HarnessTag>::UploadCalls;
    // Uses the harness's own probe to fill the caller's object. That object has to outlive the
    // calls it records, which is why the tests declare it after the harness and keep it to the end
    // of the scope.
    static void record(SyncEngine &e, Calls &calls)
    {
        SyncEngineTestProbe<test::HarnessTag>::recordUploadCallbacks(e, calls);
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::SaveResultsTag>;

// The edit time written into the records of the first test. Rows carry the same time, or one 5 ms
// later to stand for an edit made after the record was built: 1'700'000'000'000 in the record
// against 1'700'000'000'005 in the row.
const QDateTime editedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// The state a row is in when its save is acknowledged. A gone row is not inserted at all, so the
// record's name matches nothing in the table.
enum class RowKind { live, trashed, gone };

// One saved record and the row it meets.
struct SaveCase {
    const char *label;
    RowKind kind;
    // The row's flag before the save. Together with savedWithOriginal it decides the phase: a
    // record with the original completes the upload, one without it is phase 1 if the flag was
    // false and a plain metadata save if it was true.
    bool thumbnailSynced;
    bool savedWithOriginal;
    // The row was edited after its record was built.
    bool editedSince;
    // What the row is afterwards.
    Screenshot::SyncState state;
    // For a gone row the expectations about row contents are not checked, since there is no row to
    // read.
    bool thumbnailSyncedAfter;
    // True only if the record carried the original and the row was not edited since; an edited row
    // still becomes uploaded, but its original does not count as confirmed.
    bool originalConfirmed;
    bool resaved; // given back to the cloud engine as a save
    // Priority outlasts the save just for phase 1 of a live row, because its original still has to
    // go up.
    bool stillPriority;
};

// The two phases of an upload and every state a row can be in when its save is acknowledged.
const std::vector<SaveCase> saveCases = {
    { "single save of both phases", RowKind::live, false, true, false, Screenshot::SyncState::uploaded, true,
        true, false, false },
    { "phase 2", RowKind::live, true, true, false, Screenshot::SyncState::uploaded, true, true, false,
        false },
    { "phase 2 of a row edited since", RowKind::live, true, true, true, Screenshot::SyncState::uploaded, true,
        false, false, false },
    { "phase 1", RowKind::live, false, false, false, Screenshot::SyncState::pending, true, false, true,
        true },
    { "metadata after both phases", RowKind::live, true, false, false, Screenshot::SyncState::uploaded, true,
        false, false, false },
    // Its original never went up: it stays pending so a restore uploads it.
    { "phase 1 of a trashed row", RowKind::trashed, false, false, false, Screenshot::SyncState::pending, true,
        false, false, false },
    { "metadata of a trashed row", RowKind::trashed, true, false, false, Screenshot::SyncState::uploaded,
        true, false, false, false },
    { "phase 2 of a trashed row", RowKind::trashed, true, true, false, Screenshot::SyncState::uploaded, true,
        true, false, false },
    { "a deleted row", RowKind::gone, false, false, false, Screenshot::SyncState::pending, false, false,
        false, false },
};

// Builds a record as it would come back from a save. A missing recordEditedAt or modifiedAt leaves
// that value off the record instead of setting a null one. The zone should be the engine's own, so
// that the record ID is the one the engine uses for the row.
CloudRecord savedRecord(const QString &name, const CloudZoneID &zone, bool withOriginal,
    std::optional<QDateTime> recordEditedAt, std::optional<QDateTime> modifiedAt = {})
{
    CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, zone });
    record.setValue(QStringLiteral("sha256"), QByteArray(32, 'x'));
    // The asset names no real file. The tests still expect the original to be confirmed, so its
    // presence on the record is what counts, not the content behind the path.
    if (withOriginal)
        record.setValue(
            QStringLiteral("original"), CloudAsset { QStringLiteral("/nonexistent/original.png") });
    if (recordEditedAt)
        record.setValue(QStringLiteral("editedAt"), CloudDate { recordEditedAt->toMSecsSinceEpoch() });
    // For a name that starts with ab12 the tag is tag-ab12. Two records of the same name therefore
    // share a tag.
    record.setRecordChangeTag(QStringLiteral("tag-") + name.left(4));
    if (modifiedAt)
        record.setServerTimes(std::nullopt, CloudDate { modifiedAt->toMSecsSinceEpoch() });
    return record;
}

// Reads the row straight from the database rather than through the engine, so it shows what was
// really written. Gives no value if there is no such row. The record name is compared with the id
// column, which works because both are the same text. The screenshot table must be under its usual
// name when this runs.
std::optional<Screenshot> readRow(SyncEngineHarness &harness, const QString &name)
{
    auto read = harness.database->dbWriter().read([name](SqlConnection &db) {
        SqlStatement statement = db.prepare(
            QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()));
        statement.bind(1, name);
        std::vector<Screenshot> rows = ScreenshotRow::fetchAll(statement);
        return rows.empty() ? std::optional<Screenshot>() : std::optional<Screenshot>(rows.front());
    });
    return test::wait(read);
}

// Runs a script on the harness's database and waits, so a trigger or a renamed table is in place
// before the next step of the test.
void execute(SyncEngineHarness &harness, const QString &sql)
{
    test::wait(harness.database->dbWriter().write([sql](SqlConnection &db) { db.executeScript(sql); }));
}

// Makes every update of the named column fail for the named rows.
void refuseUpdates(SyncEngineHarness &harness, const QString &column, const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(QLatin1Char('\'') + name + QLatin1Char('\''));
    // The trigger fires when a statement sets the column, even to the value it already has. ABORT
    // undoes the whole statement but leaves the transaction open with its earlier statements
    // intact, so one refused row also stops the other rows of the same UPDATE. The names are
    // written in as quoted text because SQLite allows no bound parameters in a trigger.
    execute(harness,
        QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE OF %1 ON screenshot WHEN NEW.id IN (%2) "
                       "BEGIN SELECT RAISE(ABORT, 'simulated failure'); END")
            .arg(column, quoted.join(QLatin1Char(','))));
}

// The one name used for a row in records, in the engine's collections and in the id column, so
// expectations built with it can be compared with any of the three.
QString nameOf(const Screenshot &shot)
{
    return SyncEngine::recordName(shot.id());
}

// Rows whose thumbnail went up before: their next save is phase 2 or metadata.
std::vector<Screenshot> thumbnailSyncedShots(SyncEngineHarness &harness, int count)
{
    std::vector<Screenshot> shots = harness.makeShots(count);
    for (Screenshot &shot : shots)
        shot.thumbnailSynced = true;
    return shots;
}

// Sends one record for each entry of the table in a single batch, so the cases also show that rows
// in different states do not disturb each other. The expected count and the list of re-sent names
// are added up from the table, so a new case needs no change here, though a second re-sent one
// would need the list sorted.
TEST(SaveResults, EachSavedRecordSettlesItsRowByPhaseAndRowState)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const CloudZoneID zone = Probe::zone(*harness.engine);
    std::vector<Screenshot> shots = harness.makeShots(int(saveCases.size()));
    std::vector<Screenshot> stored;
    std::vector<CloudRecord> saved;
    QStringList names;
    for (size_t i = 0; i < saveCases.size(); ++i) {
        const SaveCase &c = saveCases[i];
        Screenshot &shot = shots[i];
        shot.thumbnailSynced = c.thumbnailSynced;
        // The record below gets the plain editedAt in every case; just the row moves ahead of it.
        shot.editedAt = c.editedSince ? editedAt.addMSecs(5) : editedAt;
        if (c.kind == RowKind::trashed)
            shot.trashedAt = harness.clock.now();
        // The name and the record of a gone row are still made and sent; only the insert is left
        // out.
        if (c.kind != RowKind::gone)
            stored.push_back(shot);
        names.append(nameOf(shot));
        saved.push_back(savedRecord(nameOf(shot), zone, c.savedWithOriginal, editedAt));
    }
    harness.insert(stored);
    // Every name starts with priority and a strike, the gone one included. Without that, the later
    // checks that strikes are cleared and priority is dropped would pass even if the engine did
    // nothing.
    Probe::setPriorityAndStrikes(*harness.engine, names);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);

    Probe::markUploaded(*harness.engine, saved);

    const Probe::Engine after = Probe::engineState(*harness.engine);
    int64_t finished = 0;
    QStringList resaved;
    for (size_t i = 0; i < saveCases.size(); ++i) {
        const SaveCase &c = saveCases[i];
        SCOPED_TRACE(c.label);
        const std::optional<Screenshot> row = readRow(harness, names[i]);
        EXPECT_FALSE(after.struck.contains(names[i]));
        EXPECT_EQ(after.priority.contains(names[i]), c.stillPriority);
        if (c.resaved)
            resaved.append(names[i]);
        // A deleted row counts as finished, since nothing is left to send for it. With the table
        // above these are six uploaded rows and the gone one, so a single report of 7 is expected;
        // both phase-1 rows stay out.
        if (c.state == Screenshot::SyncState::uploaded || c.kind == RowKind::gone)
            ++finished;
        if (c.kind == RowKind::gone) {
            EXPECT_FALSE(row.has_value());
            continue;
        }
        // Stops the test here if the row is missing, because the lines below dereference it.
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->syncState, c.state);
        EXPECT_EQ(row->thumbnailSynced, c.thumbnailSyncedAfter);
        EXPECT_EQ(row->originalConfirmedOnServer, c.originalConfirmed);
        // Every row keeps its record's latest system fields.
        EXPECT_EQ(row->ckSystemFields, saved[i].encodeSystemFields());
    }
    // Just the live phase-1 row is queued again, for its original. The trashed one stays pending
    // without being queued.
    EXPECT_EQ(after.pendingSaves, resaved);
    EXPECT_TRUE(after.sendScheduled);
    EXPECT_EQ(calls.completed, std::vector<int64_t> { finished });
}

// An empty batch makes no commit, reports no completion, not even one of zero, and schedules no
// send.
TEST(SaveResults, AnEmptyListDoesNothing)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);
    Probe::markUploaded(*harness.engine, {});
    EXPECT_EQ(calls.rowCommits, 0);
    EXPECT_TRUE(calls.completed.empty());
    EXPECT_FALSE(Probe::engineState(*harness.engine).sendScheduled);
}

// The first record carries the original and the second does not. Had the first one decided, the
// row would be uploaded and nothing queued; since the later one counts, this is phase 1: the
// thumbnail flag is set, the row stays pending, and its name is queued once although two saves
// came in.
TEST(SaveResults, TheLaterOfTwoSavesOfOneNameDecidesThePhase)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const CloudZoneID zone = Probe::zone(*harness.engine);
    std::vector<Screenshot> shots = harness.makeShots(1);
    harness.insert(shots);
    const QString name = nameOf(shots[0]);

    Probe::markUploaded(*harness.engine,
        { savedRecord(name, zone, true, std::nullopt), savedRecord(name, zone, false, std::nullopt) });

    const std::optional<Screenshot> row = readRow(harness, name);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->syncState, Screenshot::SyncState::pending);
    EXPECT_TRUE(row->thumbnailSynced);
    EXPECT_EQ(Probe::engineState(*harness.engine).pendingSaves, QStringList { name });
}

// Once the server confirms a restored screenshot's original, the backup retired by its restore
// is no longer needed, unless the screenshot is shared or not yet confirmed.
TEST(SaveResults, AConfirmedOriginalTakesItsRetiredSealingBackupAlong)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const CloudZoneID zone = Probe::zone(*harness.engine);
    std::vector<Screenshot> shots = thumbnailSyncedShots(harness, 3);
    // The second row's original is confirmed like the first one's, so sharing is the sole reason
    // its backup folder stays.
    shots[1].sharedOut = true;
    harness.insert(shots);
    std::vector<QString> retired;
    for (const Screenshot &shot : shots) {
        retired.push_back(AppFileLocations::restoreStagingDirectory(shot.id()));
        // The engine can only be seen to remove a folder that exists, so each one is created first
        // and the test stops if that fails.
        ASSERT_TRUE(QDir().mkpath(retired.back()));
    }

    // The third row's save carries no original: nothing of it is confirmed.
    Probe::markUploaded(*harness.engine,
        { savedRecord(nameOf(shots[0]), zone, true, std::nullopt),
            savedRecord(nameOf(shots[1]), zone, true, std::nullopt),
            savedRecord(nameOf(shots[2]), zone, false, std::nullopt) });

    EXPECT_TRUE(readRow(harness, nameOf(shots[0]))->originalConfirmedOnServer);
    EXPECT_FALSE(QFileInfo::exists(retired[0]));
    EXPECT_TRUE(readRow(harness, nameOf(shots[1]))->originalConfirmedOnServer);
    EXPECT_TRUE(QFileInfo::exists(retired[1]));
    EXPECT_FALSE(readRow(harness, nameOf(shots[2]))->originalConfirmedOnServer);
    EXPECT_TRUE(QFileInfo::exists(retired[2]));
    // The folders lie outside the database, so the test removes them itself. The first is already
    // gone by now, which removeRecursively accepts.
    for (const QString &folder : retired)
        QDir(folder).removeRecursively();
}

// Which write fails, and what the upload count and the re-sent saves are then.
struct FailureCase {
    const char *label;
    // The column whose updates are refused; empty means no trigger is made.
    QString column;
    std::vector<int> failingRows;
    // The counts reported, one entry for each report. An empty list means no report came at all,
    // not a report of 0.
    std::vector<int64_t> completed;
    // How many saves the call itself queues again. A finished upload whose state write failed is
    // not among them; its row just stays pending.
    int resavedCount;
    bool phase1ThumbnailSynced;
};

// Rows saved with and without the original are written in separate groups, so refusing row 0 still
// lets row 1 become uploaded and the count falls from 2 to 1. With both refused there is no
// report. Refusing row 2's thumbnail flag leaves the count at 2 but queues nothing: a row is
// queued for phase 2 only after its flag was written.
TEST(SaveResults, AFailedWriteCountsAndResendsOnlyWhatWasWritten)
{
    // Rows: 0 phase 2 (with original), 1 metadata after both phases (without), 2 phase 1.
    const std::vector<FailureCase> cases = {
        { "nothing fails", QString(), {}, { 2 }, 1, true },
        { "the with-original group", QStringLiteral("syncState"), { 0 }, { 1 }, 1, true },
        { "both groups", QStringLiteral("syncState"), { 0, 1 }, {}, 1, true },
        { "the phase-1 thumbnail flag", QStringLiteral("thumbnailSynced"), { 2 }, { 2 }, 0, false },
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.label);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        test::RecordedLogLines log;
        const CloudZoneID zone = Probe::zone(*harness.engine);
        std::vector<Screenshot> shots = harness.makeShots(3);
        shots[0].thumbnailSynced = true;
        shots[1].thumbnailSynced = true;
        harness.insert(shots);
        QStringList failing;
        for (int index : c.failingRows)
            failing.append(nameOf(shots[size_t(index)]));
        if (!c.column.isEmpty())
            refuseUpdates(harness, c.column, failing);
        Probe::Calls calls;
        Probe::record(*harness.engine, calls);
        // Taken after the setup, so that the search below sees just the lines logged from here on.
        const qsizetype mark = log.mark();

        Probe::markUploaded(*harness.engine,
            { savedRecord(nameOf(shots[0]), zone, true, std::nullopt),
                savedRecord(nameOf(shots[1]), zone, false, std::nullopt),
                savedRecord(nameOf(shots[2]), zone, false, std::nullopt) });

        EXPECT_EQ(calls.completed, c.completed);
        EXPECT_EQ(Probe::engineState(*harness.engine).pendingSaves.size(), c.resavedCount);
        const std::optional<Screenshot> phase1 = readRow(harness, nameOf(shots[2]));
        ASSERT_TRUE(phase1);
        EXPECT_EQ(phase1->thumbnailSynced, c.phase1ThumbnailSynced);
        EXPECT_EQ(phase1->syncState, Screenshot::SyncState::pending);
        // The warning has to appear exactly when the flag was not written; in the other cases its
        // presence would be a failure.
        EXPECT_EQ(log.containsSince(mark, QStringLiteral("NOT re-enqueuing these for phase 2")),
            !c.phase1ThumbnailSynced);
        // The original is confirmed even when its row's state write failed.
        const std::optional<Screenshot> phase2 = readRow(harness, nameOf(shots[0]));
        ASSERT_TRUE(phase2);
        EXPECT_TRUE(phase2->originalConfirmedOnServer);
    }
}

// If the engine can't read the rows, it does not know which phase each save belonged to. It then
// queues both again, even the one that carried its original, and reports nothing as completed.
TEST(SaveResults, UnreadRowsAreSavedAgainRatherThanCountedDone)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const CloudZoneID zone = Probe::zone(*harness.engine);
    std::vector<Screenshot> shots = harness.makeShots(2);
    harness.insert(shots);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);
    // The table is out of reach for the whole call: every read fails.
    execute(harness, QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_aside"));

    Probe::markUploaded(*harness.engine,
        { savedRecord(nameOf(shots[0]), zone, true, std::nullopt),
            savedRecord(nameOf(shots[1]), zone, false, std::nullopt) });
    // The old name has to come back before readRow below, which selects from it.
    execute(harness, QStringLiteral("ALTER TABLE screenshot_aside RENAME TO screenshot"));

    const Probe::Engine after = Probe::engineState(*harness.engine);
    QStringList both { nameOf(shots[0]), nameOf(shots[1]) };
    both.sort();
    EXPECT_EQ(after.pendingSaves, both);
    EXPECT_TRUE(after.sendScheduled);
    EXPECT_TRUE(calls.completed.empty());
    EXPECT_EQ(readRow(harness, nameOf(shots[0]))->syncState, Screenshot::SyncState::pending);
}

// A saved batch writes its system fields and reads its rows back in one transaction; a part
// that fails there fails alone, as it did when each part had a transaction of its own.
TEST(SaveResults, RefusedSystemFieldsLeaveTheRestOfTheSavedBatch)
{
    // The first round is the control: the same batch with nothing refused gives the same count and
    // states, so the only difference is in the system fields.
    for (const bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "system fields refused" : "nothing refused");
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        const CloudZoneID zone = Probe::zone(*harness.engine);
        const std::vector<Screenshot> shots = thumbnailSyncedShots(harness, 2);
        harness.insert(shots);
        if (refused)
            refuseUpdates(harness, QStringLiteral("ckSystemFields"), { nameOf(shots[0]), nameOf(shots[1]) });
        Probe::Calls calls;
        Probe::record(*harness.engine, calls);

        Probe::markUploaded(*harness.engine,
            { savedRecord(nameOf(shots[0]), zone, false, std::nullopt),
                savedRecord(nameOf(shots[1]), zone, false, std::nullopt) });

        // Both rows had their thumbnail up and their records carry no original, so these are
        // metadata saves. They finish with or without system fields, and nothing is queued again.
        EXPECT_EQ(calls.completed, std::vector<int64_t> { 2 });
        EXPECT_TRUE(Probe::engineState(*harness.engine).pendingSaves.isEmpty());
        for (const Screenshot &shot : shots) {
            const std::optional<Screenshot> row = readRow(harness, nameOf(shot));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->syncState, Screenshot::SyncState::uploaded);
            // A null and an empty value both count as not written.
            EXPECT_EQ(row->ckSystemFields.has_value() && !row->ckSystemFields->isEmpty(), !refused);
        }
    }
}

// The rows of a saved batch become "uploaded" in the batch's own transaction. A state write
// that fails there leaves its rows pending (so they are sent again) and marks nothing else: a
// failure that fails the statement alone keeps the rest of the batch, one that rolls the whole
// transaction back takes the system fields along and hands every save back at once.
TEST(SaveResults, AFailedStateWriteInTheBatchTransactionLeavesItsRowsToBeSentAgain)
{
    struct Case {
        const char *label;
        // Put into the trigger as the RAISE action. In SQLite, ABORT undoes the failing statement
        // and keeps the transaction, while ROLLBACK ends the transaction and takes everything
        // written in it along.
        const char *raise; // how the refused state write fails
        bool othersUploaded; // the rows whose write was not refused
        bool systemFieldsKept;
        int resentAtOnce; // saves handed back to the cloud engine by the call itself
        std::vector<int64_t> completed;
    };
    // With ABORT rows 2 and 3 are uploaded and reported as 2, the system fields stay, and rows 0
    // and 1 wait as pending. With ROLLBACK nothing of the batch remains, so all 4 saves are queued
    // at once and no completion is reported.
    const std::vector<Case> cases = {
        { "the statement fails", "ABORT", true, true, 0, { 2 } },
        { "the transaction is rolled back", "ROLLBACK", false, false, 4, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        const CloudZoneID zone = Probe::zone(*harness.engine);
        // Rows 0 and 1 are refused, 2 and 3 are not (their saves carried the original, so their
        // state is written by a statement of its own); 4 was never saved and stays as it was.
        const std::vector<Screenshot> shots = thumbnailSyncedShots(harness, 5);
        harness.insert(shots);
        execute(harness,
            QStringLiteral("CREATE TRIGGER refuse_state BEFORE UPDATE OF syncState ON screenshot WHEN NEW.id IN "
                           "('%1', '%2') BEGIN SELECT RAISE(%3, 'simulated failure'); END")
                .arg(nameOf(shots[0]), nameOf(shots[1]), QLatin1String(c.raise)));
        Probe::Calls calls;
        Probe::record(*harness.engine, calls);

        std::vector<CloudRecord> saved;
        // Rows 0 and 1 go without the original and 2 and 3 with it, which puts the refused rows
        // and the others into different statements.
        for (size_t i = 0; i < 4; ++i)
            saved.push_back(savedRecord(nameOf(shots[i]), zone, i >= 2, std::nullopt));
        Probe::markUploaded(*harness.engine, saved);

        EXPECT_EQ(calls.completed, c.completed);
        EXPECT_EQ(Probe::engineState(*harness.engine).pendingSaves.size(), c.resentAtOnce);
        // Goes over all five rows: row 4 had no record in the batch, so it must still be pending
        // and without system fields in both cases.
        for (size_t i = 0; i < shots.size(); ++i) {
            SCOPED_TRACE(i);
            const std::optional<Screenshot> row = readRow(harness, nameOf(shots[i]));
            ASSERT_TRUE(row);
            const bool uploaded = (i == 2 || i == 3) && c.othersUploaded;
            EXPECT_EQ(row->syncState,
                uploaded ? Screenshot::SyncState::uploaded : Screenshot::SyncState::pending);
            const bool fieldsWritten = i < 4 && c.systemFieldsKept;
            EXPECT_EQ(row->ckSystemFields.has_value() && !row->ckSystemFields->isEmpty(), fieldsWritten);
        }

        // Whatever stayed pending goes to the cloud engine again with the next pass over the
        // unsent rows, the never-saved row included; nothing uploaded comes back.
        execute(harness, QStringLiteral("DROP TRIGGER refuse_state"));
        Probe::requeueUnsent(*harness.engine);
        // After ABORT the pass finds rows 0, 1 and 4. After ROLLBACK it finds all five, four of
        // which the call had already queued; the list still holds each name once.
        QStringList expected { nameOf(shots[0]), nameOf(shots[1]), nameOf(shots[4]) };
        if (!c.othersUploaded)
            expected << nameOf(shots[2]) << nameOf(shots[3]);
        expected.sort();
        EXPECT_EQ(Probe::engineState(*harness.engine).pendingSaves, expected);
    }
}

// The names are given in the order 2, 0, 1, and the same order has to come back. Three flags make
// one commit, and an empty list adds none.
TEST(SaveResults, ThumbnailFlagsAreWrittenAndReportedInOrder)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(3);
    harness.insert(shots);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);
    const QStringList names { nameOf(shots[2]), nameOf(shots[0]), nameOf(shots[1]) };

    EXPECT_EQ(Probe::setThumbnailSynced(*harness.engine, names), names);
    EXPECT_EQ(calls.rowCommits, 1);
    for (const QString &name : names)
        EXPECT_TRUE(readRow(harness, name)->thumbnailSynced);
    EXPECT_TRUE(Probe::setThumbnailSynced(*harness.engine, {}).isEmpty());
    EXPECT_EQ(calls.rowCommits, 1);
}

// Failing three rows gives one commit and one terminal report with the count 3, not three reports
// of 1.
TEST(SaveResults, MissingOriginalsFailTheirRowsForGood)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(3);
    // Gives the first row earlier attempts, so the check below can tell adding one (2 becomes 3)
    // from setting a fixed number.
    shots[0].syncAttempts = 2;
    harness.insert(shots);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);

    Probe::markMissingOriginalFailed(
        *harness.engine, { nameOf(shots[0]), nameOf(shots[1]), nameOf(shots[2]) });

    EXPECT_EQ(calls.terminal, std::vector<int64_t> { 3 });
    EXPECT_EQ(calls.rowCommits, 1);
    const std::optional<QString> error = Probe::engineState(*harness.engine).lastError;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(
        QStringLiteral("phase-2 original file missing locally for 3 record(s) — marked .failed")))
        << qPrintable(*error);
    const std::optional<Screenshot> row = readRow(harness, nameOf(shots[0]));
    EXPECT_EQ(row->syncState, Screenshot::SyncState::failed);
    EXPECT_EQ(row->syncAttempts, 3);
    EXPECT_TRUE(row->syncPermanentlyFailed);
}

// ---- The backlog the bulk lane may take ----------------------------------------------------

struct BacklogRow {
    // The table below fills these fields by position, so a new field belongs at the end, with a
    // default.
    const char *label;
    Screenshot::SyncState state = Screenshot::SyncState::pending;
    bool isPrivate = false;
    bool isShared = false;
    bool trashed = false;
    bool placeholder = false;
};

// Newest first.
const std::vector<BacklogRow> backlogRows = {
    { "pending A" },
    { "private", Screenshot::SyncState::pending, true },
    { "uploaded", Screenshot::SyncState::uploaded },
    { "shared", Screenshot::SyncState::pending, false, true },
    { "pending B" },
    { "trashed", Screenshot::SyncState::pending, false, false, true },
    { "placeholder original", Screenshot::SyncState::pending, false, false, false, true },
    { "pending C" },
    { "failed", Screenshot::SyncState::failed },
    { "pending D" },
};

// Shot i takes the properties of entry i in the table, and the tests name rows by that index. The
// dates come from makeShots, and the expected order relies on lower indexes being newer.
std::vector<Screenshot> insertBacklogRows(SyncEngineHarness &harness)
{
    std::vector<Screenshot> shots = harness.makeShots(int(backlogRows.size()));
    for (size_t i = 0; i < shots.size(); ++i) {
        shots[i].syncState = backlogRows[i].state;
        shots[i].isPrivate = backlogRows[i].isPrivate;
        shots[i].isShared = backlogRows[i].isShared;
        shots[i].originalIsPlaceholder = backlogRows[i].placeholder;
        if (backlogRows[i].trashed)
            shots[i].trashedAt = harness.clock.now();
    }
    harness.insert(shots);
    return shots;
}

// A limit counts places, not sendable rows. With a limit of 4 the uploaded row 2 and the
// placeholder row 6 take up two places, which leaves 0 and 4. Leaving out row 0 as well gives 4
// alone: its place is not passed on to row 7. The failed row 8 is in no result, as it is not
// pending.
TEST(SaveResults, TheBacklogIsThePendingSendableRowsInsideTheLimitNewestFirst)
{
    struct Case {
        const char *label;
        std::optional<int64_t> limit;
        std::vector<int> excluded;
        std::vector<int> expected;
    };
    // The allowed set counts every live row that is neither private nor shared, whatever its
    // state: a limit of 4 allows rows 0, 2, 4 and 6.
    const std::vector<Case> cases = {
        { "no limit", std::nullopt, {}, { 0, 4, 7, 9 } },
        { "no limit, lane-owned names left out", std::nullopt, { 4, 9 }, { 0, 7 } },
        { "a limit", 4, {}, { 0, 4 } },
        { "a limit and lane-owned names", 4, { 0 }, { 4 } },
        { "a limit wider than the library", 1000, { 7 }, { 0, 4, 9 } },
    };
    // One library serves all cases; each case sets the limit anew, so none depends on the one
    // before it.
    SyncEngineHarness harness;
    const std::vector<Screenshot> shots = insertBacklogRows(harness);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Probe::setLimit(*harness.engine, c.limit);
        QSet<QString> excluded;
        for (int index : c.excluded)
            excluded.insert(nameOf(shots[size_t(index)]));
        QStringList expected;
        for (int index : c.expected)
            expected.append(nameOf(shots[size_t(index)]));
        // Compares lists, not sets, so the newest-first order is checked too.
        EXPECT_EQ(Probe::backlog(*harness.engine, excluded), expected);
    }
}

// If the allowed names can't be read, the backlog comes back empty instead of being treated as
// unlimited, and the stored error names the limit read as the step that failed.
TEST(SaveResults, AFailedLimitReadGivesNoBacklogAndIsNoted)
{
    SyncEngineHarness harness;
    insertBacklogRows(harness);
    Probe::setLimit(*harness.engine, 4);
    execute(harness, QStringLiteral("ALTER TABLE screenshot RENAME TO screenshot_aside"));
    EXPECT_TRUE(Probe::backlog(*harness.engine, {}).isEmpty());
    const std::optional<QString> error = Probe::engineState(*harness.engine).lastError;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("fetchBulkBacklogNames.libraryLimit"))) << qPrintable(*error);

    // Without a limit nothing is read for it: the unreadable table does not matter.
    Probe::setLimit(*harness.engine, std::nullopt);
    EXPECT_EQ(Probe::allowed(*harness.engine).kind, Probe::Allowed::Kind::noLimit);
    execute(harness, QStringLiteral("ALTER TABLE screenshot_aside RENAME TO screenshot"));
}

// With a limit of 1 and two rows of the same date, the one with the smaller name gets the place,
// so the choice does not depend on the order in which the database returns them.
TEST(SaveResults, TheAllowedSetBreaksDateTiesByName)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(3);
    shots[1].createdAt = shots[0].createdAt;
    harness.insert(shots);
    // The row ids decide which of the two names is smaller, so the expected winner is worked out
    // here instead of being fixed to one index.
    const QString first = std::min(nameOf(shots[0]), nameOf(shots[1]));
    Probe::setLimit(*harness.engine, 1);
    const Probe::Allowed allowed = Probe::allowed(*harness.engine);
    // The names mean something just for this kind, so the test stops here on any other.
    ASSERT_EQ(allowed.kind, Probe::Allowed::Kind::allowed);
    EXPECT_EQ(allowed.names, QSet<QString> { first });
}

} // namespace
} // namespace tessaly
