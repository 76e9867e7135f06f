/*
 * Checks what bob's SharedSyncEngine does with records and shares that alice owns, on a manual
 * clock. A typical test has the fixture make a shot and share it with bob, starts the engine so
 * that its first pass handles the share, and then compares the row, the files on disk and the
 * engine's snapshot. Others use the probe to hand the engine a record, a send failure or an
 * account change directly. Engine calls are waited for before results are read; where advancing
 * the clock sets off work, settle waits for the state instead.
 */
#include "tests/Sharing/SharingTestSupport.h"

#include "Persistence/AppFileLocations.h"
#include "Sync/SyncStagedFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>

namespace tessaly {
namespace {

using namespace test;
using Probe = SharedSyncEngineTestProbe<SharingProbeTag>;

// The files of a screenshot in the library folders, by name.
bool libraryHasFileFor(const QString &fragment)
{
    for (const QString &folder :
        { AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory() }) {
        // Hidden and system files are listed too, so a file whose name starts with a dot does not
        // go unseen.
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (name.contains(fragment))
                return true;
        }
    }
    return false;
}

// The shot's record under another name and type, with the same values.
CloudRecord recordLike(const Screenshot &shot, const QString &name, const QString &type)
{
    const CloudRecord built
        = makeRecord(shot, SharingFixture::aliceZone(), true, std::nullopt, std::nullopt, 0);
    // The type and id are given at construction, so the values of an ordinary record are copied
    // into a new one that differs only in these two.
    CloudRecord record(type, CloudRecordID { name, SharingFixture::aliceZone() });
    for (const QString &key : built.allKeys())
        record.setValue(key, *built.value(key));
    return record;
}

class SharedSyncEngineTest : public ::testing::Test {
protected:
    SharingFixture f;
};

TEST_F(SharedSyncEngineTest, ReadOnlyShareArrivesAsSharedRowThatCannotBeEdited)
{
    const Screenshot shot = f.aliceShot(qRgb(200, 10, 10));
    const CloudShare share = f.shareWithBob(shot, CloudSharePermission::readOnly);

    // The share is in place before the start, so the row has to come from the engine's own first
    // pass; no fetch is asked for.
    wait(f.engine->start());

    const std::optional<Screenshot> row = f.row(shot.id());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isShared);
    EXPECT_FALSE(row->sharedOut);
    EXPECT_FALSE(row->sharedCanEdit);
    EXPECT_EQ(row->shareRecordName, share.shareID.recordName);
    EXPECT_EQ(row->sha256, shot.sha256);
    ASSERT_TRUE(row->ckSystemFields);
    // The downloads are in place under the record's name, and no staging file is left.
    const QString name = uuidText(shot.id());
    ASSERT_TRUE(row->thumbnailPath && row->originalPath && row->hiThumbPath);
    EXPECT_EQ(QFileInfo(*row->thumbnailPath).fileName(), name + QStringLiteral(".jpg"));
    EXPECT_EQ(QFileInfo(*row->originalPath).fileName(), name + QStringLiteral(".png"));
    EXPECT_EQ(QFileInfo(*row->hiThumbPath).fileName(), name + QStringLiteral("-hi.jpg"));
    EXPECT_TRUE(QFileInfo::exists(*row->thumbnailPath));
    EXPECT_TRUE(QFileInfo::exists(*row->originalPath));
    EXPECT_TRUE(QFileInfo::exists(*row->hiThumbPath));
    EXPECT_TRUE(leftoverStagedFiles().empty());
    // The fallback is the opposite of the expected value, so a missing entry fails the check just
    // as a wrong one would.
    EXPECT_EQ(f.snapshot().sharePermissions.value(share.shareID.recordName, true), false);

    // A read-only row is never queued for upload.
    wait(f.engine->enqueue({ shot.id() }));
    EXPECT_TRUE(f.snapshot().pendingRecordZoneChanges.empty());
    EXPECT_FALSE(f.snapshot().pendingSendDeadline);
}

