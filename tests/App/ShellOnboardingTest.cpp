// The onboarding's step order, its restored position, its window and its finish.

#include "ShellTestSupport.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Onboarding/OnboardingSteps.h"
#include "tessaly/Onboarding/OnboardingWindow.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/LanguageModelNotice.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;
using K = OnboardingStepKind;

// Checks the onboarding from its step list up to the finished state. The step tests cover which
// steps a flow has and how a stored position is turned into a place in it. The window tests join a
// presenter, a window tracker and an AppDelegate, press the pages' default buttons and then read
// settings, activation policy and call log. Presenting and closing take effect on a later turn of
// the event loop, so drainEvents() comes before those checks. The last tests cover the language
// model notice, which is decided by one call and shown by another.
TEST(ShellOnboardingSteps, WithoutTheSystemShortcutsFlagTheFlowHasEightSteps)
{
    EXPECT_EQ(OnboardingSteps::effective(false),
        (QList<K> { K::welcome, K::screenRecording, K::shortcuts, K::recentPanel, K::importFolder,
            K::diagnostics, K::search, K::done }));
    // The ninth step is disableShortcuts, which keeps its number in the stored positions even when
    // the flow leaves it out.
    EXPECT_EQ(OnboardingSteps::effective(true).size(), 9);
}

TEST(ShellOnboardingSteps, ThePersistedStepIsRestored)
{
    // persisted and rewritten are canonical numbers, counted over all nine steps, while
    // start.index is a place in the flow actually shown. rewritten is set only where the stored
    // number has to change.
    struct Case {
        int persisted;
        bool flag;
        bool granted;
        K current;
        K restored;
        std::optional<int> rewritten;
    };
    // Stored 2 is disableShortcuts; without the flag the flow lacks it and opens at importFolder,
    // with restoredKind still naming the stored step. Stored 1 is screenRecording: once granted it
    // is passed over, to 2 with the flag and to 3 without it, as 2 stays reserved. 8 is the last
    // step, so 9 and -1 are out of range and start at welcome.
    const Case cases[] = {
        { 2, false, false, K::importFolder, K::disableShortcuts, std::nullopt },
        { 1, true, true, K::disableShortcuts, K::disableShortcuts, 2 },
        { 1, false, true, K::shortcuts, K::shortcuts, 3 },
        { 1, false, false, K::screenRecording, K::screenRecording, std::nullopt },
        { 8, true, false, K::done, K::done, std::nullopt },
        { 9, true, false, K::welcome, K::welcome, std::nullopt },
        { -1, false, false, K::welcome, K::welcome, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.persisted);
        const OnboardingSteps::Start start = OnboardingSteps::forMac(c.persisted, c.flag, c.granted);
        EXPECT_EQ(start.steps.at(start.index), c.current);
        EXPECT_EQ(start.restoredKind, c.restored);
        EXPECT_EQ(start.rewrittenStep, c.rewritten);
    }
}

TEST(ShellOnboardingSteps, TheEnginePersistsTheCanonicalIndexAndFinishesEachTime)
{
    TemporarySettings file;
    auto settings = file.make();
    int finished = 0;
    auto engine = OnboardingEngine::makeDesktop(*settings, false, true, [&] { ++finished; }, {});
    EXPECT_EQ(engine->currentStep(), K::welcome);
    engine->advance(); // the granted screen-recording step is passed over only when restored there
    EXPECT_EQ(engine->currentStep(), K::screenRecording);
    engine->advance();
    EXPECT_EQ(engine->currentStep(), K::shortcuts);
    EXPECT_EQ(settings->desktopOnboardingStep(), 3); // canonical index, not the position (2)
    while (!engine->isLast())
        engine->advance();
    // The engine is on its last step here, and advancing from it reports the finish without moving
    // on. Two calls therefore give two reports.
    engine->advance();
    engine->advance();
    EXPECT_EQ(finished, 2); // the shell's finish guards itself (once per engine)
}

