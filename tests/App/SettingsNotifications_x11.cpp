// The settings window's notice switches in the running program on a real X server, with a private
// session bus whose notification service records what it is told: the "Recognized codes and links"
// switch decides whether a code found in a screenshot reaches the desktop's notification service.

#include "RecognisedScreenshotSupport.h"
#include "SettingsNoticeSupport.h"
#include "tessaly/Store/ScreenshotStore.h"

using namespace tessaly;
using tessaly::test::RecordingNotificationServer;

namespace {

class SettingsNotificationsX11 : public test::SettingsNoticeTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startProgram()); }

    void setSwitch(const char *name, bool on) { SettingsNoticeTest::setSwitch(QLatin1String(name), on); }

    ScreenshotStore &store() { return *app->services()->store(); }
};

TEST_F(SettingsNotificationsX11, TheRecognizedCodesSwitchDecidesWhetherACodeIsAnnounced)
{
    setSwitch("detectedDataNotificationsToggle", false);
    const qsizetype before = server->notices.size();
    // Switched off, the code is passed over as the recognition lands (waited for in there) ...
    test::recognisedScreenshot(store(), 811, QStringLiteral("Your verification code is 604417"));

    // ... so that once switched on again, the next code is the only notice.
    setSwitch("detectedDataNotificationsToggle", true);
    test::recognisedScreenshot(store(), 812, QStringLiteral("Your verification code is 390552"));
    ASSERT_TRUE(waitFor([&] { return server->notices.size() > before; }));
    ASSERT_TRUE(waitFor([] { return NotificationForegroundState::noAppWindowVisible(); }));
    EXPECT_EQ(server->notices.size(), before + 1);
    EXPECT_TRUE(server->notices.back().body.contains(QStringLiteral("390552")))
        << server->notices.back().body.toStdString();
    for (const RecordingNotificationServer::Notify &notice : server->notices)
        EXPECT_FALSE(notice.body.contains(QStringLiteral("604417"))) << "a code found while switched off";
}

} // namespace
