// The engine's hand-off to the bulk lane, over the embedded container: a backlog of 51 or more
// goes up through the lane's long-lived operations; a smaller one stays with the engine.
#include "Drawing/Stroke.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Sync/BulkUploadLane.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/Sync/SyncNodeProcess.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/RecordedLogLines.h"

#include <QLoggingCategory>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace tessaly {
namespace {
struct HandOffTag;
}

template<>
struct SyncEngineTestProbe<HandOffTag> {
    // A cloud engine over `database` (a fault-injecting wrapper) that already synced for the
    // signed-in account, its zone yet to be saved, sending as the start makes it send; and the
    // bulk lane of that start, over the real container.
    static void attachEngineAndLane(
        SyncEngine &e, CloudDatabase &database, ContainerCloudService &service, Clock &clock)
    {
        CloudSyncEngineState synced;
        synced.setAccount(*service.signedInUser());
        test::wait(e.executor().run([&e, &database, &service, &clock, state = synced.serialize()]() -> QCoro::Task<> {
            CloudSyncEngine::Configuration configuration { database, state, *e.m_delegateBridge, clock, &service, false };
            configuration.overlapSends = true;
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
            e.m_engine->state().addPendingDatabaseChanges({ CloudPendingDatabaseChange::saveZone(e.m_zoneID) });
            co_await e.startBulkLane();
        }));
    }
    // The start's lane replaced by one whose calls go through `database` (a fault-injecting wrapper
    // of the container's).
    static void replaceLane(SyncEngine &e, CloudDatabase &database)
    {
        test::wait(e.executor().run([&e, &database]() -> QCoro::Task<> {
            e.m_bulkLane = e.makeBulkLane(database);
            co_await e.m_bulkLane->configure({});
        }));
    }
    static void detachCloudEngine(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.m_engine.reset(); }));
    }
    static void addPendingSaves(SyncEngine &e, const QStringList &names)
    {
        test::wait(e.executor().run([&e, names] {
            e.m_engine->state().addPendingRecordZoneChanges(
                SyncEngine::pendingSaves(QSet<QString>(names.begin(), names.end()), e.m_zoneID));
        }));
    }
    static QCoro::Task<> sendChanges(SyncEngine &e)
    {
        return e.executor().run([&e]() -> QCoro::Task<> {
            co_await e.sendChanges(QStringLiteral("sendChanges"), SyncTrigger::interleave, e.m_startGeneration);
        });
    }
    static size_t pendingSaves(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return size_t(e.pendingSaveNames(*e.m_engine).size()); }));
    }
};
} // namespace tessaly

