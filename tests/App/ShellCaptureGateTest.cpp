// The capture request gate and the registration of the hot keys.

#include "ShellTestSupport.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// One request to the gate: the state put into the fixture beforehand, the trigger passed to
// performCapture, and the exact text captureGateDecided must then carry. The name is printed when
// a check fails, so it should tell a row apart from its neighbours.
struct GateCase {
    const char *name;
    bool onboardingDone;
    int onboardingStep;
    bool granted;
    bool shortcutsFreed;
    ShortcutConflict conflict;
    CaptureTrigger trigger;
    const char *decision;
};

// Taken from the delegate itself, so a reworded start text keeps matching. The two suppression
// texts below are written out here and have to match the emitted wording character for character.
const char *const started = AppDelegate::captureStarted;
const char *const earlyOnboarding = "capture suppressed during early onboarding";
// The dash is not ASCII, which is why the test turns decision into a QString with fromUtf8;
// reading it as Latin-1 would give a different string.
const char *const notFreed = "capture suppressed — shortcuts not freed";

} // namespace

TEST(ShellCaptureGate, DecidesEachRequestAsTheOnboardingAndShortcutStateSay)
{
    // The finished-onboarding rows all leave shortcutsFreed false, so conflict and trigger alone
    // decide them. For a hot key, yes and unknown both suppress the capture, while no lets it
    // through although the stored flag still says the shortcuts are taken. The
    // unfinished-onboarding rows show the other rule: step 3 with access starts a capture even
    // with conflict yes, whereas step 2, or step 3 without access, is refused whatever the
    // shortcuts say.
    const std::vector<GateCase> cases {
        { "hot key, shortcuts still taken", true, 0, true, false, ShortcutConflict::yes, CaptureTrigger::hotkey, notFreed },
        { "hot key, desktop shortcuts turned off meanwhile", true, 0, true, false, ShortcutConflict::no,
            CaptureTrigger::hotkey, started },
        { "hot key, unknown answer", true, 0, true, false, ShortcutConflict::unknown, CaptureTrigger::hotkey, notFreed },
        { "menu ignores the shortcut gate", true, 0, true, false, ShortcutConflict::yes, CaptureTrigger::menuBar, started },
        { "onboarding trigger goes through the shortcut gate", true, 0, true, false, ShortcutConflict::yes,
            CaptureTrigger::onboarding, notFreed },
        { "onboarding step 3 with access", false, 3, true, false, ShortcutConflict::yes, CaptureTrigger::hotkey, started },
        { "onboarding step 2", false, 2, true, true, ShortcutConflict::no, CaptureTrigger::hotkey, earlyOnboarding },
        { "onboarding step 3 without access", false, 3, false, true, ShortcutConflict::no, CaptureTrigger::menuBar,
            earlyOnboarding },
    };
    for (const GateCase &c : cases) {
        // A new fixture for each row keeps the log counts and the collected decisions from
        // carrying over.
        ShellFixture f;
        f.settings->setDesktopOnboardingDone(c.onboardingDone);
        f.settings->setDesktopOnboardingStep(c.onboardingStep);
        f.settings->setCaptureShortcutsFreed(c.shortcutsFreed);
        f.platform.screenRecording.granted = c.granted;
        f.platform.conflict = c.conflict;
        AppDelegate &delegate = f.makeDelegate();
        delegate.appSettings = f.settings.get();
        QStringList decisions;
        QObject::connect(&delegate, &AppDelegate::captureGateDecided,
            [&](CaptureMode, CaptureTrigger, const QString &decision) { decisions << decision; });

        delegate.performCapture(CaptureMode::region, c.trigger);
        // Lets a started capture run to its end; the isCapturing check below relies on that.
        drainEvents();

        // Comparing the whole list also catches a request that is decided twice or not at all.
        EXPECT_EQ(decisions, QStringList { QString::fromUtf8(c.decision) }) << c.name;
        // Ties the reported decision to its effect: a started row must reach the platform exactly
        // once, a suppressed row not at all. The trigger is part of the expected line, so it must
        // arrive unchanged too.
        EXPECT_EQ(f.log.count(QStringLiteral("platform.runCaptureTask(region,%1)")
                                  .arg(captureTriggerTelemetryText(c.trigger))),
            QString::fromUtf8(c.decision) == QLatin1String(started) ? 1 : 0)
            << c.name;
        EXPECT_FALSE(delegate.isCapturing) << c.name;
    }
}

