// The settings cards as the program reaches them: the tray's Settings window of the real
// composition root over a temporary home, offscreen. Each row presses the control and checks
// what it names: the diagnostics decision stored, a notification kind switched off where the
// notifiers read it, the sync error list and the exported log file, a refused watched folder,
// the re-naming result, and in a tester build the onboarding reset and the wipe.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Sync/SyncLogStore.h"
#include "Telemetry/BuildChannel.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryService.h"
#include "SettingsRootSupport.h"
#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Diagnostics/FeedbackView.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Settings/AINamesSettings.h"
#include "tessaly/Settings/DeveloperToolsSettings.h"
#include "tessaly/Settings/DiagnosticsSettings.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/Settings/OnboardingReset.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/ShortcutDigits.h"
#include "tessaly/Settings/SystemShortcutConflictNotice.h"
#include "tessaly/Settings/WatchedFolderSettings.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"

#include "tests/support/RecordedLogLines.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tessaly::test {
namespace {

// Closing and opening again, as the user does, so the window's loading work runs anew.
void reopen(TrayApplication &app, SettingsView &view)
{
    // Hiding keeps the window and its cards alive, so the caller's view pointer is still good
    // after the second opening.
    view.window()->hide();
    app.delegate()->openSettings();
}

// The base does its set-up once for the suite, and the settings object is shared by the process.
// The tests therefore put back what they switch: the consent and the notification kind are clicked
// twice, the watched folder is given up again, and the shortcut test sets the region key and the
// flag evaluator once more before it ends.
class SettingsCardsRoot : public SharedTrayRootSuite { };

TEST_F(SettingsCardsRoot, ReportAProblemOpensTheReportOverTheSettingsWindow)
{
    SettingsView *view = openSettings(*app, SettingsTab::aboutAccount);
    ASSERT_TRUE(view);
    view->window()->activateWindow();
    auto *report
        = child<QPushButton>(*view, SettingsTab::aboutAccount, QStringLiteral("reportProblemButton"));
    ASSERT_TRUE(report) << "the program has a problem report, so the button is there";
    ASSERT_TRUE(waitUntil([&] { return report->isVisible(); }));
    report->click();
    FeedbackView *opened = nullptr;
    // The report is a window of its own and not a child of the settings view, so it is looked for
    // among the application's top-level widgets. Asking isVisible() passes over a FeedbackView
    // that exists but is not shown.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *feedback = qobject_cast<FeedbackView *>(widget); feedback && feedback->isVisible())
                opened = feedback;
        return opened != nullptr;
    }));
    opened->close();
    view->window()->hide();
}

TEST_F(SettingsCardsRoot, DiagnosticsConsentAndNotificationKindsChangeWhatTheirReadersSee)
{
    SettingsView *view = openSettings(*app, SettingsTab::dataPrivacy);
    ASSERT_TRUE(view);
    auto *consent
        = child<QCheckBox>(*view, SettingsTab::dataPrivacy, QStringLiteral("shareDiagnosticsToggle"));
    ASSERT_TRUE(consent && consent->isEnabled());
    // The box has to start checked for the rest to hold: the first click then stores a refusal,
    // the second an agreement.
    ASSERT_TRUE(consent->isChecked()) << "consent starts on while nothing is stored";
    consent->click();
    // A refusal is a decision too. userConsent() gives the answer and consentDecided() whether
    // there was one, so both are asked to tell "no" from "not asked yet".
    EXPECT_FALSE(TelemetryConsent::userConsent());
    EXPECT_TRUE(TelemetryConsent::consentDecided());
    consent->click();
    EXPECT_TRUE(TelemetryConsent::userConsent());

    // The readers are asked over the shared defaults, so the checks below cover the stored value
    // and not just the state of the box.
    QSettings &defaults = AppSettings::shared().defaults();
    auto *codes = child<QCheckBox>(
        *view, SettingsTab::dataPrivacy, QStringLiteral("detectedDataNotificationsToggle"));
    ASSERT_TRUE(codes && codes->isChecked());
    codes->click();
    EXPECT_FALSE(NotificationSettings::detectedDataEnabled(defaults));
    // The cross-device kind was not clicked and must still be on: switching one kind off leaves
    // the other alone.
    EXPECT_TRUE(NotificationSettings::crossDeviceEnabled(defaults));
    codes->click();
    EXPECT_TRUE(NotificationSettings::detectedDataEnabled(defaults));
}