TEST_F(SharedSyncEngineTest, ReadWriteShareSendsBobsEditToAlicesRecord)
{
    const Screenshot shot = f.aliceShot(qRgb(10, 200, 10));
    f.shareWithBob(shot, CloudSharePermission::readWrite);
    wait(f.engine->start());
    std::optional<Screenshot> row = f.row(shot.id());
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->sharedCanEdit);

    Screenshot edited = *row;
    edited.editedAt = f.clock.now();
    // The engine is told only the id, so the edit has to be in the database before enqueue.
    wait(f.database->dbWriter().write([edited](SqlConnection &db) { ScreenshotRow::update(db, edited); }));
    wait(f.engine->enqueue({ shot.id() }));
    // Edits gather for 0.4 s before one send.
    const SharedSyncEngine::Snapshot queued = f.snapshot();
    ASSERT_EQ(queued.pendingRecordZoneChanges.size(), 1u);
    EXPECT_EQ(queued.pendingSendDeadline, f.clock.now().addMSecs(400));

    // The clock has not moved, so the 400 ms are not up: sendNow has to send without waiting for
    // the deadline.
    wait(f.engine->sendNow(SyncTrigger::userRetry));

    const CloudRecord atAlice = f.aliceRecord(shot.id());
    const auto editedAt = atAlice.valueAs<CloudDate>(QStringLiteral("editedAt"));
    ASSERT_TRUE(editedAt);
    EXPECT_EQ(editedAt->msSinceEpoch, edited.editedAt->toMSecsSinceEpoch());
    EXPECT_TRUE(f.snapshot().pendingRecordZoneChanges.empty());
    // The row now carries the change tag of the saved record.
    const std::optional<Screenshot> after = f.row(shot.id());
    ASSERT_TRUE(after && after->ckSystemFields);
    EXPECT_EQ(decodeSystemFields(*after->ckSystemFields)->recordChangeTag(), atAlice.recordChangeTag());
}

// Alice changes bob's permission after he accepted: only the share changes, not the screenshot's
// record, and bob's row follows at his next fetch all the same, both ways, and tells the library.
TEST_F(SharedSyncEngineTest, AnOwnersLaterPermissionChangeReachesTheSharedRows)
{
    const Screenshot shot = f.aliceShot(qRgb(30, 30, 200));
    const CloudShare share = f.shareWithBob(shot, CloudSharePermission::readOnly);
    std::atomic<int> completedPasses = 0;
    wait(f.engine->setCallbacks([&](QHash<QString, QString>) { ++completedPasses; }, {}));
    wait(f.engine->start());
    ASSERT_TRUE(f.row(shot.id()));
    ASSERT_FALSE(f.row(shot.id())->sharedCanEdit);
    // Kept to show below that the permission change leaves the record's tag as it was, so bob's
    // engine cannot learn of it from a changed record.
    const QString changeTagOfTheRecord = f.aliceRecord(shot.id()).recordChangeTag();

    const auto aliceGivesBob = [&](CloudSharePermission permission) {
        // Read afresh on each call, so the second change builds on the share that the first one
        // saved.
        CloudResult<CloudShare> current = wait(f.alice->privateDatabase().fetchShare(share.shareID));
        ASSERT_TRUE(current.ok());
        CloudShare changed = current.value();
        for (CloudShareParticipant &participant : changed.participants) {
            if (participant.userName == kBob)
                participant.permission = permission;
        }
        const CloudResult<CloudShare> saved = wait(f.alice->privateDatabase().saveShare(changed));
        ASSERT_TRUE(saved.ok()) << saved.error().description().toStdString();
    };
    const QString name = share.shareID.recordName;

    // A failed ASSERT in the lambda leaves only the lambda; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(aliceGivesBob(CloudSharePermission::readWrite));
    EXPECT_EQ(f.aliceRecord(shot.id()).recordChangeTag(), changeTagOfTheRecord);
    const int passesBefore = completedPasses;
    wait(f.engine->fetchChanges(SyncTrigger::push));
    EXPECT_TRUE(f.row(shot.id())->sharedCanEdit);
    EXPECT_TRUE(f.snapshot().sharePermissions.value(name, false));
    EXPECT_TRUE(QSettings().value(SharedSyncEngine::permissionsKey()).toMap().value(name).toBool());
    EXPECT_GT(completedPasses, passesBefore) << "the library hears that rows changed";
    // Editable now: bob's edit is queued for alice's record.
    wait(f.engine->enqueue({ shot.id() }));
    EXPECT_EQ(f.snapshot().pendingRecordZoneChanges.size(), 1u);

    ASSERT_NO_FATAL_FAILURE(aliceGivesBob(CloudSharePermission::readOnly));
    wait(f.engine->fetchChanges(SyncTrigger::push));
    EXPECT_FALSE(f.row(shot.id())->sharedCanEdit);
    EXPECT_FALSE(f.snapshot().sharePermissions.value(name, true));
    EXPECT_FALSE(QSettings().value(SharedSyncEngine::permissionsKey()).toMap().value(name).toBool());
    // A pass in which nothing changed reports nothing.
    const int passesAfter = completedPasses;
    wait(f.engine->fetchChanges(SyncTrigger::push));
    EXPECT_EQ(completedPasses, passesAfter);
}

// A share whose record names one of bob's own screenshots, by id or by image digest.
struct CraftedCase {
    const char *label;
    // True: the record has bob's id and his digest. False: it has an id of its own and only the
    // digest matches.
    bool sameID;
};