namespace {

int64_t uploadedRows(SyncEngineHarness &harness)
{
    auto read = harness.database->dbWriter().read([](SqlConnection &db) {
        SqlStatement row = db.query(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE syncState = 'uploaded'"));
        return row.step() ? row.int64(0) : int64_t(-1);
    });
    return test::wait(read);
}

int64_t rowsIn(SyncEngineHarness &harness, const QStringList &states)
{
    auto read = harness.database->dbWriter().read([states](SqlConnection &db) {
        int64_t count = 0;
        for (const QString &state : states) {
            SqlStatement row = db.query(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE syncState = ?"), state);
            count += row.step() ? row.int64(0) : 0;
        }
        return count;
    });
    return test::wait(read);
}

std::vector<Screenshot> confirmedShots(SyncEngineHarness &harness, int count)
{
    // The server holds their originals already (as after a reset), so both phases need no file.
    std::vector<Screenshot> shots = harness.makeShots(count);
    for (Screenshot &shot : shots)
        shot.originalConfirmedOnServer = true;
    return shots;
}

// The launch hands the lane whatever backlog it finds; later hand-offs (the heartbeat's, the
// app's re-enqueues) only a backlog of 51 or more.
TEST(BulkLaneHandOff, BacklogOfFiftyOneGoesThroughTheLaneAndEndsUploaded)
{
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    const struct {
        int atLaunch;
        int later;
        bool handedOver;
        const char *line;
    } cases[] = {
        { 0, 50, false, "handBacklogToBulkLane: promoting 50 records to bulk lane" },
        { 0, 51, true, "handBacklogToBulkLane: promoting 51 records to bulk lane" },
        { 1, 0, true, "start: promoting 1 records to bulk lane" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const int rows = c.atLaunch + c.later;
        SyncEngineHarness harness;
        harness.insert(confirmedShots(harness, c.atLaunch));
        RecordedLogLines log;
        const qsizetype mark = log.mark();
        test::wait(harness.engine->start());
        if (c.later > 0) {
            harness.insert(confirmedShots(harness, c.later));
            test::wait(harness.engine->enqueuePending(SyncTrigger::heartbeat, false));
        }
        EXPECT_EQ(log.containsSince(mark, QString::fromUtf8(c.line)), c.handedOver);
        ASSERT_NE(harness.engine->bulkLane(), nullptr);
        if (!c.handedOver) {
            EXPECT_TRUE(test::wait(harness.engine->bulkLane()->ownedNames()).isEmpty());
            test::wait(harness.engine->stopAndWait());
            continue;
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return uploadedRows(harness) == rows; }, 20000));
        BulkUploadLane &lane = *harness.engine->bulkLane();
        ASSERT_TRUE(test::processEventsUntil([&] {
            return test::wait(lane.inflight()).empty() && test::wait(lane.ownedNames()).isEmpty();
        }));
        EXPECT_EQ(BulkUploadLane::openSettingsFile()->value(BulkUploadLane::inflightKey()).toByteArray(), QByteArray("{}"));
        // Every row has one record in the container.
        auto listing = harness.service->privateDatabase().fetchZoneChanges(
            CloudZoneID { QStringLiteral("Screenshots") }, std::nullopt, 400);
        const auto changes = test::wait(listing);
        ASSERT_TRUE(changes.ok());
        EXPECT_EQ(changes->changedRecords.size(), size_t(rows));
        test::wait(harness.engine->stopAndWait());
        BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    }
}

const CloudZoneID kZone { QStringLiteral("Screenshots") };

QString nameOf(const Screenshot &shot)
{
    return SyncEngine::recordName(shot.id());
}

std::vector<Stroke> penStrokes()
{
    return { Stroke(QUuid::createUuid(), { StrokePoint { 1, 2, 1 }, StrokePoint { 3, 4, 1 } },
        CodableColor {}, 4, Stroke::Tool::pen) };
}

QString textOf(const std::vector<Stroke> &strokes)
{
    return QString::fromUtf8(encodeStrokesJSON(strokes).value());
}

QDateTime wholeMs(const QDateTime &when)
{
    return QDateTime::fromMSecsSinceEpoch(when.toMSecsSinceEpoch(), Qt::UTC);
}

struct Row {
    std::optional<QString> annotationsJSON;
    int64_t contentRevision = 0;
    std::optional<QString> aiSummary;
    QString syncState;
    std::optional<QByteArray> systemFields;
};

Row readRow(SyncEngineHarness &h, const QString &name)
{
    auto reading = h.database->dbWriter().read([name](SqlConnection &db) {
        SqlStatement row
            = db.query(QStringLiteral("SELECT annotationsJSON, contentRevision, aiSummary, syncState, "
                                      "ckSystemFields FROM screenshot WHERE id = ?"),
                name);
        Row r;
        if (row.step()) {
            r.annotationsJSON = row.column<std::optional<QString>>(0);
            r.contentRevision = row.column<int64_t>(1);
            r.aiSummary = row.column<std::optional<QString>>(2);
            r.syncState = row.column<QString>(3);
            r.systemFields = row.column<std::optional<QByteArray>>(4);
        }
        return r;
    });
    return test::wait(reading);
}

// Another machine of the same user saved some of the screenshots first, so the lane's first saves
// are refused with the server's record: the lane merges each, saves it again and finishes it
// through both phases.
TEST(BulkLaneHandOff, RecordsAnotherMachineSavedFirstAreMergedAndSavedAgain)
{
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    SyncEngineHarness h;
    RecordedLogLines log;
    test::wait(h.engine->start());
    ASSERT_NE(h.engine->bulkLane(), nullptr);
    // The launch's fetch ends before the other machine saves: one that came after would bring its
    // records down first, and the lane's saves would meet no conflict.
    ASSERT_TRUE(log.waitForSince(0, QStringLiteral("fetchChanges completed (trigger=launch)")));

    // The server already holds their originals, so no file is needed on either side.
    std::vector<Screenshot> shots = h.makeShots(51);
    for (Screenshot &shot : shots)
        shot.originalConfirmedOnServer = true;
    const QDateTime now = wholeMs(h.clock.now());
    Screenshot &serverEdited = shots[0];
    Screenshot &localEdited = shots[1];
    Screenshot &summarised = shots[2];

    // What the other machine saved: a newer edit with its summary, an older edit, and the bare
    // screenshot without a summary.
    Screenshot theirs1 = serverEdited;
    theirs1.annotations = penStrokes();
    theirs1.editedAt = now;
    theirs1.aiSummary = QStringLiteral("their summary");
    theirs1.aiSummaryRevision = indexContentKey(theirs1);
    Screenshot theirs2 = localEdited;
    theirs2.annotations = penStrokes();
    theirs2.editedAt = now.addSecs(-600);
    const Screenshot theirs3 = summarised;
    auto other = h.otherService(QStringLiteral("alice"));
    ASSERT_TRUE(test::wait(other->privateDatabase().saveZone(kZone)).ok());
    CloudModifyRequest first;
    for (const Screenshot &shot : { theirs1, theirs2, theirs3 })
        first.recordsToSave.push_back(makeRecord(shot, kZone, false, std::nullopt, std::nullopt, 0));
    const auto saved = test::wait(other->privateDatabase().modifyRecords(first));
    ASSERT_TRUE(saved.ok());
    for (const auto &[id, result] : saved->saveResults)
        ASSERT_TRUE(result.ok()) << qPrintable(id.recordName);

    // Here: an older edit of the first, a newer one of the second, and a summary of the third
    // made for exactly its content.
    serverEdited.annotations = penStrokes();
    serverEdited.editedAt = now.addSecs(-300);
    localEdited.annotations = penStrokes();
    localEdited.editedAt = now;
    const QString localText = textOf(*localEdited.annotations);
    summarised.aiSummary = QStringLiteral("our summary");
    summarised.aiSummaryRevision = indexContentKey(summarised);
    h.insert(shots);

    const qsizetype handOff = log.mark();
    test::wait(h.engine->handBacklogToBulkLane());
    ASSERT_TRUE(test::processEventsUntil([&] { return uploadedRows(h) == 51; }, 20000));
    BulkUploadLane &lane = *h.engine->bulkLane();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return test::wait(lane.inflight()).empty() && test::wait(lane.ownedNames()).isEmpty(); }));
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("bulk phase1: re-uploading 3 conflict-merged records"), handOff).size(),
        1);

    const auto fetch = [&](const Screenshot &shot) {
        auto fetched
            = test::wait(h.service->privateDatabase().fetchRecord(CloudRecordID { nameOf(shot), kZone }));
        EXPECT_TRUE(fetched.ok());
        return fetched.ok() ? fetched.value() : CloudRecord();
    };

    // The server's newer edit came down into the row, with its summary made for it.
    const Row one = readRow(h, nameOf(serverEdited));
    EXPECT_EQ(one.annotationsJSON, textOf(*theirs1.annotations));
    EXPECT_EQ(one.contentRevision, 1);
    EXPECT_EQ(one.aiSummary, QStringLiteral("their summary"));
    EXPECT_EQ(one.syncState, QStringLiteral("uploaded"));
    const CloudRecord serverOne = fetch(serverEdited);
    EXPECT_EQ(serverOne.valueAs<QString>(QStringLiteral("annotationsJSON")), textOf(*theirs1.annotations));
    ASSERT_TRUE(one.systemFields);
    EXPECT_EQ(
        CloudRecord::decodeSystemFields(*one.systemFields)->recordChangeTag(), serverOne.recordChangeTag())
        << "the row carries the tag of the last save";

    // The local newer edit went up over the other machine's.
    const CloudRecord serverTwo = fetch(localEdited);
    EXPECT_EQ(serverTwo.valueAs<QString>(QStringLiteral("annotationsJSON")), localText);
    EXPECT_EQ(
        serverTwo.valueAs<CloudDate>(QStringLiteral("editedAt")), CloudDate { now.toMSecsSinceEpoch() });
    EXPECT_EQ(readRow(h, nameOf(localEdited)).contentRevision, 0);

    // A summary made for the very content both sides hold is not lost because the server's
    // record had none: it stays, and goes up with the second phase.
    EXPECT_EQ(readRow(h, nameOf(summarised)).aiSummary, QStringLiteral("our summary"));
    EXPECT_EQ(fetch(summarised).valueAs<QString>(QStringLiteral("aiSummary")), QStringLiteral("our summary"));

    // One record per screenshot.
    const auto changes = test::wait(h.service->privateDatabase().fetchZoneChanges(kZone, std::nullopt, 400));
    ASSERT_TRUE(changes.ok());
    EXPECT_EQ(changes->changedRecords.size(), 51u);
    test::wait(h.engine->stopAndWait());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
}

