// The onboarding engine, its pages and their live tests, the import-folder page, the providers
// and the About window.

#include "tessaly/Onboarding/OnboardingFlow.h"
#include "Telemetry/TelemetryService.h"
#include "Core/ManualClock.h"
#include "Platform/Notifications/FakeNotificationAuthorization.h"
#include "ShellTestSupport.h"
#include "StoreTrashFakes.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Onboarding/AboutView.h"
#include "tessaly/Onboarding/AboutWindow.h"
#include "tessaly/Onboarding/ContainerCloudAccount.h"
#include "tessaly/Onboarding/ImportFolderStep.h"
#include "tessaly/Onboarding/OnboardingDoneContent.h"
#include "tessaly/Onboarding/OnboardingDoneSetup.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingKeyMonitor.h"
#include "tessaly/Onboarding/OnboardingLiveTest.h"
#include "tessaly/Onboarding/OnboardingPageDots.h"
#include "tessaly/Onboarding/OnboardingRecentPanelContent.h"
#include "tessaly/Onboarding/OnboardingShortcutsContent.h"
#include "tessaly/Onboarding/SystemNotificationAuthorization.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"
#include "tessaly/UIKit/MiddleElidedLabel.h"
#include "tessaly/UIKit/OnboardingAccentCallout.h"
#include "tessaly/UIKit/ScaledHighlight.h"
#include "tests/support/TaskWait.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;
using K = OnboardingStepKind;

namespace {

// Checks onboarding from its step engine up through single pages to the About window. Tests that
// care about the stored step build the engine with makeDesktop over temporary settings; page tests
// mostly use plainEngine with a short list of steps, so that moving on shows as a change of index
// or step. The fixtures lead the pages' callbacks into plain members and, for the live tests, put
// a ManualClock in place of real time, so a wait ends when the test advances it. A fixture is
// declared before the page built on it and so outlives it.
OnboardingEngine::Configuration plainEngine(QList<K> steps, std::function<void()> finish = {})
{
    OnboardingEngine::Configuration c;
    c.steps = std::move(steps);
    c.finish = std::move(finish);
    return c;
}

// Builds a key press as a native platform plugin would deliver it. The keysym goes in as the
// native virtual key and nativeState as the native modifiers, because the key Qt reports can
// already be the shifted character.
QKeyEvent keyPress(Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 keysym, quint32 nativeState = 0)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, 0, keysym, nativeState);
}

} // namespace

