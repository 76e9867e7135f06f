// Screenshots made private after their upload: which rows hand their records' withdrawals over,
// that the hand-over is durable, what a confirmed withdrawal leaves of the row, and how a
// withdrawal is taken back when the screenshot leaves the Private list (queued, or already on
// its way to the cloud).

#include "tests/Sync/OriginalsTestSupport.h"
#include "tests/Sync/SyncEngineHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// Runs a SyncEngine against a test database and a scripted cloud, and after a step compares the
// places a withdrawal shows: the engine's queued names, the two JSON files beside each other, the
// screenshot rows and the pending record changes. The tag selects the probe specialization below,
// which reaches engine members by running on the engine's own executor. Tests mark rows in memory
// first and insert them next, because the engine is then given only ids or record names. Cloud
// answers are mostly fed in directly through the probe; one test sends for real and holds the call
// open.
struct PrivateWithdrawalTag;
}

// Having its own tag keeps this specialization apart from the one for test::HarnessTag, so both
// can exist in one program without clashing definitions.
template<>
struct SyncEngineTestProbe<test::PrivateWithdrawalTag> {
    // The set is copied on the engine's executor and the copy is handed back, so a test holds a
    // snapshot that later engine work does not change.
    static QSet<QString> queued(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_pendingDeleteNames; }));
    }
    static std::vector<CloudPendingRecordZoneChange> pending(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            // Without an attached cloud engine there is no state to ask and the answer is an empty
            // list, so an expected change can only show up after attachCloudEngine.
            return e.m_engine ? e.m_engine->state().pendingRecordZoneChanges()
                              : std::vector<CloudPendingRecordZoneChange> {};
        }));
    }
    // Plays the cloud's answer to a deletion without any request being sent. The names need not be
    // queued, which lets a test confirm a deletion the engine no longer knows about.
    static void handleDeleteResults(SyncEngine &e, std::vector<CloudRecordID> deleted,
        std::vector<CloudSyncEvents::FailedRecordDelete> failed = {})
    {
        test::wait(e.executor().run([&e, deleted, failed]() -> QCoro::Task<> {
            QCoro::Task<> handling = e.handleDeleteResults(deleted, failed);
            co_await std::move(handling);
        }));
    }
    static void withdrawStranded(SyncEngine &e)
    {
        test::wait(e.executor().run([&e]() -> QCoro::Task<> {
            QCoro::Task<> withdrawing = e.withdrawStrandedPrivateRecords();
            co_await std::move(withdrawing);
        }));
    }
    static void markUploaded(SyncEngine &e, std::vector<CloudRecord> saved)
    {
        test::wait(e.executor().run([&e, saved]() -> QCoro::Task<> {
            QCoro::Task<> marking = e.markUploaded(saved);
            co_await std::move(marking);
        }));
    }
    // Writes straight into the cloud engine's state and past the queue of names, so the two can be
    // made to disagree. It dereferences m_engine unchecked: attachCloudEngine must come first.
    static void addPending(SyncEngine &e, std::vector<CloudPendingRecordZoneChange> changes)
    {
        test::wait(
            e.executor().run([&e, changes] { e.m_engine->state().addPendingRecordZoneChanges(changes); }));
    }
    static void restore(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.restorePendingDeletes(); }));
    }
    // Not a plain read: the names on disk are merged in first, within the same run on the
    // executor, so the answer also covers what the files hold and the engine's sets may change by
    // asking.
    static QSet<QString> withdrawn(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            e.mergePendingDeletesFromDisk();
            return e.m_withdrawnNames;
        }));
    }
    // Stands for a deletion that arrives from the cloud for this record name, as opposed to
    // handleDeleteResults, which answers a deletion sent from here.
    static void deleteLocal(SyncEngine &e, QString name)
    {
        test::wait(e.executor().run([&e, name]() -> QCoro::Task<> {
            QCoro::Task<> deleting = e.deleteLocal(name);
            co_await std::move(deleting);
        }));
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::PrivateWithdrawalTag>;
using test::OriginalsFixture;
using test::SyncEngineHarness;

CloudRecordID recordID(const QString &name)
{
    return CloudRecordID { name, CloudConfig::screenshotsZoneID() };
}

QString nameOf(const Screenshot &shot)
{
    return SyncEngine::recordName(shot.id());
}

// A file that is missing or cannot be opened reads as empty bytes. That differs from a queue
// written and then emptied, which reads as "[]"; the tests use both expectations.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The record name doubles as the row's id in the table. No matching row gives nullopt, which is
// how the tests see that a row was deleted.
std::optional<Screenshot> readRow(AppDatabase &database, const QString &name)
{
    return test::wait(database.dbWriter().read([name](SqlConnection &db) -> std::optional<Screenshot> {
        SqlStatement statement = db.query(
            QStringLiteral("SELECT %1 FROM screenshot WHERE id = ?").arg(ScreenshotRow::selectList()), name);
        std::vector<Screenshot> rows = ScreenshotRow::fetchAll(statement);
        return rows.empty() ? std::nullopt : std::optional<Screenshot>(rows.front());
    }));
}

std::optional<QString> indexState(AppDatabase &database, const QString &name)
{
    return test::wait(database.dbWriter().read([name](SqlConnection &db) {
        return db.fetchOne<QString>(
            QStringLiteral("SELECT state FROM screenshot_index_sync WHERE screenshotId = ?"), name);
    }));
}

// Only the state matters here. The content key, time and payload version are fillers that no test
// reads back.
void setIndexState(AppDatabase &database, const QString &name, const QString &state)
{
    test::wait(database.dbWriter().write([name, state](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO screenshot_index_sync(screenshotId, contentKey, computedAt, "
                                  "payloadVersion, state) VALUES(?, 1, 1, 1, ?)"),
            name, state);
    }));
}