TEST_F(SettingsCardsRoot, TheSyncErrorsShowAndExportLogsWritesAPrivateFileWithTheHeader)
{
    // The store the program made: started at launch over the data folder, handed to the wipe.
    SyncLogStore *logs = app->syncLogStore();
    ASSERT_TRUE(logs);
    EXPECT_EQ(logs->logDir(), SyncLogStore::defaultFolder());
    EXPECT_NE(app->services()->store()->wipeServices().syncLogFiles, nullptr);
    // A log file on disk shows that the launch's own start has run. Only then does the test write
    // its error and start the store a second time.
    ASSERT_TRUE(waitUntil([&] { return !wait(logs->logFiles()).empty(); })) << "started with the library";
    wait(logs->write(QStringLiteral("upload failed"), SyncLogStore::Level::error));
    // What a relaunch does: the error becomes one of the last run's, which the settings list.
    wait(logs->start());

    SettingsView *view = openSettings(*app, SettingsTab::dataPrivacy);
    ASSERT_TRUE(view);
    reopen(*app, *view);
    auto *diagnostics = child<DiagnosticsSettings>(*view, SettingsTab::dataPrivacy);
    ASSERT_TRUE(diagnostics);
    // The wait is for exactly one error, so any further error the list picks up makes this fail.
    ASSERT_TRUE(waitUntil([&] { return diagnostics->parsedErrors().size() == 1; }));
    EXPECT_EQ(diagnostics->parsedErrors().front().message, QStringLiteral("upload failed"));

    auto *exportButton
        = child<QPushButton>(*view, SettingsTab::dataPrivacy, QStringLiteral("exportLogsButton"));
    ASSERT_TRUE(exportButton);
    exportButton->click();
    // The click only begins the export. The file name tells that there is something to read, and
    // the dialog must exist as well because it is rejected further down.
    ASSERT_TRUE(
        waitUntil([&] { return !diagnostics->lastExportFile().isEmpty() && diagnostics->saveDialog(); }));
    QFile exported(diagnostics->lastExportFile());
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(exported.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("=== Tessaly Diagnostics ===\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nOS: ") + QSysInfo::prettyProductName()));
    // The leading bracket closes a field that stands before the level, so this matches the form of
    // a whole log line and not the message alone.
    EXPECT_TRUE(text.contains(QStringLiteral("] [ERROR] upload failed\n")));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(exported.fileName()).constData(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 & 0777 is 0600, reading and
    // writing for the owner and nothing for others. A file made with a umask of 022 would give
    // 0644 and fail.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(exported.fileName().startsWith(QStringLiteral("/tmp/tessaly-logs")));
    diagnostics->saveDialog()->reject();
    // The test clears the export itself. The result is not read, so it makes no difference whether
    // rejecting the dialog left the file there.
    QFile::remove(exported.fileName());
}

TEST_F(SettingsCardsRoot, AVanishedWatchedFolderIsRefusedWithActionFailedAndTheOldOneKept)
{
    SettingsView *view = openSettings(*app, SettingsTab::dataPrivacy);
    ASSERT_TRUE(view);
    auto *folder = child<WatchedFolderSettings>(*view, SettingsTab::dataPrivacy);
    ASSERT_TRUE(folder);
    QTemporaryDir kept;
    ASSERT_TRUE(folder->applyChosenFolder(kept.path()));
    QString vanished;
    {
        // The temporary folder is deleted at the closing brace, which leaves a path that was good
        // a moment ago and now names nothing.
        QTemporaryDir gone;
        vanished = gone.path();
    }
    RecordedLogLines lines;
    // The mark is taken after the accepted choice and right before the refused one, so only lines
    // logged from the refusal on can satisfy the check.
    const qsizetype mark = lines.mark();
    EXPECT_FALSE(folder->applyChosenFolder(vanished));
    EXPECT_TRUE(lines.containsSince(mark, QStringLiteral("Action Failed [mac_settings_folder_pick]")))
        << "the refusal is reported as a failed action (\"action_failed\")";
    ASSERT_TRUE(waitUntil([&] { return view->alert() != nullptr; }));
    EXPECT_EQ(view->alert()->windowTitle(), QStringLiteral("Action Failed"));
    EXPECT_FALSE(view->alert()->text().isEmpty());
    view->alert()->close();
    // The stored path is compared in its canonical form. Where the temporary folder is reached
    // through a symbolic link, the plain path would differ from the stored one.
    EXPECT_EQ(ScreenshotFolderPicker::bookmarkedFolderPath(AppSettings::shared().defaults()),
        QDir(kept.path()).canonicalPath());
    // The choice is given up before `kept` goes out of scope and deletes its folder, so the shared
    // settings do not go on naming a folder that is gone.
    folder->stopImporting();
    EXPECT_FALSE(ScreenshotFolderPicker::bookmarkedFolderPath(AppSettings::shared().defaults()));
}