class CraftedShareTest : public SharedSyncEngineTest, public ::testing::WithParamInterface<CraftedCase> { };

TEST_P(CraftedShareTest, LeavesBobsOwnRowUntouched)
{
    Screenshot own = f.aliceShot(qRgb(30, 30, 220));
    own.syncState = Screenshot::SyncState::uploaded;
    // An hour older than alice's edit below, so a rule by which the newer edit wins would take her
    // values; the row has to stay all the same.
    own.editedAt = f.clock.now().addSecs(-3600);
    // Neither file name contains the id, so the search for alice's files at the end cannot hit
    // bob's when both ids are the same.
    own.thumbnailPath = QStringLiteral("own.jpg");
    own.originalPath = QStringLiteral("own.png");
    f.insert(own);
    const Screenshot before = *f.row(own.id());

    // Alice's record: bob's id (or another), bob's digest, a newer edit and her own pictures.
    Screenshot crafted = f.aliceShot(
        qRgb(250, 250, 0), GetParam().sameID ? std::optional(own.id()) : std::nullopt, own.sha256);
    crafted.editedAt = f.clock.now();
    f.shareWithBob(crafted, CloudSharePermission::readWrite);

    wait(f.engine->start());

    const std::vector<Screenshot> rows = f.rows();
    // Alice's shot must not come in as a second row either, which matters where only the digest
    // matches.
    ASSERT_EQ(rows.size(), 1u);
    const Screenshot &after = rows.front();
    EXPECT_EQ(after.id(), own.id());
    EXPECT_FALSE(after.isShared);
    EXPECT_FALSE(after.shareRecordName);
    EXPECT_FALSE(after.sharedCanEdit);
    EXPECT_EQ(after.editedAt, before.editedAt);
    EXPECT_EQ(after.thumbnailPath, before.thumbnailPath);
    EXPECT_EQ(after.originalPath, before.originalPath);
    EXPECT_EQ(after.hiThumbPath, before.hiThumbPath);
    EXPECT_EQ(after.ckSystemFields, before.ckSystemFields);
    EXPECT_EQ(after.contentRevision, before.contentRevision);
    // Nothing of alice's picture stays on disk for a row that did not take it.
    EXPECT_TRUE(leftoverStagedFiles().empty());
    EXPECT_FALSE(libraryHasFileFor(uuidText(crafted.id())));
}

INSTANTIATE_TEST_SUITE_P(ByIdOrDigest, CraftedShareTest,
    ::testing::Values(CraftedCase { "sameIdAndDigest", true }, CraftedCase { "sameDigest", false }),
    [](const auto &info) { return std::string(info.param.label); });

// Records that must never name a file: not a screenshot id in its stored form, or not a screenshot.
struct HostileCase {
    const char *label;
    const char *name; // empty: a fresh canonical id
    const char *type;
};

class HostileRecordTest : public SharedSyncEngineTest, public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostileRecordTest, BuildsNoPathAndNoItem)
{
    const Screenshot shot = f.aliceShot(qRgb(1, 2, 3));
    // Dereferencing the name reads its first character, which is zero for an empty string. In the
    // otherType case the id is therefore well formed, and only the type Note can be the reason for
    // the refusal.
    const QString name
        = *GetParam().name ? QString::fromLatin1(GetParam().name) : uuidText(QUuid::createUuid());
    wait(f.engine->start());

    // The record goes straight to the engine's prepare step, so no share or server stands between
    // the crafted name and the engine.
    const auto item
        = wait(Probe::prepare(*f.engine, recordLike(shot, name, QString::fromLatin1(GetParam().type))));

    EXPECT_FALSE(item);
    EXPECT_TRUE(leftoverStagedFiles().empty());
    // A file name cannot contain a slash, so "../evil" and "a/evil" could not be found by their
    // full text; their last part can.
    EXPECT_FALSE(libraryHasFileFor(QStringLiteral("evil")));
    // The lower-case id would show up in capitals if the engine had parsed it and written it out
    // in its stored form.
    EXPECT_FALSE(libraryHasFileFor(name.toUpper()));
    EXPECT_FALSE(libraryHasFileFor(name));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileRecordTest,
    ::testing::Values(HostileCase { "parentPath", "../evil", "Screenshot" },
        HostileCase { "slash", "a/evil", "Screenshot" },
        HostileCase { "lowerCaseId", "6f1c2a9e-3b7d-4e21-9a55-0c7d8e9f1a2b", "Screenshot" },
        HostileCase { "bracedId", "{6F1C2A9E-3B7D-4E21-9A55-0C7D8E9F1A2B}", "Screenshot" },
        HostileCase { "otherType", "", "Note" }),
    [](const auto &info) { return std::string(info.param.label); });