// An original in the library's originals folder, named after the row.
QString localOriginal(const Screenshot &shot)
{
    // Opening a file for writing does not create its parent folders, so the folder has to exist
    // first. An existing one is fine: mkpath succeeds then too.
    QDir().mkpath(AppFileLocations::originalsDirectory());
    const QString path
        = AppFileLocations::originalsDirectory() + u'/' + nameOf(shot) + QStringLiteral(".png");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("png");
    return path;
}

// A row whose upload from here went through: the record's system fields, the upload's marks.
void uploadedFromHere(Screenshot &shot)
{
    // Changes the struct in memory only, so it has to run before the row is inserted. It leaves
    // cloudRecordId alone: the system fields are the mark of an upload from here, the record name
    // that of a download.
    shot.ckSystemFields = QByteArray("system fields");
    shot.syncState = Screenshot::SyncState::uploaded;
    shot.thumbnailSynced = true;
    shot.originalConfirmedOnServer = true;
}

// Swaps the file name and keeps the folder: "/tmp/x/pending-cloud-deletes.json" gives
// "/tmp/x/pending-cloud-withdrawals.json".
QString withdrawalsPath(const QString &pendingDeletesPath)
{
    return QFileInfo(pendingDeletesPath).dir().filePath(QStringLiteral("pending-cloud-withdrawals.json"));
}

// Updates the row behind the engine's back. A test that wants the engine to react calls
// enqueueReturnFromPrivate afterwards; one that leaves the call out gets a row that changed while
// its name stayed queued.
void setPrivate(AppDatabase &database, const QString &name, bool isPrivate)
{
    test::wait(database.dbWriter().write([name, isPrivate](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET isPrivate = ? WHERE id = ?"), isPrivate, name);
    }));
}

// Compares the whole change, kind included, so a pending deletion of the same record does not
// count as a save.
bool holdsSave(const std::vector<CloudPendingRecordZoneChange> &pending, const QString &name)
{
    return std::find(pending.begin(), pending.end(), CloudPendingRecordZoneChange::saveRecord(recordID(name)))
        != pending.end();
}

// Both marks of an upload have to go, the system fields and the record name, since either one
// alone makes a private row count as uploaded. The share's marks go as well, because the record
// they belonged to is gone.
void expectForgotten(const Screenshot &row)
{
    EXPECT_FALSE(row.ckSystemFields.has_value());
    EXPECT_FALSE(row.cloudRecordId.has_value());
    EXPECT_EQ(row.syncState, Screenshot::SyncState::pending);
    EXPECT_FALSE(row.thumbnailSynced);
    EXPECT_FALSE(row.originalConfirmedOnServer);
    EXPECT_FALSE(row.sharedOut);
    EXPECT_FALSE(row.shareRecordName.has_value());
}