TEST(OnboardingEngine, TheStoredStepDecidesWhereTheFlowStarts)
{
    struct Case {
        const char *name;
        QVariant stored;
        bool flag;
        bool granted;
        K start;
        // What the settings read after the engine is made. It differs from the stored value where
        // a granted screen access moves the start on, and where the value is no number and reads
        // as 0.
        int storedAfter;
        int pages;
    };
    // With screen access granted, a stored 1 moves on to disableShortcuts at 2, or to shortcuts at
    // 3 when the flag hides that step. Values outside the nine steps start at welcome but stay
    // stored as they were, so 100 is still 100 afterwards.
    const Case cases[] = {
        { "granted screen access, flag on", 1, true, true, K::disableShortcuts, 2, 9 },
        { "granted screen access, flag off", 1, false, true, K::shortcuts, 3, 8 },
        { "screen access missing", 1, false, false, K::screenRecording, 1, 8 },
        { "system shortcuts step, flag now off", 2, false, false, K::importFolder, 2, 8 },
        { "past the end", 9, false, false, K::welcome, 9, 8 },
        { "far past the end", 100, true, false, K::welcome, 100, 9 },
        { "negative", -1, false, false, K::welcome, -1, 8 },
        { "not a number", QStringLiteral("three"), false, false, K::welcome, 0, 8 },
        { "absent", QVariant(), false, false, K::welcome, 0, 8 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporarySettings file;
        // An invalid QVariant stands for a missing key, so nothing is written for it. The write
        // comes before file.make(), so the settings are built over a file that already holds the
        // value.
        if (c.stored.isValid())
            file.file.setValue(QStringLiteral("macOnboardingStep"), c.stored);
        auto settings = file.make();
        auto engine = OnboardingEngine::makeDesktop(*settings, c.flag, c.granted, {}, {});
        EXPECT_EQ(engine->currentStep(), c.start);
        EXPECT_EQ(engine->steps().size(), c.pages);
        EXPECT_EQ(settings->desktopOnboardingStep(), c.storedAfter);
        EXPECT_TRUE(engine->persistsStep());
        EXPECT_TRUE(engine->reportsCompletion());
        EXPECT_EQ(engine->canonicalSteps().size(), 9); // the system shortcuts step counts even when hidden
    }
}

TEST(OnboardingEngine, EachStepIsAnnouncedWithItsDeclarationPositionAndCompletionOncePerInstallation)
{
    // Set up before the engine, so that no event of the run is missed.
    AnalyticsCapture analytics;
    TemporarySettings file;
    auto settings = file.make();
    int finished = 0;
    auto engine = OnboardingEngine::makeDesktop(*settings, false, false, [&] { ++finished; }, {});
    QStringList positions;
    while (!engine->isLast()) {
        engine->advance();
        // The stored number is the place in the full list of nine, not among the visible pages.
        // With the flag off, shortcuts is the third visible page, index 2, but is stored as 3.
        EXPECT_EQ(settings->desktopOnboardingStep(), OnboardingSteps::canonicalIndex(engine->currentStep()));
    }
    for (const auto &properties : analytics.events(QStringLiteral("onboarding_step_viewed"))) {
        EXPECT_FALSE(properties.contains(QStringLiteral("step_pos")));
        positions << properties.value(QStringLiteral("step")) + u'='
                + properties.value(QStringLiteral("step_position"));
    }
    // Eight pages give seven events, because the page shown at the start is not announced. The
    // numbers are fixed per step and do not follow the order shown: diagnostics comes after
    // importFolder and still reports 2.
    EXPECT_EQ(positions,
        (QStringList { QStringLiteral("screenRecording=6"), QStringLiteral("shortcuts=7"),
            QStringLiteral("recentPanel=8"), QStringLiteral("importFolder=10"),
            QStringLiteral("diagnostics=2"), QStringLiteral("search=12"), QStringLiteral("done=13") }));

    const int before = engine->index();
    engine->advance();
    engine->advance(); // no guard in the engine: finish again, but report once
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(engine->index(), before);
    EXPECT_EQ(analytics.events(QStringLiteral("onboarding_completed")).size(), 1);
    EXPECT_EQ(analytics.events(QStringLiteral("onboarding_step_viewed")).size(), 7);

    // A second engine of the same installation finishes without a second report.
    auto again = OnboardingEngine::makeDesktop(*settings, false, false, [&] { ++finished; }, {});
    // Jumps straight to the last visible page, so that the next advance() finishes. The new engine
    // shares only the settings with the first, so the memory of the earlier report cannot sit in
    // the engine.
    again->setIndex(int(again->steps().size()) - 1);
    again->advance();
    EXPECT_EQ(analytics.events(QStringLiteral("onboarding_completed")).size(), 1);
}

TEST(OnboardingEngine, EveryIndexAssignmentPersistsButOnlyAChangeNotifies)
{
    TemporarySettings file;
    auto settings = file.make();
    auto engine = OnboardingEngine::makeDesktop(*settings, true, false, {}, {});
    int notified = 0;
    QObject::connect(engine.get(), &OnboardingEngine::indexChanged, [&] { ++notified; });
    settings->setDesktopOnboardingStep(5); // written elsewhere meanwhile
    // Assigns the index the engine already has, 0. That is no change for listeners, yet it
    // overwrites the 5 stored meanwhile and counts as navigation.
    engine->setIndex(engine->index());
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(settings->desktopOnboardingStep(), 0);
    EXPECT_TRUE(engine->hasNavigated());
    engine->setIndex(100); // shown clamped, stored as the last step
    EXPECT_EQ(engine->currentStep(), K::done);
    // The flag is on here, so all nine steps are visible and the last one is stored as 8.
    EXPECT_EQ(settings->desktopOnboardingStep(), 8);
}

TEST(OnboardingEngine, ProvidersAnswerTheCloudAndNoticeStates)
{
    FixedAccountStatus available;
    available.status = CloudAccountStatus::available;
    FixedAccountStatus silent;
    // No value stands for an account query that gave no answer, as opposed to one that answered
    // with a bad status.
    silent.status = std::nullopt;
    FixedAccountStatus restricted;
    restricted.status = CloudAccountStatus::restricted;
    struct Case {
        CloudAccountStatusSource *source;
        CloudAvailability answer;
    };
    // Without a source, sync counts as not configured. With one, only the available status gives
    // available; no answer and a restricted account both end as unavailable.
    for (const Case &c : { Case { nullptr, CloudAvailability::notConfigured },
             Case { &available, CloudAvailability::available },
             Case { &silent, CloudAvailability::unavailable },
             Case { &restricted, CloudAvailability::unavailable } }) {
        ContainerCloudAccount account([&c] { return c.source; });
        OnboardingEngine::Configuration config = plainEngine({ K::iCloud });
        // The configuration takes a plain pointer, so the account is declared before the engine
        // and outlives it.
        config.providers.cloud = &account;
        OnboardingEngine engine(std::move(config));
        EXPECT_EQ(engine.cloud(), CloudAvailability::checking);
        // The task is held in a local so that the coroutine stays alive until wait() has seen it
        // finish.
        QCoro::Task<> refreshing = engine.refreshCloud();
        wait(refreshing);
        EXPECT_EQ(engine.cloud(), c.answer);
    }
    // The source keeps the timeout it was last called with, which shows that the account passes
    // its own limit on.
    EXPECT_EQ(available.lastTimeout, ContainerCloudAccount::timeout);

    AnalyticsCapture analytics;
    // The granted round runs first, so results[0] below is the grant and results[1] the denial.
    for (const bool shown : { true, false }) {
        FakeNotificationAuthorization service;
        service.authorized = shown;
        SystemNotificationAuthorization notices(service);
        OnboardingEngine::Configuration config = plainEngine({ K::notifications });
        config.providers.notifications = &notices;
        OnboardingEngine engine(std::move(config));
        QCoro::Task<> requesting = engine.requestNotifications();
        wait(requesting);
        EXPECT_EQ(engine.notification(),
            shown ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied);
    }
    const auto results = analytics.events(QStringLiteral("permission_result"));
    // Stops the test on a wrong count, since the next lines index into the list.
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].value(QStringLiteral("result")), QStringLiteral("granted"));
    EXPECT_EQ(results[1].value(QStringLiteral("result")), QStringLiteral("denied"));
    // Two requests give two prompts and two responses: both events are reported whatever the
    // answer was.
    EXPECT_EQ(analytics.events(QStringLiteral("permission_prompt_shown")).size(), 2);
    EXPECT_EQ(analytics.events(QStringLiteral("permission_prompt_responded")).size(), 2);
}

