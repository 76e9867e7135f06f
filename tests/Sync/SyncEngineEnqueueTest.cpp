/*
 * Drives the upload and delete queueing of SyncEngine through its public calls and checks what
 * ends up in the cloud engine's pending changes, the upload window and the engine's own name sets.
 * A typical test builds a harness, attaches a cloud engine whose state already names the signed-in
 * account, inserts rows, awaits a call and then reads the result back through a probe. The probe
 * runs its lambdas on the engine's executor and blocks for the answer, so the test thread does not
 * touch engine members directly. Some tests leave out the attach step on purpose, to pin down what
 * still has to work without a cloud engine.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly {
namespace test {
// A declaration is enough, since the tag is used purely as a template argument. It gives these
// tests a probe specialization of their own, separate from one made for another tag.
struct EnqueueTag;
}

// Each helper posts a lambda to the engine's executor and waits for it before returning. That wait
// is what makes it valid to capture the engine by reference, and it means a test sees the finished
// effect on its next line.
template<>
struct SyncEngineTestProbe<test::EnqueueTag> {
    static void setOnUploadEnqueued(SyncEngine &e, std::function<void(int64_t)> callback)
    {
        auto set = e.executor().run([&e, callback] { e.m_callbacks.onUploadEnqueued = callback; });
        test::wait(set);
    }
    // Returns saves and deletes together, in the order the engine's state holds them. Without a
    // cloud engine the answer is an empty list, so an empty result alone does not prove that an
    // engine was there and had nothing pending.
    static std::vector<CloudPendingRecordZoneChange> pending(SyncEngine &e)
    {
        auto read = e.executor().run([&e] {
            return e.m_engine ? e.m_engine->state().pendingRecordZoneChanges()
                              : std::vector<CloudPendingRecordZoneChange>();
        });
        return test::wait(read);
    }
    // Writes straight into the cloud engine's state and bypasses enqueue(): no upload window is
    // consulted, no priority name is recorded and no callback is called here. The cloud engine
    // must be attached first, because m_engine is dereferenced unconditionally.
    static void addSaves(SyncEngine &e, const QStringList &names)
    {
        auto add = e.executor().run([&e, names] {
            std::vector<CloudPendingRecordZoneChange> changes;
            for (const QString &name : names)
                changes.push_back(
                    CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, e.m_zoneID }));
            e.m_engine->state().addPendingRecordZoneChanges(changes);
        });
        test::wait(add);
    }
    // Like addSaves, this needs an attached engine. The names go into the engine's state alone and
    // not into m_pendingDeleteNames, so a test can tell the two places apart.
    static void addDeletes(SyncEngine &e, const QStringList &names)
    {
        auto add = e.executor().run([&e, names] {
            std::vector<CloudPendingRecordZoneChange> changes;
            for (const QString &name : names)
                changes.push_back(
                    CloudPendingRecordZoneChange::deleteRecord(CloudRecordID { name, e.m_zoneID }));
            e.m_engine->state().addPendingRecordZoneChanges(changes);
        });
        test::wait(add);
    }
    // A copy of engine fields taken in one executor run, so its values belong to the same moment.
    // It does not follow later changes; call names() again after each step under test.
    struct Names {
        QSet<QString> priority;
        QSet<QString> laneTransfer;
        QSet<QString> conflictResolved;
        QSet<QString> pendingDeletes;
        std::optional<int64_t> libraryLimit;
        bool uploadsPaused = false;
        bool sendTaskPending = false;
        int pendingIndexUploads = 0;
        bool indexFlushPending = false;
    };
    static Names names(SyncEngine &e)
    {
        auto read = e.executor().run([&e] {
            Names n;
            n.priority = e.m_priorityNames;
            n.laneTransfer = e.m_pendingLaneTransfer;
            // Only the keys are compared, so the records stored under them are dropped here.
            n.conflictResolved
                = QSet<QString>(e.m_conflictResolvedRecords.keyBegin(), e.m_conflictResolvedRecords.keyEnd());
            n.pendingDeletes = e.m_pendingDeleteNames;
            n.libraryLimit = e.m_libraryLimit;
            n.uploadsPaused = e.m_uploadsPaused;
            n.sendTaskPending = e.m_pendingSendTask.isPending();
            n.pendingIndexUploads = int(e.m_pendingIndexUploadIDs.size());
            n.indexFlushPending = e.m_indexUploadFlushTask.isPending();
            return n;
        });
        return test::wait(read);
    }
    // Puts the same names into all three collections, so one trim can be checked against each of
    // them. An empty record is enough as the value, because names() reads back just the keys.
    static void seedOutsideNames(SyncEngine &e, const QStringList &names)
    {
        auto seed = e.executor().run([&e, names] {
            for (const QString &name : names) {
                e.m_priorityNames.insert(name);
                e.m_pendingLaneTransfer.insert(name);
                e.m_conflictResolvedRecords.insert(name, CloudRecord());
            }
        });
        test::wait(seed);
    }
    // A scheduled send stands in for the send area's own, so that pausing has one to cancel.
    static void scheduleSomeSend(SyncEngine &e, Clock &clock)
    {
        // The task hangs on the harness clock, one second ahead, and does nothing when it fires.
        // As long as the test does not advance that clock, the task stays pending until something
        // cancels it.
        auto schedule = e.executor().run([&e, &clock] {
            e.m_pendingSendTask = clock.scheduleAfter(std::chrono::seconds(1), e.executor().context(), [] {});
        });
        test::wait(schedule);
    }
    static std::optional<SyncError> savePendingDeletes(SyncEngine &e)
    {
        auto save = e.executor().run([&e] { return e.savePendingDeletes(); });
        return test::wait(save);
    }
    static void requeuePendingIndexUploads(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { return e.requeuePendingIndexUploads(); }));
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::EnqueueTag>;

// Keeps the order of the shots, which matters because several tests compare the result with the
// pending saves as a list, not as a set.
QStringList namesOf(const std::vector<Screenshot> &shots)
{
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(SyncEngine::recordName(shot.id()));
    return names;
}

// A cloud engine that already synced for the signed-in account: attaching it starts no account
// change (whose handling would re-pend every row under the test).
void attachSignedInEngine(SyncEngineHarness &harness)
{
    // The name is taken from the harness's own service, so the account written into the state is
    // the one that service reports. It has to be set before serialize(), since the attached engine
    // starts from those bytes.
    const CloudResult<QString> user = test::wait(harness.service->currentUserName());
    CloudSyncEngineState state;
    state.setAccount(user.value());
    harness.attachCloudEngine(state.serialize());
}

// More rows than the harness's digests keep apart: each gets a digest of its own id.
std::vector<Screenshot> manyShots(SyncEngineHarness &harness, int n)
{
    std::vector<Screenshot> shots = harness.makeShots(n);
    // An RFC 4122 UUID is 16 bytes, so writing it twice gives 32 bytes, the length of a SHA-256
    // digest. Distinct ids therefore give distinct digests, however many rows are made.
    for (Screenshot &shot : shots)
        shot.sha256 = shot.id().toRfc4122() + shot.id().toRfc4122();
    return shots;
}

// Filters the mixed list of changes by kind and keeps the engine's order, so callers can check the
// order of insertion as well as the content.
QStringList pendingNames(SyncEngine &engine, CloudPendingRecordZoneChange::Kind kind)
{
    QStringList names;
    for (const CloudPendingRecordZoneChange &change : Probe::pending(engine)) {
        if (change.kind == kind)
            names.append(change.recordID.recordName);
    }
    return names;
}

QStringList pendingSaves(SyncEngine &engine)
{
    return pendingNames(engine, CloudPendingRecordZoneChange::Kind::saveRecord);
}

QStringList pendingDeletes(SyncEngine &engine)
{
    return pendingNames(engine, CloudPendingRecordZoneChange::Kind::deleteRecord);
}

// Covers deduplication, order and reporting in one table. The reported values are collected in a
// vector, so a callback that came twice, or came with a zero, would fail the comparison.
TEST(SyncEngineEnqueue, AddsOneSavePerDistinctIdAndReportsTheDistinctCount)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    struct Case {
        const char *name;
        std::vector<QUuid> ids;
        bool notify;
        QStringList saves;
        std::vector<int64_t> reported;
    };
    const QString na = SyncEngine::recordName(a);
    const QString nb = SyncEngine::recordName(b);
    // For { b, a, b } the second b is dropped and the first keeps its place, giving saves nb, na
    // and a single report of 2. The empty list asks for a report too, yet the callback must not be
    // called.
    const std::vector<Case> cases {
        { "the same id three times", { a, a, a }, true, { na }, { 1 } },
        { "duplicates keep the first place", { b, a, b }, true, { nb, na }, { 2 } },
        { "without notify nothing is reported", { a, b }, false, { na, nb }, {} },
        { "an empty list does nothing", {}, true, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps the pending saves of one case out of the next.
        SyncEngineHarness harness;
        attachSignedInEngine(harness);
        std::vector<int64_t> reported;
        Probe::setOnUploadEnqueued(
            *harness.engine, [&reported](int64_t count) { reported.push_back(count); });
        test::wait(harness.engine->enqueue(c.ids, c.notify));
        EXPECT_EQ(pendingSaves(*harness.engine), c.saves);
        EXPECT_EQ(reported, c.reported);
    }
}

TEST(SyncEngineEnqueue, WithoutAnEngineEnqueueAddsNothingButPriorityNamesAreStillRecordedAndAdmitted)
{
    SyncEngineHarness harness;
    const QUuid id = QUuid::createUuid();
    int reported = 0;
    Probe::setOnUploadEnqueued(*harness.engine, [&reported](int64_t) { ++reported; });
    harness.engine->uploadWindow().setValue(QSet<QString>()); // resolved before this screenshot existed

    // Asks for a report, but with no cloud engine nothing is added, so the count below must stay
    // 0. Recording the priority name and admitting it to the window must happen all the same,
    // otherwise the capture would fall outside the window later.
    test::wait(harness.engine->enqueuePriority({ id }, true));

    EXPECT_TRUE(Probe::names(*harness.engine).priority.contains(SyncEngine::recordName(id)));
    EXPECT_TRUE(harness.engine->uploadWindow().allows(SyncEngine::recordName(id)));
    EXPECT_EQ(reported, 0);
}

TEST(SyncEngineEnqueue, PriorityNamesAreRecordedAdmittedAndEnqueued)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    const std::vector<Screenshot> shots = harness.makeShots(25);
    std::vector<QUuid> ids;
    for (const Screenshot &shot : shots)
        ids.push_back(shot.id());
    // The window starts out resolved and holds just an unrelated name. If allows() is true for the
    // 25 shots afterwards, the enqueuePriority call must have let them in.
    harness.engine->uploadWindow().setValue(QSet<QString> { QStringLiteral("SOMEONE-ELSE") });
    int64_t reported = 0;
    // Assigns instead of adding up, so the expected 25 has to arrive as one count and not as the
    // sum of smaller batches.
    Probe::setOnUploadEnqueued(*harness.engine, [&reported](int64_t count) { reported = count; });

    test::wait(harness.engine->enqueuePriority(ids, true));

    const QStringList names = namesOf(shots);
    EXPECT_EQ(Probe::names(*harness.engine).priority, QSet<QString>(names.begin(), names.end()));
    EXPECT_EQ(pendingSaves(*harness.engine), names);
    for (const QString &name : names)
        EXPECT_TRUE(harness.engine->uploadWindow().allows(name));
    EXPECT_EQ(reported, 25);
}

TEST(SyncEngineEnqueue, DeleteMovesTheNameFromSaveToDeleteAndAnswersTheCount)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    const QUuid kept = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    test::wait(harness.engine->enqueue({ kept, gone }, false));

    // An empty list answers 0 and must leave both saves untouched.
    EXPECT_EQ(test::wait(harness.engine->enqueueDelete({})), 0);
    const int64_t handedOver = test::wait(harness.engine->enqueueDelete({ gone }));

    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(pendingSaves(*harness.engine), QStringList { SyncEngine::recordName(kept) });
    EXPECT_EQ(pendingDeletes(*harness.engine), QStringList { SyncEngine::recordName(gone) });
    // The name is handed to the cloud engine and still stays in the engine's own pending set;
    // being handed over does not clear it.
    EXPECT_TRUE(Probe::names(*harness.engine).pendingDeletes.contains(SyncEngine::recordName(gone)));
}

TEST(SyncEngineEnqueue, WithoutAnEngineADeleteWaitsInThePendingSet)
{
    SyncEngineHarness harness;
    const QUuid gone = QUuid::createUuid();
    // The answer counts the ids as given, so the repeated id yields 2, while the set below holds
    // the name once. This differs from enqueue(), which reports distinct ids.
    EXPECT_EQ(test::wait(harness.engine->enqueueDelete({ gone, gone })), 2);
    EXPECT_EQ(Probe::names(*harness.engine).pendingDeletes, QSet<QString> { SyncEngine::recordName(gone) });
}

// The file itself is written by the pending-deletes store; where this build has no writer yet,
// the durable half of the hand-off cannot be observed.
bool pendingDeletesAreWritten(SyncEngineHarness &harness)
{
    // Saves with nothing pending and looks for the file. The file is then removed so the caller
    // starts without one; call this before a test writes its own file to that path, or that file
    // is lost.
    Probe::savePendingDeletes(*harness.engine);
    const bool written = QFile::exists(harness.pendingDeletesPath());
    QFile::remove(harness.pendingDeletesPath());
    return written;
}

// The first block checks that the new name is merged into the file by the time the call answers.
// The second makes the write fail and checks that the delete then leaves no trace: the answer is 0
// and the save remains.
TEST(SyncEngineEnqueue, DeleteIsInTheFileBeforeTheAnswerAndAFailedWriteHandsNothingOver)
{
    {
        SyncEngineHarness harness;
        if (!pendingDeletesAreWritten(harness))
            GTEST_SKIP() << "this build has no pending-deletes writer";
        attachSignedInEngine(harness);
        const QUuid earlier = QUuid::createUuid();
        const QUuid gone = QUuid::createUuid();
        {
            // The inner scope closes the file, which flushes it, before enqueueDelete runs. The
            // earlier name exists in the file alone, so finding it afterwards shows that the write
            // kept existing content instead of replacing it.
            QFile file(harness.pendingDeletesPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(QJsonArray { SyncEngine::recordName(earlier) }).toJson());
        }
        ASSERT_EQ(test::wait(harness.engine->enqueueDelete({ gone })), 1);
        QFile file(harness.pendingDeletesPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList expected { SyncEngine::recordName(earlier), SyncEngine::recordName(gone) };
        // The stored array is compared in order and is expected to be sorted. The ids are random,
        // so the expectation has to be sorted here as well.
        expected.sort();
        QStringList stored;
        for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array())
            stored.append(value.toString());
        EXPECT_EQ(stored, expected);
    }
    {
        SyncEngineHarness harness;
        // The file's folder cannot be made: its parent is a regular file.
        QFile blocker(harness.dir.path() + QStringLiteral("/blocker"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SyncEngine::Dependencies deps = harness.dependencies();
        deps.pendingDeletesPath = blocker.fileName() + QStringLiteral("/pending-cloud-deletes.json");
        // The path is part of the dependencies given at construction, so the engine is built anew.
        // This comes before attaching, so that the cloud engine goes to the replacement.
        harness.engine = std::make_unique<SyncEngine>(deps);
        attachSignedInEngine(harness);
        const QUuid shot = QUuid::createUuid();
        test::wait(harness.engine->enqueue({ shot }, false));

        EXPECT_EQ(test::wait(harness.engine->enqueueDelete({ shot })), 0);
        // A failed write must not take the upload away: the save is still pending, and neither the
        // cloud engine nor the pending set knows of a delete.
        EXPECT_EQ(pendingSaves(*harness.engine), QStringList { SyncEngine::recordName(shot) });
        EXPECT_TRUE(pendingDeletes(*harness.engine).isEmpty());
        EXPECT_TRUE(Probe::names(*harness.engine).pendingDeletes.isEmpty());
    }
}

TEST(SyncEngineEnqueue, ResetUploadWindowResolvesOnlyAConfirmedLimitWithAFloorOf200)
{
    struct Case {
        const char *name;
        std::optional<int64_t> limit;
        bool confirmed;
        std::optional<int64_t> effective;
    };
    // The effective limit of a confirmed value is the larger of it and 200: 50 gives 200, 500
    // stays 500. An unconfirmed 5000 and a missing limit both give no limit, and then the window
    // has no value at all.
    const std::vector<Case> cases {
        { "confirmed 50 becomes 200", 50, true, 200 },
        { "confirmed 500 stays", 500, true, 500 },
        { "unconfirmed 5000 is unlimited", 5000, false, std::nullopt },
        { "no limit is unlimited", std::nullopt, true, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        // Three rows are fewer than any effective limit in the table, so a resolved window must
        // hold exactly these three names.
        const std::vector<Screenshot> shots = harness.makeShots(3);
        harness.insert(shots);
        test::wait(harness.engine->resetUploadWindow(c.limit, c.confirmed));
        EXPECT_EQ(Probe::names(*harness.engine).libraryLimit, c.effective);
        const std::optional<QSet<QString>> window = harness.engine->uploadWindow().value();
        if (c.effective) {
            const QStringList names = namesOf(shots);
            EXPECT_EQ(window, std::optional(QSet<QString>(names.begin(), names.end())));
        } else {
            EXPECT_FALSE(window.has_value());
        }
    }
}

TEST(SyncEngineEnqueue, AResolvedWindowTrimsPendingSavesOutsideItAndKeepsDeletes)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    const std::vector<Screenshot> shots = manyShots(harness, 300); // newest first
    harness.insert(shots);
    const QStringList names = namesOf(shots);
    // With a limit of 200 and 300 rows, the first 200 names stay and the last 100 fall outside.
    const QStringList newest = names.mid(0, 200);
    const QStringList outside = names.mid(200);
    const QStringList deletes { QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() };
    Probe::addSaves(*harness.engine, names);
    Probe::addDeletes(*harness.engine, deletes);
    // Five names from outside the window and one from inside go into each collection. After the
    // trim just the inside one may remain, which shows that the collections are filtered and not
    // simply cleared.
    Probe::seedOutsideNames(*harness.engine, outside.mid(0, 5) + QStringList { newest.first() });

    test::wait(harness.engine->resetUploadWindow(200, true));

    EXPECT_EQ(pendingSaves(*harness.engine), newest);
    // The delete names belong to no inserted row and so lie outside the window, yet they stay:
    // trimming applies to saves.
    EXPECT_EQ(pendingDeletes(*harness.engine), deletes);
    const Probe::Names after = Probe::names(*harness.engine);
    const QSet<QString> survivor { newest.first() };
    EXPECT_EQ(after.priority, survivor);
    EXPECT_EQ(after.laneTransfer, survivor);
    EXPECT_EQ(after.conflictResolved, survivor);
    EXPECT_EQ(
        harness.engine->uploadWindow().value(), std::optional(QSet<QString>(newest.begin(), newest.end())));
}

TEST(SyncEngineEnqueue, OfTwoResetsTheLaterOneOwnsTheWindow)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    const std::vector<Screenshot> shots = manyShots(harness, 400);
    harness.insert(shots);
    const QStringList names = namesOf(shots);
    Probe::addSaves(*harness.engine, names);

    // Both resets are started before either is awaited, so they can overlap. If the first had the
    // last word, the limit would be 300 and the window would hold 300 names instead of 250.
    auto first = harness.engine->resetUploadWindow(300, true);
    auto second = harness.engine->resetUploadWindow(250, true);
    test::wait(first);
    test::wait(second);

    const QStringList newest = names.mid(0, 250);
    EXPECT_EQ(Probe::names(*harness.engine).libraryLimit, std::optional<int64_t>(250));
    EXPECT_EQ(
        harness.engine->uploadWindow().value(), std::optional(QSet<QString>(newest.begin(), newest.end())));
    EXPECT_EQ(pendingSaves(*harness.engine), newest);
}

TEST(SyncEngineEnqueue, ACaptureEnqueuedWhileTheWindowResolvesStaysInIt)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    const std::vector<Screenshot> shots = manyShots(harness, 300);
    harness.insert(shots);
    Probe::addSaves(*harness.engine, namesOf(shots));
    const QUuid capture = QUuid::createUuid(); // its row is not among those the window read finds

    // The reset is under way but not awaited when the capture arrives. A window built solely from
    // the rows it read would shut the capture out and trim its save.
    auto reset = harness.engine->resetUploadWindow(200, true);
    auto enqueued = harness.engine->enqueuePriority({ capture }, false);
    test::wait(reset);
    test::wait(enqueued);

    const QString name = SyncEngine::recordName(capture);
    EXPECT_TRUE(harness.engine->uploadWindow().allows(name));
    EXPECT_TRUE(pendingSaves(*harness.engine).contains(name));
    // The 300 seeded saves are trimmed to 200, and the capture makes 201.
    EXPECT_EQ(pendingSaves(*harness.engine).size(), 201);
}

// Waits for the engine to hold this many pending saves (the flush runs on the engine's own
// thread after the clock fired).
bool waitForSaves(SyncEngine &engine, qsizetype count)
{
    // Needs the exact count, so a flush that adds too many saves does not satisfy it. Callers have
    // to check the result.
    return test::processEventsUntil([&engine, count] { return pendingSaves(engine).size() == count; });
}

TEST(SyncEngineEnqueue, IndexUploadsFlushAfterTenSecondsOrAtOneHundred)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    std::vector<Screenshot> shots = harness.makeShots(201);
    shots[0].isPrivate = true; // never leaves this machine
    harness.insert(shots);
    // Gives the ids of count shots beginning at index from, so successive calls can take
    // neighbouring ranges without overlap.
    auto idsOf = [&shots](size_t from, size_t count) {
        std::vector<QUuid> ids;
        for (size_t i = from; i < from + count; ++i)
            ids.push_back(shots[i].id());
        return ids;
    };

    // 99 wait for the timer: nothing reaches the engine before 10 s.
    test::wait(harness.engine->enqueueIndexUpload(idsOf(0, 99)));
    EXPECT_TRUE(Probe::names(*harness.engine).indexFlushPending);
    harness.clock.advance(std::chrono::milliseconds(9'999));
    EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
    // The private shot is still counted among the 99 here; it is dropped when the flush looks at
    // the ids, not when they are queued.
    EXPECT_EQ(Probe::names(*harness.engine).pendingIndexUploads, 99);
    // This millisecond completes the 10,000. The flush then runs on another thread, so the saves
    // have to be waited for: 99 queued ids minus the private one make 98.
    harness.clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitForSaves(*harness.engine, 98)); // the private one is dropped
    EXPECT_FALSE(pendingSaves(*harness.engine).contains(SyncEngine::recordName(shots[0].id())));
    EXPECT_TRUE(Probe::names(*harness.engine).priority.contains(SyncEngine::recordName(shots[1].id())));

    // The 100th flushes at once and the timer it found is cancelled.
    test::wait(harness.engine->enqueueIndexUpload(idsOf(99, 99)));
    // Another 99 ids are below the threshold, so they start a new timer and wait, as the first
    // batch did.
    EXPECT_TRUE(Probe::names(*harness.engine).indexFlushPending);
    test::wait(harness.engine->enqueueIndexUpload(idsOf(198, 1)));
    // The earlier 98 saves and this batch of 100 make 198. No polling is needed, because the flush
    // caused by the 100th id is finished when the awaited call returns.
    EXPECT_EQ(pendingSaves(*harness.engine).size(), 198);
    const Probe::Names after = Probe::names(*harness.engine);
    EXPECT_FALSE(after.indexFlushPending);
    EXPECT_EQ(after.pendingIndexUploads, 0);
}

// Each of the four rows differs in one respect: the first is uploaded with a local bundle, the
// second has its bundle marked sent, the third is shared out and the fourth is not uploaded yet.
// Just the first may be enqueued again.
TEST(SyncEngineEnqueue, UploadedRowsWithALocalIndexBundleAreEnqueuedAgainAtStart)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    std::vector<Screenshot> shots = harness.makeShots(4);
    for (Screenshot &shot : shots)
        shot.syncState = Screenshot::SyncState::uploaded;
    shots[2].sharedOut = true;
    shots[3].syncState = Screenshot::SyncState::pending;
    harness.insert(shots);
    auto stash = harness.database->dbWriter().write([shots](SqlConnection &db) {
        for (size_t i = 0; i < shots.size(); ++i) {
            db.execute(
                QStringLiteral("INSERT INTO screenshot_index_sync (screenshotId, contentKey, computedAt, "
                               "payloadVersion, state) VALUES (?, 1, 1, 1, ?)"),
                shots[i].id(), i == 1 ? QStringLiteral("sent") : QStringLiteral("local"));
        }
    });
    test::wait(stash);

    Probe::requeuePendingIndexUploads(*harness.engine);

    EXPECT_EQ(pendingSaves(*harness.engine), QStringList { SyncEngine::recordName(shots[0].id()) });
    // Unlike a flush of newly queued index uploads, this pass must not mark its names as priority.
    EXPECT_TRUE(Probe::names(*harness.engine).priority.isEmpty());
}

TEST(SyncEngineEnqueue, PauseCancelsTheScheduledSendAndOneResumeEndsIt)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    Probe::scheduleSomeSend(*harness.engine, harness.clock);

    test::wait(harness.engine->pauseUploads());
    Probe::Names paused = Probe::names(*harness.engine);
    EXPECT_TRUE(paused.uploadsPaused);
    EXPECT_FALSE(paused.sendTaskPending);

    // Uploads are paused a second time before the single resume. The pause is a flag and not a
    // counter, so one resume has to end it.
    test::wait(harness.engine->pauseUploads());
    test::wait(harness.engine->resumeUploads());
    EXPECT_FALSE(Probe::names(*harness.engine).uploadsPaused);

    // Resuming while not paused changes nothing.
    test::wait(harness.engine->resumeUploads());
    EXPECT_FALSE(Probe::names(*harness.engine).uploadsPaused);
}

TEST(SyncEngineEnqueue, EnqueuePendingHandsEveryPendingRowBackAndAUserRetryRevivesFailedOnes)
{
    SyncEngineHarness harness;
    // The test container has no zone yet, so every save fails; what the failures lead to (a
    // recreated zone, the whole library sent again) is the failed-save handling's own matter.
    // Left unhandled here, a failed save stays in the engine's state, which is what this
    // test reads.
    SyncEngine::RecordOperations operations;
    // Installed before the engine is attached, so it is in place before anything can be sent. The
    // coroutine finishes at once and changes nothing.
    operations.handleFailedSaves = [](SyncEngine &, std::vector<CloudSyncEvents::FailedRecordSave>,
                                       CloudSyncEngine *, int) -> QCoro::Task<> { co_return; };
    harness.engine->setRecordOperations(std::move(operations));
    attachSignedInEngine(harness);
    std::vector<Screenshot> shots = harness.makeShots(3);
    shots[1].syncState = Screenshot::SyncState::failed;
    shots[1].syncAttempts = 7;
    shots[2].syncState = Screenshot::SyncState::uploaded;
    harness.insert(shots);

    // Without the retry flag, neither the failed row nor the uploaded one is picked up; just the
    // pending row is.
    test::wait(harness.engine->enqueuePending(SyncTrigger::heartbeat, false));
    EXPECT_EQ(pendingSaves(*harness.engine), QStringList { SyncEngine::recordName(shots[0].id()) });

    // The retry brings in the failed row despite its 7 attempts, while the uploaded row stays out.
    // The first row is enqueued a second time and must still appear once.
    test::wait(harness.engine->enqueuePending(SyncTrigger::userRetry, true));
    QStringList saves = pendingSaves(*harness.engine);
    saves.sort();
    QStringList expected { SyncEngine::recordName(shots[0].id()), SyncEngine::recordName(shots[1].id()) };
    expected.sort();
    EXPECT_EQ(saves, expected);
}

TEST(SyncEngineEnqueue, WithoutAnEngineTheWindowOperationsStillWork)
{
    SyncEngineHarness harness;
    test::wait(harness.engine->enqueue({ QUuid::createUuid() }, true));
    test::wait(harness.engine->enqueuePending(SyncTrigger::launch, false));
    test::wait(harness.engine->resetUploadWindow(10, true));
    // No rows were inserted, so the window resolves to an empty set. That is not the same as no
    // value: an empty set is a resolved window with no names in it, while no value means
    // unlimited.
    EXPECT_EQ(harness.engine->uploadWindow().value(), std::optional(QSet<QString>()));
    EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
}

} // namespace
} // namespace tessaly
