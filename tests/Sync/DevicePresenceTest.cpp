/*
 * Checks how a device announces itself through a record of its own in the user's private database
 * and how others look it up. Calls made by DevicePresence go through a fault injector to an
 * in-memory database, while the tests read and plant records in that memory directly, past the
 * injector. A fault is set up before the call it is to hit. An announcement saves the zone,
 * fetches the record, then saves it, and the tests break these steps one at a time.
 */
#include "Sync/DevicePresence.h"
#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/ScriptedCloudService.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::CloudCall;
using tessaly::test::CloudFault;
using tessaly::test::FaultInjectingCloudDatabase;
using tessaly::test::MemoryCloudDatabase;

namespace {

// A service whose private database runs through the fault injector, so a test can see and
// break each call DevicePresence makes.
class FaultyService final : public CloudService {
public:
    // The injector is given memory to forward to, so memory must be declared before it: members
    // are built in the order of their declaration, not of this list.
    explicit FaultyService(Clock &clock)
        : memory(clock)
        , faults(memory, clock)
        , scripted(clock)
    {
    }
    QString containerIdentifier() const override { return CloudConfig::containerIdentifier(); }
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override { return scripted.accountStatus(); }
    QCoro::Task<CloudResult<QString>> currentUserName() override { return scripted.currentUserName(); }
    // The one accessor that leads to the injector. The other databases, accounts and shares come
    // from the scripted service and are not affected by faults.
    CloudDatabase &privateDatabase() override { return faults; }
    CloudDatabase &sharedDatabase() override { return scripted.sharedDatabase(); }
    CloudAssetStore &assetStore() override { return scripted.assetStore(); }
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override
    {
        return scripted.fetchShareMetadata(url);
    }
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override
    {
        return scripted.acceptShare(metadata);
    }

    MemoryCloudDatabase memory;
    FaultInjectingCloudDatabase faults;
    test::ScriptedCloudService scripted;
};

class DevicePresenceTest : public ::testing::Test {
protected:
    void SetUp() override { CloudConfig::setContainer(&service, &clock); }
    // Releases held calls and runs their resumptions while the service is still installed, so that
    // an announcement left waiting by a failed test can finish before its container is taken away.
    void TearDown() override
    {
        service.faults.releaseHeldCalls();
        QCoreApplication::processEvents();
        CloudConfig::setContainer(nullptr, nullptr);
    }

    // Reads the memory directly, so it neither uses up a fault set for the next fetch nor fails
    // because of one.
    std::optional<CloudRecord> stored(DevicePresencePlatform platform) const
    {
        return service.memory.storedRecord(DevicePresence::recordID(platform));
    }
    // Follows the clock, so a stamp has to be compared before the clock is advanced again.
    int64_t nowMs() const { return clock.now().toMSecsSinceEpoch(); }

    ManualClock clock;
    // Built from the clock, so it must stay below it.
    FaultyService service { clock };
};

} // namespace

TEST(DevicePresence, PlatformsRecordNamesAndThisMachine)
{
    EXPECT_EQ(rawValue(DevicePresencePlatform::iOS), QStringLiteral("ios"));
    EXPECT_EQ(rawValue(DevicePresencePlatform::macOS), QStringLiteral("macos"));
    EXPECT_EQ(rawValue(DevicePresencePlatform::linux), QStringLiteral("linux"));
    // A name outside the known platforms gives no value rather than a default one.
    EXPECT_EQ(fromRawValue<DevicePresencePlatform>(u"windows"), std::nullopt);
    EXPECT_EQ(DevicePresence::currentPlatform, DevicePresencePlatform::linux);
    const CloudRecordID id = DevicePresence::recordID(DevicePresencePlatform::linux);
    // The record name is a fixed prefix with the platform's raw value, so each platform has a
    // single record and a later announcement finds the earlier one.
    EXPECT_EQ(id.recordName, QStringLiteral("devicePresence.linux"));
    EXPECT_EQ(id.zoneID, CloudConfig::devicePresenceZoneID());
    EXPECT_EQ(DevicePresence::recordType(), QStringLiteral("DevicePresence"));
}