TEST(OnboardingEngine, OpenSettingsStartsTheFirstInstalledNotificationSettingsOrNothing)
{
    // The lookup returns an empty path for each name, which means not installed, so there is no
    // program to start.
    EXPECT_FALSE(
        SystemNotificationAuthorization::installedSettingsProgram([](const QString &) { return QString(); }));
    // The lookup gets a bare program name and returns its path. The result carries that path
    // together with the arguments which open the notification page.
    const auto kde = SystemNotificationAuthorization::installedSettingsProgram([](const QString &program) {
        return program == QLatin1String("systemsettings") ? QStringLiteral("/usr/bin/systemsettings")
                                                          : QString();
    });
    ASSERT_TRUE(kde);
    EXPECT_EQ(kde->program, QStringLiteral("/usr/bin/systemsettings"));
    EXPECT_EQ(kde->arguments, QStringList { QStringLiteral("kcm_notifications") });

    FakeNotificationAuthorization service;
    int started = 0;
    // Counts instead of starting a real settings program on the machine that runs the tests.
    SystemNotificationAuthorization notices(
        service, [&](const SystemNotificationAuthorization::SettingsProgram &) {
            ++started;
            return true;
        });
    qputenv("PATH", QByteArray()); // no settings program to be found
    notices.openSettings();
    EXPECT_EQ(started, 0);
}

TEST(OnboardingKeys, OnlyExactlyControlShiftWithADigitKeysymAsksForACapture)
{
    const HotKeyConfig::CaptureDigits digits { 6, 7, 8 };
    // Bit 1 of the X11 modifier state is Caps Lock. Qt's own modifiers do not carry it, so it has
    // to come in through the native state.
    constexpr quint32 lock = 1u << 1;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char *name;
        QKeyEvent event;
        std::optional<CaptureMode> mode;
    };
    // Keysyms 0x36 to 0x38 are the characters 6 to 8. The keysym decides when there is one: with
    // 0x37 the Qt key may be an ampersand and still mean 7, while 0x5e is the character ^ and asks
    // for nothing. With keysym 0 the Qt key is used. In the Caps Lock case, 0x5 adds the X11 bits
    // for Shift and Control.
    const Case cases[] = {
        { "Ctrl+Shift+6", keyPress(Qt::Key_6, ctrlShift, 0x36), CaptureMode::fullScreen },
        { "Ctrl+Shift+7, the key Qt reports shifted", keyPress(Qt::Key_Ampersand, ctrlShift, 0x37),
            CaptureMode::region },
        { "Ctrl+Shift+8 from the Qt key alone", keyPress(Qt::Key_8, ctrlShift, 0), CaptureMode::interactive },
        { "a shifted character is no digit", keyPress(Qt::Key_AsciiCircum, ctrlShift, 0x5e), std::nullopt },
        { "Alt too", keyPress(Qt::Key_6, ctrlShift | Qt::AltModifier, 0x36), std::nullopt },
        { "Super too", keyPress(Qt::Key_6, ctrlShift | Qt::MetaModifier, 0x36), std::nullopt },
        { "Caps Lock on", keyPress(Qt::Key_6, ctrlShift, 0x36, lock | 0x5), std::nullopt },
        { "Ctrl alone", keyPress(Qt::Key_6, Qt::ControlModifier, 0x36), std::nullopt },
        { "another digit", keyPress(Qt::Key_5, ctrlShift, 0x35), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OnboardingShortcutsContent::modeFor(c.event, digits), c.mode);
    }
    // Keysym 0x32 is the character 2, so this counts as the panel key although Qt reports the
    // shifted @. The same strictness about Caps Lock and Alt follows.
    EXPECT_TRUE(OnboardingRecentPanelContent::isPanelKey(keyPress(Qt::Key_At, ctrlShift, 0x32)));
    EXPECT_FALSE(OnboardingRecentPanelContent::isPanelKey(keyPress(Qt::Key_2, ctrlShift, 0x32, lock)));
    EXPECT_FALSE(
        OnboardingRecentPanelContent::isPanelKey(keyPress(Qt::Key_2, ctrlShift | Qt::AltModifier, 0x32)));
    EXPECT_EQ(OnboardingRecentPanelContent::keys(),
        (QStringList { QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("2") }));
}