TEST(PrivateWithdrawal, OnlyPrivateRowsWhoseRecordsMayBeOnTheCloudHandTheirWithdrawalsOver)
{
    // Says where the original can be had: a file in the library, an asset on the planted record, a
    // planted record without an asset, or no record at all.
    enum class Original { here, onTheCloud, nowhere, noRecord };
    struct Case {
        const char *label;
        bool isPrivate;
        bool isShared;
        // Where the row's upload shows: its system fields (uploaded from here), its record's name
        // (downloaded here), or nothing (never uploaded).
        enum { systemFields, recordName, none } upload;
        Original original;
        bool handedOver;
        // The row no longer counts as uploaded: there is no record left to withdraw.
        bool forgetsItsUpload = false;
    };
    // The last two cases both lack an original and are both refused, but differ in the record:
    // while it exists the row keeps its upload, and once it is gone the row forgets it. Dropping
    // either case would let the two outcomes be confused.
    const Case cases[] = {
        { "private, uploaded from here", true, false, Case::systemFields, Original::here, true },
        { "private, downloaded here", true, false, Case::recordName, Original::here, true },
        { "private, its original only on the cloud", true, false, Case::recordName, Original::onTheCloud,
            true },
        { "visible", false, false, Case::systemFields, Original::here, false },
        { "private, received through a share", true, true, Case::recordName, Original::here, false },
        { "private, never uploaded", true, false, Case::none, Original::here, false },
        { "private, its original nowhere to be had", true, false, Case::recordName, Original::nowhere,
            false },
        { "private, its record gone", true, false, Case::recordName, Original::noRecord, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new fixture for each case, so that queue files and planted records of one case cannot
        // satisfy or spoil the next.
        OriginalsFixture f;
        Screenshot shot = f.remoteShot();
        const QString name = nameOf(shot);
        shot.isPrivate = c.isPrivate;
        shot.isShared = c.isShared;
        // Cleared first so that the row carries just the mark its case names; a leftover record
        // name would make the never uploaded case count as uploaded.
        shot.cloudRecordId.reset();
        if (c.upload == Case::systemFields)
            uploadedFromHere(shot);
        else if (c.upload == Case::recordName)
            shot.cloudRecordId = name;
        else
            shot.syncState = Screenshot::SyncState::pending;
        if (c.original == Original::here)
            shot.originalPath = f.libraryFile(
                AppFileLocations::originalsDirectory() + u'/' + name + QStringLiteral(".png"));
        // Every case but noRecord gets a record on the cloud, even the visible and the never
        // uploaded one. Those are therefore turned down for what the row says, not because the
        // cloud has nothing to delete.
        if (c.original == Original::onTheCloud)
            f.plantRecord(name, f.assetFile(QStringLiteral("original.png")));
        else if (c.original != Original::noRecord)
            f.plantRecord(name, std::nullopt);
        f.insert({ shot });

        const auto [handed, waited] = f.runWithClock(f.engine->enqueuePrivateWithdrawal({ shot.id() }));

        EXPECT_EQ(handed, c.handedOver ? 1 : 0);
        // Both files list the same name as a compact array, for a name abc the bytes ["abc"]. When
        // nothing is handed over the expectation is empty bytes rather than "[]": the files must
        // not have been written.
        const QByteArray listed = c.handedOver ? QStringLiteral("[\"%1\"]").arg(name).toUtf8() : QByteArray();
        EXPECT_EQ(fileBytes(f.dir.filePath(QStringLiteral("pending-cloud-deletes.json"))), listed);
        EXPECT_EQ(fileBytes(f.dir.filePath(QStringLiteral("pending-cloud-withdrawals.json"))), listed);
        const std::optional<Screenshot> row = f.row(shot.id());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->isPrivate, c.isPrivate);
        // The row keeps its upload until the cloud confirms the withdrawal.
        EXPECT_EQ(row->ckSystemFields.has_value() || row->cloudRecordId.has_value(),
            c.upload != Case::none && !c.forgetsItsUpload);
        if (c.handedOver) {
            // The original is here for good before the record goes.
            ASSERT_TRUE(row->originalPath.has_value());
            // In the onTheCloud case the test put no file into the library, so a path that
            // resolves shows that the hand-over fetched the original itself.
            EXPECT_TRUE(AppFileLocations::resolveOriginalPath(*row->originalPath).has_value());
        }
    }
}

