// Presenting the history panel through its narrow surface, the capture task and the reveal
// after a capture, and the answers to activation, reopening, termination and "Retry".

#include "ShellTestSupport.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Services/HistoryPanelSurface.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// Exercises panel presentation, capture completion and app activation against fakes, comparing
// logged strings, flags and counters. The recording panel logs window, slide, hide and activation
// calls and flips plain flags, which it reports back as its state and which tests set directly to
// stage a situation. Capture tests script the outcome of a capture and collect the notifications
// it posts. Activation tests drive an AppDelegate built by ShellFixture, some with platform hooks
// replaced by lambdas.
class RecordingPanel : public HistoryPanelSurface {
public:
    explicit RecordingPanel(CallLog &log)
        : m_log(log)
    {
    }
    bool windowExists() const override { return exists; }
    bool createWindow() override
    {
        m_log.add(QStringLiteral("panel.createWindow"));
        exists = true;
        return true;
    }
    bool isPanelShown() const override { return shown; }
    bool isAnimating() const override { return animating; }
    bool isPinned() const override { return pinned; }
    void setPinned() override { pinned = true; }
    void slideIn(bool continuingDrag) override
    {
        // The bool is formatted as a number, so slideIn(true) is logged as panel.slideIn(1).
        m_log.add(QStringLiteral("panel.slideIn(%1)").arg(continuingDrag));
        shown = true;
    }
    void hidePanel() override
    {
        m_log.add(QStringLiteral("panel.hide"));
        shown = false;
        // Hiding also drops the pin, whereas sliding in leaves it as it was.
        pinned = false;
    }
    void activateApplication() override { m_log.add(QStringLiteral("panel.activate")); }

    bool exists = false, shown = false, animating = false, pinned = false;

private:
    CallLog &m_log;
};

// Members are destroyed in reverse order, so the presenter goes before the panel it points to, and
// the panel before the log it writes to. The readiness callback reads the flag when called, so a
// test can change it after construction.
struct PanelFixture {
    PanelFixture()
    {
        HistoryPanelPresenter::Dependencies deps;
        deps.surface = &panel;
        deps.servicesReady = [this] { return ready; };
        deps.contentInstalled = [] { return true; };
        presenter = std::make_unique<HistoryPanelPresenter>(std::move(deps));
    }
    CallLog log;
    RecordingPanel panel { log };
    bool ready = true;
    std::unique_ptr<HistoryPanelPresenter> presenter;
};

} // namespace

TEST(ShellPanelPresentation, ThePanelIsMadeOnceServicesAreReadyAndPinningSticks)
{
    PanelFixture p;
    p.ready = false;
    p.presenter->presentHistoryPanel(true, false);
    EXPECT_TRUE(p.log.calls().isEmpty());
    EXPECT_FALSE(p.panel.pinned); // a panel that cannot be made is not pinned

    p.ready = true;
    p.presenter->presentHistoryPanel(true, true);
    // The order is part of the check: the window has to exist before it slides in, and activation
    // comes last.
    EXPECT_EQ(p.log.calls(),
        (QStringList { QStringLiteral("panel.createWindow"), QStringLiteral("panel.slideIn(1)"),
            QStringLiteral("panel.activate") }));
    p.presenter->presentHistoryPanel(false, false); // already shown: slides and activates again
    EXPECT_EQ(p.log.count(QStringLiteral("panel.slideIn(0)")), 1);
    EXPECT_EQ(p.log.count(QStringLiteral("panel.createWindow")), 1);
    // The last call passed false for pinning, yet the earlier pin stays: presenting can set the
    // pin but does not clear it.
    EXPECT_TRUE(p.panel.pinned);
}

TEST(ShellPanelPresentation, TheHotKeyTogglesAndTheAnchorWaitsForAnimations)
{
    PanelFixture p;
    p.presenter->togglePanel();
    EXPECT_TRUE(p.panel.shown);
    EXPECT_TRUE(p.panel.pinned);
    p.presenter->togglePanel();
    EXPECT_FALSE(p.panel.shown);
    p.panel.animating = true;
    p.presenter->revealFromAnchor(false);
    EXPECT_FALSE(p.panel.shown);
}