namespace {
// A shortcuts page in a window of its own over a manual clock.
struct LiveTestFixture {
    // Puts the page under test between two others. One move takes the index from 1 to 2, and a
    // second one from there would call finish, so the two counters together show whether a page
    // moved on more than once.
    LiveTestFixture(K step)
        : engine(plainEngine({ K::welcome, step, K::done }, [this] { ++finished; }))
    {
        // Starts on the middle step, so the engine already stands on the page's own step when the
        // page is built.
        engine.setIndex(1);
        services.clock = &clock;
        services.notifications = &notifications;
        services.captureDigits = [] { return HotKeyConfig::CaptureDigits { 6, 7, 8 }; };
        services.performCapture = [this](CaptureMode mode) { captures << mode; };
        services.isPanelShown = [this] { return panelShown; };
        // Stands in for the real panel, including the message it posts when it appears, which is
        // what the pages wait for. The flag is set before the post, so a listener that asks
        // isPanelShown gets the new answer.
        services.presentHistoryPanel = [this] {
            panelShown = true;
            notifications.post(QStringLiteral("tessaly.panelDidReveal"));
        };
        // Posts nothing, so hiding the panel cannot be taken for a reveal.
        services.hidePanel = [this] { panelShown = false; };
    }
    // Sends the event through QCoreApplication, which runs event filters before the widget sees it
    // and returns when handling is over. The caller can therefore check the effect on the very
    // next line.
    void press(
        QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 keysym, quint32 state = 0)
    {
        QKeyEvent event = keyPress(key, modifiers, keysym, state);
        QCoreApplication::sendEvent(target, &event);
    }
    ManualClock clock;
    InProcessNotificationCenter notifications;
    OnboardingPageServices services;
    OnboardingEngine engine;
    QList<CaptureMode> captures;
    bool panelShown = false;
    int finished = 0;
};
} // namespace

TEST(OnboardingLiveTests, ACaptureKeyInTheWindowCapturesAndTheFirstRevealMovesOnOnceThreeSecondsLater)
{
    LiveTestFixture f(K::shortcuts);
    QWidget window;
    auto *page = new OnboardingShortcutsContent(f.engine, f.services, &window);
    window.show();
    // The third column has the name the settings row and the tray item give the capture.
    QStringList names;
    for (const QLabel *label : page->findChildren<QLabel *>())
        names << label->text();
    EXPECT_TRUE(names.contains(QStringLiteral("Capture Bar"))) << names.join(u'|').toStdString();
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The keys go to the Continue button and not to the page, as they would with the focus there.
    // The page must catch them all the same.
    f.press(page->continueButton(), Qt::Key_6, ctrlShift, 0x36);
    // Alt held as well, and Caps Lock on in the next press, spoil the shortcut, so one capture of
    // the three presses remains.
    f.press(page->continueButton(), Qt::Key_7, ctrlShift | Qt::AltModifier, 0x37);
    f.press(page->continueButton(), Qt::Key_8, ctrlShift, 0x38, 1u << 1);
    EXPECT_EQ(f.captures, (QList<CaptureMode> { CaptureMode::fullScreen }));
    EXPECT_TRUE(page->requestCapture(CaptureMode::region)); // the program's own grab hands it over
    EXPECT_EQ(f.captures.size(), 2);

    // The fixture's performCapture only records the mode, so the reveal that follows a real
    // capture is posted by hand. It is the reveal that marks the page as tried.
    f.notifications.post(QStringLiteral("tessaly.panelDidReveal"));
    EXPECT_TRUE(page->hasTriedAction());
    EXPECT_EQ(page->statusLine()->text(), QStringLiteral("Awesome! Test screenshot captured."));
    f.notifications.post(QStringLiteral("tessaly.panelDidReveal")); // a second reveal counts nothing
    // One millisecond short of the three seconds, so the page must still be waiting.
    f.clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(f.engine.index(), 1);
    page->continueButton()->click(); // Continue during the wait moves on at once ...
    EXPECT_EQ(f.engine.index(), 2);
    f.clock.advance(std::chrono::milliseconds(5000)); // ... and the wait moves nothing again
    // The engine is on its last step by now, so one more advance would call finish. That finished
    // stays 0 shows that the page which was left ignores the click.
    page->continueButton()->click();
    EXPECT_EQ(f.engine.index(), 2);
    EXPECT_EQ(f.finished, 0);

    // The highlight moves every 1.6 s until reduce motion holds it on Full Screen.
    const int before = page->activeHighlightIndex();
    // Compared with the index just before, because the clock has already run 7999 ms and moved the
    // highlight several times. The remainder wraps the third column back to the first.
    f.clock.advance(OnboardingShortcutsContent::highlightInterval);
    EXPECT_EQ(page->activeHighlightIndex(), (before + 1) % 3);
}

