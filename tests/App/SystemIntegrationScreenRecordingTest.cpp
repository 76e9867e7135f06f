// The screen-recording permission and its model on the manual clock, over the fake desktop
// answer: the probe's rules, the model asking once, polling every 0.5 s, reporting the outcome
// once and warming the capture path up once, and "Quit & Reopen".

#include "Core/ManualClock.h"
#include "Platform/ScreenRecording/FakeScreenRecordingAccess.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermissionModel.h"

#include "tests/support/TaskWait.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// Plays the permission, its polling model and its view against a manual clock and a fake desktop,
// so that times and counts are exact. The fake's preflight, request and probe answers steer what
// the permission learns, and its counters tell which of them were used. The fact that the user was
// asked lives in `defaults`, so building a new permission or model over the same fixture acts as a
// later run of the program. The callbacks append to lists instead of starting or quitting
// anything, which lets the tests compare outcomes and their order.
struct PermissionFixture : ::testing::Test {
    PermissionFixture()
        : defaults(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , settings(defaults, nullptr, [] { return true; })
    {
        // Built in the body and not in the initializer list, because it takes pointers to `access`
        // and `clock`, which are constructed after `settings`.
        permission = makePermission();
    }
    // A new object shares the stored flag but starts without any request or probe of its own,
    // which is how the tests imitate a restart.
    std::unique_ptr<ScreenRecordingPermission> makePermission()
    {
        ScreenRecordingPermission::Dependencies deps;
        deps.access = &access;
        deps.clock = &clock;
        deps.defaults = &defaults;
        // The arguments are recorded before the outcome is returned, so a start that fails is
        // counted too.
        deps.startDetached = [this](const QStringList &arguments) {
            started << arguments;
            return startSucceeds;
        };
        deps.quit = [this] { calls << QStringLiteral("quit"); };
        deps.reportFailure = [this](const QString &message) { failures << message; };
        return std::make_unique<ScreenRecordingPermission>(deps);
    }
    // Binds the model to whichever permission is current, so a test that replaces the permission
    // makes its next model afterwards.
    std::unique_ptr<ScreenRecordingPermissionModel> makeModel()
    {
        ScreenRecordingPermissionModel::Dependencies deps;
        deps.permission = permission.get();
        deps.clock = &clock;
        deps.settings = &settings;
        deps.track = [this](const QString &name, const QMap<QString, QString> &properties) {
            // Takes "result", else "outcome", else nothing. An event with neither property
            // therefore ends in a space, which is why the tests look for "permission_prompt_shown
            // " with one.
            events << name + QLatin1Char(' ')
                    + properties.value(QStringLiteral("result"), properties.value(QStringLiteral("outcome")));
        };
        // Counts the attempt before giving its outcome, so failed warm-ups show in `warmUps` as
        // well. It awaits nothing and so finishes within the call, and the tests can check the
        // count right away.
        deps.warmUpScreenAccess = [this]() -> QCoro::Task<bool> {
            ++warmUps;
            co_return warmUpSucceeds;
        };
        return std::make_unique<ScreenRecordingPermissionModel>(deps);
    }
    bool request() { return test::wait(permission->request()); }

    // The order matters: `defaults` writes a file inside this directory and `settings` wraps
    // `defaults`, so both must be built after it and destroyed before it.
    QTemporaryDir dir;
    QSettings defaults;
    AppSettings settings;
    ManualClock clock;
    FakeScreenRecordingAccess access;
    std::unique_ptr<ScreenRecordingPermission> permission;
    QList<QStringList> started;
    QStringList calls, failures, events;
    bool startSucceeds = true;
    bool warmUpSucceeds = true;
    int warmUps = 0;
};

TEST_F(PermissionFixture, ANeverAskedInstallNeverProbes)
{
    // The reads lie 4 s apart, longer than the 3 s throttle, so a count of zero comes from never
    // having asked and not from the throttle.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(permission->isGranted());
        clock.advance(4s);
    }
    EXPECT_EQ(access.probes, 0);
}

TEST_F(PermissionFixture, TheDesktopsOwnAnswerGrantsWithoutAProbe)
{
    // The preflight answer is enough by itself, even though nothing was ever asked in this
    // install.
    access.preflightAnswer = true;
    EXPECT_TRUE(permission->isGranted());
    EXPECT_EQ(access.probes, 0);
}