TEST(DevicePresence, WithoutAContainerAnnounceDoesNothingAndNothingIsPresent)
{
    // This test does without the fixture, so it clears the container itself and does not depend on
    // what ran before.
    CloudConfig::setContainer(nullptr, nullptr);
    test::wait(DevicePresence::announce(DevicePresencePlatform::linux));
    EXPECT_FALSE(test::wait(DevicePresence::isPresent(DevicePresencePlatform::linux)));
}

TEST_F(DevicePresenceTest, TheFirstAnnouncementCreatesTheRecordALaterOneOnlyStampsLastSeen)
{
    test::wait(DevicePresence::announce(DevicePresencePlatform::linux));
    EXPECT_TRUE(service.memory.hasZone(CloudConfig::devicePresenceZoneID()));
    std::optional<CloudRecord> first = stored(DevicePresencePlatform::linux);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->recordType(), QStringLiteral("DevicePresence"));
    EXPECT_EQ(first->valueAs<QString>(QStringLiteral("platform")), QStringLiteral("linux"));
    EXPECT_EQ(first->valueAs<CloudDate>(QStringLiteral("lastSeen")), CloudDate { nowMs() });
    EXPECT_TRUE(test::wait(DevicePresence::isPresent(DevicePresencePlatform::linux)));

    // Moves the time so that the second stamp differs from the first.
    clock.advance(1h);
    test::wait(DevicePresence::announce(DevicePresencePlatform::linux));
    ASSERT_EQ(service.faults.forwardedModifies().size(), 2u);
    const CloudRecord &later = service.faults.forwardedModifies().back().recordsToSave.at(0);
    // Only the time stamp goes up. This shows that the announcement changed the record it had
    // fetched, as a newly made one would list the platform too.
    EXPECT_EQ(later.changedKeys(), QStringList { QStringLiteral("lastSeen") });
    // The save carries the tag of the first version, which is how the server can tell that it
    // builds on the stored record.
    EXPECT_EQ(later.recordChangeTag(), first->recordChangeTag());
    EXPECT_EQ(stored(DevicePresencePlatform::linux)->valueAs<CloudDate>(QStringLiteral("lastSeen")),
        CloudDate { nowMs() });
    // The platform was not sent the second time and must still be there: a save of changed keys
    // leaves the others as they are.
    EXPECT_EQ(stored(DevicePresencePlatform::linux)->valueAs<QString>(QStringLiteral("platform")),
        QStringLiteral("linux"));
}

TEST_F(DevicePresenceTest, EveryFailureIsSwallowed)
{
    // The zone save fails: the announcement goes on and creates the record.
    // (The zone is there already, as another device made it.)
    service.faults.failNext(CloudCall::saveZone, CloudFault::failing(CloudErrorCode::networkFailure));
    // Planting any record brings the zone into being. Without it the failed zone save would leave
    // no zone for the announcement's record to go into.
    service.memory.plant(CloudRecord(
        QStringLiteral("Other"), CloudRecordID { QStringLiteral("x"), CloudConfig::devicePresenceZoneID() }));
    test::wait(DevicePresence::announce(DevicePresencePlatform::linux));
    EXPECT_TRUE(stored(DevicePresencePlatform::linux));

    // The save fails: nothing is written and nothing escapes.
    service.faults.failNext(CloudCall::modifyRecords, CloudFault::failing(CloudErrorCode::quotaExceeded));
    // Announces the other platform, which has no record yet, so a record found afterwards could
    // only come from this save.
    test::wait(DevicePresence::announce(DevicePresencePlatform::macOS));
    EXPECT_FALSE(stored(DevicePresencePlatform::macOS));

    // A fetch that fails for another reason than absence makes a fresh record, whose save the
    // server refuses (the record exists): dropped, the stored record keeps its stamp.
    const std::optional<CloudRecord> before = stored(DevicePresencePlatform::linux);
    clock.advance(1min);
    service.faults.failNext(CloudCall::fetchRecord, CloudFault::failing(CloudErrorCode::serviceUnavailable));
    test::wait(DevicePresence::announce(DevicePresencePlatform::linux));
    // Both keys count as changed, so this was a new record and not the fetched one. It did reach
    // the database, which means the refusal came from there and not from the injector.
    EXPECT_EQ(service.faults.forwardedModifies().back().recordsToSave.at(0).changedKeys(),
        (QStringList { QStringLiteral("platform"), QStringLiteral("lastSeen") }));
    // An unchanged tag shows that no save was accepted since the record was read into before.
    EXPECT_EQ(stored(DevicePresencePlatform::linux)->recordChangeTag(), before->recordChangeTag());
}