TEST(OnboardingLiveTests, ControlShiftTwoShowsAndHidesThePanelAndTheRevealMovesOnOnce)
{
    LiveTestFixture f(K::recentPanel);
    QWidget window;
    auto *page = new OnboardingRecentPanelContent(f.engine, f.services, &window);
    window.show();
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The first press opens the panel, and the fake posts the reveal, which starts the wait for
    // moving on.
    f.press(page->continueButton(), Qt::Key_At, ctrlShift, 0x32);
    EXPECT_TRUE(f.panelShown);
    EXPECT_TRUE(page->hasToggled());
    // Closing the panel during the wait does not call the move off: the status line and the index
    // below still show success.
    f.press(page->continueButton(), Qt::Key_At, ctrlShift, 0x32);
    EXPECT_FALSE(f.panelShown);
    f.press(page->continueButton(), Qt::Key_At, ctrlShift, 0x32);
    EXPECT_TRUE(f.panelShown);
    // Still the text of the first reveal, although the panel has been hidden and shown again
    // since.
    EXPECT_EQ(page->statusLine()->text(), QStringLiteral("Panel revealed!"));
    f.clock.advance(OnboardingLiveTest::advanceDelay);
    EXPECT_EQ(f.engine.index(), 2);
    // Neither another click nor another full delay may do anything now. From index 2 an extra
    // advance would show up in finished.
    page->continueButton()->click();
    f.clock.advance(OnboardingLiveTest::advanceDelay);
    EXPECT_EQ(f.engine.index(), 2);
    EXPECT_EQ(f.finished, 0);

    // Leaving the page removes its key monitor.
    window.hide();
    // The panel is open at this point, so a monitor still listening would close it. That it stays
    // open shows the key went unheard.
    f.press(&window, Qt::Key_At, ctrlShift, 0x32);
    EXPECT_TRUE(f.panelShown);
}

namespace {
// Replaces the folder dialog with one that answers at once from the two members: answer is the
// chosen folder and failure the dialog's error text. With both empty the dialog counts as
// cancelled. The tests set them before the click that opens it.
struct FolderFixture {
    FolderFixture()
        : engine(plainEngine({ K::importFolder, K::diagnostics }))
    {
        // Hands the page the raw settings of the temporary file, so a test can look there for the
        // stored folder. settingsFile is declared above services and so outlives the pointer.
        services.defaults = &settingsFile.file;
        services.chooseFolder
            = [this](const QString &start, QWidget *,
                  std::function<void(std::optional<QString>, std::optional<QString>)> done) {
                  // Records each opening with the folder it started in. An empty list shows that
                  // the dialog was never opened.
                  starts << start;
                  done(answer, failure);
              };
    }
    TemporarySettings settingsFile;
    QTemporaryDir folders;
    OnboardingPageServices services;
    OnboardingEngine engine;
    std::optional<QString> answer;
    std::optional<QString> failure;
    QStringList starts;
};
} // namespace