// One batch of confirmations covers each way a name can have come into the queue, so the handling
// has to decide row by row between deleting and keeping.
TEST(PrivateWithdrawal, AConfirmedWithdrawalKeepsTheRowWhichForgetsItsUploadAndItsShare)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    // The references taken below point into this vector, so their changes reach the insert. Adding
    // an element after taking them could leave them dangling.
    std::vector<Screenshot> shots = h.makeShots(6);
    for (Screenshot &shot : shots) {
        uploadedFromHere(shot);
        shot.originalPath = localOriginal(shot);
    }
    // Withdrawn, then deleted by the user: its row goes as the deletion's does.
    Screenshot &withdrawnThenDeleted = shots[5];
    withdrawnThenDeleted.isPrivate = true;
    // Withdrawn: private, uploaded from here and shared out.
    Screenshot &withdrawn = shots[0];
    withdrawn.isPrivate = true;
    withdrawn.sharedOut = true;
    withdrawn.shareRecordName = QStringLiteral("share-1");
    // Withdrawn, then taken out of the Private list while the deletion was on its way.
    Screenshot &shownAgain = shots[1];
    shownAgain.isPrivate = true;
    // Deleted by the user (a private one too), rows a kill before the local deletion left.
    Screenshot &deleted = shots[2];
    Screenshot &deletedPrivate = shots[3];
    deletedPrivate.isPrivate = true;
    // Untouched: not among the confirmed.
    Screenshot &other = shots[4];
    other.isPrivate = true;
    h.insert(shots);
    setIndexState(*h.database, nameOf(withdrawn), QStringLiteral("sent"));
    ASSERT_EQ(test::wait(h.engine->enqueuePrivateWithdrawal(
                  { withdrawn.id(), shownAgain.id(), withdrawnThenDeleted.id() })),
        3);
    // Returns three although one name is already queued as a withdrawal. That deletion outranks
    // the earlier withdrawal, which is why the confirmation below removes the row instead of
    // keeping it.
    ASSERT_EQ(
        test::wait(h.engine->enqueueDelete({ deleted.id(), deletedPrivate.id(), withdrawnThenDeleted.id() })),
        3);
    // Comes after the hand-over, which takes private rows only. The engine is not told, so the
    // name is still queued as a withdrawal when the confirmation arrives.
    setPrivate(*h.database, nameOf(shownAgain), false);

    // Five of the six records are confirmed. The sixth row is private and uploaded as well, and
    // has to keep its system fields because its name is not in the list.
    Probe::handleDeleteResults(*h.engine,
        { recordID(nameOf(withdrawn)), recordID(nameOf(shownAgain)), recordID(nameOf(deleted)),
            recordID(nameOf(deletedPrivate)), recordID(nameOf(withdrawnThenDeleted)) });

    EXPECT_TRUE(Probe::queued(*h.engine).isEmpty());
    EXPECT_TRUE(Probe::withdrawn(*h.engine).isEmpty());
    EXPECT_EQ(fileBytes(withdrawalsPath(h.pendingDeletesPath())), QByteArray("[]"));
    EXPECT_FALSE(readRow(*h.database, nameOf(deleted)).has_value());
    EXPECT_FALSE(readRow(*h.database, nameOf(deletedPrivate)).has_value());
    EXPECT_FALSE(readRow(*h.database, nameOf(withdrawnThenDeleted)).has_value());
    for (const Screenshot *kept : { &withdrawn, &shownAgain }) {
        const std::optional<Screenshot> row = readRow(*h.database, nameOf(*kept));
        ASSERT_TRUE(row.has_value());
        expectForgotten(*row);
    }
    // Its index results go up with the new record, once there is one.
    EXPECT_EQ(indexState(*h.database, nameOf(withdrawn)), QStringLiteral("local"));
    const std::optional<Screenshot> untouched = readRow(*h.database, nameOf(other));
    ASSERT_TRUE(untouched.has_value());
    EXPECT_TRUE(untouched->ckSystemFields.has_value());
    // The visible one goes up again as a new record; the private one goes nowhere.
    const std::vector<CloudPendingRecordZoneChange> pending = Probe::pending(*h.engine);
    EXPECT_TRUE(holdsSave(pending, nameOf(shownAgain)));
    EXPECT_FALSE(holdsSave(pending, nameOf(withdrawn)));
}