TEST_F(DevicePresenceTest, IsPresentIsFalseForAMissingRecordAndForAnyOtherFailure)
{
    EXPECT_FALSE(test::wait(DevicePresence::isPresent(DevicePresencePlatform::iOS)));
    CloudRecord phone(DevicePresence::recordType(), DevicePresence::recordID(DevicePresencePlatform::iOS));
    phone.setValue(QStringLiteral("platform"), QStringLiteral("ios"));
    service.memory.plant(phone);
    // The record is found while nothing is broken, so each false below comes from the failure and
    // not from a missing record.
    EXPECT_TRUE(test::wait(DevicePresence::isPresent(DevicePresencePlatform::iOS)));

    // No connection, no signed-in user, and a call that ends with neither record nor error: all
    // three read as not present.
    const CloudFault failures[] = { CloudFault::failing(CloudErrorCode::networkUnavailable),
        CloudFault::failing(CloudErrorCode::notAuthenticated), CloudFault::noAnswer() };
    for (const CloudFault &fault : failures) {
        service.faults.failNext(CloudCall::fetchRecord, fault);
        EXPECT_FALSE(test::wait(DevicePresence::isPresent(DevicePresencePlatform::iOS)));
    }
    // Here the failure comes from the offline mode instead of a fault on a single call; the
    // planted record is still in memory.
    service.faults.setOffline(FaultInjectingCloudDatabase::Offline::urlError);
    EXPECT_FALSE(test::wait(DevicePresence::isPresent(DevicePresencePlatform::iOS)));
}

TEST_F(DevicePresenceTest, ACallThatEndsWithoutAnAnswerCountsAsAFailure)
{
    // The fetch brings neither a record nor an error: the announcement creates the record.
    service.faults.failNext(CloudCall::fetchRecord, CloudFault::noAnswer());
    test::wait(DevicePresence::announce(DevicePresencePlatform::linux));
    // The platform is set only on a new record, so finding it shows that the missing answer was
    // treated like an absent record.
    EXPECT_EQ(stored(DevicePresencePlatform::linux)->valueAs<QString>(QStringLiteral("platform")),
        QStringLiteral("linux"));
}

TEST_F(DevicePresenceTest, AnAnnouncementWaitingOnACallThatNeverAnswersHoldsUpNoOther)
{
    service.faults.failNext(CloudCall::saveZone, CloudFault::never());
    // Runs up to the zone save and stays there. It has to start first: it takes the fault meant
    // for the next zone save, which the macOS announcement would otherwise get.
    QCoro::Task<> stuck = DevicePresence::announce(DevicePresencePlatform::linux);
    test::wait(DevicePresence::announce(DevicePresencePlatform::macOS));
    EXPECT_TRUE(stored(DevicePresencePlatform::macOS));
    EXPECT_FALSE(stuck.isReady());
    // One held call, that of the first announcement; the second went through all its steps.
    EXPECT_EQ(service.faults.heldCalls(), 1);
    // The zone save comes before the record save, so nothing has been written for this platform
    // yet.
    EXPECT_FALSE(stored(DevicePresencePlatform::linux));

    // Once released, the zone save ends and the announcement goes on from there to create its
    // record.
    service.faults.releaseHeldCalls();
    test::wait(stuck);
    EXPECT_TRUE(stored(DevicePresencePlatform::linux));
}