TEST(OnboardingImportFolder, AReadableFolderIsGrantedAndMovesOnAndEveryFailureSaysWhatToDo)
{
    FolderFixture f;
    const QString readable = f.folders.filePath(QStringLiteral("Shots"));
    const QString locked = f.folders.filePath(QStringLiteral("Locked"));
    ASSERT_TRUE(QDir().mkpath(readable));
    ASSERT_TRUE(QDir().mkpath(locked));
    // Mode 0 takes reading and opening away from the owner too. The last line of the test gives
    // the access back.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ImportFolderStep step(f.engine, f.services);
    EXPECT_FALSE(step.hasGranted());

    struct Case {
        const char *name;
        std::optional<QString> answer;
        std::optional<QString> failure;
        std::optional<QString> alert;
    };
    // A cancelled dialog is no failure and brings no alert. The unreadable folder exists but
    // cannot be opened, while “Gone” was never created, and each gets its own advice.
    const Case failures[] = {
        { "cancelled", std::nullopt, std::nullopt, std::nullopt },
        { "the dialog failed", std::nullopt, QStringLiteral("no dialog"),
            ImportFolderStep::pickerFailureText() },
        { "unreadable", locked, std::nullopt,
            QStringLiteral(
                "Your system didn't let Tessaly read “Locked”. Allow your user to read and open this "
                "folder in its permissions, then choose it again.") },
        { "vanished", f.folders.filePath(QStringLiteral("Gone")), std::nullopt,
            QStringLiteral(
                "Tessaly couldn't access “Gone”. Choose a folder you have permission to open, or click "
                "Skip.") },
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        // Root is not held back by permission bits, so the locked folder would be accepted and the
        // case would fail for no reason in the page.
        if (::geteuid() == 0 && QString::fromLatin1(c.name) == QLatin1String("unreadable"))
            continue; // root reads every folder
        f.answer = c.answer;
        f.failure = c.failure;
        step.continueButton()->click();
        EXPECT_EQ(step.folderAccessError(), c.alert);
        EXPECT_EQ(step.alert() != nullptr, c.alert.has_value());
        // The alert is gone after a cancel, so it is looked at only where there is one. Clicking
        // Ok also has to clear the error, which takes a turn of the event loop, or the next case
        // would start with the old text.
        if (QMessageBox *alert = step.alert()) {
            EXPECT_EQ(alert->windowTitle(), QStringLiteral("Action Failed"));
            alert->button(QMessageBox::Ok)->click();
            drainEvents();
            EXPECT_FALSE(step.folderAccessError());
        }
        // Holds for each failure and for the cancel: the flow stays on the page and no folder is
        // stored.
        EXPECT_EQ(f.engine.currentStep(), K::importFolder);
        EXPECT_FALSE(f.settingsFile.file.contains(QLatin1String(ScreenshotFolderPicker::bookmarkKey)));
    }

    // "Change…" stores and stays; "Continue" with a grant moves on.
    f.answer = readable;
    step.changeButton()->click();
    EXPECT_TRUE(step.hasGranted());
    EXPECT_EQ(step.folderName()->fullText(), readable) << "the whole path, not only its name";
    EXPECT_EQ(step.folderName()->toolTip(), readable);
    EXPECT_EQ(f.engine.currentStep(), K::importFolder);
    // Reads the folder back from the settings file itself, so the grant is shown to be stored and
    // not only displayed.
    EXPECT_EQ(ScreenshotFolderPicker::bookmarkedFolderPath(f.settingsFile.file), readable);
    step.continueButton()->click();
    EXPECT_EQ(f.engine.currentStep(), K::diagnostics);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

TEST(OnboardingImportFolder, ContinueWithoutAGrantPicksThenMovesOnAndSkipStoresNothing)
{
    FolderFixture f;
    f.answer = f.folders.path();
    ImportFolderStep step(f.engine, f.services);
    // Before any choice the page already names the default folder, although nothing has been
    // granted.
    EXPECT_EQ(step.folderPath(), ScreenshotFolderPicker::defaultFolderPath());
    // A single click both opens the dialog and, since it returns a folder, moves on. No second
    // Continue is needed.
    step.continueButton()->click();
    EXPECT_EQ(f.engine.currentStep(), K::diagnostics);
    EXPECT_EQ(ScreenshotFolderPicker::bookmarkedFolderPath(f.settingsFile.file), f.folders.path());

    FolderFixture skipping;
    ImportFolderStep skipped(skipping.engine, skipping.services);
    skipped.skipButton()->click();
    EXPECT_EQ(skipping.engine.currentStep(), K::diagnostics);
    EXPECT_TRUE(skipping.starts.isEmpty());
    EXPECT_FALSE(skipping.settingsFile.file.contains(QLatin1String(ScreenshotFolderPicker::bookmarkKey)));
}

// The welcome page promises sync across computers and generated names only where they are set
// up; otherwise each says what it is here and where it is turned on.
TEST(OnboardingFlowPages, TheWelcomePagePromisesOnlyWhatIsSetUp)
{
    // cloud and model say what is set up. The two strings are parts of the expected text, not all
    // of it, so wording around them may change.
    struct Case {
        bool cloud;
        bool model;
        const char *subtitleHas;
        const char *namingHas;
    };
    // All four combinations, to show that the two answers do not mix: the subtitle follows cloud
    // alone and the naming line follows model alone.
    const Case cases[] = {
        { false, false, "Sync across your computers turns on once a sync server is set up",
            "once it is set up in Settings › About & Support › On-device AI" },
        { true, false, "Instant screenshot sync across all your computers.",
            "once it is set up in Settings › About & Support › On-device AI" },
        { false, true, "Sync across your computers turns on once a sync server is set up",
            "Named and summarized by your own language model." },
        { true, true, "Instant screenshot sync across all your computers.",
            "Named and summarized by your own language model." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cloud " << c.cloud << ", model " << c.model);
        OnboardingEngine engine(plainEngine({ K::welcome, K::done }));
        OnboardingPageServices services;
        // Answers are given through callbacks that must be in place before the flow is built,
        // since its first page is made from them.
        services.cloudConfigured = [&] { return c.cloud; };
        services.languageModelConfigured = [&] { return c.model; };
        OnboardingFlow flow(engine, services);
        auto *subtitle = flow.currentPage()->findChild<QLabel *>(QStringLiteral("onboardingWelcomeSubtitle"));
        auto *naming = flow.currentPage()->findChild<OnboardingAccentCallout *>(QStringLiteral("onboardingWelcomeNaming"));
        auto *privacy = flow.currentPage()->findChild<OnboardingAccentCallout *>(QStringLiteral("onboardingWelcomePrivacy"));
        // The lookups by object name return null when a widget is missing or renamed, and the
        // lines below use the pointers.
        ASSERT_TRUE(subtitle && naming && privacy);
        EXPECT_TRUE(subtitle->text().contains(QString::fromUtf8(c.subtitleHas))) << subtitle->text().toStdString();
        EXPECT_TRUE(naming->text().contains(QString::fromUtf8(c.namingHas))) << naming->text().toStdString();
        // Results sync only where there is a sync server.
        EXPECT_EQ(privacy->text().contains(QStringLiteral("sync")), c.cloud) << privacy->text().toStdString();
    }
}

TEST(OnboardingFlowPages, EightPagesWithDotsAndNoWayBack)
{
    TemporarySettings file;
    auto settings = file.make();
    // With the flag off, the system shortcuts page is left out, so eight of the nine steps are
    // shown and counted in the dots.
    auto engine = OnboardingEngine::makeDesktop(*settings, false, false, {}, {});
    OnboardingPageServices services;
    OnboardingFlow flow(*engine, services);
    EXPECT_EQ(flow.size(), QSize(480, 560));
    EXPECT_EQ(flow.pageDots()->count(), 8);
    EXPECT_EQ(flow.pageDots()->accessibleName(), QStringLiteral("Onboarding progress, step 1 of 8"));
    EXPECT_EQ(flow.currentPage()->objectName(), QStringLiteral("onboardingWelcome"));
    for (QPushButton *button : flow.findChildren<QPushButton *>())
        EXPECT_NE(button->text(), QStringLiteral("Back"));
    EXPECT_TRUE(flow.announcement().isEmpty()) << "nothing is announced when the flow first shows";
    // The first move is also the first thing announced. The announcement and the dots' accessible
    // name must agree on step 2.
    engine->advance();
    EXPECT_EQ(flow.pageDots()->accessibleName(), QStringLiteral("Onboarding progress, step 2 of 8"));
    EXPECT_EQ(flow.announcement(), QStringLiteral("Step 2 of 8"));
    // The label adds one to the zero-based index and does not clamp it, so index 12 of 8 reads as
    // step 13 of 8.
    EXPECT_EQ(OnboardingPageDots::label(12, 8), QStringLiteral("Onboarding progress, step 13 of 8"));
}

TEST(OnboardingDonePage, SendLinkCopiesTheAddressAndStartTakesLatersPlace)
{
    OnboardingDoneSetup setup;
    setup.productLink = QStringLiteral("https://example.invalid/tessaly");
    QList<bool> applied;
    setup.applyOpenAtLogin = [&](bool value) { applied << value; };
    // The box starts ticked and is cleared further down, so the applied value shows that it is
    // read when Start is clicked and not when the page is built.
    setup.openAtLogin = true;
    OnboardingDoneContent content(setup);
    content.show();
    EXPECT_TRUE(content.laterButton()->isVisible());
    EXPECT_FALSE(content.startButton()->isVisible());
    // The default button answers Return. It is Send Link at first and passes to Start once the
    // link has been shared.
    EXPECT_TRUE(content.sendLinkButton()->isDefault());
    content.sendLinkButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), setup.productLink);
    EXPECT_TRUE(content.hasShared());
    EXPECT_FALSE(content.laterButton()->isVisible());
    EXPECT_TRUE(content.startButton()->isVisible());
    EXPECT_TRUE(content.startButton()->isDefault());
    content.openAtLoginToggle()->setChecked(false);
    content.startButton()->click();
    // A second click on Start must not apply the choice again, so one entry is expected and not
    // two.
    content.startButton()->click();
    EXPECT_EQ(applied, QList<bool> { false });
}

