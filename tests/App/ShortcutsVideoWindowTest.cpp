// The shortcuts video window and its looping animation: the wait, the reveal, following the
// desktop's settings window, Done, closing with the onboarding, the placeholder of a missing file.

#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "Core/ManualClock.h"
#include "ShellTestSupport.h"
#include "TrayRootSupport.h"
#include "tests/support/TaskWait.h"
#include "tessaly/CaptureUI/CaptureInfoWindow.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/Onboarding/LoopingVideoPlayer.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingFlow.h"
#include "tessaly/Onboarding/OnboardingSystemShortcutsContent.h"
#include "tessaly/Services/AppDelegatePlatform.h"
#include "tessaly/Shell/AppDelegate.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;
using namespace std::chrono_literals;
using Place = ShortcutsVideoWindow::SettingsPlace;

namespace {

// Every expected position in these tests is worked out from this area and the window's 520 x 620
// size.
const QRect screen(0, 0, 1920, 1080);
// Nothing exists at this path, so the window tests depend on the clock and the settings place, not
// on decoding an animation.
const QString missingVideo = QStringLiteral("/nonexistent/keyboard_shortcuts.gif");

// A video window on the manual clock whose settings window is wherever the test puts it.
struct VideoFixture {
    // The dependencies keep the address of this fixture's clock and a lambda over `this`, so a
    // fixture must stay where it was built and not be copied or moved.
    VideoFixture()
    {
        ShortcutsVideoWindow::Dependencies deps;
        deps.clock = &clock;
        // `settings` is read at each call, so a test moves or removes the settings window by
        // assigning it between two advances of the clock. The lambda is no coroutine itself: it
        // passes a copy on to answer(), whose frame owns that copy and needs neither the lambda
        // nor the fixture while suspended.
        deps.locateSettings = [this]() -> QCoro::Task<std::optional<Place>> { return answer(settings); };
        deps.screenArea = [] { return screen; };
        deps.videoPath = missingVideo;
        video.setDependencies(std::move(deps));
    }
    static QCoro::Task<std::optional<Place>> answer(std::optional<Place> place) { co_return place; }
    // Both checks are needed: window() is null before show() and after closing, and during the
    // wait the window exists but is hidden.
    bool shown() const { return video.window() && video.window()->isVisible(); }

    // Members are destroyed in reverse order, so the video goes first, while the clock and the
    // settings its dependencies refer to are still alive.
    ManualClock clock;
    std::optional<Place> settings;
    ShortcutsVideoWindow video;
};

QString fixture(const char *name)
{
    return QStringLiteral(TESSALY_FIXTURES_DIR "/") + QLatin1String(name);
}

} // namespace

