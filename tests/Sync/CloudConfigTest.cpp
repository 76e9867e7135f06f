/*
 * Checks the fixed names CloudConfig hands out and the race it runs between an account query and a
 * time-out. The fixture installs a scripted service and a manual clock as CloudConfig's container
 * and takes them out again after each test. An answer has to be queued before the call that is to
 * receive it. Time passes only through clock.advance, and a suspended task goes on once events are
 * processed, by settle or while test::wait collects its result.
 */
#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "tests/support/ScriptedCloudService.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::ScriptedCloudService;

namespace {

using Answer = ScriptedCloudService::AccountAnswer;

class CloudConfigAccount : public ::testing::Test {
protected:
    void SetUp() override { CloudConfig::setContainer(service.get(), &clock); }
    void TearDown() override { CloudConfig::setContainer(nullptr, nullptr); }

    // Lets posted resumptions run, without moving the clock.
    static void settle() { QCoreApplication::processEvents(); }

    ManualClock clock;
    // Held by pointer so that a test can destroy the service while CloudConfig still has it
    // installed. It is built from the clock, so it must be declared after it.
    std::unique_ptr<ScriptedCloudService> service = std::make_unique<ScriptedCloudService>(clock);
};

} // namespace

TEST(CloudConfig, NamesTheContainerZonesRecordTypeAndStateKey)
{
    EXPECT_EQ(CloudConfig::containerIdentifier(), QStringLiteral("iCloud.halvrn7.tessaly"));
    EXPECT_EQ(CloudConfig::screenshotsZoneID(),
        (CloudZoneID { QStringLiteral("Screenshots"), cloudCurrentUserOwnerName() }));
    EXPECT_EQ(CloudConfig::devicePresenceZoneID(),
        (CloudZoneID { QStringLiteral("DevicePresence"), cloudCurrentUserOwnerName() }));
    // Built once and shared.
    EXPECT_EQ(&CloudConfig::screenshotsZoneID(), &CloudConfig::screenshotsZoneID());
    EXPECT_EQ(CloudConfig::recordType(), QStringLiteral("Screenshot"));
    EXPECT_EQ(CloudConfig::stateKey(), QStringLiteral("ck.sync.state.private"));
}

TEST_F(CloudConfigAccount, AnAnswerCountsOnlyWhenItComesBeforeTheTimeOut)
{
    struct Case {
        std::chrono::milliseconds answerAfter;
        std::optional<CloudAccountState> expected;
    };
    // The limit is 5000 ms: an answer at 4900 ms beats it, one at 5100 ms is 100 ms too late and
    // gives nullopt.
    const Case cases[] = { { 4900ms, CloudAccountState::restricted }, { 5100ms, std::nullopt } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answerAfter.count());
        service->queueAccountAnswer(Answer { CloudAccountState::restricted, c.answerAfter });
        QCoro::Task<std::optional<CloudAccountState>> asking = CloudConfig::accountStatus(5s);
        // One millisecond short of the earlier answer, so neither case may be finished yet.
        clock.advance(4899ms);
        settle();
        EXPECT_FALSE(asking.isReady());
        // Past both the answer and the time-out: the loser's late result changes nothing.
        clock.advance(1s);
        EXPECT_EQ(test::wait(asking), c.expected);
        // Nothing is queued for this second query, so it gets the service's default answer. A
        // leftover of the first race would show here as restricted.
        EXPECT_EQ(test::wait(CloudConfig::accountStatus(5s)), CloudAccountState::available);
    }
}

TEST_F(CloudConfigAccount, AFailingQueryAnswersNothingAtOnce)
{
    service->queueAccountAnswer(Answer { CloudError::make(CloudErrorCode::networkFailure) });
    QCoro::Task<std::optional<CloudAccountState>> asking = CloudConfig::accountStatus(5s);
    // No time passes: the failure ends the wait, not the time-out.
    EXPECT_EQ(test::wait(asking), std::nullopt);
    // One call only: a failed query is not tried again.
    EXPECT_EQ(service->accountStatusCalls(), 1);
}

TEST_F(CloudConfigAccount, AQueryThatNeverAnswersEndsAtTheTimeOut)
{
    service->queueAccountAnswer(Answer { std::nullopt });
    QCoro::Task<std::optional<CloudAccountState>> asking = CloudConfig::accountStatus(5s);
    // 4999 ms leaves the task waiting and one more millisecond ends it, which pins the limit to
    // exactly 5 s.
    clock.advance(4999ms);
    settle();
    EXPECT_FALSE(asking.isReady());
    clock.advance(1ms);
    EXPECT_EQ(test::wait(asking), std::nullopt);
}

TEST_F(CloudConfigAccount, TwoCallersEachGetTheirOwnAnswerWithoutWaitingForTheOther)
{
    // Answers are handed out in the order of the calls: slow gets the 3 s one, quick the immediate
    // one, late the 6 s one.
    service->queueAccountAnswer(Answer { CloudAccountState::restricted, 3s });
    service->queueAccountAnswer(Answer { CloudAccountState::available });
    service->queueAccountAnswer(Answer { CloudAccountState::noAccount, 6s });
    QCoro::Task<std::optional<CloudAccountState>> slow = CloudConfig::accountStatus(5s);
    QCoro::Task<std::optional<CloudAccountState>> quick = CloudConfig::accountStatus(5s);
    QCoro::Task<std::optional<CloudAccountState>> late = CloudConfig::accountStatus(5s);

    EXPECT_EQ(test::wait(quick), CloudAccountState::available);
    EXPECT_FALSE(slow.isReady());
    clock.advance(3s);
    EXPECT_EQ(test::wait(slow), CloudAccountState::restricted);
    EXPECT_FALSE(late.isReady());
    // Now 5 s after all three calls began: late reaches its limit one second before its answer is
    // due.
    clock.advance(2s);
    EXPECT_EQ(test::wait(late), std::nullopt);
    EXPECT_EQ(service->accountStatusCalls(), 3);
}

TEST_F(CloudConfigAccount, WithoutAContainerNothingIsAskedAndNothingAnswered)
{
    // The clock stays installed, so the missing container alone decides the result.
    CloudConfig::setContainer(nullptr, &clock);
    EXPECT_EQ(CloudConfig::container(), nullptr);
    EXPECT_EQ(test::wait(CloudConfig::accountStatus(5s)), std::nullopt);
    EXPECT_EQ(service->accountStatusCalls(), 0);

    // A container that went away reads as none.
    CloudConfig::setContainer(service.get(), &clock);
    service.reset();
    EXPECT_EQ(CloudConfig::container(), nullptr);
    EXPECT_EQ(test::wait(CloudConfig::accountStatus(5s)), std::nullopt);
    // Neither call without a container may leave a time-out registered on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(CloudConfigAccount, AnOperationThatThrowsLeavesTheTimeOutValue)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // exception ends up in the task instead of leaving the call itself.
    std::function<QCoro::Task<int>()> throwing = []() -> QCoro::Task<int> {
        throw std::runtime_error("gone");
        co_return 1;
    };
    QCoro::Task<int> racing = CloudConfig::firstResult<int>(clock, 2s, -1, throwing);
    // The operation has thrown by now, yet the race stays open. An error returned as a result ends
    // the wait at once, an exception leaves it to the time-out.
    settle();
    EXPECT_FALSE(racing.isReady());
    clock.advance(2s);
    EXPECT_EQ(test::wait(racing), -1);
}