TEST_F(SettingsCardsRoot, WhileTheWindowShowsTelemetryKnowsTheSettingsScreen)
{
    // Sets a known screen to come back to; without it the last check would depend on what ran
    // before.
    TelemetryService::setCurrentScreen(ProductScreen::library);
    SettingsView *view = openSettings(*app, SettingsTab::general);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    EXPECT_EQ(TelemetryService::currentScreen(), ProductScreen::settings);
    view->window()->hide();
    EXPECT_EQ(TelemetryService::currentScreen(), ProductScreen::library) << "the screen under it comes back";
}

TEST_F(SettingsCardsRoot, TheConflictNoticesAllClearLinePlaysTheShortcutsWalkthrough)
{
    // Answers true for this one flag and false for every other. It is in place before the window
    // opens, so the capture page finds the flag on when it is built or shown.
    TelemetryService::setFeatureFlagEvaluator(
        [](const QString &name) { return name == QLatin1String("show_system_shortcuts"); });
    AppSettings &settings = AppSettings::shared();
    const int regionKey = settings.captureRegionKeyCode();
    // Digit 4 on the region shortcut is what puts "Ctrl+Shift+4" into the label checked below. The
    // key code read just before is kept to undo this.
    ShortcutDigits(settings, true).setDigit(ShortcutDigits::Shortcut::region, 4);
    SettingsView *view = openSettings(*app, SettingsTab::capture);
    ASSERT_TRUE(view);
    auto *notice = child<SystemShortcutConflictNotice>(*view, SettingsTab::capture);
    ASSERT_TRUE(notice);
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    // This desktop's screenshot tool takes none of our keys: the all-clear line with its mark.
    EXPECT_TRUE(notice->showsAllClear());
    EXPECT_TRUE(notice->label()->text().contains(QStringLiteral("Ctrl+Shift+4")));
    ASSERT_TRUE(notice->allClearMark()->isVisible());
    EXPECT_FALSE(notice->allClearMark()->pixmap().isNull());
    EXPECT_FALSE(notice->openShortcutsButton()->isVisible());
    QPushButton *link = notice->allClearTutorialButton();
    ASSERT_TRUE(link->isVisible());
    // The title ends in the single ellipsis character; three full stops would not compare equal.
    EXPECT_EQ(link->text(), QStringLiteral("Watch Tutorial\u2026"));
    link->click();
    ShortcutsVideoWindow &video = ShortcutsVideoWindow::shared();
    ASSERT_TRUE(video.window() && video.doneButton());
    video.doneButton()->click();
    // Done may hide the window or destroy it, and both count as closed. The window is therefore
    // asked for anew on each turn and not kept in a variable.
    EXPECT_TRUE(waitUntil([&] { return !video.window() || !video.window()->isVisible(); }));
    EXPECT_TRUE(notice->showsAllClear()) << "checked again after Done";

    settings.setCaptureRegionKeyCode(regionKey);
    TelemetryService::setFeatureFlagEvaluator([](const QString &) { return false; });
    view->window()->hide();
}