TEST(ShortcutsVideoWindow, PlacesItselfBesideTheSettingsWindowInsideTheScreen)
{
    struct Case {
        const char *name;
        QRect settings;
        QPoint expected;
    };
    const QSize size = ShortcutsVideoWindow::windowSize;
    // The gap is 12. On the right, x is 100 + 800 + 12 = 912; QRect::right() is one less than x +
    // width and would give 911. A settings window ending at 1920 leaves no room there, so x
    // becomes 1100 - 12 - 520 = 568. In the third case the left position would be -432, and 0 is
    // expected. In the last, 700 + 620 passes the bottom, so y is held at 460.
    const Case cases[] = {
        { "room on the right", QRect(100, 200, 800, 600), QPoint(912, 200) },
        { "at the right edge: on its left", QRect(1100, 100, 820, 600), QPoint(1100 - 12 - 520, 100) },
        { "no room on either side: clamped", QRect(100, 0, 1720, 900), QPoint(0, 0) },
        { "low on the screen: kept above the bottom", QRect(100, 700, 600, 400), QPoint(712, 1080 - 620) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two steps, tested together: the first picks a side and may answer a point off the
        // screen, the second pulls that point back inside.
        const QPoint beside = ShortcutsVideoWindow::besideSettings(c.settings, screen, size);
        EXPECT_EQ(ShortcutsVideoWindow::clampInto(beside, size, screen), c.expected);
    }
    EXPECT_EQ(ShortcutsVideoWindow::alone(screen, size), QPoint((1920 - 520) / 2, 32));
}

TEST(ShortcutsVideoWindow, WaitsHiddenThenShowsAloneAfterTwoSeconds)
{
    VideoFixture f;
    // The fixture's `settings` stays empty throughout, so only the elapsed wait can reveal the
    // window here.
    f.video.show({});
    ASSERT_NE(f.video.window(), nullptr);
    EXPECT_FALSE(f.shown());
    EXPECT_EQ(f.video.window()->size(), QSize(520, 620));
    f.clock.advance(1800ms);
    EXPECT_FALSE(f.shown());
    // 1800 + 300 = 2100 ms, just past the two-second wait.
    f.clock.advance(300ms);
    EXPECT_TRUE(f.shown());
    EXPECT_EQ(f.video.window()->pos(), QPoint((1920 - 520) / 2, 32));
    EXPECT_TRUE(f.video.doneButton()->isVisible());
}

TEST(ShortcutsVideoWindow, FollowsTheSettingsWindowAndClosesWithoutDoneWhenItGoes)
{
    VideoFixture f;
    int done = 0;
    int closed = 0;
    // Counted apart from `done`, because closing along with the settings window must emit closed()
    // without running the caller's callback.
    QObject::connect(&f.video, &ShortcutsVideoWindow::closed, [&] { ++closed; });
    f.video.show([&] { ++done; });
    f.settings = Place { QRect(100, 200, 800, 600), screen };
    f.clock.advance(300ms); // before the 2 s: the settings window reveals it at once
    ASSERT_TRUE(f.shown());
    EXPECT_TRUE(f.video.hasSeenSettings());
    EXPECT_EQ(f.video.window()->pos(), QPoint(912, 200));
    // The right edge is now 1100 + 820 = 1920, so the window has to change sides (x = 568) as well
    // as follow the new y.
    f.settings = Place { QRect(1100, 150, 820, 600), screen };
    f.clock.advance(300ms);
    EXPECT_EQ(f.video.window()->pos(), QPoint(1100 - 12 - 520, 150));
    // An empty place closes the window only once a settings window has been seen. In the waiting
    // test it is empty from the start, and the window still appears.
    f.settings.reset();
    f.clock.advance(300ms);
    EXPECT_EQ(f.video.window(), nullptr);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(done, 0);
    // Three seconds is longer than the initial wait, so a reveal left pending would have had time
    // to run.
    f.clock.advance(3s); // the tick ended with the window
    EXPECT_EQ(f.video.window(), nullptr);
}

TEST(ShortcutsVideoWindow, DoneClosesTheWindowBeforeTheCallersDoneRuns)
{
    VideoFixture f;
    // Three outcomes stay apart: empty if Done never ran, false if it ran with the window still
    // up, true if the window was already gone.
    std::optional<bool> windowGoneAtDone;
    f.video.show([&] { windowGoneAtDone = f.video.window() == nullptr; });
    f.clock.advance(2100ms);
    ASSERT_TRUE(f.shown());
    // Shown again while up: the same window, the latest caller's Done.
    QWidget *window = f.video.window();
    int earlier = 0;
    f.video.show([&] { ++earlier; });
    // Three callbacks have been handed over by now. Only this last one may run, which `earlier`
    // staying at 0 confirms for the one before it.
    f.video.show([&] { windowGoneAtDone = f.video.window() == nullptr; });
    EXPECT_EQ(f.video.window(), window);
    f.video.doneButton()->click();
    EXPECT_EQ(windowGoneAtDone, std::optional<bool>(true));
    EXPECT_EQ(earlier, 0);
    f.video.close(); // safe without a window
    EXPECT_EQ(f.video.window(), nullptr);
}

TEST(LoopingVideoPlayer, AMissingFileShowsThePlaceholderAndAnAnimationLoops)
{
    LoopingVideoPlayer missing(QStringLiteral("keyboard_shortcuts_absent"), QStringLiteral("gif"));
    EXPECT_TRUE(missing.showsPlaceholder());
    missing.setSource(missingVideo);
    EXPECT_TRUE(missing.showsPlaceholder());
    missing.resize(400, 500);
    // grab() renders the widget without showing it, so the paint code runs although this player
    // never appears on the screen.
    EXPECT_FALSE(missing.grab().isNull()); // the placeholder paints without a movie

    // The fixture plays once by itself (no loop count): the player starts it over each time.
    LoopingVideoPlayer player(QStringLiteral("keyboard_shortcuts_absent"), QStringLiteral("gif"));
    player.setSource(fixture("two_frames_once.gif"));
    ASSERT_FALSE(player.showsPlaceholder());
    player.show();
    // The file stops after one pass, so a second completed loop can only come from a restart. This
    // waits in real time, up to 5000 ms, since no manual clock is given to the player.
    EXPECT_TRUE(processEventsUntil([&] { return player.loopsCompleted() >= 2; }, 5000));
    EXPECT_EQ(player.movie()->state(), QMovie::Running);
    EXPECT_EQ(player.heightForWidth(835), 883);
}

TEST(ShortcutsVideoWindow, TheSystemShortcutsPageOpensItAndAdvancesOnlyOnDone)
{
    VideoFixture f;
    TemporarySettings file;
    // Left on the screen-access page with access granted: the flow starts on the next one.
    file.file.setValue(QStringLiteral("macOnboardingStep"), 1);
    auto settings = file.make();
    auto engine = OnboardingEngine::makeDesktop(*settings, true, true, {}, {});
    // Guards the setup: on another step the page cast below would fail for a reason unrelated to
    // the video.
    ASSERT_EQ(engine->currentStep(), OnboardingStepKind::disableShortcuts);
    int opened = 0;
    int freed = 0;
    // The callbacks hold references to locals declared before the flow, so the flow is destroyed
    // first and cannot outlive what they use.
    OnboardingPageServices services;
    services.openKeyboardShortcutsSettings = [&] { ++opened; };
    services.markCaptureShortcutsFreed = [&] { ++freed; };
    services.showShortcutsVideo = [&](std::function<void()> onDone) { f.video.show(std::move(onDone)); };
    services.closeShortcutsVideo = [&] { f.video.close(); };
    OnboardingFlow flow(*engine, services);
    auto *page = qobject_cast<OnboardingSystemShortcutsContent *>(flow.currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->openSettingsButton(), nullptr);
    EXPECT_EQ(page->openSettingsButton()->text(), QStringLiteral("Open System Settings"));

    page->openSettingsButton()->click();
    EXPECT_EQ(opened, 1);
    ASSERT_NE(f.video.window(), nullptr);
    // Opening the settings must leave the step alone; only the Done click below moves it on.
    EXPECT_EQ(engine->currentStep(), OnboardingStepKind::disableShortcuts);
    f.clock.advance(2100ms);
    // One click runs the whole chain: the video window closes, then the page's callback marks the
    // shortcuts freed and advances the engine.
    f.video.doneButton()->click();
    EXPECT_EQ(f.video.window(), nullptr);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(engine->currentStep(), OnboardingStepKind::shortcuts);
}

TEST(ShortcutsVideoWindow, ContinueOnItsPageClosesTheOpenVideoWindow)
{
    VideoFixture f;
    TemporarySettings file;
    // Left on the screen-access page with access granted: the flow starts on the next one.
    file.file.setValue(QStringLiteral("macOnboardingStep"), 1);
    auto settings = file.make();
    auto engine = OnboardingEngine::makeDesktop(*settings, true, true, {}, {});
    // The settings opener and the freed marker stay unset, so the page is also driven without
    // them.
    OnboardingPageServices services;
    services.showShortcutsVideo = [&](std::function<void()> onDone) { f.video.show(std::move(onDone)); };
    services.closeShortcutsVideo = [&] { f.video.close(); };
    OnboardingFlow flow(*engine, services);
    auto *page = qobject_cast<OnboardingSystemShortcutsContent *>(flow.currentPage());
    ASSERT_NE(page, nullptr);
    // The clock is never advanced in this test, so Continue has to close a window that is still
    // hidden in its wait.
    page->openSettingsButton()->click();
    ASSERT_NE(f.video.window(), nullptr);
    page->continueButton()->click();
    EXPECT_EQ(engine->currentStep(), OnboardingStepKind::shortcuts);
    EXPECT_EQ(f.video.window(), nullptr);
}

// Through the program's composition root: the tray's keyboard item opens the tutorial, its
// "Show me how" the shared video window, and the onboarding window's close puts it away.
TEST(ShortcutsVideoWindowRoot, TheTutorialOpensItAndClosingTheOnboardingClosesIt)
{
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    AppDelegate *delegate = root.tray->delegate();
    delegate->captureService->showShortcutsTutorialWindow();
    CaptureInfoWindow *tutorial = nullptr;
    // The tutorial is looked up by object name among the top-level widgets, since the call that
    // opens it hands back no pointer here.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("shortcutsTutorialWindow"))
            tutorial = qobject_cast<CaptureInfoWindow *>(widget);
    }
    ASSERT_NE(tutorial, nullptr);
    ASSERT_NE(tutorial->secondaryButton(), nullptr);
    tutorial->secondaryButton()->click();
    // This is the program's shared instance, not a fixture's. The check needs no wait because the
    // window exists, hidden, from show() on.
    ASSERT_NE(ShortcutsVideoWindow::shared().window(), nullptr);
    ASSERT_TRUE(delegate->platform().closeOnboardingWindow);
    // The hook is called directly, without an onboarding window having been opened by this test.
    delegate->platform().closeOnboardingWindow();
    EXPECT_EQ(ShortcutsVideoWindow::shared().window(), nullptr);
}