// What a lane killed inside its operation's delivery leaves: the operation (its second phase, the
// originals being on the server) applied by the cloud with the shots as given, and the lane's
// ownership and in-flight table stored.
void leaveAppliedOperationOfAKilledLane(SyncEngineHarness &h, const std::vector<Screenshot> &shots)
{
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(nameOf(shot));
    struct DiedInTheDelivery { };
    ASSERT_TRUE(test::wait(h.service->privateDatabase().saveZone(kZone)).ok());
    const QString operationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    CloudModifyRequest request;
    for (const Screenshot &shot : shots)
        request.recordsToSave.push_back(makeRecord(shot, kZone, false, std::nullopt, std::nullopt, 0));
    request.savePolicy = CloudSavePolicy::ifServerRecordUnchanged;
    request.atomic = false;
    CloudLongLivedCallbacks dying;
    dying.perRecordSave = [](const CloudRecordID &, const CloudResult<CloudRecord> &) { throw DiedInTheDelivery {}; };
    EXPECT_THROW(test::wait(h.service->privateDatabase().submitLongLivedModify(operationID, request, dying)),
        DiedInTheDelivery);
    BulkUploadLane::openSettingsFile()->setValue(BulkUploadLane::ownedNamesKey(), names);
    BulkUploadLane::openSettingsFile()->setValue(BulkUploadLane::inflightKey(),
        encodeBulkInflight({ { operationID, BulkOperationInfo { operationID, names, BulkPhase::phase2, std::nullopt } } }));
}

