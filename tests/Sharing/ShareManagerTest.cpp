/*
 * Runs sharing from end to end between test accounts: Alice owns the screenshots, Bob is invited
 * and Carol is not. A share waits for the record to be in the cloud, attaches a share to it, marks
 * the library row and commits the sealed image that has the strokes drawn in. The tests therefore
 * look at several places after each call: the owner's private database, the recipient's shared
 * database, the local row, the count of seal commits and the leftover seal folders. Failures are
 * injected at single steps to pin what is undone and what stays. Time comes from a clock the tests
 * advance, so polling takes no real time.
 */
#include "Sharing/ShareManager.h"
#include "Sharing/ShareAcceptor.h"
#include "tests/Sharing/ShareTestSupport.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/ForwardingCloudService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace tessaly::test;
using namespace std::chrono_literals;
using Kind = ShareManager::ShareError::Kind;

// What a call threw: the share's own kind, the cloud's code, or another failure.
struct Thrown {
    // If all three fields keep their defaults, the call returned normally.
    std::optional<Kind> kind;
    std::optional<int> cloudCode;
    bool other = false;
};

// Runs the task to its end and discards the value, so success and each sort of failure can be
// compared in one expression.
template<class T>
Thrown thrownBy(QCoro::Task<T> task)
{
    Thrown thrown;
    try {
        wait(std::move(task));
    } catch (const ShareManager::ShareError &error) {
        thrown.kind = error.kind;
    } catch (const ShareManager::CloudFailure &failure) {
        thrown.cloudCode = failure.code;
    } catch (...) {
        // Catches what is neither a share error nor a cloud failure, such as a failed database
        // write.
        thrown.other = true;
    }
    return thrown;
}

class SharingBetweenAccounts : public ::testing::Test {
protected:
    void TearDown() override
    {
        // These folders come from static functions, not from the fixture's own members, so files
        // left in them could be seen by the next test.
        QDir(AppFileLocations::backupsDirectory()).removeRecursively();
        QDir(AppFileLocations::originalsDirectory()).removeRecursively();
        QDir(AppFileLocations::thumbsDirectory()).removeRecursively();
    }

    // Shares as Alice, then adds Bob as a pending participant and saves the share again straight
    // to her database. The invitation is thus in place before Bob asks for the metadata.
    CloudShare shareWithBob(const Screenshot &shot, CloudSharePermission permission)
    {
        ShareManager manager(accounts.managerDeps());
        CloudShare share = wait(manager.share(shot.id(), accounts.committingSeal()));
        CloudShareParticipant bob { QStringLiteral("bob"), CloudParticipantRole::privateUser, permission,
            CloudParticipantAcceptance::pending };
        share.participants.push_back(bob);
        const auto saved = wait(accounts.alice().privateDatabase().saveShare(share));
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().description().toStdString());
        // EXPECT does not leave the function, so a failed save still returns the unsaved share and
        // the test carries on with its failure recorded.
        return saved.ok() ? saved.value() : share;
    }

    // Follows the route of a real invitation: metadata is fetched from the share's address and
    // then accepted. A failed ASSERT leaves only this helper, not the test that called it.
    void bobAccepts(const CloudShare &share)
    {
        const auto metadata = wait(accounts.bob().fetchShareMetadata(share.url));
        ASSERT_TRUE(metadata.ok()) << metadata.error().description().toStdString();
        ShareAcceptor acceptor(&accounts.bob(), accounts.clock);
        int started = 0;
        // The callback must run exactly once for an acceptance that goes through.
        wait(acceptor.accept(metadata.value(), [&] { ++started; }));
        EXPECT_EQ(started, 1);
    }

    TwoAccounts accounts;
};

