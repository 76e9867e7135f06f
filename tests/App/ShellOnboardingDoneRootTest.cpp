// The onboarding-done window as the program reaches it: the real capture service's saved
// captures count, the third one raises the prompt, the panel's own feed screen shows the window,
// and leaving through Later lowers the prompt and applies the login choice to the setting and
// the desktop's autostart entry.

#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Telemetry/TelemetryService.h"
#include "SettingsRootSupport.h"
#include "TrayRootSupport.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Onboarding/CrossPromotionPromptState.h"
#include "tessaly/Onboarding/OnboardingDoneContent.h"
#include "tessaly/Onboarding/OnboardingDoneWindow.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/App/AppSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

bool windowShown()
{
    OnboardingDoneWindow *window = FeedScreen::onboardingDoneWindow();
    return window && window->isVisible();
}

// A capture with pixels of its own, so that the library never takes it for one it holds.
QImage captured(int n)
{
    QImage image(120 + n, 80, QImage::Format_RGB32);
    image.fill(QColor(40 * n, 120, 255 - 30 * n));
    return image;
}

// Lets the feed's computations on the pool end and their results land while the library is
// open: the panel's view model outlives the store at quit, so a result that lands after the stop
// would reach a store that is gone.
void settleFeed()
{
    for (int round = 0; round < 5; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// The program quits as from the tray; the feed's last computations on the pool end before the
// panel and its view model go.
void quitAsFromTheTray(TrayRoot &root)
{
    settleFeed();
    root.tray->quit();
    EXPECT_TRUE(waitUntil([&root] { return !root.tray->services() || !root.tray->services()->database(); }));
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace

TEST(ShellOnboardingDoneRoot, TheThirdSavedCaptureShowsTheWindowOnThePanelsFeedAndLaterEndsIt)
{
    AppSettings::shared().setDesktopOnboardingDone(true);
    const QString autostartEntry = QDir(XdgAutostartLoginItem::defaultAutostartDirectory())
                                       .filePath(QLatin1String(XdgAutostartLoginItem::entryName));
    ASSERT_FALSE(QFile::exists(autostartEntry));

    {
        TrayRoot root;
        root.launch();
        ASSERT_TRUE(root.waitUntilStarted());
        HistoryPanel *panel = root.tray->historyPanel();
        ASSERT_TRUE(panel->window() || panel->createWindow()) << "the panel the program makes, with its feed";
        auto *capture = dynamic_cast<CaptureService *>(root.tray->delegate()->captureService.get());
        ASSERT_NE(capture, nullptr);

        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(wait(capture->ingestCapturedImage(
                captured(n), std::nullopt, CaptureMode::fullScreen, CaptureTrigger::hotkey)))
                << "capture " << n;
            if (n < 3) {
                QCoreApplication::processEvents();
                EXPECT_FALSE(CrossPromotionPromptState::shared().isPresented())
                    << "capture " << n << " does not ask";
            }
        }
        ASSERT_TRUE(waitUntil(windowShown)) << "the third capture asks";
        EXPECT_EQ(AppSettings::shared()
                      .defaults()
                      .value(QLatin1String(CrossPromotionPromptState::captureCountKey))
                      .toInt(),
            3);

        QPointer<OnboardingDoneWindow> window = FeedScreen::onboardingDoneWindow();
        QCheckBox *box = window->content()->openAtLoginToggle();
        EXPECT_EQ(box->isChecked(),
            TelemetryService::isFeatureEnabled(QStringLiteral("open_at_login_default_enabled")))
            << "the box starts from the remote flag, not from the setting";
        EXPECT_EQ(window->content()->syncCard(), nullptr) << "no sync is set up, so none is offered";
        box->setChecked(true);
        EXPECT_FALSE(AppSettings::shared().openAtLogin()) << "ticking alone writes nothing";

        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_FALSE(CrossPromotionPromptState::shared().isPresented());
        EXPECT_TRUE(waitUntil([&window] { return !window; })) << "Later ends the window";
        EXPECT_TRUE(AppSettings::shared().openAtLogin());
        EXPECT_TRUE(waitUntil([&autostartEntry] { return QFile::exists(autostartEntry); }))
            << "the desktop starts Tessaly at login: " << autostartEntry.toStdString();
        EXPECT_TRUE(waitUntil([panel] {
            return panel->viewModel() && panel->viewModel()->filtered().size() == 3;
        })) << "the three captures reach the panel's feed";
        quitAsFromTheTray(root);
    }
    // The feed's last computation may still run on the pool; it ends before the process does.
    QThreadPool::globalInstance()->waitForDone();
}

// Later in the window that follows the third capture leaves the login item the user chose in the
// Settings as it is: the window asks again about something the user has already answered, and
// a "not now" must not undo that answer.
TEST(ShellOnboardingDoneRoot, LaterKeepsTheLoginItemTheUserChoseInTheSettings)
{
    AppSettings::shared().setDesktopOnboardingDone(true);
    const QString autostartEntry = QDir(XdgAutostartLoginItem::defaultAutostartDirectory())
                                       .filePath(QLatin1String(XdgAutostartLoginItem::entryName));
    {
        TrayRoot root;
        root.launch();
        ASSERT_TRUE(root.waitUntilStarted());
        HistoryPanel *panel = root.tray->historyPanel();
        ASSERT_TRUE(panel->window() || panel->createWindow());

        // The user turns "Open Tessaly at login" on in the Settings window.
        SettingsView *settings = openSettings(*root.tray, SettingsTab::general);
        ASSERT_NE(settings, nullptr);
        auto *toggle = child<QCheckBox>(*settings, SettingsTab::general, QStringLiteral("openAtLoginToggle"));
        ASSERT_NE(toggle, nullptr);
        if (!toggle->isChecked())
            toggle->click();
        ASSERT_TRUE(AppSettings::shared().openAtLogin());
        ASSERT_TRUE(waitUntil([&autostartEntry] { return QFile::exists(autostartEntry); }));
        settings->window()->hide();

        CrossPromotionPromptState::shared().setPresented(true);
        ASSERT_TRUE(waitUntil(windowShown));
        QPointer<OnboardingDoneWindow> window = FeedScreen::onboardingDoneWindow();
        QTest::keyClick(window, Qt::Key_Escape); // Later
        EXPECT_TRUE(waitUntil([&window] { return !window; }));
        EXPECT_TRUE(AppSettings::shared().openAtLogin()) << "Later keeps the user's choice";
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFile::exists(autostartEntry)) << "and the desktop's autostart entry";
        quitAsFromTheTray(root);
    }
    QThreadPool::globalInstance()->waitForDone();
}