// What a lane killed right after storing its in-flight table leaves: its ownership and the table
// name an operation the cloud never saw.
void leaveUnseenOperationOfAKilledLane(const std::vector<Screenshot> &shots)
{
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(nameOf(shot));
    const QString operationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    BulkUploadLane::openSettingsFile()->setValue(BulkUploadLane::ownedNamesKey(), names);
    BulkUploadLane::openSettingsFile()->setValue(BulkUploadLane::inflightKey(),
        encodeBulkInflight({ { operationID, BulkOperationInfo { operationID, names, BulkPhase::phase1, std::nullopt } } }));
}

// The relaunch after a kill, the lane's stored work a backlog: an operation the cloud applied
// (its results are taken at reattach), or one it never saw (its names go back to the engine and,
// still a backlog, to the lane again). The engine's snapshot counts the lane's share, so the first
// time it reads idle every row is uploaded, each record is in the container once and the lane
// holds nothing.
TEST(BulkLaneHandOff, TheEngineReadsIdleOnlyOnceTheLaneFinishedWhatAKillLeftIt)
{
    constexpr int backlog = 60;
    const struct {
        const char *label;
        bool applied;
    } cases[] = { { "applied", true }, { "never seen", false } };
    for (const auto &c : cases) {
        BulkOperationClaims::shared().clearForTesting();
        SyncEngineHarness h;
        const std::vector<Screenshot> shots = confirmedShots(h, backlog);
        h.insert(shots);
        if (c.applied)
            leaveAppliedOperationOfAKilledLane(h, shots);
        else
            leaveUnseenOperationOfAKilledLane(shots);

        test::wait(h.engine->start());
        ASSERT_NE(h.engine->bulkLane(), nullptr) << c.label;
        // As the sync node waits: each round asks for a send, then reads the snapshot.
        ASSERT_TRUE(test::processEventsUntil([&] {
            test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::userRetry, true));
            return test::wait(h.engine->snapshot()).idle();
        }, 20000)) << c.label;
        // Every row is done with: uploaded, or marked failed by the engine. The harness's rows have
        // no original files: the start's sign-in clears every row's confirmation of its original,
        // and the lane's second phase of a first upload then finds no file to send.
        EXPECT_EQ(rowsIn(h, c.applied ? QStringList { QStringLiteral("uploaded") }
                                       : QStringList { QStringLiteral("uploaded"), QStringLiteral("failed") }),
            backlog)
            << c.label;
        BulkUploadLane &lane = *h.engine->bulkLane();
        EXPECT_TRUE(test::wait(lane.inflight()).empty()) << c.label;
        EXPECT_TRUE(test::wait(lane.ownedNames()).isEmpty()) << c.label;
        const BulkUploadLane::Activity activity = test::wait(lane.activity());
        EXPECT_FALSE(activity.busy()) << c.label;
        const ContainerView view = readContainer(h.dir.path() + QStringLiteral("/container"));
        for (const Screenshot &shot : shots)
            EXPECT_EQ(view.changes.value(nameOf(shot)), 1) << c.label << " " << nameOf(shot).toStdString();
        test::wait(h.engine->stopAndWait());
        BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
        BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
        QSettings().remove(SyncEngine::stateKey());
    }
}