namespace {
// Closes the same loop as the program: the presenter reports the finish, the delegate's
// onboardingFinished() runs, and its platform hook calls back into the presenter to close the
// window. The lambdas capture this, so the fixture must not be moved.
struct OnboardingFixture {
    OnboardingFixture()
    {
        // The flow starts at welcome, whatever position the shell fixture's settings hold.
        f.settings->setDesktopOnboardingStep(0);
        AppDelegate &d = f.makeDelegate();
        d.appSettings = f.settings.get();
        windows = std::make_unique<AppWindows>(AppWindows::Dependencies {});
        OnboardingPresenter::Dependencies deps;
        deps.settings = [this]() -> AppSettings & { return *f.settings; };
        deps.showSystemShortcuts = [] { return false; };
        deps.screenRecordingGranted = [] { return true; };
        deps.finished = [this] {
            ++finishes;
            f.delegate->onboardingFinished();
        };
        deps.pages.defaults = &folderSettings.file;
        // Answers at once with a temporary folder in place of a dialog, so the import page can be
        // passed without a user.
        deps.pages.chooseFolder
            = [this](const QString &, QWidget *,
                  std::function<void(std::optional<QString>, std::optional<QString>)> done) {
                  done(folders.path(), std::nullopt);
              };
        deps.placeWindow = [](QWidget *window, QSize size) { AppWindows::place(window, size); };
        // Tracking and closing belong together: a tracked window turns the activation policy to
        // regular, and its closing lets it return to accessory.
        deps.trackWindow = [this](QWidget *window) { windows->trackRegularWindow(window); };
        deps.windowWillClose = [this](QWidget *window) { windows->regularWindowWillClose(window); };
        presenter = std::make_unique<OnboardingPresenter>(std::move(deps));
        f.delegate->platform().closeOnboardingWindow = [this] { presenter->closeOnboardingWindow(); };
    }
    ShellFixture f;
    TemporarySettings folderSettings;
    QTemporaryDir folders;
    std::unique_ptr<AppWindows> windows;
    // Declared after the settings, folder and windows its callbacks reach, so it is destroyed
    // before them.
    std::unique_ptr<OnboardingPresenter> presenter;
    int finishes = 0;
};
} // namespace

TEST(ShellOnboardingWindow, PresentingTwiceShowsOneFixedWindowOnTheNextTurn)
{
    OnboardingFixture o;
    o.presenter->presentOnboarding();
    EXPECT_EQ(o.presenter->window(), nullptr); // shown on the next turn of the event loop
    drainEvents();
    OnboardingWindow *first = o.presenter->window();
    ASSERT_NE(first, nullptr);
    // Asked again while the window is up, the presenter has to keep the same object, which the
    // pointer comparison shows.
    o.presenter->presentOnboarding();
    drainEvents();
    EXPECT_EQ(o.presenter->window(), first);
    EXPECT_EQ(first->size(), QSize(480, 560));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(o.windows->activationPolicy(), AppWindows::ActivationPolicy::regular);
    ASSERT_NE(first->defaultButton(), nullptr);
    EXPECT_FALSE(first->defaultButton()->accessibleName().isEmpty());
}