TEST_F(PermissionFixture, AfterARequestReadingProbesAndAProvedGrantCounts)
{
    EXPECT_FALSE(request());
    EXPECT_TRUE(defaults.value(QLatin1String(ScreenRecordingPermission::userInitiatedKey)).toBool());
    EXPECT_EQ(access.probes, 1); // the first probe after the request
    access.probeAnswer = true;
    EXPECT_FALSE(permission->isGranted()); // starts a probe: the first throttled one goes at once
    EXPECT_EQ(access.probes, 2);
    // The clock has not moved, so no further probe is due. This read returns what the probe
    // started by the previous read has proved in the meantime.
    EXPECT_TRUE(permission->isGranted());
}

TEST_F(PermissionFixture, ProbesAfterTheFirstAreThrottledToOneIn3s)
{
    // The request's own probe does not count for the throttle: the scheduled one right after it
    // still runs, making two, and starts the 3 s wait.
    ASSERT_FALSE(request());
    permission->scheduleGrantProbe();
    ASSERT_EQ(access.probes, 2);
    clock.advance(1s);
    permission->scheduleGrantProbe();
    EXPECT_EQ(access.probes, 2);
    // 1 s + 2 s makes exactly 3 s, and the probe runs: the limit is inclusive.
    clock.advance(2s);
    permission->scheduleGrantProbe();
    EXPECT_EQ(access.probes, 3);
}

TEST_F(PermissionFixture, AFlowStartedInAnEarlierRunProbesWithoutARequest)
{
    defaults.setValue(QLatin1String(ScreenRecordingPermission::userInitiatedKey), true);
    // Replaced after the flag is stored, so the new object finds it as it would after a restart.
    permission = makePermission();
    EXPECT_FALSE(permission->isGranted()); // no request in this process: reading alone does not probe
    EXPECT_EQ(access.probes, 0);
    // An explicit call needs only the stored flag, while isGranted() starts a probe only after a
    // request made by this same object.
    permission->scheduleGrantProbe();
    EXPECT_EQ(access.probes, 1);
}

TEST_F(PermissionFixture, OpeningTheSettingsAloneNeverMakesReadingProbe)
{
    permission->openScreenRecordingSettings();
    // Opening the settings marks the flow as started but is no request, so the read below must not
    // cause a probe.
    EXPECT_TRUE(permission->userStartedFlow());
    EXPECT_FALSE(permission->isGranted());
    EXPECT_EQ(access.probes, 0);
}

TEST_F(PermissionFixture, QuitAndReopenStartsADetachedRelaunchOrStays)
{
    // The new copy is started first, and quitting follows only if that worked.
    permission->relaunch();
    EXPECT_EQ(started, QList<QStringList> { QStringList { QStringLiteral("--relaunch") } });
    EXPECT_EQ(calls, QStringList { QStringLiteral("quit") });

    // A copy that cannot start: quitting would leave no Tessaly at all.
    startSucceeds = false;
    // Only `calls` is emptied. `started` keeps its first entry, so the size of 2 below means one
    // start for each relaunch.
    calls.clear();
    permission->relaunch();
    EXPECT_EQ(started.size(), 2) << "it was asked for";
    EXPECT_TRUE(calls.isEmpty()) << "this copy stays";
    EXPECT_EQ(failures, QStringList { QStringLiteral("Tessaly couldn't reopen itself. Quit it and open it again.") })
        << "and says why nothing happened";
}

TEST_F(PermissionFixture, TheModelAsksOnce)
{
    std::unique_ptr<ScreenRecordingPermissionModel> model = makeModel();
    EXPECT_FALSE(model->hasRequested());
    model->request();
    model->request();
    EXPECT_EQ(access.requests, 1);
    EXPECT_EQ(events.count(QStringLiteral("permission_prompt_shown ")), 1);
    EXPECT_TRUE(model->hasRequested());
    EXPECT_FALSE(model->isRequesting());
    EXPECT_FALSE(model->granted());
    // Asked in an earlier run: a new model does not ask again.
    std::unique_ptr<ScreenRecordingPermissionModel> later = makeModel();
    // The model takes this from the stored flag, so its request() returns without reaching the
    // desktop.
    EXPECT_TRUE(later->hasRequested());
    later->request();
    EXPECT_EQ(access.requests, 1);
}

