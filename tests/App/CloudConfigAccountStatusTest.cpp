/*
 * Checks how the account state of the configured cloud container reaches the store as a status or
 * as no answer. The fixture installs a scripted service and a manual clock as the global
 * container, and the adapter under test is asked directly, then through a store. Time limits run
 * on the manual clock, so no test waits real seconds.
 */
#include "StoreTrashFakes.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "tessaly/Store/CloudConfigAccountStatus.h"
#include "tests/support/ScriptedCloudService.h"

#include <QCoreApplication>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;
using Answer = ScriptedCloudService::AccountAnswer;

class CloudConfigAccountStatusTest : public ::testing::Test {
protected:
    void SetUp() override { CloudConfig::setContainer(&service, &clock); }
    // The container is global and points at this fixture's members, so it is cleared before they
    // are destroyed.
    void TearDown() override { CloudConfig::setContainer(nullptr, nullptr); }

    // Declared before the service, which is built from it and destroyed first.
    ManualClock clock;
    ScriptedCloudService service { clock };
    CloudConfigAccountStatus source;
};

TEST_F(CloudConfigAccountStatusTest, NamesEveryAccountStateInTheStoresTerms)
{
    const std::pair<CloudAccountState, CloudAccountStatus> cases[]
        = { { CloudAccountState::couldNotDetermine, CloudAccountStatus::couldNotDetermine },
              { CloudAccountState::available, CloudAccountStatus::available },
              { CloudAccountState::restricted, CloudAccountStatus::restricted },
              { CloudAccountState::noAccount, CloudAccountStatus::noAccount },
              { CloudAccountState::temporarilyUnavailable, CloudAccountStatus::temporarilyUnavailable } };
    for (const auto &[state, status] : cases) {
        service.setAccountState(state);
        EXPECT_EQ(wait(source.accountStatus(5s)), status);
    }
}

TEST_F(CloudConfigAccountStatusTest, NoContainerAFailureAndALateAnswerAreNoAnswer)
{
    service.queueAccountAnswer(Answer { CloudError::make(CloudErrorCode::networkUnavailable) });
    EXPECT_EQ(wait(source.accountStatus(5s)), std::nullopt);

    // The answer is due at 6 s but the limit is 5 s, so one advance of 6 s passes both and the
    // limit must win.
    service.queueAccountAnswer(Answer { CloudAccountState::available, 6s });
    // A QCoro task starts running when called, so the request is already pending when the clock
    // moves.
    QCoro::Task<std::optional<CloudAccountStatus>> late = source.accountStatus(5s);
    clock.advance(6s);
    EXPECT_EQ(wait(late), std::nullopt);

    CloudConfig::setContainer(nullptr, nullptr);
    EXPECT_EQ(wait(source.accountStatus(5s)), std::nullopt);
    // Only the failure and the late answer reached the service; without a container it is not
    // asked.
    EXPECT_EQ(service.accountStatusCalls(), 2);
}

// The store's cloud indicator reads the configured container through the adapter.
TEST_F(CloudConfigAccountStatusTest, TheStoreShowsTheContainersAccount)
{
    StoreWithFiles s(&source);
    wait(s.store().refreshICloudAvailability());
    EXPECT_EQ(s.store().iCloudAvailable(), true);
    // The indicator was just true, so a value kept from the first refresh would fail here.
    service.setAccountState(CloudAccountState::noAccount);
    wait(s.store().refreshICloudAvailability());
    EXPECT_EQ(s.store().iCloudAvailable(), false);
}

} // namespace
} // namespace tessaly::test