TEST(ShellPanelPresentation, ANullSurfaceStopsEveryPresentation)
{
    // The surface is null here, so the calls below must return without touching it, and the two
    // queries answer false.
    HistoryPanelPresenter presenter({});
    presenter.presentHistoryPanel(true, false);
    presenter.togglePanel();
    EXPECT_FALSE(presenter.isPanelShown());
    EXPECT_FALSE(presenter.ensureHistoryPanelWindow());
}

namespace {
struct CaptureFixture {
    CaptureFixture()
    {
        // Each post appends its name but overwrites capturedAt, which therefore reflects the
        // latest post and becomes invalid if that post carries no time.
        QObject::connect(&notifications, &InProcessNotificationCenter::posted,
            [this](const QString &name, const QVariantMap &info) {
                posted << name;
                capturedAt = info.value(QStringLiteral("capturedAt")).toDateTime();
            });
    }
    CaptureCompletion make(bool succeeds, bool pixels)
    {
        CaptureCompletion::Dependencies deps;
        // This closure is a coroutine whose captures stay in the function object, not in the
        // coroutine frame, so the CaptureCompletion holding it must outlive the task; the tests
        // keep it in a local and wait. Calling ready before finishing mimics pixels that arrive
        // ahead of the final result.
        deps.capture = [succeeds, pixels](CaptureMode, CaptureTrigger, std::function<void()> ready) -> QCoro::Task<bool> {
            if (pixels)
                ready();
            co_return succeeds;
        };
        deps.notificationCenter = &notifications;
        deps.clock = &clock;
        deps.isPanelShown = [this] { return panelShown; };
        deps.presentPanelPinned = [this] { ++presented; };
        return CaptureCompletion(std::move(deps));
    }
    ManualClock clock;
    InProcessNotificationCenter notifications;
    QStringList posted;
    QDateTime capturedAt;
    bool panelShown = false;
    int presented = 0;
};
} // namespace

TEST(ShellCaptureCompletion, PixelsReadyRevealThePanelUnlessItIsShown)
{
    CaptureFixture c;
    CaptureCompletion completion = c.make(true, true);
    wait(completion.runCaptureTask(CaptureMode::region, CaptureTrigger::hotkey));
    EXPECT_EQ(c.posted, QStringList { QStringLiteral("tessaly.captureImageReady") });
    // The manual clock is not advanced in this test, so the posted time can be compared for
    // equality.
    EXPECT_EQ(c.capturedAt, c.clock.now());
    EXPECT_EQ(c.presented, 1);
    c.panelShown = true;
    wait(completion.runCaptureTask(CaptureMode::region, CaptureTrigger::hotkey));
    EXPECT_EQ(c.posted.size(), 2);
    EXPECT_EQ(c.presented, 1);
}

TEST(ShellCaptureCompletion, AFailedOrMissingCaptureAnnouncesTheFailureOnlyWhenItRan)
{
    CaptureFixture c;
    CaptureCompletion cancelled = c.make(false, false);
    wait(cancelled.runCaptureTask(CaptureMode::interactive, CaptureTrigger::hotkey));
    EXPECT_EQ(c.posted, QStringList { QStringLiteral("tessaly.captureFailed") });
    // With an empty capture function nothing runs, so the count stays at the one failure left by
    // the cancelled capture above.
    CaptureCompletion none(CaptureCompletion::Dependencies { {}, &c.notifications, &c.clock, {}, {} });
    wait(none.runCaptureTask(CaptureMode::region, CaptureTrigger::hotkey));
    EXPECT_EQ(c.posted.size(), 1);
}

namespace {
// A Qt message handler is a plain function pointer and cannot capture, so the target list is
// reached through this global; while it is null, messages are dropped.
QStringList *g_messages = nullptr;
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_messages)
        g_messages->append(message);
}
} // namespace

