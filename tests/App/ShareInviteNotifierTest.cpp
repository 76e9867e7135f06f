// Accepted shares confirmed with one notice per screenshot, through the fake notification layer;
// and the delegate's acceptance of a share reaching the notifier, with sharing played by a fake.

#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "NotifierTestSupport.h"
#include "ShellTestSupport.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotificationSettings.h"

#include <QSettings>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

const QUuid first = QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid second = QUuid(QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"));

class ShareInviteNotifierTest : public ::testing::Test, protected NotifierTestBench {
protected:
    void SetUp() override
    {
        notifier = std::make_unique<ShareInviteNotifier>(context());
        QObject::connect(notifier.get(), &ShareInviteNotifier::noticePosted, [this](QUuid) { ++settled; });
        QObject::connect(notifier.get(), &ShareInviteNotifier::noticeSkipped, [this](QUuid) { ++settled; });
    }
    // Accepts and waits until the notifier has decided.
    void accept(QUuid id)
    {
        const int before = settled;
        notifier->notifyAccepted(id);
        ASSERT_TRUE(processEventsUntil([&] { return settled > before; }));
    }

    std::unique_ptr<ShareInviteNotifier> notifier;
    int settled = 0;
};

TEST_F(ShareInviteNotifierTest, AnAcceptedShareIsConfirmedOnceAndOpensItsScreenshot)
{
    notifier->notifyAccepted(first);
    EXPECT_TRUE(desktop.posted.isEmpty()); // decided on a later turn, not inside the delegate's call
    ASSERT_TRUE(processEventsUntil([&] { return settled == 1; }));
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(desktop.posted[0].title, QStringLiteral("Share Accepted"));
    EXPECT_EQ(desktop.posted[0].body, QStringLiteral("You now have access to a shared screenshot"));
    EXPECT_EQ(desktop.posted[0].actions, NotificationActionHandler::actionsOf(QStringLiteral("SHARE_INVITE")));
    EXPECT_TRUE(desktop.posted[0].imagePath.isEmpty());
    EXPECT_EQ(ShareInviteNotifier::requestOf(first), QStringLiteral("tessaly.shareInvite.6F9619FF-8B86-D011-B42D-00C04FC964FF"));

    desktop.invoke(1, QString::fromLatin1(DesktopNotifications::defaultActionKey));
    EXPECT_EQ(opened, QList<QUuid> { first });
}

TEST_F(ShareInviteNotifierTest, TheSameShareReplacesItsNoticeAndOtherScreenshotsStandBeside)
{
    accept(first);
    accept(first);
    ASSERT_EQ(desktop.posted.size(), 2);
    EXPECT_EQ(desktop.closedIds, QList<uint32_t> { 1 }); // the first notice gave way to the second
    accept(second);
    EXPECT_EQ(desktop.posted.size(), 3);
    EXPECT_EQ(desktop.closedIds, QList<uint32_t> { 1 }); // different screenshots: both stay
}

TEST_F(ShareInviteNotifierTest, NothingIsPostedWhenSwitchedOffWhileAWindowIsInUseRefusedOrNotAuthorized)
{
    settings->setValue(QString::fromLatin1(NotificationSettings::shareInviteKey), false);
    notifier->notifyAccepted(first);
    drainEvents();
    EXPECT_EQ(settled, 0); // switched off: not even a task
    EXPECT_TRUE(desktop.posted.isEmpty());

    settings->setValue(QString::fromLatin1(NotificationSettings::shareInviteKey), true);
    windowVisible = true;
    accept(first);
    EXPECT_TRUE(desktop.posted.isEmpty());

    // The window decides when the notice is due, not when the share was accepted.
    windowVisible = false;
    notifier->notifyAccepted(first);
    windowVisible = true;
    drainEvents();
    EXPECT_TRUE(desktop.posted.isEmpty());

    windowVisible = false;
    desktop.refuse = true;
    accept(second);
    EXPECT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(handler->liveCount(), 0);

    // Not authorized: asked last, and nothing goes to the desktop.
    desktop.refuse = false;
    authorization.authorized = false;
    const int asked = authorization.asked;
    accept(second);
    EXPECT_EQ(authorization.asked, asked + 1);
    EXPECT_EQ(desktop.posted.size(), 1);
}

// Sharing itself is a fake here: it accepts whatever it is handed.
class AcceptingSharing : public ShareAcceptorService {
public:
    QCoro::Task<> accept(ShareMetadata, std::function<void()> onStarted) override
    {
        ++calls;
        onStarted();
        co_return;
    }
    int calls = 0;
};

TEST_F(ShareInviteNotifierTest, TheDelegatesAcceptanceReachesTheNotifierBeforeTheScreenshotOpens)
{
    ShellFixture f;
    AcceptingSharing sharing;
    AppDelegate &delegate = f.makeDelegate(&sharing);
    // As the composition root wires it.
    delegate.platform().notifyShareAccepted = [this, &f](QUuid id) {
        f.log.add(QStringLiteral("notifier.notifyAccepted"));
        notifier->notifyAccepted(id);
    };
    delegate.acceptCloudKitShare({ ShareMetadata::ParticipantStatus::pending, first.toString(QUuid::WithoutBraces).toUpper() });
    ASSERT_TRUE(processEventsUntil([&] { return settled == 1; }));
    EXPECT_EQ(sharing.calls, 1);
    ASSERT_EQ(desktop.posted.size(), 1);
    EXPECT_EQ(desktop.posted[0].title, QStringLiteral("Share Accepted"));
    EXPECT_TRUE(inOrder(f.log.calls(), { QStringLiteral("notifier.notifyAccepted"), QStringLiteral("platform.openScreenshot(6F9619FF,1)") }));
}

} // namespace