TEST(PrivateWithdrawal, AWithdrawalNotYetSentIsTakenBackAsTheScreenshotLeavesPrivate)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    std::vector<Screenshot> shots = h.makeShots(1);
    Screenshot &shot = shots[0];
    shot.isPrivate = true;
    uploadedFromHere(shot);
    const QString name = nameOf(shot);
    shot.originalPath = localOriginal(shot);
    h.insert(shots);
    ASSERT_EQ(test::wait(h.engine->enqueuePrivateWithdrawal({ shot.id() })), 1);
    EXPECT_EQ(Probe::queued(*h.engine), QSet<QString> { name });
    EXPECT_EQ(Probe::withdrawn(*h.engine), QSet<QString> { name });
    // Comparing the entire list, not searching it, also rules out a save queued beside the
    // deletion and a deletion queued twice.
    EXPECT_EQ(Probe::pending(*h.engine),
        std::vector<CloudPendingRecordZoneChange> {
            CloudPendingRecordZoneChange::deleteRecord(recordID(name)) });

    // The flag is in the database before the call, which carries nothing but the id.
    setPrivate(*h.database, name, false);
    test::wait(h.engine->enqueueReturnFromPrivate({ shot.id() }));

    EXPECT_TRUE(Probe::queued(*h.engine).isEmpty());
    EXPECT_TRUE(Probe::withdrawn(*h.engine).isEmpty());
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray("[]"));
    EXPECT_EQ(fileBytes(withdrawalsPath(h.pendingDeletesPath())), QByteArray("[]"));
    // Never sent: the record is as it was, the row still its copy, and its save an update.
    EXPECT_EQ(Probe::pending(*h.engine),
        std::vector<CloudPendingRecordZoneChange> {
            CloudPendingRecordZoneChange::saveRecord(recordID(name)) });
    const std::optional<Screenshot> row = readRow(*h.database, name);
    ASSERT_TRUE(row.has_value());
    // The contrast to a confirmed withdrawal: the record was never deleted, so losing the system
    // fields here would turn the update into a save of a new record.
    EXPECT_TRUE(row->ckSystemFields.has_value());
}

// The queue on disk is what a later run reads, so a name that cannot be removed there has to stay
// queued in memory too. Otherwise the two would disagree about whether the deletion still stands.
TEST(PrivateWithdrawal, AWithdrawalWhoseQueueCannotBeWrittenStaysAndTheRowGoesUpAfterIt)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    std::vector<Screenshot> shots = h.makeShots(1);
    Screenshot &shot = shots[0];
    shot.isPrivate = true;
    uploadedFromHere(shot);
    const QString name = nameOf(shot);
    shot.originalPath = localOriginal(shot);
    h.insert(shots);
    ASSERT_EQ(test::wait(h.engine->enqueuePrivateWithdrawal({ shot.id() })), 1);

    // A folder where the queue's file goes: the withdrawal cannot be taken back.
    QFile::remove(h.pendingDeletesPath());
    // The file has to be removed first, since a folder cannot be created where a file of that name
    // exists. With the folder in place, opening the path for writing fails.
    ASSERT_TRUE(QDir().mkpath(h.pendingDeletesPath()));
    setPrivate(*h.database, name, false);
    test::wait(h.engine->enqueueReturnFromPrivate({ shot.id() }));
    EXPECT_EQ(Probe::queued(*h.engine), QSet<QString> { name });
    EXPECT_EQ(Probe::withdrawn(*h.engine), QSet<QString> { name });
    // A save queued now would sit beside a deletion of the same record that still stands; it may
    // follow only once that deletion is confirmed.
    EXPECT_FALSE(holdsSave(Probe::pending(*h.engine), name));
    // The path is freed before the confirmation, so that handling it can write the queue file
    // again.
    ASSERT_TRUE(QDir(h.pendingDeletesPath()).removeRecursively());

    // The record goes, the row stays, and goes up as a new record.
    Probe::handleDeleteResults(*h.engine, { recordID(name) });
    const std::optional<Screenshot> row = readRow(*h.database, name);
    ASSERT_TRUE(row.has_value());
    expectForgotten(*row);
    EXPECT_TRUE(holdsSave(Probe::pending(*h.engine), name));
}