struct UploadedRow {
    QString syncState;
    bool originalConfirmed = false;
    std::optional<QString> originalPath;
};

UploadedRow uploadedRow(SyncEngineHarness &h, const QString &name)
{
    auto reading = h.database->dbWriter().read([name](SqlConnection &db) {
        SqlStatement row = db.query(
            QStringLiteral("SELECT syncState, originalConfirmedOnServer, originalPath FROM screenshot WHERE id = ?"), name);
        UploadedRow r;
        if (row.step()) {
            r.syncState = row.column<QString>(0);
            r.originalConfirmed = row.column<int64_t>(1) != 0;
            r.originalPath = row.column<std::optional<QString>>(2);
        }
        return r;
    });
    return test::wait(reading);
}

// A first upload of a library whose rows hold their originals: the lane's first phase carries
// them, and the launch fetch brings the machine's own records back while the lane is still at
// work. Merging those copies only ever confirms an original (never clears the confirmation or
// the row's file), so no row is left for the second phase to fail: every row ends uploaded with
// its original confirmed and its own file in place. (The failures the other cases here accept
// come from rows that have no original file at all, once the sign-in re-pends them.)
TEST(BulkLaneHandOff, AFirstUploadWithOriginalsEndsConfirmedThoughItsOwnRecordsComeBackFirst)
{
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
    SyncEngineHarness h;
    std::vector<Screenshot> shots = h.makeShots(60);
    QDir().mkpath(AppFileLocations::originalsDirectory());
    for (Screenshot &shot : shots) {
        const QString path = AppFileLocations::originalsDirectory() + u'/' + nameOf(shot) + QStringLiteral(".png");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("original of ") + nameOf(shot).toUtf8());
        file.close();
        shot.originalPath = path;
    }
    h.insert(shots);

    test::wait(h.engine->start());
    ASSERT_TRUE(test::processEventsUntil([&] {
        test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::userRetry, true));
        return test::wait(h.engine->snapshot()).idle();
    }, 20000));
    // And once more after every record came back, as the next fetch brings them.
    test::wait(h.engine->fetchChanges(SyncTrigger::userRetry));
    for (const Screenshot &shot : shots) {
        const UploadedRow row = uploadedRow(h, nameOf(shot));
        EXPECT_EQ(row.syncState, QStringLiteral("uploaded")) << nameOf(shot).toStdString();
        EXPECT_TRUE(row.originalConfirmed) << nameOf(shot).toStdString();
        ASSERT_TRUE(row.originalPath.has_value()) << nameOf(shot).toStdString();
        EXPECT_TRUE(AppFileLocations::resolveOriginalPath(*row.originalPath).has_value()) << nameOf(shot).toStdString();
    }
    EXPECT_EQ(rowsIn(h, { QStringLiteral("failed") }), 0);
    test::wait(h.engine->stopAndWait());
    for (const Screenshot &shot : shots)
        QFile::remove(*shot.originalPath);
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
}