TEST(ShellCaptureGate, OnlyOneCaptureRunsAtATime)
{
    ShellFixture f;
    f.settings->setDesktopOnboardingDone(true);
    f.settings->setCaptureShortcutsFreed(true);
    // Holds the first capture open until captureGate is resumed, so that the second press meets
    // one still under way.
    f.platform.captureFinishes = false;
    AppDelegate &delegate = f.makeDelegate();
    QStringList decisions;
    QObject::connect(&delegate, &AppDelegate::captureGateDecided,
        [&](CaptureMode, CaptureTrigger, const QString &decision) { decisions << decision; });

    // Zero counts as no stored key, so registration takes its default for the full-screen capture,
    // key code 20, which the presses below use.
    f.settings->setCaptureFullScreenKeyCode(0);
    delegate.registerCaptureHotKeys();
    f.platform.hotKeys.press(20); // Command-Shift-3
    f.platform.hotKeys.press(20);
    EXPECT_TRUE(delegate.isCapturing);
    EXPECT_EQ(decisions,
        (QStringList { QString::fromLatin1(started),
            QStringLiteral("performCapture: already capturing — ignoring re-entrant request") }));

    // Ends the held capture. The next press has to wait until isCapturing has dropped, or it would
    // be refused like the second one.
    f.platform.captureGate.resume();
    ASSERT_TRUE(processEventsUntil([&] { return !delegate.isCapturing; }));
    f.platform.hotKeys.press(20);
    // Three presses give two runs: the first and the third. The refused one was neither passed on
    // nor queued for later.
    EXPECT_EQ(f.log.count(QStringLiteral("platform.runCaptureTask(fullScreen,hotkey)")), 2);
}

TEST(ShellCaptureGate, WithThePanelHiddenFromCapturesThePanelAndPreviewCloseFirst)
{
    for (bool visibleInCaptures : { false, true }) {
        ShellFixture f;
        f.settings->setDesktopOnboardingDone(true);
        f.settings->setPanelVisibleInCaptures(visibleInCaptures);
        // Window, panel and preview are all up, so a missing close in the log means the delegate
        // chose not to close them.
        f.platform.windowExists = true;
        f.platform.panelShown = true;
        f.platform.quickLookShown = true;
        f.makeDelegate().performCapture(CaptureMode::fullScreen, CaptureTrigger::menuBar);
        // Hidden from captures means one close of each; visible in captures means both stay up and
        // nothing is logged.
        const int closes = visibleInCaptures ? 0 : 1;
        // Read before any events are drained, so both closes must have happened by the time
        // performCapture returns.
        EXPECT_EQ(f.log.count(QStringLiteral("platform.closeQuickLook")), closes);
        EXPECT_EQ(f.log.count(QStringLiteral("platform.hidePanelImmediately")), closes);
        drainEvents();
    }
}

TEST(ShellHotKeys, AnUnsetPanelKeyBecomesCommandShift2AndIsStored)
{
    ShellFixture f;
    AppDelegate &delegate = f.makeDelegate();
    delegate.appSettings = f.settings.get();
    delegate.registerPanelHotKey();
    EXPECT_TRUE(f.log.contains(QStringLiteral("hotKeys.register(19/0x120000)")));
    // The defaults are written back, so the settings now name the key that is really registered.
    EXPECT_EQ(f.settings->panelHotKeyCode(), 19);
    EXPECT_EQ(f.settings->panelHotKeyModifiers(), 0x120000);

    f.log.clear();
    // Registering again lets go of the old registration before taking the same combination. The
    // exact list would show a reversed order or a leftover registration.
    delegate.registerPanelHotKey();
    EXPECT_EQ(f.log.calls(),
        (QStringList { QStringLiteral("hotKeys.unregister(19/0x120000)"), QStringLiteral("hotKeys.register(19/0x120000)") }));
}