TEST(PrivateWithdrawal, AWithdrawalOnItsWayEndsAndTheRowGoesUpAgainAsANewRecord)
{
    OriginalsFixture f;
    // The engine starts from a serialized state that already names an account, instead of from an
    // empty one.
    CloudSyncEngineState synced;
    synced.setAccount(QStringLiteral("scripted-user"));
    // Attached to the fixture's own service and clock, so the fault set on f.service below meets
    // this engine's calls.
    SyncEngineTestProbe<test::HarnessTag>::attachCloudEngine(
        *f.engine, f.service, f.clock, synced.serialize(), false);
    Screenshot shot = f.remoteShot();
    const QString name = nameOf(shot);
    shot.isPrivate = true;
    uploadedFromHere(shot);
    shot.originalPath
        = f.libraryFile(AppFileLocations::originalsDirectory() + u'/' + name + QStringLiteral(".png"));
    f.insert({ shot });
    // The record needs no asset, because the original already lies in the library and nothing has
    // to be fetched. It has to exist, though: a row whose record is gone is not handed over.
    f.plantRecord(name, std::nullopt);
    ASSERT_EQ(f.runWithClock(f.engine->enqueuePrivateWithdrawal({ shot.id() })).first, 1);

    // The deletion is handed to the cloud, which holds it unanswered.
    f.service.faults.failNext(test::CloudCall::modifyRecords, test::CloudFault::never());
    // The task is kept and not waited for yet. Its call gets no answer until releaseHeldCalls, so
    // waiting here would not end.
    QCoro::Task<> sending = f.engine->sendNow(QStringLiteral("test"), SyncTrigger::userRetry, true);
    // Events are processed until exactly one call is held. From then on the deletion has left the
    // engine and can no longer simply be taken off the queue.
    ASSERT_TRUE(test::processEventsUntil([&] { return f.service.faults.heldCalls() == 1; }));

    // Out of Private meanwhile: the withdrawal stays, and so does the row, even when this machine
    // fetches its own deletion back.
    setPrivate(*f.database, name, false);
    test::wait(f.engine->enqueueReturnFromPrivate({ shot.id() }));
    EXPECT_EQ(Probe::queued(*f.engine), QSet<QString> { name });
    EXPECT_FALSE(holdsSave(Probe::pending(*f.engine), name)) << "its save waits for the deletion";
    // The name is still marked as withdrawn, and that is what has to keep the row when its
    // deletion comes in from the cloud.
    Probe::deleteLocal(*f.engine, name);
    ASSERT_TRUE(f.row(shot.id()).has_value());

    // The cloud carries the deletion out; the save after it makes a new record.
    f.service.faults.releaseHeldCalls();
    // One wait covers both halves, the held deletion and the save that follows it, as the stored
    // record and the row's system fields show afterwards.
    test::wait(sending);
    const std::optional<Screenshot> row = f.row(shot.id());
    ASSERT_TRUE(row.has_value()) << "a withdrawal never deletes the row";
    EXPECT_FALSE(row->isPrivate);
    EXPECT_TRUE(row->ckSystemFields.has_value());
    EXPECT_TRUE(Probe::queued(*f.engine).isEmpty());
    EXPECT_TRUE(Probe::withdrawn(*f.engine).isEmpty());
    // The deletion took the planted record away, so a record found under the name now is the one
    // the later save made.
    EXPECT_TRUE(f.service.memory().storedRecord(recordID(name)).has_value());
    for (const CloudPendingRecordZoneChange &change : Probe::pending(*f.engine))
        EXPECT_NE(change.kind, CloudPendingRecordZoneChange::Kind::deleteRecord)
            << "no deletion is tried again";
}

TEST(PrivateWithdrawal, OnlyQueuedWithdrawalsAreReadBack)
{
    SyncEngineHarness h;
    const QString queued = SyncEngine::recordName(QUuid::createUuid());
    const QString leftOver = SyncEngine::recordName(QUuid::createUuid());
    // A run ended after writing a withdrawal, before its name joined the queue.
    for (const auto &[path, names] : { std::pair { h.pendingDeletesPath(), QStringList { queued } },
             std::pair { withdrawalsPath(h.pendingDeletesPath()), QStringList { queued, leftOver } } }) {
        // Declared inside the loop, so that its destructor closes the file and flushes the bytes
        // before the engine reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    }
    EXPECT_EQ(Probe::withdrawn(*h.engine), QSet<QString> { queued });
}

// Nothing is queued here, so the engine cannot tell from its own names why the record went. It
// keeps all three rows, and what each one holds decides whether it goes up again.
TEST(PrivateWithdrawal, AConfirmedDeletionOfARecordNoLongerQueuedSendsItsVisibleRowUpAgain)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    std::vector<Screenshot> shots = h.makeShots(3);
    uploadedFromHere(shots[0]); // visible, still holding the deleted record's fields
    shots[1].isPrivate = true;
    uploadedFromHere(shots[1]); // private: forgets, stays
    // shots[2]: never uploaded, nothing to forget
    h.insert(shots);

    Probe::handleDeleteResults(
        *h.engine, { recordID(nameOf(shots[0])), recordID(nameOf(shots[1])), recordID(nameOf(shots[2])) });

    for (const Screenshot &shot : shots) {
        const std::optional<Screenshot> row = readRow(*h.database, nameOf(shot));
        ASSERT_TRUE(row.has_value());
        expectForgotten(*row);
    }
    // Exactly one save: the private row must not go up, and the row that was never uploaded had
    // nothing to forget, so the confirmation gives no reason to queue it.
    EXPECT_EQ(Probe::pending(*h.engine),
        std::vector<CloudPendingRecordZoneChange> {
            CloudPendingRecordZoneChange::saveRecord(recordID(nameOf(shots[0]))) });
}