TEST(ShellOnboardingWindow, GoingThroughEveryStepEndsOnboardingAndOpensTheCaptureGate)
{
    OnboardingFixture o;
    QStringList decisions;
    QObject::connect(o.f.delegate.get(), &AppDelegate::captureGateDecided,
        [&](CaptureMode, CaptureTrigger, const QString &decision) { decisions << decision; });
    o.f.delegate->performCapture(CaptureMode::region, CaptureTrigger::hotkey);
    // value(0) gives an empty string if no decision was signalled, so a missing signal fails the
    // check instead of reading past the list.
    EXPECT_EQ(decisions.value(0), QStringLiteral("capture suppressed during early onboarding"));

    o.presenter->presentOnboarding();
    drainEvents();
    // Eight steps need far fewer than 20 rounds; the limit keeps a flow that stops advancing from
    // looping forever.
    for (int i = 0; i < 20 && o.presenter->window(); ++i) {
        QPushButton *button = o.presenter->window()->defaultButton();
        ASSERT_NE(button, nullptr) << i;
        button->click();
        // isLast() is read after the first click, so it also holds when that click has only just
        // reached the last page. Events are drained after both clicks, so the second arrives
        // before any queued closing of the window.
        if (o.presenter->engine()->isLast())
            button->click(); // a double press of the last page finishes once
        drainEvents();
    }
    // The engine by itself reports each press on its last step, so the presenter has to keep the
    // count at one.
    EXPECT_EQ(o.finishes, 1);
    EXPECT_EQ(o.presenter->window(), nullptr);
    EXPECT_TRUE(o.f.settings->desktopOnboardingDone());
    // The position goes back to 0 with the finish, so a later run would begin at welcome.
    EXPECT_EQ(o.f.settings->desktopOnboardingStep(), 0);
    EXPECT_EQ(o.windows->activationPolicy(), AppWindows::ActivationPolicy::accessory);

    o.f.settings->setCaptureShortcutsFreed(true);
    o.f.delegate->performCapture(CaptureMode::region, CaptureTrigger::hotkey);
    // The list still holds the suppressed attempt at 0, so this second attempt is entry 1.
    EXPECT_EQ(decisions.value(1), QString::fromLatin1(AppDelegate::captureStarted));
}

TEST(ShellOnboardingWindow, FinishingShowsAPinnedPanelRestartsTheImportAndPrewarms)
{
    ShellFixture f;
    f.settings->setPanelPinned(true);
    AppDelegate &d = f.makeDelegate();
    d.appSettings = f.settings.get();
    d.importCoordinator = &f.importer;
    d.platform().historyWindowExists = [] { return true; };
    // There is no presenter in this test, so the hook only leaves its mark in the log, which is
    // enough to check the order.
    d.platform().closeOnboardingWindow = [&] { f.log.add(QStringLiteral("platform.closeOnboardingWindow")); };
    d.platform().offerLanguageModelNotice = [&](AppSettings &settings) {
        // Compares addresses: the notice must get the delegate's own settings object, since its
        // shown flag is stored there.
        EXPECT_EQ(&settings, f.settings.get());
        f.log.add(QStringLiteral("platform.offerLanguageModelNotice"));
    };
    d.onboardingFinished();
    drainEvents();
    // The onboarding window goes first, then the pinned panel comes (the 1 in the call), then the
    // import restarts, and the notice is offered last.
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("platform.closeOnboardingWindow"), QStringLiteral("platform.presentHistoryPanel(1)"),
            QStringLiteral("importer.requestRestart"),
            QStringLiteral("platform.offerLanguageModelNotice") }));
    EXPECT_TRUE(d.captureWarmedUpThisLaunch);
}

TEST(ShellOnboardingWindow, FinishingRevealsThePanelOnceWhenItSlidesInByItself)
{
    ShellFixture f;
    f.settings->setPanelPinned(true);
    AppDelegate &d = f.makeDelegate();
    d.appSettings = f.settings.get();
    d.platform().historyWindowExists = [] { return true; };
    d.platform().markPanelRevealedExplicitly
        = [&] { f.log.add(QStringLiteral("platform.markPanelRevealedExplicitly")); };
    // The panel's own follower of the setting: it slides the panel in as soon as onboarding is done.
    QObject::connect(f.settings.get(), &AppSettings::desktopOnboardingDoneChanged, &f.notifications, [&] {
        // Setting the value back to false further down also emits this signal, and without the
        // return it would log a slide-in of its own.
        if (!f.settings->desktopOnboardingDone())
            return;
        f.log.add(QStringLiteral("panel.slideIn"));
        // Posted while the delegate is still inside its change of the setting. That is how it
        // learns that the panel is already coming, and it then marks the reveal as explicit
        // instead of presenting the panel a second time.
        f.notifications.post(QStringLiteral("tessaly.panelWillReveal"));
    });
    d.onboardingFinished();
    drainEvents();
    const QStringList calls = f.log.calls();
    EXPECT_EQ(calls.count(QStringLiteral("panel.slideIn")), 1) << calls.join(u' ').toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("platform.presentHistoryPanel(1)")))
        << calls.join(u' ').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("platform.markPanelRevealedExplicitly")));

    // Later reveals are not swallowed: the watch ended with the hand-over.
    f.notifications.post(QStringLiteral("tessaly.panelWillReveal"));
    // The setting has to go back to false so that the second finish changes it again and wakes the
    // follower.
    f.settings->setDesktopOnboardingDone(false);
    d.onboardingFinished();
    drainEvents();
    // The log is not cleared between the runs: one slide-in from each finish makes 2. The reveal
    // posted by hand adds none, since only the follower writes that entry.
    EXPECT_EQ(f.log.calls().count(QStringLiteral("panel.slideIn")), 2);
    EXPECT_FALSE(f.log.calls().contains(QStringLiteral("platform.presentHistoryPanel(1)")));
}