TEST(ShellHotKeys, WithTheFlagOffAStoredDesktopDigitIsKeptAndTheFallbackRegistered)
{
    ShellFixture f;
    f.showSystemShortcuts = false;
    f.settings->setCaptureFullScreenKeyCode(carbonKeyCodeForDigit(4));
    f.settings->setCaptureRegionKeyCode(carbonKeyCodeForDigit(9));
    AppDelegate &delegate = f.makeDelegate();
    delegate.registerCaptureHotKeys();

    // The stored 4 is not usable with the flag off, so the full-screen capture falls back to 6
    // (code 22). The stored 9 (code 25) is allowed and stays, and the unset third key gets its
    // default 8 (code 28).
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("hotKeys.register(22/0x120000)"), QStringLiteral("hotKeys.register(25/0x120000)"),
            QStringLiteral("hotKeys.register(28/0x120000)") }));
    // The user's choice survives a flag that reads off for a while.
    EXPECT_EQ(f.settings->captureFullScreenKeyCode(), carbonKeyCodeForDigit(4));

    // With the flag on, the kept choice takes effect without being set again: digit 4 is key code
    // 21.
    f.showSystemShortcuts = true;
    f.log.clear();
    delegate.registerCaptureHotKeys();
    EXPECT_TRUE(f.log.contains(QStringLiteral("hotKeys.register(21/0x120000)")));
}

TEST(ShellHotKeys, ATakenShortcutIsStillRegistered)
{
    ShellFixture f;
    // Marks the default full-screen key as taken by another program; the delegate must ask for it
    // all the same.
    f.platform.hotKeys.takenKeys = { 20 };
    f.makeDelegate().registerCaptureHotKeys();
    EXPECT_TRUE(f.log.contains(QStringLiteral("hotKeys.register(20/0x120000)")));
}

TEST(ShellHotKeys, SettingsWithWrongTypesFallBackToTheDefaultKeys)
{
    ShellFixture f;
    // Each entry holds something its reader cannot use: words for numbers, a list, a negative
    // code, a map. They are written before make() builds the settings that the delegate gets.
    f.settingsFile.file.setValue(QStringLiteral("hotkey.keyCode"), QStringLiteral("control-two"));
    f.settingsFile.file.setValue(QStringLiteral("hotkey.modifiers"), QVariantList { 1, 2 });
    f.settingsFile.file.setValue(QStringLiteral("hotkey.captureFullScreen.keyCode"), QStringLiteral("three"));
    f.settingsFile.file.setValue(QStringLiteral("hotkey.captureRegion.keyCode"), -7);
    f.settingsFile.file.setValue(QStringLiteral("macOnboardingDone"), QStringLiteral("perhaps"));
    f.settingsFile.file.setValue(QStringLiteral("panel.pinned"), QVariantMap { { QStringLiteral("a"), 1 } });
    f.settings = f.settingsFile.make();

    AppDelegate &delegate = f.makeDelegate();
    delegate.appSettings = f.settings.get();
    delegate.finishLaunching();
    drainEvents();

    // The defaults come out as digits 2, 3, 4 and 5 (codes 19, 20, 21, 23). "perhaps" does not
    // count as finished onboarding, so onboarding is presented after the keys are registered.
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("hotKeys.register(19/0x120000)"), QStringLiteral("hotKeys.register(20/0x120000)"),
            QStringLiteral("hotKeys.register(21/0x120000)"), QStringLiteral("hotKeys.register(23/0x120000)"),
            QStringLiteral("platform.presentOnboarding") }));
    EXPECT_EQ(f.settings->panelHotKeyCode(), 19);
}

TEST(ShellHotKeys, ASystemScreenshotShowsTheTutorialOncePerSession)
{
    ShellFixture f;
    f.settings->setDesktopOnboardingDone(true);
    // An unknown answer is enough to show the tutorial, but not to store that the shortcuts are
    // free.
    f.platform.conflict = ShortcutConflict::unknown;
    AppDelegate &delegate = f.makeDelegate();
    delegate.captureService = std::make_unique<FakeCaptureService>(f.log);

    wait(delegate.handleSystemScreenshotIngested());
    wait(delegate.handleSystemScreenshotIngested());
    EXPECT_EQ(f.log.count(QStringLiteral("capture.showShortcutsTutorial")), 1);
    EXPECT_FALSE(f.settings->captureShortcutsFreed());

    f.platform.conflict = ShortcutConflict::no;
    // Puts the session flag back as it was before the tutorial was shown. With the conflict gone,
    // the next screenshot records the shortcuts as freed.
    delegate.conflictNaggedThisSession = false;
    wait(delegate.handleSystemScreenshotIngested());
    EXPECT_TRUE(f.settings->captureShortcutsFreed());
}