TEST(PrivateWithdrawal, ASaveThatLandsAfterTheMarkIsWithdrawnAgain)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    std::vector<Screenshot> shots = h.makeShots(2);
    // Both rows get a local original, so they differ in the private flag alone and the visible one
    // serves as the control.
    for (Screenshot &shot : shots)
        shot.originalPath = localOriginal(shot);
    shots[0].isPrivate = true; // marked while its save was on its way
    h.insert(shots);
    std::vector<CloudRecord> saved;
    // Built by hand with just a type and an id, as if the cloud had returned them for saves that
    // went through.
    for (const Screenshot &shot : shots)
        saved.emplace_back(CloudConfig::recordType(), recordID(nameOf(shot)));

    Probe::markUploaded(*h.engine, saved);

    EXPECT_EQ(Probe::queued(*h.engine), QSet<QString> { nameOf(shots[0]) });
    // The file is checked along with the set in memory, since a withdrawal held in memory alone
    // would be lost if the run ended now.
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QStringLiteral("[\"%1\"]").arg(nameOf(shots[0])).toUtf8());
}

TEST(PrivateWithdrawal, TheStartHandsOverWhatARunThatEndedBeforeItsHandOverLeft)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    std::vector<Screenshot> shots = h.makeShots(3);
    // All three rows are private and have their original here, so only the mark of an upload
    // separates those handed over from the one left alone.
    for (Screenshot &shot : shots) {
        shot.originalPath = localOriginal(shot);
        shot.isPrivate = true;
    }
    uploadedFromHere(shots[0]); // marked, then the run ended
    shots[1].cloudRecordId = nameOf(shots[1]); // downloaded, marked, then the run ended
    // shots[2]: never uploaded
    h.insert(shots);

    Probe::withdrawStranded(*h.engine);

    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(Probe::queued(*h.engine), (QSet<QString> { nameOf(shots[0]), nameOf(shots[1]) }));
    // Queued already: a second pass hands nothing over twice.
    Probe::withdrawStranded(*h.engine);
    // Two passes over two rows still leave two pending changes, not four.
    EXPECT_EQ(Probe::pending(*h.engine).size(), 2u);
}

TEST(PrivateWithdrawal, ADeletionTakenBackBeforeTheStateWasWrittenIsNotRestored)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    // The id belongs to no row, and the deletion is queued all the same: the queue holds record
    // names and does not depend on the row still existing.
    ASSERT_EQ(test::wait(h.engine->enqueueDelete({ QUuid::createUuid() })), 1);
    const QString queued = *Probe::queued(*h.engine).begin();
    const QString takenBack = SyncEngine::recordName(QUuid::createUuid());
    // The state now disagrees with the queue: it has a deletion whose name the queue does not
    // hold, as if the name had been taken back but the older state had survived.
    Probe::addPending(*h.engine,
        { CloudPendingRecordZoneChange::deleteRecord(recordID(takenBack)),
            CloudPendingRecordZoneChange::saveRecord(recordID(takenBack)) });

    Probe::restore(*h.engine);

    // The queue decides about deletions and leaves saves alone. Of delete queued, delete takenBack
    // and save takenBack, only the middle one goes. Were it kept, the record of a screenshot that
    // is meant to stay would be deleted.
    EXPECT_EQ(Probe::pending(*h.engine),
        (std::vector<CloudPendingRecordZoneChange> {
            CloudPendingRecordZoneChange::deleteRecord(recordID(queued)),
            CloudPendingRecordZoneChange::saveRecord(recordID(takenBack)) }));
}

} // namespace
} // namespace tessaly