TEST_F(SharingBetweenAccounts, AnAnnotatedScreenshotReachesTheInvitedPersonSealedAndNothingElseTravels)
{
    const Screenshot shot = accounts.annotatedScreenshot(1);
    const CloudShare share = shareWithBob(shot, CloudSharePermission::readOnly);
    EXPECT_EQ(share.title, QStringLiteral("Tessaly Screenshot"));
    bobAccepts(share);

    // Read through Bob's shared database, so this is what the recipient really gets and not the
    // owner's view of the record.
    const auto received = wait(accounts.bob().sharedDatabase().fetchRecord(share.rootRecordID));
    ASSERT_TRUE(received.ok()) << received.error().description().toStdString();
    // Texts and index data were derived from the image before it was sealed and could repeat what
    // the strokes cover, so none of them may travel with it. A screenshot without strokes keeps
    // its texts, as a later test shows.
    for (const char *key : { "annotationsJSON", "aiSummary", "aiSummaryRevision", "generatedName",
             "generatedNameRevision", "indexPayload", "indexPayloadAsset", "indexContentKey",
             "indexComputedAt", "indexPayloadVersion", "indexQuality" })
        EXPECT_FALSE(received->hasValue(QLatin1String(key))) << key;
    const auto original = received->valueAs<CloudAsset>(QStringLiteral("original"));
    ASSERT_TRUE(original);
    // The image that travelled is the sealed one: the library's original now, not the one it had.
    const QByteArray sealed = readShareFile(*accounts.row(shot.id()).originalPath);
    // Guards the hash checks below: if sealing had left the file unchanged, they could not tell
    // the two images apart.
    EXPECT_NE(sealed, accounts.unsealedOriginal);
    EXPECT_EQ(original->sha256, sha256Of(sealed));
    EXPECT_NE(original->sha256, sha256Of(accounts.unsealedOriginal));

    const Screenshot row = accounts.row(shot.id());
    EXPECT_TRUE(row.sharedOut);
    EXPECT_TRUE(row.ckSystemFields.has_value());
    // The row stores the record's system fields as they are after sharing, so the reference to the
    // share must be found in the local copy as well.
    const auto fields = CloudRecord::decodeSystemFields(*row.ckSystemFields);
    ASSERT_TRUE(fields);
    ASSERT_TRUE(fields->shareReference());
    EXPECT_EQ(fields->shareReference()->recordName, share.shareID.recordName);
    EXPECT_EQ(accounts.sealCommits, 1);
    // The folders in which seals are prepared must be gone once the share is done.
    EXPECT_TRUE(sealFolders().isEmpty()) << sealFolders().join(u',').toStdString();
}

TEST_F(SharingBetweenAccounts, SomeoneNotInvitedCannotAccept)
{
    const Screenshot shot = accounts.annotatedScreenshot(2);
    const CloudShare share = shareWithBob(shot, CloudSharePermission::readOnly);
    ContainerCloudService &carol = accounts.service(QStringLiteral("carol"));
    const auto metadata = wait(carol.fetchShareMetadata(share.url));
    // The share's address alone is not enough; the cloud refuses Carol at the first step.
    ASSERT_FALSE(metadata.ok());
    EXPECT_TRUE(metadata.error().is(CloudErrorCode::permissionFailure));

    // Metadata lifted from Bob's invitation does not let Carol in either.
    const auto bobs = wait(accounts.bob().fetchShareMetadata(share.url));
    ASSERT_TRUE(bobs.ok());
    ShareAcceptor acceptor(&carol, accounts.clock);
    const Thrown thrown = thrownBy(acceptor.accept(bobs.value()));
    // The refusal comes from the cloud when the acceptance is sent, so it surfaces as a cloud code
    // and not as a kind of share error.
    EXPECT_EQ(thrown.cloudCode, std::optional<int>(int(CloudErrorCode::permissionFailure)));
    EXPECT_TRUE(wait(carol.sharedDatabase().fetchAllZones())->empty());
}

TEST_F(SharingBetweenAccounts, StopSharingRemovesTheShareAndClearsTheRow)
{
    const Screenshot shot = accounts.annotatedScreenshot(3);
    const CloudShare share = shareWithBob(shot, CloudSharePermission::readWrite);
    bobAccepts(share);
    // Shows that Bob could read the record before, which gives the last check of this test its
    // meaning.
    ASSERT_TRUE(wait(accounts.bob().sharedDatabase().fetchRecord(share.rootRecordID)).ok());
    // Fills two columns that sharing outwards is not relied on to set, so the checks further down
    // prove that they are cleared and were not just empty from the start.
    accounts.library.write([&](SqlConnection &db) {
        db.execute(
            QStringLiteral("UPDATE screenshot SET shareRecordName = ?, sharedCanEdit = 1 WHERE id = ?"),
            share.shareID.recordName, uuidText(shot.id()));
    });

    ShareManager manager(accounts.managerDeps());
    const int commitsBefore = accounts.rowCommits;
    wait(manager.stopSharing(shot.id()));

    EXPECT_TRUE(wait(accounts.alice().privateDatabase().fetchShare(share.shareID))
                    .error()
                    .is(CloudErrorCode::unknownItem));
    // Only the share goes; the record stays in the owner's database without its reference.
    const auto root = wait(accounts.alice().privateDatabase().fetchRecord(share.rootRecordID));
    ASSERT_TRUE(root.ok());
    EXPECT_FALSE(root->shareReference());
    const Screenshot row = accounts.row(shot.id());
    EXPECT_FALSE(row.sharedOut);
    EXPECT_FALSE(row.isShared);
    EXPECT_FALSE(row.shareRecordName);
    EXPECT_FALSE(row.sharedCanEdit);
    // Measured as a difference because sharing commits rows too. All the columns must be cleared
    // in one commit, so no observer sees a half-cleared row.
    EXPECT_EQ(accounts.rowCommits, commitsBefore + 1);
    EXPECT_FALSE(wait(accounts.bob().sharedDatabase().fetchRecord(share.rootRecordID)).ok());
}