// What a kill inside a bulk operation's commit can leave: the cloud applied the operation and kept
// its results, the lane's ownership and in-flight table are on disk, but the engine's state, which
// is written behind its changes, still lists the names as pending saves. The relaunch takes the
// operation's results once and sends none of the names again through the engine.
TEST(BulkLaneHandOff, ARelaunchWhoseStoredStateStillListsTheLanesNamesSendsEachRecordOnce)
{
    BulkOperationClaims::shared().clearForTesting();
    SyncEngineHarness h;
    const std::vector<Screenshot> shots = confirmedShots(h, 3);
    h.insert(shots);
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(nameOf(shot));

    // The operation of the killed process: its second phase (the originals are on the server, so
    // it finishes the rows), applied by the cloud; the process died before the results reached it.
    leaveAppliedOperationOfAKilledLane(h, shots);
    CloudSyncEngineState behind;
    behind.setAccount(h.service->signedInUser());
    behind.addPendingRecordZoneChanges(SyncEngine::pendingSaves(QSet<QString>(names.begin(), names.end()), kZone));
    QSettings().setValue(SyncEngine::stateKey(), behind.serialize());

    RecordedLogLines log;
    const qsizetype mark = log.mark();
    test::wait(h.engine->start());
    ASSERT_NE(h.engine->bulkLane(), nullptr);
    BulkUploadLane &lane = *h.engine->bulkLane();
    ASSERT_TRUE(test::processEventsUntil([&] {
        return uploadedRows(h) == 3 && test::wait(lane.inflight()).empty() && test::wait(lane.ownedNames()).isEmpty();
    }));
    EXPECT_TRUE(log.containsSince(mark, QStringLiteral("reattach: 1 long-lived op(s) found, 1 tracked")));
    test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::foreground, true));

    const ContainerView view = readContainer(h.dir.path() + QStringLiteral("/container"));
    for (const QString &name : names) {
        EXPECT_TRUE(view.present.contains(name)) << name.toStdString();
        EXPECT_EQ(view.changes.value(name), 1) << name.toStdString();
    }
    test::wait(h.engine->stopAndWait());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
}

// An edit of a row the lane holds goes up through the engine as a save of its own; the note that
// tells that save from the lane's is stored at once, and dropped once the save went up.
TEST(BulkLaneHandOff, AnEditOfARowTheLaneHoldsIsNotedUntilItsSaveWentUp)
{
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::laneEditedNamesKey());
    SyncEngineHarness h;
    test::wait(h.engine->start());
    // Added after the launch (whose hand-off would give the lane both) and sent by the engine,
    // which sends their originals next.
    const std::vector<Screenshot> shots = h.makeShots(2);
    h.insert(shots);
    test::wait(h.engine->enqueue({ shots[0].id(), shots[1].id() }, false));
    test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::foreground, true));
    ASSERT_TRUE(test::processEventsUntil([&] {
        const ContainerView sent = readContainer(h.dir.path() + QStringLiteral("/container"));
        return sent.present.contains(nameOf(shots[0])) && sent.present.contains(nameOf(shots[1]));
    }));
    ASSERT_NE(h.engine->bulkLane(), nullptr);
    BulkUploadLane &lane = *h.engine->bulkLane();
    test::wait(lane.takeOwnership({ nameOf(shots[0]) }, nullptr));

    test::wait(h.engine->enqueue({ shots[0].id(), shots[1].id() }, false));
    EXPECT_EQ(QSettings().value(SyncEngine::laneEditedNamesKey()).toStringList(), QStringList { nameOf(shots[0]) });

    test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::foreground, true));
    EXPECT_TRUE(test::processEventsUntil([] { return !QSettings().contains(SyncEngine::laneEditedNamesKey()); }));
    const ContainerView view = readContainer(h.dir.path() + QStringLiteral("/container"));
    EXPECT_TRUE(view.present.contains(nameOf(shots[0])));
    EXPECT_TRUE(view.present.contains(nameOf(shots[1])));
    test::wait(h.engine->stopAndWait());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    QSettings().remove(SyncEngine::stateKey());
}

// A kill while the lane's operation ran, after two of its rows were edited: one edit's save made
// it into the stored state, the other's did not. The relaunch lets the lane finish its operation
// and sends both edits through the engine; the unedited row goes up once, by the lane.
TEST(BulkLaneHandOff, EditsMadeWhileTheLaneHeldTheRowsSurviveAKill)
{
    BulkOperationClaims::shared().clearForTesting();
    SyncEngineHarness h;
    std::vector<Screenshot> shots = confirmedShots(h, 3);
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(nameOf(shot));

    // The lane's operation carried the rows as they were before the edits.
    leaveAppliedOperationOfAKilledLane(h, shots);

    const QDateTime now = wholeMs(h.clock.now());
    for (Screenshot *edited : { &shots[1], &shots[2] }) {
        edited->annotations = penStrokes();
        edited->editedAt = now;
    }
    h.insert(shots);
    QSettings().setValue(SyncEngine::laneEditedNamesKey(), QStringList { names[1], names[2] });
    CloudSyncEngineState behind;
    behind.setAccount(h.service->signedInUser());
    behind.addPendingRecordZoneChanges(SyncEngine::pendingSaves(QSet<QString> { names[0], names[1] }, kZone));
    QSettings().setValue(SyncEngine::stateKey(), behind.serialize());

    test::wait(h.engine->start());
    ASSERT_NE(h.engine->bulkLane(), nullptr);
    BulkUploadLane &lane = *h.engine->bulkLane();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return test::wait(lane.inflight()).empty() && test::wait(lane.ownedNames()).isEmpty(); }));
    test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::foreground, true));
    EXPECT_TRUE(test::processEventsUntil([] { return !QSettings().contains(SyncEngine::laneEditedNamesKey()); }));

    const ContainerView view = readContainer(h.dir.path() + QStringLiteral("/container"));
    EXPECT_EQ(view.changes.value(names[0]), 1);
    for (const int edited : { 1, 2 }) {
        auto fetched = test::wait(h.service->privateDatabase().fetchRecord(CloudRecordID { names[edited], kZone }));
        ASSERT_TRUE(fetched.ok()) << edited;
        EXPECT_EQ(fetched->valueAs<QString>(QStringLiteral("annotationsJSON")), textOf(*shots[edited].annotations))
            << edited;
        EXPECT_GE(view.changes.value(names[edited]), 2) << edited; // the engine's own phases

    }
    test::wait(h.engine->stopAndWait());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
}

