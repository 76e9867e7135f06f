/*
 * Exercises how the sync engine picks the changes for one cloud request: which pending saves and
 * deletes go, which stay parked, and which rows leave the queue or fail for good. A typical test
 * fills the harness database with rows, queues changes in the cloud engine's state, sets the
 * engine's fields through the probe, asks nextBatch directly and then compares batch, pending
 * changes and fields. The row insert and the queueing are separate steps, so a test needs both
 * before a save can yield a record. Calling nextBatch sends nothing, which is why accepted saves
 * are still pending afterwards; one test runs sendChanges to cover the full pass. The last tests
 * cover the record builder's inputs and the database reads behind a batch.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "Core/Sha256.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncUploadEligibility.h"
#include "tests/support/RecordedLogLines.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tessaly {
namespace test {
// Names this file's own specialization of the probe template. It is only a template argument, so a
// declaration without a definition is enough.
struct BatchesTag;
}

using Change = CloudPendingRecordZoneChange;

// Reaches the engine's internal state for the tests. Reads and writes are handed to the engine's
// executor and waited for, so they take their turn with the engine's own work and have taken
// effect when the call returns. That wait is also what lets the closures capture the engine and
// other arguments by reference.
template<>
struct SyncEngineTestProbe<test::BatchesTag> {
    // A cloud engine whose database requests carry up to `recordsPerBatch` changes.
    static void attach(SyncEngine &e, CloudService &service, Clock &clock, int recordsPerBatch)
    {
        auto attaching = e.executor().run([&e, &service, &clock, recordsPerBatch] {
            CloudSyncEngine::Configuration configuration { service.privateDatabase(), std::nullopt,
                *e.m_delegateBridge, clock, &service, false, recordsPerBatch };
            // The new cloud engine is fully built before the assignment destroys the old one, so
            // the two never share an address and a pointer to the old one cannot match the new one
            // by chance. Pending changes live in the cloud engine's state, so they must be queued
            // again after this.
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
        });
        test::wait(attaching);
    }
    // The pointer is borrowed from the engine's unique_ptr and stops being valid at the next
    // attach.
    static CloudSyncEngine *cloud(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] { return e.m_engine.get(); });
        return test::wait(reading);
    }
    // Needs a cloud engine to be attached first, because the pending list belongs to that engine's
    // state and not to the sync engine.
    static void addPending(SyncEngine &e, std::vector<Change> changes)
    {
        auto adding
            = e.executor().run([&e, changes] { e.m_engine->state().addPendingRecordZoneChanges(changes); });
        test::wait(adding);
    }
    static std::vector<Change> pending(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] { return e.m_engine->state().pendingRecordZoneChanges(); });
        return test::wait(reading);
    }
    // A snapshot of the bookkeeping that a request may change. For conflicts it holds the record
    // names alone, not the records prepared for them.
    struct Sets {
        QSet<QString> priority;
        QSet<QString> laneTransfer;
        QSet<QString> conflicts;
        int serial = 0;
    };
    static Sets sets(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] {
            // The key list is kept in a variable so that begin and end come from the same list;
            // two calls of keys() would give iterators into two different temporaries.
            const auto keys = e.m_conflictResolvedRecords.keys();
            return Sets { e.m_priorityNames, e.m_pendingLaneTransfer, QSet<QString>(keys.begin(), keys.end()),
                e.m_batchRequestSerial };
        });
        return test::wait(reading);
    }
    // Overwrites all five fields on each call, so an argument left empty clears what an earlier
    // call had put there. A test that wants to change one value must pass the others again.
    static void setup(SyncEngine &e, QSet<QString> priority, QSet<QString> laneTransfer,
        QHash<QString, CloudRecord> conflicts, std::optional<int64_t> libraryLimit, bool paused)
    {
        auto writing = e.executor().run([=, &e] {
            e.m_priorityNames = priority;
            e.m_pendingLaneTransfer = laneTransfer;
            e.m_conflictResolvedRecords = conflicts;
            e.m_libraryLimit = libraryLimit;
            e.m_uploadsPaused = paused;
        });
        test::wait(writing);
    }
    // Replaces the whole callback set; callbacks from an earlier call do not survive.
    static void setCallbacks(SyncEngine &e, SyncEngine::Callbacks callbacks)
    {
        auto writing = e.executor().run([&e, callbacks] { e.m_callbacks = callbacks; });
        test::wait(writing);
    }
    // While the request waits for the missing-original marking, `change` runs on the actor.
    enum class Overtake { libraryLimit, restart };
    // Raises the chosen generation counter from inside the terminal-failure callback, which places
    // the change in the middle of a running request. It takes effect only if the request has a row
    // to mark as failed, so the caller must queue one whose original is missing.
    static void changeDuringMarking(SyncEngine &e, Overtake change)
    {
        SyncEngine::Callbacks callbacks;
        callbacks.onUploadTerminallyFailed = [&e, change](int64_t) -> QCoro::Task<> {
            if (change == Overtake::libraryLimit)
                ++e.m_libraryLimitGeneration;
            else
                ++e.m_startGeneration;
            co_return;
        };
        setCallbacks(e, callbacks);
    }
    static std::optional<QString> lastError(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] { return e.m_lastError; });
        return test::wait(reading);
    }
    // Runs the allowed-set read alone, without a batch request, so it needs no cloud engine.
    static SyncEngine::AllowedUploadNames allowedNames(SyncEngine &e)
    {
        auto reading = e.executor().run([&e] { return e.readAllowedUploadNames(); });
        return test::wait(reading);
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::BatchesTag>;
using test::SyncEngineHarness;

CloudRecordID idOf(const QString &name)
{
    return CloudRecordID { name, CloudConfig::screenshotsZoneID() };
}

// Keeps the order of the rows. Tests that compare the whole pending list with this result rely on
// that order.
std::vector<Change> savesOf(const std::vector<Screenshot> &shots)
{
    std::vector<Change> changes;
    for (const Screenshot &shot : shots)
        changes.push_back(Change::saveRecord(idOf(SyncEngine::recordName(shot.id()))));
    return changes;
}

// n live rows, one minute apart, the first the newest; every row has its own digest.
std::vector<Screenshot> makeShots(const SyncEngineHarness &harness, int n)
{
    std::vector<Screenshot> shots;
    for (int i = 0; i < n; ++i) {
        Screenshot shot(QUuid::createUuid());
        // Row 0 is created at the clock's present time and row 90 is 90 minutes older, so a lower
        // index always means a newer row. The tests pick the newest rows by slicing from the
        // front.
        shot.createdAt = harness.clock.now().addSecs(-60 * i);
        // The digest is taken from the row's own random id, so rows do not look like copies of the
        // same image.
        shot.sha256 = Sha256::hash(shot.id().toRfc4122());
        shot.width = 100;
        shot.height = 80;
        shots.push_back(shot);
    }
    return shots;
}

// Gives a set, so comparisons against it ignore the order in which a batch lists its records.
QSet<QString> namesOf(const std::vector<Screenshot> &shots)
{
    QSet<QString> names;
    for (const Screenshot &shot : shots)
        names.insert(SyncEngine::recordName(shot.id()));
    return names;
}

QSet<QString> savedNames(const CloudRecordZoneChangeBatch &batch)
{
    QSet<QString> names;
    for (const CloudRecord &record : batch.recordsToSave)
        names.insert(record.recordID().recordName);
    return names;
}

int countOf(const std::vector<Change> &changes, Change::Kind kind)
{
    return int(
        std::count_if(changes.begin(), changes.end(), [kind](const Change &c) { return c.kind == kind; }));
}

// Asks as the given cloud engine, which lets a test pose as an engine that is no longer the
// attached one. Going straight to nextBatch skips the sending, so what is still pending afterwards
// shows the request's own effect.
std::optional<CloudRecordZoneChangeBatch> requestBatch(SyncEngine &engine, CloudSyncEngine *from)
{
    auto asking = engine.nextBatch(CloudSyncContext {}, from);
    return test::wait(asking);
}

// Asks as the engine attached at this moment, the normal case.
std::optional<CloudRecordZoneChangeBatch> requestBatch(SyncEngine &engine)
{
    return requestBatch(engine, Probe::cloud(engine));
}

// Reads the row from the database again, because the test's own copy does not see marks that a
// request has written.
std::optional<Screenshot> row(SyncEngineHarness &harness, const Screenshot &shot)
{
    auto reading = harness.database->screenshot(shot.id(), std::nullopt);
    return test::wait(reading);
}

// An original file in the library's originals folder; rows store its last component.
QString writeOriginal(const QUuid &id)
{
    // Creates the folder if it is missing; without it the file could not be opened for writing.
    QDir().mkpath(AppFileLocations::originalsDirectory());
    const QString path = AppFileLocations::originalsDirectory() + QLatin1Char('/')
        + SyncEngine::recordName(id) + QStringLiteral(".png");
    // The file object is destroyed on return, which flushes and closes it, so the bytes are
    // written before the caller stores the path in a row.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("png");
    return path;
}

// One batch takes at most 100 saves. The ten priority rows go first although they are the oldest,
// then 100 - 10 = 90 places are left for the newest of the other 240.
TEST(SyncEngineBatches, PriorityNamesAndTheNewestBacklogFillOneBatchAndTheRestIsParked)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const std::vector<Screenshot> shots = makeShots(harness, 250);
    harness.insert(shots);
    // The ten oldest are the priority names: priority beats age.
    const std::vector<Screenshot> priority(shots.end() - 10, shots.end());
    const std::vector<Screenshot> newestBacklog(shots.begin(), shots.begin() + 90);
    std::vector<Change> saves = savesOf(shots);
    std::reverse(saves.begin(), saves.end()); // the pending order is not the age order
    // Queued oldest first, so a request that simply took the first 100 pending saves would choose
    // the wrong rows and fail the comparison.
    Probe::addPending(*harness.engine, saves);
    Probe::setup(*harness.engine, namesOf(priority), {}, {}, std::nullopt, false);

    test::RecordedLogLines log;
    // Marks the place in the log before the request, so that only lines written by it are
    // searched.
    const qsizetype mark = log.mark();
    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    EXPECT_EQ(savedNames(*batch), namesOf(priority) | namesOf(newestBacklog));
    EXPECT_TRUE(batch->recordIDsToDelete.empty());
    // 250 pending saves less the 100 chosen leaves 150 parked.
    EXPECT_TRUE(log.containsSince(
        mark, QStringLiteral("[off-by-one] nextBatch parked 150 save(s) behind this batch's 100")));
    // Parked saves stay pending; nothing was dropped.
    EXPECT_EQ(countOf(Probe::pending(*harness.engine), Change::Kind::saveRecord), 250);
    // One accepted request raises the serial from 0 to 1.
    EXPECT_EQ(Probe::sets(*harness.engine).serial, 1);
}

// The border case of the save limit: 100 pending saves fill the batch exactly, so nothing is left
// over and no parking line may be logged.
TEST(SyncEngineBatches, ExactlyOneHundredSavesParkNothing)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const std::vector<Screenshot> shots = makeShots(harness, 100);
    harness.insert(shots);
    Probe::addPending(*harness.engine, savesOf(shots));

    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    EXPECT_EQ(savedNames(*batch), namesOf(shots));
    EXPECT_FALSE(log.containsSince(mark, QStringLiteral("nextBatch parked")));
}

// Deletes do not count against the 100-save limit. The cloud engine is attached with room for 1000
// changes, so that its own request size cannot cut the 500 deletes short and hide a limit in
// nextBatch.
TEST(SyncEngineBatches, EveryPendingDeleteRidesInOneBatch)
{
    SyncEngineHarness harness;
    Probe::attach(*harness.engine, *harness.service, harness.clock, 1000);
    std::vector<Change> deletes;
    for (int i = 0; i < 500; ++i)
        deletes.push_back(Change::deleteRecord(idOf(SyncEngine::recordName(QUuid::createUuid()))));
    Probe::addPending(*harness.engine, deletes);

    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->recordsToSave.empty());
    EXPECT_EQ(batch->recordIDsToDelete.size(), 500u);
}

// Runs a real send, in contrast to the tests that only ask for a batch. With 400 changes per
// request, the 500 deletes need two: 400 and then 100.
TEST(SyncEngineBatches, DeletesBeyondOneDatabaseRequestGoInTheSamePass)
{
    // The container takes 400 changes per request: the cloud engine's batch stops there and
    // its next request in the same pass carries the rest.
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    std::vector<CloudRecordID> ids;
    for (int i = 0; i < 500; ++i)
        ids.push_back(idOf(SyncEngine::recordName(QUuid::createUuid())));
    CloudDatabase &database = harness.service->privateDatabase();
    // The zone has to exist before records can be saved into it.
    ASSERT_TRUE(test::wait(database.saveZone(CloudConfig::screenshotsZoneID())).ok());
    // Saves the records first, so that a later unknownItem shows a delete that happened rather
    // than a record that never was. Two requests of 250 stay below the 400 that one request takes;
    // the step relies on the id count being a multiple of 250.
    for (size_t start = 0; start < ids.size(); start += 250) {
        CloudModifyRequest request;
        for (size_t i = start; i < start + 250; ++i)
            request.recordsToSave.emplace_back(CloudConfig::recordType(), ids[i]);
        ASSERT_TRUE(test::wait(database.modifyRecords(request)).ok());
    }
    std::vector<Change> deletes;
    for (const CloudRecordID &id : ids)
        deletes.push_back(Change::deleteRecord(id));
    Probe::addPending(*harness.engine, deletes);

    CloudSyncEngine *cloud = Probe::cloud(*harness.engine);
    // sendChanges is started on the sync engine's executor, like the probe's access to the same
    // cloud engine.
    auto sending = harness.engine->executor().run([cloud] { return cloud->sendChanges(); });
    ASSERT_TRUE(test::wait(sending).ok());

    EXPECT_TRUE(Probe::pending(*harness.engine).empty());
    // Looks at both sides of the request border, the 400th id (index 399) and the 401st (index
    // 400), as well as the two ends of the list.
    for (const CloudRecordID &id : { ids.front(), ids[399], ids[400], ids.back() })
        EXPECT_TRUE(test::wait(database.fetchRecord(id)).error().is(CloudErrorCode::unknownItem));
}

// A limit of 200 allows the 200 newest of 300 rows. Saves for the other 100 are removed from the
// pending list instead of being parked, while deletes are not subject to the limit.
TEST(SyncEngineBatches, UnderALibraryLimitSavesOutsideTheAllowedSetLeaveAndDeletesStay)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const std::vector<Screenshot> shots = makeShots(harness, 300);
    harness.insert(shots);
    const std::vector<Screenshot> allowed(shots.begin(), shots.begin() + 200);
    const std::vector<Screenshot> outside(shots.begin() + 200, shots.end());
    std::vector<Change> changes = savesOf(shots);
    for (int i = 0; i < 5; ++i)
        changes.push_back(Change::deleteRecord(idOf(SyncEngine::recordName(QUuid::createUuid()))));
    Probe::addPending(*harness.engine, changes);
    const QString outsideConflict = SyncEngine::recordName(outside[0].id());
    const QString outsidePriority = SyncEngine::recordName(outside[1].id());
    // A name in transit to the bulk lane is the lane's: this request leaves it alone.
    const QString outsideInTransit = SyncEngine::recordName(outside[2].id());
    // Puts one outside row in each of the three fields, to show that a removed save also loses its
    // priority mark and its conflict record, while the lane's row keeps both its mark and its
    // save.
    Probe::setup(*harness.engine, { outsidePriority }, { outsideInTransit },
        { { outsideConflict, CloudRecord(CloudConfig::recordType(), idOf(outsideConflict)) } }, 200, false);

    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    // The 200 allowed saves still meet the 100-save limit, so half of them ride now and half stay
    // parked.
    EXPECT_EQ(batch->recordsToSave.size(), 100u);
    EXPECT_TRUE(savedNames(*batch).intersect(namesOf(outside)).isEmpty());
    EXPECT_EQ(batch->recordIDsToDelete.size(), 5u);
    const std::vector<Change> pending = Probe::pending(*harness.engine);
    // Of 300 saves, the 99 outside the allowed set and not in transit are gone: 200 allowed ones
    // plus the one in transit remain.
    EXPECT_EQ(countOf(pending, Change::Kind::saveRecord), 200 + 1);
    EXPECT_TRUE(std::find(pending.begin(), pending.end(), Change::saveRecord(idOf(outsideInTransit)))
        != pending.end());
    EXPECT_EQ(countOf(pending, Change::Kind::deleteRecord), 5);
    const auto sets = Probe::sets(*harness.engine);
    EXPECT_TRUE(sets.priority.isEmpty());
    EXPECT_EQ(sets.laneTransfer, QSet<QString> { outsideInTransit });
    EXPECT_TRUE(sets.conflicts.isEmpty());
}

// Private, shared and trashed rows take no place under the limit. Rows 0 to 2 are therefore passed
// over, a limit of 2 gives rows 3 and 4, and row 5 is one too many.
TEST(SyncEngineBatches, AllowedSetReadAnswersByTheLimit)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = makeShots(harness, 6);
    shots[0].isPrivate = true;
    shots[1].isShared = true;
    shots[2].trashedAt = harness.clock.now();
    harness.insert(shots);

    // Read before any limit is set. No limit is an answer of its own kind, distinct from an
    // allowed set that happens to be empty.
    EXPECT_EQ(Probe::allowedNames(*harness.engine).kind, SyncEngine::AllowedUploadNames::Kind::noLimit);
    Probe::setup(*harness.engine, {}, {}, {}, 2, false);
    const SyncEngine::AllowedUploadNames allowed = Probe::allowedNames(*harness.engine);
    EXPECT_EQ(allowed.kind, SyncEngine::AllowedUploadNames::Kind::allowed);
    EXPECT_EQ(allowed.names, namesOf({ shots[3], shots[4] }));
}

// Rows dropped from a request: none is sent, none keeps its pending save or a conflict record;
// only the non-private row whose original is gone fails for good.
TEST(SyncEngineBatches, DroppedRowsAreNeverSentAndOnlyAMissingOriginalFails)
{
    // One way for a row to drop out of a request. In the table, being private outweighs a missing
    // original: such a row is dropped without being marked as failed.
    struct Case {
        const char *what;
        bool isPrivate;
        bool isShared;
        bool missingOriginal;
        bool failsForGood;
    };
    const Case cases[] = {
        { "made private", true, false, false, false },
        { "private, original gone", true, false, true, false },
        { "shared with this user", false, true, false, false },
        { "original gone", false, false, true, true },
    };
    // Each case gets a fresh harness, so failure marks and the last error cannot leak from one
    // case into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        std::vector<Screenshot> shots = makeShots(harness, 2);
        // A reference into the vector, so that the changes below are part of what gets inserted.
        Screenshot &dropped = shots[0];
        dropped.isPrivate = c.isPrivate;
        dropped.isShared = c.isShared;
        if (c.missingOriginal) {
            dropped.thumbnailSynced = true; // phase 2: the original is due
            dropped.originalPath = AppFileLocations::originalsDirectory() + QStringLiteral("/gone.png");
        }
        harness.insert(shots);
        const QString name = SyncEngine::recordName(dropped.id());
        Probe::addPending(*harness.engine, savesOf(shots));
        // Gives the dropped row a conflict record ready to send, to show that such a record does
        // not get the row past the checks and is not left behind either.
        Probe::setup(*harness.engine, {}, {},
            { { name, CloudRecord(CloudConfig::recordType(), idOf(name)) } }, std::nullopt, false);
        int64_t terminallyFailed = 0;
        SyncEngine::Callbacks callbacks;
        callbacks.onUploadTerminallyFailed = [&terminallyFailed](int64_t count) -> QCoro::Task<> {
            terminallyFailed += count;
            co_return;
        };
        Probe::setCallbacks(*harness.engine, callbacks);

        const auto batch = requestBatch(*harness.engine);

        ASSERT_TRUE(batch);
        // The second row is an ordinary one. It proves that a dropped row does not cost the other
        // rows their batch.
        EXPECT_EQ(savedNames(*batch), namesOf({ shots[1] }));
        EXPECT_EQ(Probe::pending(*harness.engine), savesOf({ shots[1] }));
        EXPECT_FALSE(Probe::sets(*harness.engine).conflicts.contains(name));
        const std::optional<Screenshot> stored = row(harness, dropped);
        ASSERT_TRUE(stored);
        // The permanent mark and the failed state are checked separately, since both must be set
        // for a missing original and neither for the other cases.
        EXPECT_EQ(stored->syncPermanentlyFailed, c.failsForGood);
        EXPECT_EQ(stored->syncState == Screenshot::SyncState::failed, c.failsForGood);
        EXPECT_EQ(terminallyFailed, c.failsForGood ? 1 : 0);
        if (c.failsForGood) {
            EXPECT_TRUE(
                Probe::lastError(*harness.engine)
                    .value_or(QString())
                    .contains(QStringLiteral("phase-2 original file missing locally for 1 record(s)")));
        }
    }
}

// A request that outlives its engine's start or its library limit gives no batch; what it
// changed before stays changed, and the conflict records it took are not put back.
TEST(SyncEngineBatches, ARequestOvertakenWhileItWaitsGivesNoBatch)
{
    for (const Probe::Overtake change : { Probe::Overtake::libraryLimit, Probe::Overtake::restart }) {
        SCOPED_TRACE(int(change));
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        std::vector<Screenshot> shots = makeShots(harness, 2);
        shots[0].thumbnailSynced = true;
        // This file is never created. The missing original is what makes the request mark a row
        // and thus call the callback that changes the generation.
        shots[0].originalPath = AppFileLocations::originalsDirectory() + QStringLiteral("/gone.png");
        harness.insert(shots);
        const QString live = SyncEngine::recordName(shots[1].id());
        Probe::addPending(*harness.engine, savesOf(shots));
        Probe::setup(*harness.engine, {}, {},
            { { live, CloudRecord(CloudConfig::recordType(), idOf(live)) } }, std::nullopt, false);
        Probe::changeDuringMarking(*harness.engine, change);

        EXPECT_FALSE(requestBatch(*harness.engine));
        // The mark was written before the callback ran, so it holds although the request gives no
        // batch.
        EXPECT_TRUE(row(harness, shots[0])->syncPermanentlyFailed);
        if (change == Probe::Overtake::libraryLimit) {
            // The request went on to its assembly and took the conflict record there.
            EXPECT_EQ(Probe::pending(*harness.engine), savesOf({ shots[1] }));
            EXPECT_TRUE(Probe::sets(*harness.engine).conflicts.isEmpty());
        } else {
            // It stopped right after the marking: the failed row's save is still pending.
            EXPECT_EQ(Probe::pending(*harness.engine).size(), 2u);
            EXPECT_EQ(Probe::sets(*harness.engine).conflicts, QSet<QString> { live });
        }
    }
}

// A missing original counts as a failure when the row names a file that is not there. This row
// names none and has a cloud record, so it is sent and not marked.
TEST(SyncEngineBatches, APhaseTwoRowWithACloudRecordButNoOriginalPathStays)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    std::vector<Screenshot> shots = makeShots(harness, 1);
    shots[0].thumbnailSynced = true;
    shots[0].cloudRecordId = SyncEngine::recordName(shots[0].id());
    harness.insert(shots);
    Probe::addPending(*harness.engine, savesOf(shots));

    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    EXPECT_EQ(savedNames(*batch), namesOf(shots));
    EXPECT_FALSE(row(harness, shots[0])->syncPermanentlyFailed);
}

// The stored value appears nowhere in the local row, so finding it in the batch shows that the
// conflict record was sent and not rebuilt from the row. Taking it also removes it from the
// engine's map, so it is used once.
TEST(SyncEngineBatches, AConflictRecordOfALiveRowIsSentAsItIs)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const std::vector<Screenshot> shots = makeShots(harness, 1);
    harness.insert(shots);
    const QString name = SyncEngine::recordName(shots[0].id());
    CloudRecord resolved(CloudConfig::recordType(), idOf(name));
    resolved.setValue(QStringLiteral("generatedName"), QStringLiteral("kept from the server"));
    Probe::addPending(*harness.engine, savesOf(shots));
    Probe::setup(*harness.engine, {}, {}, { { name, resolved } }, std::nullopt, false);

    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->recordsToSave.size(), 1u);
    EXPECT_EQ(batch->recordsToSave[0].valueAs<QString>(QStringLiteral("generatedName")),
        QStringLiteral("kept from the server"));
    EXPECT_TRUE(Probe::sets(*harness.engine).conflicts.isEmpty());
}

// A trashed row loses its pending save and whatever was kept under its name: one row has a
// priority mark, the other a conflict record, and both must be gone. Only the live third row
// remains.
TEST(SyncEngineBatches, TrashedRowsLeaveThePendingSaves)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    std::vector<Screenshot> shots = makeShots(harness, 3);
    shots[0].trashedAt = harness.clock.now();
    shots[1].trashedAt = harness.clock.now();
    harness.insert(shots);
    const QString trashed = SyncEngine::recordName(shots[0].id());
    // A record prepared by conflict handling before the row went to the trash.
    const QString trashedWithConflict = SyncEngine::recordName(shots[1].id());
    Probe::addPending(*harness.engine, savesOf(shots));
    Probe::setup(*harness.engine, { trashed }, {},
        { { trashedWithConflict, CloudRecord(CloudConfig::recordType(), idOf(trashedWithConflict)) } },
        std::nullopt, false);

    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    EXPECT_EQ(savedNames(*batch), namesOf({ shots[2] }));
    EXPECT_EQ(Probe::pending(*harness.engine), savesOf({ shots[2] }));
    const auto sets = Probe::sets(*harness.engine);
    EXPECT_FALSE(sets.priority.contains(trashed));
    EXPECT_TRUE(sets.conflicts.isEmpty());
}

// Two requests are refused, one for the pause and one for coming from a replaced engine. Neither
// may touch the pending saves or use up a serial number.
TEST(SyncEngineBatches, NoBatchWhilePausedOrForAnotherEngine)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    const std::vector<Screenshot> shots = makeShots(harness, 3);
    harness.insert(shots);
    Probe::addPending(*harness.engine, savesOf(shots));

    Probe::setup(*harness.engine, {}, {}, {}, std::nullopt, true);
    EXPECT_FALSE(requestBatch(*harness.engine));
    Probe::setup(*harness.engine, {}, {}, {}, std::nullopt, false);
    CloudSyncEngine *replaced = Probe::cloud(*harness.engine);
    Probe::attach(*harness.engine, *harness.service, harness.clock, kCloudRecordsPerModify);
    EXPECT_FALSE(requestBatch(*harness.engine, replaced)); // a request of the engine it replaced
    // The saves queued before belong to the replaced engine's state, so the new engine needs them
    // added again.
    Probe::addPending(*harness.engine, savesOf(shots));
    // The serial is still 0 after two refusals and becomes 1 with the accepted request below,
    // which shows that only the latter was counted.
    EXPECT_EQ(Probe::sets(*harness.engine).serial, 0);
    EXPECT_EQ(Probe::pending(*harness.engine).size(), 3u);

    EXPECT_TRUE(requestBatch(*harness.engine));
    EXPECT_EQ(Probe::sets(*harness.engine).serial, 1);
}

// Checks which rows reach the record builder and whether each is to carry its original. In these
// cases the original is included unless it is a placeholder or already confirmed on the server;
// whether the row has a local path does not decide it, as the third case shows.
TEST(SyncEngineBatches, RecordProviderPhaseRuleAndUploadWindow)
{
    struct Case {
        const char *what;
        bool originalOnDisk;
        bool placeholder;
        bool thumbnailSynced;
        bool confirmed;
        bool includeOriginal;
    };
    const Case cases[] = {
        { "new capture, original on disk", true, false, false, false, true },
        { "placeholder original, thumbnail not synced", true, true, false, false, false },
        { "no original here, thumbnail synced", false, false, true, false, true },
        { "thumbnail synced, original confirmed", true, false, true, true, false },
    };
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    // One row more than there are cases. The last one stays outside the upload window.
    std::vector<Screenshot> shots = makeShots(harness, int(std::size(cases)) + 1);
    QHash<QString, bool> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Screenshot &shot = shots[i];
        shot.originalIsPlaceholder = cases[i].placeholder;
        shot.thumbnailSynced = cases[i].thumbnailSynced;
        shot.originalConfirmedOnServer = cases[i].confirmed;
        if (cases[i].originalOnDisk)
            shot.originalPath = writeOriginal(shot.id());
        else
            shot.cloudRecordId = SyncEngine::recordName(shot.id());
        expected.insert(SyncEngine::recordName(shot.id()), cases[i].includeOriginal);
    }
    harness.insert(shots);
    Probe::addPending(*harness.engine, savesOf(shots));
    // The window lets every row but the last one upload.
    QSet<QString> window = namesOf(shots);
    const QString outsideWindow = SyncEngine::recordName(shots.back().id());
    window.remove(outsideWindow);
    harness.engine->uploadWindow().setValue(window);
    // Shared ownership, because the engine keeps the closure that writes into this map.
    auto included = std::make_shared<QHash<QString, bool>>();
    SyncEngine::RecordOperations operations;
    operations.makeRecord
        = [included](const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal,
              const std::optional<SyncEngine::OutgoingIndexPayload> &, std::optional<ScreenshotIndexSync::State>,
              int64_t) {
              included->insert(SyncEngine::recordName(shot.id()), includeOriginal);
              return CloudRecord(
                  CloudConfig::recordType(), CloudRecordID { SyncEngine::recordName(shot.id()), zone });
          };
    harness.engine->setRecordOperations(operations);

    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    const auto batch = requestBatch(*harness.engine);

    ASSERT_TRUE(batch);
    // Equal maps also show that the builder was not called for the row outside the window, since
    // that row has no entry in the expected map.
    EXPECT_EQ(*included, expected);
    EXPECT_FALSE(savedNames(*batch).contains(outsideWindow));
    // The log line carries only the first eight characters of the record name, so the expected
    // text is cut the same way.
    EXPECT_TRUE(log.containsSince(mark,
        QStringLiteral("[off-by-one] record provider: %1 outside uploadWindow — nil")
            .arg(outsideWindow.left(8))));
}

// A row's 'local' index results ride with its record; a row without any gets neither payload
// nor stash state.
TEST(SyncEngineBatches, IndexPayloadsAndStashStatesReachTheRecordBuilder)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    // Row 0 has results not yet sent, row 1 none, row 2 results already sent.
    const std::vector<Screenshot> shots = makeShots(harness, 3);
    harness.insert(shots);
    AppDatabase::IndexResultWrite results;
    results.ocrText = QStringLiteral("invoice 42");
    results.safeSearchText = QStringLiteral("invoice 42");
    for (const size_t indexed : { size_t(0), size_t(2) }) {
        AppDatabase::LocalIndexStash stash;
        // The key is computed from the row itself; the same computation is repeated in the checks
        // to tell whether the stash belongs to this content.
        stash.contentKey = indexContentKey(shots[indexed]);
        stash.computedAt = 1000;
        auto writing = harness.database->writeIndexResult(shots[indexed].id(), shots[indexed].contentRevision,
            results, 1, QStringLiteral("indexed"), false, stash);
        ASSERT_TRUE(test::wait(writing));
    }
    auto marking = harness.database->dbWriter().write([id = shots[2].id()](SqlConnection &db) {
        // Marks row 2 with the same computedAt value, 1000, that its stash was written with. Row 0
        // is left out and so stays local.
        AppDatabase::markIndexSent(db, { { id, int64_t(1000) } });
    });
    test::wait(marking);
    Probe::addPending(*harness.engine, savesOf(shots));
    // What the builder was given for one row. The optionals keep an absent payload or state apart
    // from an empty one.
    struct Seen {
        std::optional<SyncEngine::OutgoingIndexPayload> payload;
        std::optional<ScreenshotIndexSync::State> stash;
        int64_t stashKey = 0;
    };
    auto seen = std::make_shared<QHash<QString, Seen>>();
    SyncEngine::RecordOperations operations;
    operations.makeRecord = [seen](const Screenshot &shot, const CloudZoneID &zone, bool,
                                const std::optional<SyncEngine::OutgoingIndexPayload> &payload,
                                std::optional<ScreenshotIndexSync::State> stashState, int64_t stashKey) {
        seen->insert(SyncEngine::recordName(shot.id()), { payload, stashState, stashKey });
        return CloudRecord(
            CloudConfig::recordType(), CloudRecordID { SyncEngine::recordName(shot.id()), zone });
    };
    harness.engine->setRecordOperations(operations);

    // The batch itself is not examined; the request is made so that the builder runs for the three
    // rows.
    ASSERT_TRUE(requestBatch(*harness.engine));

    const Seen indexed = seen->value(SyncEngine::recordName(shots[0].id()));
    ASSERT_TRUE(indexed.payload);
    EXPECT_EQ(indexed.payload->contentKey, indexContentKey(shots[0]));
    EXPECT_EQ(indexed.payload->computedAt, 1000);
    EXPECT_TRUE(indexed.payload->inlineData && !indexed.payload->inlineData->isEmpty());
    EXPECT_EQ(indexed.stash, ScreenshotIndexSync::State::local);
    EXPECT_EQ(indexed.stashKey, indexContentKey(shots[0]));
    const Seen plain = seen->value(SyncEngine::recordName(shots[1].id()));
    EXPECT_FALSE(plain.payload);
    EXPECT_FALSE(plain.stash);
    const Seen sent = seen->value(SyncEngine::recordName(shots[2].id()));
    // Results already sent are not sent again, so there is no payload, yet the state and key still
    // arrive so that the builder knows of them.
    EXPECT_FALSE(sent.payload);
    EXPECT_EQ(sent.stash, ScreenshotIndexSync::State::sent);
    EXPECT_EQ(sent.stashKey, indexContentKey(shots[2]));
}

// The bounded read gives the newest live rows among the names, whether the list is one chunk
// or walks the library; trashed rows and names without a row take no place.
TEST(SyncBatchQueries, BoundedReadGivesTheNewestLiveRowsAmongTheNames)
{
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = makeShots(harness, 1200);
    shots[0].trashedAt = harness.clock.now();
    harness.insert(shots);
    for (const int listed : { 800, 1100 }) {
        SCOPED_TRACE(listed);
        QStringList names;
        // Oldest first: the newest listed rows come last.
        for (int i = listed; i >= 0; --i)
            names.append(SyncEngine::recordName(shots[size_t(i)].id()));
        names.append(SyncEngine::recordName(QUuid::createUuid())); // no row

        auto reading = SyncBatchQueries::fetchScreenshots(names, 100, harness.database);
        const QHash<QString, Screenshot> rows = test::wait(reading);

        const QStringList keys = rows.keys();
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
            namesOf(std::vector<Screenshot>(shots.begin() + 1, shots.begin() + 101)));
    }
    const QStringList probe { SyncEngine::recordName(shots[0].id()), SyncEngine::recordName(shots[1].id()),
        SyncEngine::recordName(QUuid::createUuid()) };
    // Stale names are those without a live row. The trashed row and the unknown name are reported,
    // the live row between them is not.
    auto checking = staleRecordNames(probe, harness.database);
    EXPECT_EQ(test::wait(checking), (QSet<QString> { probe[0], probe[2] }));
}

} // namespace
} // namespace tessaly