// The cross-promotion window's box starts from the remote flag, whatever the setting is now;
// leaving applies it, and the leading button reads "Open Tessaly".
TEST(OnboardingDonePage, TheCrossPromotionBoxStartsFromTheRemoteFlag)
{
    for (const bool flag : { true, false }) {
        SCOPED_TRACE(flag);
        // The evaluator answers true for this one key only, so no other flag can tick the box. It
        // has to be in place before fromSharedSettings(), which reads the flag.
        TelemetryService::setFeatureFlagEvaluator(
            [flag](const QString &key) { return key == QLatin1String("open_at_login_default_enabled") && flag; });
        // The stored setting is made the opposite of the flag. A box that followed the setting
        // would then fail in both rounds.
        AppSettings::shared().setOpenAtLogin(!flag);
        OnboardingDoneSetup setup = OnboardingDoneSetup::fromSharedSettings();
        EXPECT_EQ(setup.openAtLogin, flag);
        QList<bool> applied;
        setup.applyOpenAtLogin = [&](bool value) { applied << value; };
        OnboardingDoneContent content(setup);
        // Sharing puts the Start button in Later's place, which is the state whose label and
        // effect are checked here.
        content.sendLinkButton()->click();
        EXPECT_EQ(content.startButton()->text(), QStringLiteral("Open Tessaly"));
        content.startButton()->click();
        EXPECT_EQ(applied, QList<bool> { flag });
    }
    // The evaluator and the shared settings belong to the whole process, so both are reset for the
    // tests that come after.
    TelemetryService::setFeatureFlagEvaluator({});
    AppSettings::shared().setOpenAtLogin(false);
}

TEST(OnboardingAbout, OneWindowAtATimeAndDashesForMissingVersions)
{
    // Missing parts turn into dashes, so the line keeps its shape. A missing name, in the view
    // below, falls back to the program's own.
    EXPECT_EQ(AboutView::versionLine({ QString(), QString(), QString() }), QStringLiteral("Version — (—)"));
    AboutView view({ QString(), QStringLiteral("1.2.3"), QStringLiteral("store") });
    EXPECT_EQ(view.nameLabel()->text(), QStringLiteral("Tessaly"));
    EXPECT_EQ(view.versionLabel()->text(), QStringLiteral("Version 1.2.3 (store)"));

    int tracked = 0;
    AboutWindow::Hooks hooks;
    hooks.track = [&](QWidget *) { ++tracked; };
    AboutWindow *first = AboutWindow::showAboutWindow(hooks);
    // The open window is handed back and not built again, so the track hook runs once for the two
    // calls.
    AboutWindow *second = AboutWindow::showAboutWindow(hooks);
    EXPECT_EQ(first, second);
    EXPECT_EQ(tracked, 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("About Tessaly"));
    EXPECT_EQ(first->size(), AboutWindow::contentSize);
    first->close();
    // The closed window goes away through the event loop. Until that has run, current() could
    // still return it.
    drainEvents();
    EXPECT_EQ(AboutWindow::current(), nullptr);
}