TEST_F(PermissionFixture, TheModelPollsEveryHalfSecondAndReportsAndWarmsUpOnce)
{
    std::unique_ptr<ScreenRecordingPermissionModel> model = makeModel();
    model->startObservingActivation();
    model->request(); // denied: polling goes on
    ASSERT_TRUE(model->isPolling());
    // The count is kept as a baseline, because the request and the model's own reads may each have
    // probed by now.
    const int probesAfterRequest = access.probes;
    access.probeAnswer = true; // the user turned access on; only a probe can tell

    clock.advance(499ms);
    EXPECT_FALSE(model->granted());
    clock.advance(1ms); // a tick nudges the probe, which the 3 s throttle still holds back
    EXPECT_EQ(access.probes, probesAfterRequest);
    // 499 + 1 + 2500 ms reaches 3000 ms, the sixth tick, where the throttle lets a probe through.
    // That tick has read its answer already, so the grant shows only at the seventh, at 3500 ms.
    clock.advance(2500ms); // 3 s after the last probe: the next tick probes and proves it
    EXPECT_EQ(access.probes, probesAfterRequest + 1);
    EXPECT_FALSE(model->granted());
    clock.advance(500ms);
    EXPECT_TRUE(model->granted());
    EXPECT_FALSE(model->isPolling());
    EXPECT_EQ(events,
        (QStringList { QStringLiteral("permission_prompt_shown "),
            QStringLiteral("permission_result granted"),
            QStringLiteral("permission_prompt_responded granted") }));
    EXPECT_EQ(warmUps, 1);
    EXPECT_TRUE(settings.directAccessWarmedUp());

    // Closing the screen after a grant reports nothing more; a later grant warms up no more.
    model->stop();
    // A model that finds access already granted has no transition to report, so the event count
    // stays at 3. The stored warm-up flag keeps the capture path from being warmed up a second
    // time.
    std::unique_ptr<ScreenRecordingPermissionModel> again = makeModel();
    EXPECT_TRUE(again->granted());
    again->stop();
    EXPECT_EQ(events.size(), 3);
    EXPECT_EQ(warmUps, 1);
}

TEST_F(PermissionFixture, ClosingAfterADenialReportsDeniedOnce)
{
    std::unique_ptr<ScreenRecordingPermissionModel> model = makeModel();
    model->startObservingActivation();
    model->request();
    model->stop();
    // Stopping twice is allowed; the outcome went out with the first call.
    model->stop();
    EXPECT_EQ(events.count(QStringLiteral("permission_result denied")), 1);
    EXPECT_EQ(events.count(QStringLiteral("permission_prompt_responded denied")), 1);
    EXPECT_FALSE(model->isPolling());

    // Closed without ever asking: nothing is reported.
    events.clear();
    // Without the stored flag the next model starts as never asked, and stop() then has no outcome
    // to report.
    defaults.remove(QLatin1String(ScreenRecordingPermission::userInitiatedKey));
    std::unique_ptr<ScreenRecordingPermissionModel> unasked = makeModel();
    unasked->startObservingActivation();
    unasked->stop();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(PermissionFixture, AFailedWarmUpIsTriedAgainOnTheNextGrant)
{
    warmUpSucceeds = false;
    // The desktop grants in the request itself, so the warm-up follows at once and no clock tick
    // is needed.
    access.requestAnswer = true;
    std::unique_ptr<ScreenRecordingPermissionModel> model = makeModel();
    model->request();
    EXPECT_TRUE(model->granted());
    EXPECT_EQ(warmUps, 1);
    // The flag is set only by a warm-up that succeeded; this is what leaves the next grant free to
    // try again.
    EXPECT_FALSE(settings.directAccessWarmedUp());

    // With the flag still there the next model would count as having asked, and its request()
    // would do nothing. The new permission also starts without the grant the earlier one had seen.
    defaults.remove(QLatin1String(ScreenRecordingPermission::userInitiatedKey));
    permission = makePermission();
    warmUpSucceeds = true;
    std::unique_ptr<ScreenRecordingPermissionModel> next = makeModel();
    next->request();
    EXPECT_EQ(warmUps, 2);
    EXPECT_TRUE(settings.directAccessWarmedUp());
}

TEST_F(PermissionFixture, BecomingActiveForgetsAGrantOnlyAProbeSaw)
{
    ASSERT_FALSE(request());
    access.probeAnswer = true;
    clock.advance(3s);
    // The preflight answer stays false throughout, so the grant checked next rests on this probe
    // alone.
    permission->scheduleGrantProbe();
    ASSERT_TRUE(permission->isGranted());
    std::unique_ptr<ScreenRecordingPermissionModel> model = makeModel();
    ASSERT_TRUE(model->granted());
    model->startObservingActivation();
    access.probeAnswer = false;
    // The two objects remember differently: the permission drops a grant that only a probe had
    // shown, so that it must be proved again, while the model keeps its own.
    model->applicationBecameActive();
    EXPECT_FALSE(permission->accessSeen());
    EXPECT_TRUE(model->granted()); // a refresh never turns a grant off
}

} // namespace