// The engine's own send has a batch with the cloud when a backlog is handed to the lane: the lane
// takes only what that batch does not carry, so each record goes up once, by one of the two.
TEST(BulkLaneHandOff, TheLaneLeavesTheEnginesBatchInFlightToTheEngine)
{
    using Probe = SyncEngineTestProbe<HandOffTag>;
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    SyncEngineHarness h;
    {
        FaultInjectingCloudDatabase faults(h.service->privateDatabase(), h.clock);
        Probe::attachEngineAndLane(*h.engine, faults, *h.service, h.clock);
        ASSERT_NE(h.engine->bulkLane(), nullptr);
        const std::vector<Screenshot> shots = confirmedShots(h, 250);
        h.insert(shots);
        QStringList names;
        for (const Screenshot &shot : shots)
            names.append(nameOf(shot));
        Probe::addPendingSaves(*h.engine, names);

        // The engine's first two batches (100 records each) are held at the cloud; the pass asks
        // for its third only once the first is answered.
        faults.failNext(CloudCall::modifyRecords, CloudFault::never(), 2);
        QCoro::Task<> pass = Probe::sendChanges(*h.engine);
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return test::wait(h.engine->executor().run([&faults] { return faults.heldCalls(); })) == 2; }));

        RecordedLogLines log;
        const qsizetype mark = log.mark();
        test::wait(h.engine->promoteAllPendingToBulkLane());
        EXPECT_TRUE(
            log.containsSince(mark, QStringLiteral("promoteAllPendingToBulkLane: promoting 50 records to bulk lane")));
        BulkUploadLane &lane = *h.engine->bulkLane();
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return test::wait(lane.inflight()).empty() && test::wait(lane.ownedNames()).isEmpty(); }));

        test::wait(h.engine->executor().run([&faults] { faults.releaseHeldCalls(); }));
        test::wait(pass);
        // What the held pass left goes up with the next one.
        for (int pass = 0; pass < 3 && Probe::pendingSaves(*h.engine) > 0; ++pass)
            test::wait(Probe::sendChanges(*h.engine));
        ASSERT_TRUE(test::processEventsUntil([&] { return uploadedRows(h) == 250; }, 20000));

        // Each record went up in its two phases, once: by the engine or by the lane.
        const ContainerView view = readContainer(h.dir.path() + QStringLiteral("/container"));
        for (const QString &name : names)
            EXPECT_EQ(view.changes.value(name), 2) << name.toStdString();
        Probe::detachCloudEngine(*h.engine);
    }
    test::wait(h.engine->stopAndWait());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
}

