// Sharing through the program's own composition root (TrayApplication and its services,
// offscreen, no cloud configured): share links reach the sharing side, hostile ones are refused
// in one message with nothing asked of the cloud, and the feed's "Share Link…" reaches the share
// flow.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Sharing/ShareLink.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/SharePresenter.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tests/App/ToastWatcher.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QMessageBox>
#include <QSet>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::sampleScreenshot;

namespace {

// Twenty letters plus an underscore and a hyphen, 22 characters. The foreign-container link below
// carries this same token, so its refusal comes from the container part and not from the token.
const QString kToken = QStringLiteral("AbCdEfGhIjKlMnOpQrSt_-");

class ShellShareRoot : public tessaly::test::SharedTrayRootSuite {
protected:
    // Finds the alert by object name among the top-level widgets. A hidden one is passed over, so
    // a box that was closed but not yet destroyed does not count. Returns null when none is up.
    static QMessageBox *couldNotShareAlert()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String(SharePresenter::alertObjectName) && widget->isVisible())
                return qobject_cast<QMessageBox *>(widget);
        }
        return nullptr;
    }

    tessaly::test::ToastWatcher toasts;
    // Declared after toasts because members are initialised in declaration order and this
    // reference binds into it.
    QStringList &shown = toasts.shown;
};

TEST_F(ShellShareRoot, HostileShareLinksAreRefusedInOneMessage)
{
    const QString good = QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken;
    // Each link spoils one part of a good one: another container, a malformed token, an extra path
    // segment, a query.
    for (const QString &link : { QStringLiteral("tessaly://share/iCloud.other.app/") + kToken,
             QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/not-a-share"),
             good + QStringLiteral("/extra"), good + QStringLiteral("?x=1") }) {
        // The list keeps growing across the loop, so each pass remembers where it stood. With one
        // message already there, before is 1 and mid(1) holds just what this link added.
        const qsizetype before = shown.size();
        app->handleForwarded({ link });
        ASSERT_TRUE(tessaly::test::waitUntil([&] { return shown.size() > before; })) << link.toStdString();
        // Comparing the whole tail also catches a second message that has already arrived.
        EXPECT_EQ(shown.mid(before), QStringList { ShareLink::refusalMessage() }) << link.toStdString();
    }
    EXPECT_FALSE(app->historyPanel()->isPanelShown());
}

TEST_F(ShellShareRoot, AWellFormedLinkReachesTheAcceptanceWhichSaysSharingIsUnavailable)
{
    const qsizetype before = shown.size();
    app->handleForwarded({ QStringLiteral("tessaly://share/iCloud.halvrn7.tessaly/") + kToken });
    ASSERT_TRUE(tessaly::test::waitUntil([&] { return shown.size() > before; }));
    // This text differs from the refusal message, which shows that the link got past the link
    // check and failed later, at the acceptance.
    EXPECT_EQ(shown.mid(before), QStringList { QStringLiteral("Couldn't accept that share") });
}

TEST_F(ShellShareRoot, TheFeedsShareLinkReachesTheShareFlow)
{
    const Screenshot shot = sampleScreenshot(901);
    HistoryPanel *panel = app->historyPanel();
    ASSERT_TRUE(panel->createWindow());
    FeedScreen *feed = panel->window()->feed();
    // Checked before the call, so missing wiring between feed and share flow fails at this line.
    ASSERT_TRUE(feed->rowActions().shareShot);
    feed->rowActions().shareShot(shot, QRect(10, 10, 20, 20));
    ASSERT_TRUE(tessaly::test::waitUntil([] { return couldNotShareAlert() != nullptr; }));
    QMessageBox *alert = couldNotShareAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Couldn't Share"));
    EXPECT_EQ(alert->text(), QStringLiteral("Set up cloud sync in Settings to share screenshots."));
    // Left open, the alert would stay visible and a later couldNotShareAlert() would find it.
    alert->close();
    // The store's stop-sharing hook is the sharing side's too: without a cloud it says so.
    ASSERT_TRUE(app->services()->store()->hooks.stopSharing);
    // Stays false if the call returns normally or the error has another kind, so both of those
    // fail the check at the end.
    bool refused = false;
    try {
        test::wait(app->services()->store()->hooks.stopSharing(shot.id()));
    } catch (const ShareManager::ShareError &error) {
        refused = error.kind == ShareManager::ShareError::Kind::notConfigured;
    }
    EXPECT_TRUE(refused);
}

} // namespace