TEST(ShellLanguageModelNotice, HandedOutOncePerInstallationAndNeverForAModelGettingReady)
{
    using Reason = LanguageModelAvailability::Reason;
    using Kind = LanguageModelNotice::Kind;
    // flagged is the stored "shown" setting as it stands after the first call to pending().
    struct Case {
        Reason reason;
        Kind kind;
        bool flagged;
    };
    // On the baseline tier "not eligible" is every computer without a model: no notice, no flag.
    for (const Case c : { Case { Reason::notEnabled, Kind::turnedOff, true },
             Case { Reason::deviceNotEligible, Kind::none, false },
             Case { Reason::modelNotReady, Kind::none, false }, Case { Reason::none, Kind::none, false } }) {
        // Each case needs settings of its own; a flag left by the notEnabled case would silence
        // the ones after it.
        TemporarySettings file;
        std::unique_ptr<AppSettings> settings = file.make();
        // Asking is not free of effects: the call that returns turnedOff also stores the flag. A
        // caller that asks and then shows nothing has used up the only notice.
        EXPECT_EQ(
            LanguageModelNotice::pending(*settings, LanguageModelAvailability::unavailable(c.reason)), c.kind)
            << int(c.reason);
        EXPECT_EQ(settings->intelligenceNoticeShown(), c.flagged) << int(c.reason);
        // Once shown, never again, whatever the model says later.
        EXPECT_EQ(LanguageModelNotice::pending(
                      *settings, LanguageModelAvailability::unavailable(Reason::notEnabled)),
            c.flagged ? Kind::none : Kind::turnedOff);
    }
}

TEST(ShellLanguageModelNotice, OpenSettingsIsTheDefaultAndNotNowOpensNothing)
{
    int opened = 0;
    // With nothing to say there is no box at all, so callers have to expect a null pointer.
    EXPECT_EQ(LanguageModelNotice::present(LanguageModelNotice::Kind::none, [&] { ++opened; }), nullptr);
    for (const int choice : { 0, 1 }) {
        // present() returns with the box still open, which lets the test click it. The QPointer
        // turns null when the box is deleted, and the last check of the round relies on that.
        QPointer<QMessageBox> box
            = LanguageModelNotice::present(LanguageModelNotice::Kind::turnedOff, [&] { ++opened; });
        ASSERT_TRUE(box);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        const QList<QAbstractButton *> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Open Settings"));
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : buttons) {
            // The button is found by its label, so the test does not depend on the order in which
            // buttons() lists them.
            if (button->text()
                == LanguageModelNotice::buttons(LanguageModelNotice::Kind::turnedOff).value(choice))
                chosen = button;
        }
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        drainEvents();
        // The counter runs on across both rounds: choice 0 raises it to 1, and choice 1 has to
        // leave it there.
        EXPECT_EQ(opened, choice == 0 ? 1 : 1) << choice;
        EXPECT_FALSE(box); // closed and gone
    }
    QPointer<QMessageBox> unsupported
        = LanguageModelNotice::present(LanguageModelNotice::Kind::unsupported, [&] { ++opened; });
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->buttons().size(), 1);
    unsupported->buttons().constFirst()->click();
    drainEvents();
    // Still the 1 from the first round: the single button of this kind only closes the box.
    EXPECT_EQ(opened, 1);
}