// The highlighted column's keys stand on their backdrop at 1.06 of their size, the others plain;
// the recent panel's pressed keys grow to 1.08. Both draw their keys (the content is painted
// through the highlight, not lost with it).
TEST(OnboardingLiveTests, TheLitKeyCapsStandOnABackdropAndGrow)
{
    LiveTestFixture f(K::shortcuts);
    QWidget window;
    auto *page = new OnboardingShortcutsContent(f.engine, f.services, &window);
    window.show();
    ASSERT_EQ(page->keyCaps().size(), 3);
    // Three intervals light each column once, whichever one the page starts with.
    for (int step = 0; step < 3; ++step) {
        const int lit = page->activeHighlightIndex();
        for (int i = 0; i < 3; ++i) {
            ScaledHighlight *caps = page->keyCaps().at(i);
            EXPECT_EQ(caps->isHighlighted(), i == lit);
            // Exact scales are expected right after the step, so no growth may still be under way
            // when the highlight has moved.
            EXPECT_DOUBLE_EQ(caps->currentScale(), i == lit ? 1.06 : 1.0);
            EXPECT_FALSE(caps->accessibleName().isEmpty());
        }
        f.clock.advance(OnboardingShortcutsContent::highlightInterval);
    }
    ScaledHighlight *first = page->keyCaps().first();
    // Takes the same key caps without and then with the highlight, so the two pictures differ only
    // in what the highlight draws.
    const QImage plain = [&] {
        first->setHighlighted(false, Qt::transparent, Qt::transparent);
        return first->grab().toImage();
    }();
    first->setHighlighted(true, QColor(0, 0, 255, 40), QColor(0, 0, 255, 100));
    const QImage lit = first->grab().toImage();
    EXPECT_NE(plain, lit);
    // The keys are drawn: the plain picture is not empty.
    bool drawn = false;
    // Looks for one pixel that is not fully transparent and differs from the corner. An empty or
    // evenly filled picture has none.
    for (int y = 0; y < plain.height() && !drawn; ++y)
        for (int x = 0; x < plain.width() && !drawn; ++x)
            drawn = qAlpha(plain.pixel(x, y)) > 0 && plain.pixelColor(x, y) != plain.pixelColor(0, 0);
    EXPECT_TRUE(drawn);

    LiveTestFixture g(K::recentPanel);
    QWidget other;
    auto *panelPage = new OnboardingRecentPanelContent(g.engine, g.services, &other);
    other.show();
    g.clock.advance(std::chrono::milliseconds(500)); // ⌘ then ⇧ of the demonstration
    // The keys are pressed from left to right, so the first pressedKeyCount() caps are grown. With
    // two pressed, caps 0 and 1 stand at 1.08 and the rest at 1.0.
    for (int i = 0; i < panelPage->keyCaps().size(); ++i)
        EXPECT_DOUBLE_EQ(panelPage->keyCaps().at(i)->currentScale(), i < panelPage->pressedKeyCount() ? 1.08 : 1.0);
    // Without this the loop would also pass when no key was pressed yet and each cap was at its
    // plain size.
    EXPECT_GT(panelPage->pressedKeyCount(), 0);
}

// The pill slides from dot to dot: halfway through it lies between the two; at the end on the new
// one. Without the slide (reduce motion) it is there at once.
TEST(OnboardingPageDotsPill, ThePillSlidesToTheNewDot)
{
    OnboardingPageDots dots;
    dots.setState(8, 0);
    // The widget is never shown, so no layout gives it a size. It is set here because the pill's
    // place is measured inside the widget.
    dots.resize(dots.sizeHint());
    const QRectF first = dots.pillRect();
    dots.setState(8, 1);
    const QRectF second = dots.pillRect();
    // Leaving out the third argument moves the pill at once, so there is no animation object to
    // find.
    EXPECT_EQ(dots.pillMove(), nullptr);
    EXPECT_GT(second.left(), first.left());
    dots.setState(8, 2, true);
    ASSERT_TRUE(dots.pillMove());
    // The animation runs over the dot's index and not over pixels, so moving from dot 1 to dot 2
    // ends at 2.0.
    EXPECT_EQ(dots.pillMove()->endValue().toReal(), 2.0);
    // Sets the animation's time directly, so the check needs no real waiting. A quarter of the way
    // in, the pill must have left dot 1 and not yet reached dot 2.
    dots.pillMove()->setCurrentTime(OnboardingPageDots::pillMoveMs / 4);
    const QRectF moving = dots.pillRect();
    EXPECT_GT(moving.left(), second.left());
    // A plain setState() during a slide drops the animation and puts the pill on its dot, which
    // gives the end position to compare with.
    dots.setState(8, 2);
    const QRectF third = dots.pillRect();
    EXPECT_LT(moving.left(), third.left());
    EXPECT_EQ(dots.pillMove(), nullptr);
    // A slide runs to its end on the new dot.
    dots.setState(8, 3, true);
    // The animation may delete itself when it ends, so it is held in a QPointer. The check below
    // accepts both a deleted one and one that has stopped.
    QPointer<QVariantAnimation> move = dots.pillMove();
    ASSERT_TRUE(move);
    move->setCurrentTime(OnboardingPageDots::pillMoveMs);
    EXPECT_FALSE(move && move->state() == QAbstractAnimation::Running);
    dots.setState(8, 3);
    // At rest the pill has its full nominal width again and lies to the right of where it was on
    // dot 2.
    EXPECT_EQ(dots.pillRect().width(), OnboardingPageDots::activeDotWidth);
    EXPECT_GT(dots.pillRect().left(), third.left());
}