#include "tessaly/SystemIntegration/ScreenRecordingPermissionView.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Adds the view on top of the same permission, clock and lists. The view receives the model's
// dependencies and not a model, so each test's view works with one of its own.
struct ViewFixture : PermissionFixture {
    std::unique_ptr<ScreenRecordingPermissionView> makeView()
    {
        ScreenRecordingPermissionView::Dependencies deps;
        deps.model.permission = permission.get();
        deps.model.clock = &clock;
        deps.model.settings = &settings;
        // Records "action" here, not the result, so button clicks can be told apart in `events`.
        deps.model.track = [this](const QString &name, const QMap<QString, QString> &properties) {
            events << name + QLatin1Char(' ') + properties.value(QStringLiteral("action"));
        };
        // Dismissals go into the same list as the permission's "quit", which makes their order
        // visible.
        deps.onDismiss = [this] { calls << QStringLiteral("dismiss"); };
        deps.onGranted = [this] { calls << QStringLiteral("granted"); };
        deps.isOnboarding = true;
        return std::make_unique<ScreenRecordingPermissionView>(deps);
    }
};

TEST_F(ViewFixture, OpenedGrantedItTurnsToAccessGrantedAfter3s)
{
    // Set before the view exists, so that it opens with access already granted and no change
    // happens while it is shown.
    access.preflightAnswer = true;
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->statusTitle()->text(), QStringLiteral("Private Screen Capture"));
    clock.advance(2999ms);
    EXPECT_FALSE(view->showsGrantedState());
    clock.advance(1ms);
    EXPECT_EQ(view->statusTitle()->text(), QStringLiteral("Access Granted"));
    view->continueButton()->click();
    // No "granted" entry: onGranted is for a grant that arrives while the view is open, and here
    // only the click closes it.
    EXPECT_EQ(calls, QStringList { QStringLiteral("dismiss") });
    EXPECT_EQ(events, QStringList { QStringLiteral("onboarding_action_clicked continue") });
}

TEST_F(ViewFixture, ClosedWithin3sTheRevealNeverHappens)
{
    access.preflightAnswer = true;
    auto view = makeView();
    view->show();
    // Hiding cancels the pending reveal. The view object lives on, so a timer left running would
    // fire within the 5 s below.
    view->hide();
    clock.advance(5s);
    EXPECT_FALSE(view->showsGrantedState());
}

TEST_F(ViewFixture, ADeniedRequestOffersQuitAndReopenWhichDismissesFirst)
{
    auto view = makeView();
    view->show();
    EXPECT_FALSE(view->quitAndReopenButton()->isVisible());
    // The button's meaning depends on the state: without access it asks, with access it dismisses
    // the view.
    view->continueButton()->click(); // asks; the fake denies
    EXPECT_TRUE(view->quitAndReopenButton()->isVisible());
    EXPECT_FALSE(view->continueButton()->isVisible());
    // No settings page to open on this desktop: no button that would do nothing.
    EXPECT_FALSE(view->openSettingsButton()->isVisible());
    view->quitAndReopenButton()->click();
    // The order is the point: the view is gone before the program begins to quit.
    EXPECT_EQ(calls, (QStringList { QStringLiteral("dismiss"), QStringLiteral("quit") }));
    EXPECT_EQ(started, QList<QStringList> { QStringList { QStringLiteral("--relaunch") } });
}

TEST_F(ViewFixture, AGrantSeenWhileShownIsShownAtOnce)
{
    auto view = makeView();
    view->show();
    view->continueButton()->click();
    // The grant comes through the preflight answer, which needs no probe, so the 3 s throttle does
    // not delay it and one 500 ms poll is enough.
    access.preflightAnswer = true;
    clock.advance(500ms);
    EXPECT_TRUE(view->showsGrantedState());
    // The view reports the grant but does not dismiss itself; the continue button stays for the
    // user to do that.
    EXPECT_EQ(calls, QStringList { QStringLiteral("granted") });
    EXPECT_TRUE(view->continueButton()->isVisible());
}

} // namespace