TEST(ShellCaptureCompletion, ACaptureBeforeTheServiceExistsOnlyLogsThatItIsMissing)
{
    CaptureFixture c;
    int captures = 0;
    CaptureCompletion::Dependencies deps;
    deps.capture = [&captures](CaptureMode, CaptureTrigger, std::function<void()>) -> QCoro::Task<bool> {
        ++captures;
        co_return false;
    };
    deps.notificationCenter = &c.notifications;
    deps.clock = &c.clock;
    // The capture function is set, so this answer has to stop the task before the function is
    // reached; had it run, captures would be 1.
    deps.hasCaptureService = [] { return false; };
    CaptureCompletion early(std::move(deps));

    QStringList messages;
    g_messages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(&keepMessage);
    wait(early.runCaptureTask(CaptureMode::fullScreen, CaptureTrigger::hotkey));
    // The previous handler goes back before the pointer is cleared and the local list leaves
    // scope, so later messages go where they did before.
    qInstallMessageHandler(previous);
    g_messages = nullptr;

    EXPECT_EQ(captures, 0);
    EXPECT_TRUE(c.posted.isEmpty()) << "no failure notice: nothing was attempted";
    EXPECT_TRUE(messages.contains(QStringLiteral("performCapture: captureService is nil")))
        << messages.join('\n').toStdString();
}

TEST(ShellActivation, BecomingActiveReclaimsFocusOnlyForAPanelAtRestAndRefreshes)
{
    ShellFixture f;
    AppDelegate &d = f.makeDelegate();
    bool atRest = true, buttonHeld = true;
    int reclaimed = 0;
    d.platform().panelRestsAtShownFrame = [&] { return atRest; };
    d.platform().mouseButtonsPressed = [&] { return buttonHeld; };
    d.platform().reclaimPanelFirstResponder = [&] {
        ++reclaimed;
        return QString();
    };
    d.applicationDidBecomeActive();
    EXPECT_EQ(reclaimed, 0); // a button is held
    buttonHeld = false;
    atRest = false;
    d.applicationDidBecomeActive();
    EXPECT_EQ(reclaimed, 0); // half slid in
    atRest = true;
    // The engine is attached just before the third activation, so the foreground fetch in the log
    // comes from that one.
    d.syncEngine = &f.syncEngine;
    d.applicationDidBecomeActive();
    drainEvents();
    EXPECT_EQ(reclaimed, 1);
    EXPECT_TRUE(f.log.contains(QStringLiteral("syncEngine.fetchChanges(foreground)")));
}

TEST(ShellActivation, ReopenIsTrueAlsoBeforeTheServices)
{
    ShellFixture f;
    AppDelegate &d = f.makeDelegate();
    EXPECT_TRUE(d.handleReopen());
    EXPECT_TRUE(f.log.calls().isEmpty());
}

TEST(ShellActivation, RetryRequeuesFailedUploadsThenAsksTheEngine)
{
    ShellFixture f;
    f.start();
    AppDelegate &d = *f.delegate;
    d.syncEngine = &f.syncEngine;
    // Drops the calls logged during start, so that the match below must come from the retry.
    f.log.clear();
    d.retrySync();
    processEventsUntil([&] { return f.log.contains(QStringLiteral("syncEngine.enqueuePending(userRetry,1)")); });
    EXPECT_TRUE(f.log.contains(QStringLiteral("syncEngine.enqueuePending(userRetry,1)")));
    // A fresh random id matches no stored screenshot, so the lookup yields an empty optional.
    EXPECT_FALSE(wait(d.fetchScreenshot(QUuid::createUuid())).has_value());
}

TEST(ShellActivation, TerminationDismissesTheCoachmarkAndEndsThePanelSession)
{
    ShellFixture f;
    AppDelegate &d = f.makeDelegate();
    d.platform().dismissCoachmark = [&] { f.log.add(QStringLiteral("coachmark.dismiss")); };
    d.sessionStartedAt = f.clock.now();
    d.applicationWillTerminate();
    EXPECT_TRUE(f.log.contains(QStringLiteral("coachmark.dismiss")));
    EXPECT_FALSE(d.sessionStartedAt.has_value());
}
