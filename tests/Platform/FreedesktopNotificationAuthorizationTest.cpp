// The authorization of notices over a private session bus: authorized exactly while a service
// owns org.freedesktop.Notifications and answers GetServerInformation; the answer is kept for a
// short while on the clock, and forgotten at once when the service goes or another takes over.

#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"
#include "Core/ManualClock.h"
#include "tests/support/RecordingNotificationServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

class NotificationAuthorizationBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateSessionBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.start());
        authorization = std::make_unique<FreedesktopNotificationAuthorization>(
            clock, bus.connect(QStringLiteral("app")));
    }
    bool ask() { return wait(authorization->requestNotificationAuthorizationIfNeeded()); }
    std::unique_ptr<RecordingNotificationServer> serve(const QString &connection)
    {
        auto server = std::make_unique<RecordingNotificationServer>(bus.connect(connection));
        EXPECT_TRUE(server->start());
        return server;
    }

    ManualClock clock;
    PrivateSessionBus bus;
    std::unique_ptr<FreedesktopNotificationAuthorization> authorization;
};

} // namespace

TEST_F(NotificationAuthorizationBus, WithoutAServiceNothingIsAuthorized)
{
    EXPECT_FALSE(ask());
    // Asked again once the kept answer is old: still none.
    clock.advance(FreedesktopNotificationAuthorization::keptFor);
    EXPECT_FALSE(ask());
}

TEST_F(NotificationAuthorizationBus, ARunningServiceIsAskedOnceWhileTheAnswerIsKept)
{
    const auto server = serve(QStringLiteral("service"));
    EXPECT_TRUE(ask());
    EXPECT_TRUE(ask());
    EXPECT_EQ(server->informationAsked, 1);
    clock.advance(FreedesktopNotificationAuthorization::keptFor);
    EXPECT_TRUE(ask());
    EXPECT_EQ(server->informationAsked, 2);
}

TEST_F(NotificationAuthorizationBus, AServiceThatOwnsTheNameButDoesNotAnswerIsNotAuthorized)
{
    const auto server = serve(QStringLiteral("service"));
    server->refuseInformation = true;
    EXPECT_FALSE(ask());
    EXPECT_EQ(server->informationAsked, 1);
}

TEST_F(NotificationAuthorizationBus, AServiceThatQuitsIsForgottenAtOnceAndANewOneIsAsked)
{
    auto server = serve(QStringLiteral("service"));
    ASSERT_TRUE(ask());
    server.reset();
    // No time passes on the clock: the change of owner alone ends the kept answer.
    ASSERT_TRUE(processEventsUntil([&] { return !ask(); }));

    const auto next = serve(QStringLiteral("service2"));
    ASSERT_TRUE(processEventsUntil([&] { return ask(); }));
    EXPECT_GE(next->informationAsked, 1);
}