TEST_F(SharingBetweenAccounts, SharingAgainReusesTheShare)
{
    const Screenshot shot = accounts.annotatedScreenshot(4);
    ShareManager first(accounts.managerDeps());
    const CloudShare a = wait(first.share(shot.id(), accounts.committingSeal()));
    // A second manager, so the equal share id cannot come from something the first one remembered.
    ShareManager second(accounts.managerDeps());
    const CloudShare b = wait(second.share(shot.id(), accounts.committingSeal()));
    EXPECT_EQ(a.shareID, b.shareID);
    EXPECT_EQ(accounts.sealCommits, 1); // the strokes were committed away by the first share
}

TEST_F(SharingBetweenAccounts, AScreenshotWithoutStrokesKeepsItsTextsAndIsNotSealed)
{
    Screenshot shot = accounts.annotatedScreenshot(5);
    // Removing the strokes leaves nothing to draw into the image, so the seal step is skipped and
    // the commit count stays at 0.
    accounts.library.write([&](SqlConnection &db) {
        db.execute(
            QStringLiteral("UPDATE screenshot SET annotationsJSON = NULL WHERE id = ?"), uuidText(shot.id()));
    });
    ShareManager manager(accounts.managerDeps());
    wait(manager.share(shot.id(), accounts.committingSeal()));
    EXPECT_EQ(accounts.sealCommits, 0);
    const auto root = wait(accounts.alice().privateDatabase().fetchRecord(TwoAccounts::recordID(shot.id())));
    ASSERT_TRUE(root.ok());
    EXPECT_TRUE(root->hasValue(QStringLiteral("aiSummary")));
    EXPECT_TRUE(root->hasValue(QStringLiteral("generatedName")));
    // The index payload stays behind even for an unsealed screenshot, unlike the summary and the
    // generated name.
    EXPECT_FALSE(root->hasValue(QStringLiteral("indexPayload")));
    EXPECT_TRUE(sealFolders().isEmpty());
}

TEST_F(SharingBetweenAccounts, ARefusedCommitLeavesTheShareAndReportsTheSeal)
{
    const Screenshot shot = accounts.annotatedScreenshot(6);
    ShareManager manager(accounts.managerDeps());
    // The commit callback answers false, which stands for the library declining the sealed image.
    const Thrown thrown = thrownBy(manager.share(
        shot.id(), [](ScreenshotSealing::RenderedSeal) -> QCoro::Task<bool> { co_return false; }));
    EXPECT_EQ(thrown.kind, std::optional<Kind>(Kind::compositeUnavailable));
    // The row is already marked when the seal is committed, and a refused commit does not take the
    // mark back: the caller gets an error although the share exists.
    EXPECT_TRUE(accounts.row(shot.id()).sharedOut);
    EXPECT_TRUE(sealFolders().isEmpty());
}