// After quotaExceeded or notAuthenticated the sends wait instead of resending every 0.4 s.
struct BackOffCase {
    const char *label;
    CloudErrorCode code;
    std::optional<double> retryAfter;
    int expectedSeconds;
    bool waitsForAccount;
};

class SendBackOffTest : public SharedSyncEngineTest, public ::testing::WithParamInterface<BackOffCase> { };

TEST_P(SendBackOffTest, HoldsSendsOnTheClock)
{
    const BackOffCase &c = GetParam();
    wait(f.engine->start());
    const QDateTime failedAt = f.clock.now();
    CloudError error = CloudError::make(c.code);
    error.retryAfterSeconds = c.retryAfter;
    const CloudRecord failed(QStringLiteral("Screenshot"),
        CloudRecordID {
            uuidText(QUuid::createUuid()), CloudZoneID { QStringLiteral("Screenshots"), kAlice } });
    // Reports the failure as if a send had just ended, so no real request is needed to bring about
    // the wait.
    wait(Probe::reportSent(*f.engine, { { failed, error } }));

    SharedSyncEngine::Snapshot held = f.snapshot();
    EXPECT_EQ(held.sendNotBefore, failedAt.addSecs(c.expectedSeconds));
    EXPECT_EQ(held.waitingForAccount, c.waitsForAccount);
    EXPECT_FALSE(held.pendingSendDeadline);
    // The failed change has to stay queued, or the edit would be lost with the failed send.
    ASSERT_EQ(held.pendingRecordZoneChanges.size(), 1u);
    // The engine asks for a batch on its own schedule: none while held back, and the change stays.
    EXPECT_FALSE(wait(Probe::askBatch(*f.engine)));
    EXPECT_EQ(f.snapshot().pendingRecordZoneChanges.size(), 1u);

    // Tests both sides of the limit. With a retry time of 120 s the hold is still there after 119
    // s and goes when the next second makes it 120.
    f.clock.advance(std::chrono::seconds(c.expectedSeconds - 1));
    EXPECT_TRUE(f.snapshot().sendNotBefore);
    f.clock.advance(std::chrono::seconds(1));
    if (c.waitsForAccount) {
        // Time alone is not enough after notAuthenticated: the hold ends, but no send is scheduled
        // until the sign-in is reported.
        ASSERT_TRUE(f.settle([](const auto &s) { return !s.sendNotBefore; }));
        EXPECT_TRUE(f.snapshot().waitingForAccount);
        EXPECT_FALSE(f.snapshot().pendingSendDeadline);
        CloudSyncEvents::AccountChange change;
        change.changeType = CloudAccountChangeType::signIn;
        change.currentUser = kBob;
        wait(Probe::reportAccountChange(*f.engine, change));
    }
    // Both ways end alike, with a send scheduled. The engine may react later than the call that
    // caused it, so the state is waited for instead of read once.
    ASSERT_TRUE(f.settle(
        [](const auto &s) { return !s.sendNotBefore && !s.waitingForAccount && s.pendingSendDeadline; }));
    // The clock has stood still since the last advance, so the 400 ms count from the end of the
    // hold and not from the failure.
    EXPECT_EQ(f.snapshot().pendingSendDeadline, f.clock.now().addMSecs(400));
}

INSTANTIATE_TEST_SUITE_P(Errors, SendBackOffTest,
    ::testing::Values(
        BackOffCase { "quotaWithoutRetryAfter", CloudErrorCode::quotaExceeded, std::nullopt, 3600, false },
        BackOffCase { "quotaWithRetryAfter", CloudErrorCode::quotaExceeded, 120.0, 120, false },
        BackOffCase { "notAuthenticated", CloudErrorCode::notAuthenticated, std::nullopt, 3600, true }),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(SharedSyncEngineTest, PermissionMapWithANonBooleanValueLoadsEmpty)
{
    QSettings settings;
    settings.setValue(SharedSyncEngine::permissionsKey(),
        QVariantMap {
            { QStringLiteral("share-1"), true }, { QStringLiteral("share-2"), QStringLiteral("yes") } });
    // One value of the wrong type discards the whole map, the valid entry share-1 included. A
    // plain conversion would not notice, as QVariant turns the text "yes" into true.
    EXPECT_TRUE(SharedSyncEngine::loadSharePermissions().isEmpty());
    // The same entry without its bad neighbour loads, so the empty result above comes from
    // share-2.
    settings.setValue(
        SharedSyncEngine::permissionsKey(), QVariantMap { { QStringLiteral("share-1"), true } });
    EXPECT_EQ(SharedSyncEngine::loadSharePermissions().value(QStringLiteral("share-1")), true);
}

} // namespace
} // namespace tessaly