// The lane holds the whole backlog and its operation is with the cloud: the engine has no pending
// save and no pass of its own, yet its snapshot is not idle, and it reads idle once the lane has
// applied the operation's results.
TEST(BulkLaneHandOff, TheEngineIsNotIdleWhileTheLaneHoldsItsBacklog)
{
    using Probe = SyncEngineTestProbe<HandOffTag>;
    constexpr int backlog = 60;
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    SyncEngineHarness h;
    {
        FaultInjectingCloudDatabase faults(h.service->privateDatabase(), h.clock);
        Probe::attachEngineAndLane(*h.engine, h.service->privateDatabase(), *h.service, h.clock);
        Probe::replaceLane(*h.engine, faults);
        ASSERT_TRUE(test::wait(h.service->privateDatabase().saveZone(kZone)).ok());
        const std::vector<Screenshot> shots = confirmedShots(h, backlog);
        h.insert(shots);
        QStringList names;
        for (const Screenshot &shot : shots)
            names.append(nameOf(shot));
        Probe::addPendingSaves(*h.engine, names);

        faults.failNext(CloudCall::submitLongLivedModify, CloudFault::never());
        QCoro::Task<> promoting = h.engine->promoteAllPendingToBulkLane();
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return test::wait(h.engine->executor().run([&faults] { return faults.heldCalls(); })) == 1; }));

        const SyncEngine::Snapshot held = test::wait(h.engine->snapshot());
        EXPECT_TRUE(held.pendingRecordZoneChanges.empty());
        EXPECT_FALSE(held.sendInFlight);
        EXPECT_FALSE(held.fetchInFlight);
        EXPECT_EQ(held.bulkLaneOwnedNames, backlog);
        EXPECT_EQ(held.bulkLaneOperations, 1);
        EXPECT_EQ(held.namesInTransitWithBulkLane, 0);
        EXPECT_FALSE(held.idle());

        test::wait(h.engine->executor().run([&faults] { faults.releaseHeldCalls(); }));
        test::wait(promoting);
        ASSERT_TRUE(test::processEventsUntil([&] { return test::wait(h.engine->snapshot()).idle(); }, 20000));
        EXPECT_EQ(uploadedRows(h), backlog);
        EXPECT_FALSE(test::wait(h.engine->bulkLane()->activity()).busy());
        test::wait(h.engine->stopAndWait());
        Probe::detachCloudEngine(*h.engine);
    }
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
}

// A row made private while the lane's operation carrying it was with the cloud: the operation
// still saves it, and once its results are in, the record's withdrawal is handed over.
TEST(BulkLaneHandOff, ARowMadePrivateWhileItsOperationWasOnItsWayLeavesTheCloudAgain)
{
    using Probe = SyncEngineTestProbe<HandOffTag>;
    constexpr int backlog = 60;
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    SyncEngineHarness h;
    {
        FaultInjectingCloudDatabase faults(h.service->privateDatabase(), h.clock);
        Probe::attachEngineAndLane(*h.engine, h.service->privateDatabase(), *h.service, h.clock);
        Probe::replaceLane(*h.engine, faults);
        ASSERT_TRUE(test::wait(h.service->privateDatabase().saveZone(kZone)).ok());
        std::vector<Screenshot> shots = confirmedShots(h, backlog);
        // Its original is here, so nothing of it is lost when the record goes.
        QDir().mkpath(AppFileLocations::originalsDirectory());
        const QString original
            = AppFileLocations::originalsDirectory() + u'/' + nameOf(shots[0]) + QStringLiteral(".png");
        {
            QFile file(original);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("png");
        }
        shots[0].originalPath = original;
        h.insert(shots);
        QStringList names;
        for (const Screenshot &shot : shots)
            names.append(nameOf(shot));
        Probe::addPendingSaves(*h.engine, names);

        faults.failNext(CloudCall::submitLongLivedModify, CloudFault::never());
        QCoro::Task<> promoting = h.engine->promoteAllPendingToBulkLane();
        ASSERT_TRUE(test::processEventsUntil([&] {
            return test::wait(h.engine->executor().run([&faults] { return faults.heldCalls(); })) == 1;
        }));
        test::wait(h.database->dbWriter().write([name = names[0]](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE screenshot SET isPrivate = 1 WHERE id = ?"), name);
        }));

        test::wait(h.engine->executor().run([&faults] { faults.releaseHeldCalls(); }));
        test::wait(promoting);
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return test::wait(h.engine->snapshot()).pendingDeleteNames.contains(names[0]); }, 20000));
        const SyncEngine::Snapshot snapshot = test::wait(h.engine->snapshot());
        EXPECT_EQ(snapshot.pendingDeleteNames, QSet<QString> { names[0] });
        EXPECT_NE(
            std::find(snapshot.pendingRecordZoneChanges.begin(), snapshot.pendingRecordZoneChanges.end(),
                CloudPendingRecordZoneChange::deleteRecord(CloudRecordID { names[0], kZone })),
            snapshot.pendingRecordZoneChanges.end());
        test::wait(h.engine->stopAndWait());
        Probe::detachCloudEngine(*h.engine);
        QFile::remove(original);
    }
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    QSettings().remove(SyncEngine::stateKey());
}

} // namespace