TEST_F(SharingBetweenAccounts, AFailedSharedMarkWithdrawsTheShare)
{
    const Screenshot shot = accounts.annotatedScreenshot(7);
    // The trigger aborts any update of the sharedOut column, so the share succeeds at the server
    // and then fails at the local mark.
    accounts.library.write([](SqlConnection &db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_mark BEFORE UPDATE OF sharedOut ON screenshot "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    });
    ShareManager manager(accounts.managerDeps());
    const Thrown thrown = thrownBy(manager.share(shot.id(), accounts.committingSeal()));
    EXPECT_TRUE(thrown.other);
    const auto root = wait(accounts.alice().privateDatabase().fetchRecord(TwoAccounts::recordID(shot.id())));
    ASSERT_TRUE(root.ok());
    // A share the library could not record must not stay on the server, so its reference is gone
    // again.
    EXPECT_FALSE(root->shareReference());
    // The seal is committed after the mark, so a failed mark means the callback is not reached and
    // the local original is left as it was.
    EXPECT_EQ(accounts.sealCommits, 0);
    EXPECT_TRUE(sealFolders().isEmpty());
}

TEST_F(SharingBetweenAccounts, FailuresBeforeTheServerAreTheirOwnKinds)
{
    const Screenshot shot = accounts.annotatedScreenshot(8);
    ShareManager::Dependencies none = accounts.managerDeps();
    // A null container stands for cloud sync that is not set up; both sharing and stopping must
    // report it rather than use the pointer.
    none.container = nullptr;
    EXPECT_EQ(thrownBy(ShareManager(none).share(shot.id(), accounts.committingSeal())).kind,
        std::optional<Kind>(Kind::notConfigured));
    EXPECT_EQ(
        thrownBy(ShareManager(none).stopSharing(shot.id())).kind, std::optional<Kind>(Kind::notConfigured));
    // A fresh id has no row in the library.
    EXPECT_EQ(
        thrownBy(ShareManager(accounts.managerDeps()).share(QUuid::createUuid(), accounts.committingSeal()))
            .kind,
        std::optional<Kind>(Kind::screenshotMissing));

    // Unreadable strokes may hide redactions: never sent as they are.
    accounts.library.write([&](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET annotationsJSON = '{not json' WHERE id = ?"),
            uuidText(shot.id()));
    });
    EXPECT_EQ(thrownBy(ShareManager(accounts.managerDeps()).share(shot.id(), accounts.committingSeal())).kind,
        std::optional<Kind>(Kind::compositeUnavailable));
    // The strokes are judged before anything is shared, so the record carries no share reference.
    EXPECT_FALSE(wait(accounts.alice().privateDatabase().fetchRecord(TwoAccounts::recordID(shot.id())))
                     ->shareReference());
}

// A record still uploading: asked for with priority, then looked for every 0.4 s for 30 s.
class RecordStillUploading : public SharingBetweenAccounts { };

TEST_F(RecordStillUploading, TheShareWaitsForTheUploadThenSucceeds)
{
    // The second argument leaves the record out of the cloud; the test uploads it later by hand.
    const Screenshot shot = accounts.annotatedScreenshot(9, false);
    // The zone is created up front, so the record is the only thing missing when the manager looks
    // for it.
    ASSERT_TRUE(wait(accounts.alice().privateDatabase().saveZone(CloudConfig::screenshotsZoneID())).ok());
    ShareManager::Dependencies deps = accounts.managerDeps();
    std::vector<QUuid> asked;
    // Captures asked by reference; the vector is declared before the manager and the task, so it
    // outlives both.
    deps.enqueuePriority = [&](QUuid id) { asked.push_back(id); };
    ShareManager manager(deps);
    QCoro::Task<CloudShare> sharing = manager.share(shot.id(), accounts.committingSeal());
    // The request goes out, then the record lands after 2 s of polling.
    while (asked.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(asked, std::vector<QUuid> { shot.id() });
    // 2000 ms is five polling steps of 400 ms. The record is uploaded only then, and one further
    // step lets the next poll find it.
    accounts.clock.advance(2000ms);
    accounts.upload(shot);
    accounts.clock.advance(400ms);
    const CloudShare share = wait(std::move(sharing));
    EXPECT_EQ(share.rootRecordID.recordName, uuidText(shot.id()));
}

TEST_F(RecordStillUploading, WithoutTheRecordAfterThirtySecondsItIsNotInTheCloud)
{
    const Screenshot shot = accounts.annotatedScreenshot(10, false);
    ASSERT_TRUE(wait(accounts.alice().privateDatabase().saveZone(CloudConfig::screenshotsZoneID())).ok());
    ShareManager::Dependencies deps = accounts.managerDeps();
    int asked = 0;
    deps.enqueuePriority = [&](QUuid) { ++asked; };
    ShareManager manager(deps);
    QCoro::Task<CloudShare> sharing = manager.share(shot.id(), accounts.committingSeal());
    bool done = false;
    Thrown outcome;
    // Turns the outcome into plain variables that the loop below can watch while it moves the
    // clock. They are passed by reference and have to outlive the coroutine.
    auto awaitOutcome = [](QCoro::Task<CloudShare> &task, Thrown &into, bool &finished) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (const ShareManager::ShareError &error) {
            into.kind = error.kind;
        }
        finished = true;
    };
    QCoro::Task<> finishing = awaitOutcome(sharing, outcome, done);
    // Time moves on poll by poll, each fetch answered before the next step.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Time moves only while something is sleeping on the clock. Advancing during a fetch would
        // use up the 30 seconds without a poll for each step; at 400 ms a step the limit takes 75
        // steps.
        if (accounts.clock.pendingCount() > 0)
            accounts.clock.advance(400ms);
    }
    // The upload is requested once, not again with every poll.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(outcome.kind, std::optional<Kind>(Kind::recordNotInCloud));
    EXPECT_GE(accounts.clock.elapsed(), 30'000ms);
    // Without an engine to ask, it is not in the cloud at once.
    EXPECT_EQ(thrownBy(ShareManager(accounts.managerDeps()).share(shot.id(), accounts.committingSeal())).kind,
        std::optional<Kind>(Kind::recordNotInCloud));
    EXPECT_TRUE(sealFolders().isEmpty());
}

// The owner's cloud with faults injected into its private database.
class FaultyPrivateCloud final : public ForwardingCloudService {
public:
    // The faulty database wraps the private database of the inner service, so calls without an
    // armed fault still reach the real records. The inner service must outlive this object.
    FaultyPrivateCloud(CloudService &inner, Clock &clock)
        : ForwardingCloudService(inner)
        , faults(inner.privateDatabase(), clock)
    {
    }
    // The only call redirected here; the rest is left to the forwarding base.
    CloudDatabase &privateDatabase() override { return faults; }
    FaultInjectingCloudDatabase faults;
};

TEST_F(SharingBetweenAccounts, AChangedOrAlreadySharedRecordIsTriedOnceMore)
{
    // Builds the nested form of an error: partialFailure outside, with the real code attached to
    // the one record that failed. The retry has to look inside to recognise it.
    const auto partial = [](CloudErrorCode code, const CloudRecordID &id) {
        CloudError error = CloudError::make(CloudErrorCode::partialFailure);
        error.partialErrors.push_back(CloudItemError { id, CloudError::make(code) });
        return error;
    };
    struct Case {
        const char *name;
        CloudErrorCode code;
        bool insidePartialFailure;
        // How many modifyRecords calls in a row fail. One is covered by the second try, two use up
        // both tries.
        int failures;
        std::optional<int> thrownCode; // none: shared
    };
    // When both tries fail, the caller sees the error as the cloud sent it: "already shared twice,
    // partial" ends in partialFailure, not in the alreadyShared inside it. A full quota is not
    // retried, so a single failure is enough to end the share.
    const Case cases[] = {
        { "changed once", CloudErrorCode::serverRecordChanged, false, 1, std::nullopt },
        { "already shared once", CloudErrorCode::alreadyShared, false, 1, std::nullopt },
        { "changed once, partial", CloudErrorCode::serverRecordChanged, true, 1, std::nullopt },
        { "already shared once, partial", CloudErrorCode::alreadyShared, true, 1, std::nullopt },
        { "changed twice", CloudErrorCode::serverRecordChanged, false, 2,
            int(CloudErrorCode::serverRecordChanged) },
        { "already shared twice, partial", CloudErrorCode::alreadyShared, true, 2,
            int(CloudErrorCode::partialFailure) },
        { "quota once: no second try", CloudErrorCode::quotaExceeded, false, 1,
            int(CloudErrorCode::quotaExceeded) },
    };
    // Each case gets a screenshot with its own number, because all of them live in the same
    // library and cloud.
    int n = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Screenshot shot = accounts.annotatedScreenshot(n++);
        FaultyPrivateCloud cloud(accounts.alice(), accounts.clock);
        CloudFault fault;
        fault.error = c.insidePartialFailure ? partial(c.code, TwoAccounts::recordID(shot.id()))
                                             : CloudError::make(c.code);
        // Armed after the screenshot was uploaded and on the wrapper only, so the fault hits the
        // manager's calls and not the preparation.
        cloud.faults.failNext(CloudCall::modifyRecords, fault, c.failures);
        ShareManager::Dependencies deps = accounts.managerDeps();
        deps.container = &cloud;
        const Thrown thrown = thrownBy(ShareManager(deps).share(shot.id(), accounts.committingSeal()));
        EXPECT_EQ(thrown.cloudCode, c.thrownCode);
        // Read through Alice's own service, past the faults, to see what the server really holds.
        const auto root
            = wait(accounts.alice().privateDatabase().fetchRecord(TwoAccounts::recordID(shot.id())));
        ASSERT_TRUE(root.ok());
        // The server and the local row must agree: both shared when no code is expected, neither
        // when one is.
        EXPECT_EQ(root->shareReference().has_value(), !c.thrownCode.has_value());
        EXPECT_EQ(accounts.row(shot.id()).sharedOut, !c.thrownCode.has_value());
        EXPECT_TRUE(sealFolders().isEmpty());
    }
}

} // namespace
} // namespace tessaly