TEST_F(SettingsCardsRoot, ReNamingAsksTheRunningIndexerAndShowsItsAnswer)
{
    SettingsView *view = openSettings(*app, SettingsTab::libraryCleanup);
    ASSERT_TRUE(view);
    auto *names = child<AINamesSettings>(*view, SettingsTab::libraryCleanup);
    ASSERT_TRUE(names);
    names->button()->click();
    // A text alone could appear before the run is over, so the end of the run is awaited too.
    ASSERT_TRUE(
        waitUntil([&] { return names->resultLine()->kind().has_value() && !names->isRegenerating(); }));
    // The program runs its indexer; without a language model it has nothing to clear.
    EXPECT_EQ(names->resultLine()->text(), QStringLiteral("No chrome-style names found."));
}

// A tester build: the developer tools are on the About page.
class SettingsTesterRoot : public SharedTrayRootSuite {
protected:
    // The channel is set before the base does its set-up, so what is built at launch already sees
    // a tester build.
    static void SetUpTestSuite()
    {
        setBuildChannelForTesting(BuildChannel::testFlight);
        SharedTrayRootSuite::SetUpTestSuite();
    }
    // Runs in the reverse order: the application goes down while the channel is still the tester
    // one, and only then does nullopt end the override for suites that follow in the same process.
    static void TearDownTestSuite()
    {
        SharedTrayRootSuite::TearDownTestSuite();
        setBuildChannelForTesting(std::nullopt);
    }
};

TEST_F(SettingsTesterRoot, ResetOnboardingForgetsTheKeysAndShowsTheOnboarding)
{
    AppSettings &settings = AppSettings::shared();
    // Values are stored first so that the reset has something to forget. The delay of 5 must
    // differ from the default, or the check after the reset would fail even when the key is gone.
    settings.setOnboardingDone(true);
    settings.setDesktopOnboardingDone(true);
    settings.setCaptureDelay(5);
    SettingsView *view = openSettings(*app, SettingsTab::aboutAccount);
    ASSERT_TRUE(view);
    auto *tools = child<DeveloperToolsSettings>(*view, SettingsTab::aboutAccount);
    ASSERT_TRUE(tools);
    tools->resetButton()->click();
    for (const char *key : OnboardingReset::keys())
        EXPECT_FALSE(settings.defaults().contains(QLatin1String(key))) << key;
    // Asked on the same settings object that took the values above, so it shows that its getters
    // follow the reset and not only the stored keys.
    EXPECT_FALSE(settings.desktopOnboardingDone());
    EXPECT_NE(settings.captureDelay(), 5);
    EXPECT_TRUE(waitUntil([] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("tessalyOnboardingWindow") && widget->isVisible())
                return true;
        return false;
    }));
}

TEST_F(SettingsTesterRoot, WipeAllDataAfterTheConfirmationEmptiesTheLibrary)
{
    const Screenshot kept = sampleScreenshot(1);
    wait(app->services()->store()->batchUpsert({ kept }));
    // The screenshot is read back before the wipe; otherwise a failed insert would look like a
    // successful wipe at the end.
    ASSERT_TRUE(wait(app->services()->database()->screenshot(kept.id(), std::nullopt)));
    SettingsView *view = openSettings(*app, SettingsTab::aboutAccount);
    ASSERT_TRUE(view);
    auto *tools = child<DeveloperToolsSettings>(*view, SettingsTab::aboutAccount);
    ASSERT_TRUE(tools && tools->wipeButton()->isEnabled());
    tools->wipeButton()->click();
    // The click has returned while the confirmation is still open, so the box does not block the
    // caller and its buttons can be pressed from here.
    ASSERT_TRUE(tools->wipeConfirmation());
    QPushButton *confirm = nullptr;
    // The button is picked by its text. If none matches, confirm stays null and the assertion
    // after the loop stops the test.
    for (QAbstractButton *button : tools->wipeConfirmation()->buttons())
        if (button->text() == QStringLiteral("Wipe All Data"))
            confirm = qobject_cast<QPushButton *>(button);
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return tools->wipeResult()->kind().has_value() && !tools->isWiping(); }));
    EXPECT_EQ(tools->wipeResult()->text(), QStringLiteral("All data wiped."));
    EXPECT_FALSE(wait(app->services()->database()->screenshot(kept.id(), std::nullopt)));
}

} // namespace
} // namespace tessaly::test
