// The sync page and the notifications page through a flow whose engine holds their steps (the
// program's own step list does not): the sync page follows the account check and moves on with
// or without sync; the notifications page's buttons follow the permission, it warns before a
// skip, asks, opens the desktop's settings and records its clicks.

#include "StoreTrashFakes.h"
#include "tests/support/TaskWait.h"

#include <QCoro/QCoroSignal>
#include "tessaly/Onboarding/OnboardingCloudContent.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingFlow.h"
#include "tessaly/Onboarding/OnboardingNotificationsContent.h"
#include "tessaly/Onboarding/OnboardingWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using K = OnboardingStepKind;
using S = NotificationAuthorizationStatus;

namespace {

// Answers the account check with `answer`; while `held`, only once the gate's name changes.
class FakeCloudAccount : public CloudAccountProviding {
public:
    // The count goes up before the wait, so a test can see that a check began while its answer is
    // still held back. The answer is read after the wait, so a value set before release() is the
    // one delivered.
    QCoro::Task<CloudAvailability> availability() override
    {
        ++checks;
        if (held)
            co_await qCoro(&gate, &QObject::objectNameChanged);
        co_return answer;
    }
    // Qt emits objectNameChanged only when the name really differs, so this frees a waiting check
    // once per fake; a repeat call emits nothing. Call it after the check has started waiting,
    // because a signal sent earlier is lost to it.
    void release() { gate.setObjectName(QStringLiteral("released")); }

    CloudAvailability answer = CloudAvailability::available;
    bool held = false;
    int checks = 0;
    QObject gate;
};

class FakeNotices : public NotificationAuthorizationProviding {
public:
    // Completes without suspending, so a caller has the status without a turn of the event loop.
    // The tests below rely on this when they read the page straight after show().
    QCoro::Task<S> status() override { co_return current; }
    // The new status is stored before the result is returned, so a later status() agrees with it.
    // With the defaults, notDetermined becomes authorized and the result is true; with
    // afterRequest set to denied it is false.
    QCoro::Task<bool> requestAuthorization() override
    {
        ++requests;
        current = afterRequest;
        co_return current == S::authorized;
    }
    void openSettings() override { ++settingsOpened; }

    S current = S::notDetermined;
    S afterRequest = S::authorized;
    int requests = 0;
    int settingsOpened = 0;
};

// An engine of welcome, the two pages and done, standing on `start`, inside the real window.
struct SyncPages {
    // The start step must be one of the four listed, since indexOf gives -1 for anything else.
    // K::notifications, for example, becomes index 2.
    explicit SyncPages(K start)
    {
        OnboardingEngine::Configuration c;
        c.steps = { K::welcome, K::iCloud, K::notifications, K::done };
        c.index = int(c.steps.indexOf(start));
        c.finish = [this] { ++finished; };
        // The engine gets the addresses of the fakes, not copies, so a test can still change an
        // answer or a status after construction.
        c.providers = { &cloud, &notices };
        engine = std::make_unique<OnboardingEngine>(std::move(c));
    }
    // Kept apart from the constructor so that a test can first set what the fakes will answer; the
    // page's first check happens in here.
    void show()
    {
        window.setEngine(engine.get(), {});
        window.show();
    }
    // The cast gives null when another page is current, so a test's check of the pointer also
    // checks which page is showing.
    OnboardingCloudContent *cloudPage() const { return qobject_cast<OnboardingCloudContent *>(window.currentPage()); }
    OnboardingNotificationsContent *noticesPage() const
    {
        return qobject_cast<OnboardingNotificationsContent *>(window.currentPage());
    }
    // The visible buttons of the current page, by accessible name.
    QStringList buttons() const
    {
        QStringList shown;
        // Visibility is taken relative to the page, so a button counts by whether it was hidden
        // within the page, not by the state of the window. The names come in child order, and the
        // tests compare that order too.
        for (QPushButton *button : window.currentPage()->findChildren<QPushButton *>())
            if (button->isVisibleTo(window.currentPage()))
                shown << button->accessibleName();
        return shown;
    }
    // The recorded clicks as "step action".
    QStringList clicks()
    {
        QStringList recorded;
        for (const auto &properties : analytics.events(QStringLiteral("onboarding_action_clicked")))
            recorded << properties.value(QStringLiteral("step")) + QLatin1Char(' ')
                    + properties.value(QStringLiteral("action"));
        return recorded;
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // window goes before the engine whose raw pointer it was given, and the engine before the two
    // fakes it points to.
    AnalyticsCapture analytics;
    FakeCloudAccount cloud;
    FakeNotices notices;
    int finished = 0;
    std::unique_ptr<OnboardingEngine> engine;
    OnboardingWindow window;
};

// Builds an entry in the form clicks() returns: click("skip") is "permissions skip".
QString click(const char *action)
{
    return QStringLiteral("permissions ") + QLatin1String(action);
}

} // namespace

TEST(OnboardingSyncSlides, TheSyncPageFollowsTheAccountCheckAndMovesOnWithOrWithoutSync)
{
    struct Case {
        CloudAvailability answer;
        const char *status;
        const char *button;
    };
    const Case cases[] = {
        { CloudAvailability::available,
            "Sync is ready. Your screenshots will sync privately across all your computers.", "Continue" },
        { CloudAvailability::unavailable,
            "Sync not available. You can still use Tessaly locally — check the sync settings in Tessaly.conf "
            "to enable sync.",
            "Continue without Sync" },
        { CloudAvailability::notConfigured,
            "Sync isn't configured for this installation — you can continue without sync for now.",
            "Continue without Sync" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        SyncPages pages(K::iCloud);
        pages.cloud.answer = c.answer;
        // Must be set before show(); otherwise the check would finish inside it and the checking
        // state could not be observed.
        pages.cloud.held = true;
        pages.show();
        OnboardingCloudContent *page = pages.cloudPage();
        ASSERT_TRUE(page);
        // While the check runs: the spinner, and a button that cannot be pressed.
        EXPECT_EQ(pages.cloud.checks, 1);
        EXPECT_EQ(page->statusLine()->text(), QStringLiteral("Checking sync status…"));
        EXPECT_TRUE(page->spinner()->isVisible());
        EXPECT_EQ(page->continueButton()->text(), QStringLiteral("Checking…"));
        EXPECT_FALSE(page->continueButton()->isEnabled());
        pages.cloud.release();
        // Waits on the engine, not on the page. The page is read next with no further wait, so it
        // must already have followed the engine's change by then.
        ASSERT_TRUE(processEventsUntil([&] { return pages.engine->cloud() != CloudAvailability::checking; }));
        EXPECT_EQ(pages.engine->cloud(), c.answer);
        // The expected texts hold a long dash, so they have to be decoded as UTF-8 rather than
        // Latin-1.
        EXPECT_EQ(page->statusLine()->text(), QString::fromUtf8(c.status));
        EXPECT_FALSE(page->spinner()->isVisible());
        EXPECT_EQ(page->continueButton()->text(), QString::fromUtf8(c.button));
        EXPECT_TRUE(page->continueButton()->isEnabled());
        // Return does not press it; the button moves on and records nothing.
        EXPECT_EQ(pages.window.defaultButton(), nullptr);
        page->continueButton()->click();
        EXPECT_EQ(pages.engine->currentStep(), K::notifications);
        EXPECT_TRUE(pages.clicks().isEmpty());
    }
}

TEST(OnboardingSyncSlides, TheSyncPageChecksAgainEachTimeItComesOnScreen)
{
    // The account is not held here, so both checks finish within show(). The answer changes while
    // the window is hidden; "Continue" in place of "Continue without Sync" proves that the second
    // answer reached the page.
    SyncPages pages(K::iCloud);
    pages.cloud.answer = CloudAvailability::unavailable;
    pages.show();
    EXPECT_EQ(pages.cloud.checks, 1);
    pages.window.hide();
    pages.cloud.answer = CloudAvailability::available;
    pages.window.show();
    EXPECT_EQ(pages.cloud.checks, 2);
    EXPECT_EQ(pages.cloudPage()->continueButton()->text(), QStringLiteral("Continue"));
}

TEST(OnboardingSyncSlides, TheNotificationsPageButtonsFollowThePermission)
{
    struct Case {
        S status;
        QStringList buttons;
        const char *returnPresses; // the default button's object name, or null
    };
    const Case cases[] = {
        { S::notDetermined, { QStringLiteral("Not Now"), QStringLiteral("Allow Notifications") },
            "onboardingNotificationsAllow" },
        { S::authorized, { QStringLiteral("Continue") }, "onboardingNotificationsContinue" },
        { S::denied, { QStringLiteral("Not Now"), QStringLiteral("Open Settings") }, nullptr },
    };
    for (const Case &c : cases) {
        SyncPages pages(K::notifications);
        pages.notices.current = c.status;
        pages.show();
        ASSERT_TRUE(pages.noticesPage());
        EXPECT_EQ(pages.engine->notification(), c.status);
        EXPECT_EQ(pages.buttons(), c.buttons);
        QPushButton *returns = pages.window.defaultButton();
        // A null name makes an empty QLatin1String, which equals the empty QString used when there
        // is no default button. The denied case therefore passes only if Return has no named
        // button to press.
        EXPECT_EQ(returns ? returns->objectName() : QString(), QLatin1String(c.returnPresses));
    }
}

TEST(OnboardingSyncSlides, AllowedInTheDesktopsPromptThePageMovesOnByItself)
{
    SyncPages pages(K::notifications);
    pages.show();
    // No wait is needed after the click: the fake answers at once, so the request, its result and
    // the move to the next step are done when click() returns.
    pages.noticesPage()->continueButton()->click();
    EXPECT_EQ(pages.notices.requests, 1);
    EXPECT_EQ(pages.engine->currentStep(), K::done);
    EXPECT_EQ(pages.clicks(), QStringList { click("continue") });
    const auto results = pages.analytics.events(QStringLiteral("permission_result"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().value(QStringLiteral("result")), QStringLiteral("granted"));
}

TEST(OnboardingSyncSlides, RefusedThePageStaysOffersTheSettingsAndSkipsOnlyThroughItsWarning)
{
    SyncPages pages(K::notifications);
    // Only the answer to the request is a refusal; the status still starts as notDetermined, so
    // the first click asks and the page then changes to its denied buttons.
    pages.notices.afterRequest = S::denied;
    pages.show();
    OnboardingNotificationsContent *page = pages.noticesPage();
    page->continueButton()->click();
    EXPECT_EQ(pages.engine->currentStep(), K::notifications);
    EXPECT_EQ(pages.buttons(), (QStringList { QStringLiteral("Not Now"), QStringLiteral("Open Settings") }));
    EXPECT_EQ(page->notNowButton()->objectName(), QStringLiteral("onboardingNotificationsSkip"));

    page->openSettingsButton()->click();
    EXPECT_EQ(pages.notices.settingsOpened, 1);
    EXPECT_EQ(pages.engine->currentStep(), K::notifications);

    // Not Now warns; a second Not Now while it is up changes nothing; Cancel only closes it.
    page->notNowButton()->click();
    // A QPointer turns null if the box is deleted on closing, so the test never holds a dangling
    // pointer between the two warnings.
    QPointer<QMessageBox> warning = page->skipWarning();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->windowTitle(), QStringLiteral("Continue without sync notifications?"));
    page->notNowButton()->click();
    EXPECT_EQ(page->skipWarning(), warning.data());
    warning->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(pages.engine->currentStep(), K::notifications);

    page->notNowButton()->click();
    warning = page->skipWarning();
    ASSERT_TRUE(warning);
    QAbstractButton *skip = nullptr;
    // The skip button is found by its label, taken from the page's own skipText(), so a change of
    // wording there does not break the search.
    for (QAbstractButton *button : warning->buttons())
        if (button->text() == OnboardingNotificationsContent::skipText())
            skip = button;
    ASSERT_TRUE(skip);
    skip->click();
    EXPECT_EQ(pages.engine->currentStep(), K::done);
    // Three presses of Not Now and one Cancel came before the skip, yet none of them appears: only
    // asking, opening the settings and the confirmed skip are recorded.
    EXPECT_EQ(pages.clicks(), (QStringList { click("continue"), click("secondary"), click("skip") }));
}

TEST(OnboardingSyncSlides, TheWarningClosesWhenTheFlowMovesOnAndALeavingPageAsksNothing)
{
    SyncPages pages(K::notifications);
    pages.show();
    QPointer<OnboardingNotificationsContent> page = pages.noticesPage();
    page->notNowButton()->click();
    QPointer<QMessageBox> warning = page->skipWarning();
    ASSERT_TRUE(warning);
    // A host moves the engine on: the warning goes at once.
    pages.engine->setIndex(pages.engine->index() + 1);
    // Either outcome will do: the box may be deleted already, or merely hidden and deleted later.
    EXPECT_TRUE(!warning || !warning->isVisible());
    // The page slides out; a press of its Continue meanwhile records the click and asks nothing.
    ASSERT_TRUE(page);
    page->continueButton()->click();
    // The status is still notDetermined, in which this same button would normally ask; the count
    // stays at zero because the engine has already left the page's step.
    EXPECT_EQ(pages.notices.requests, 0);
    EXPECT_EQ(pages.clicks(), QStringList { click("continue") });
    EXPECT_EQ(pages.engine->currentStep(), K::done);
}

TEST(OnboardingSyncSlides, AllowedInTheDesktopsSettingsThePageShowsContinueWhenTheProgramIsBack)
{
    SyncPages pages(K::notifications);
    pages.notices.current = S::denied;
    pages.show();
    EXPECT_EQ(pages.buttons(), (QStringList { QStringLiteral("Not Now"), QStringLiteral("Open Settings") }));
    // Changing the fake tells nobody, so the page learns of it only by reading the status again.
    pages.notices.current = S::authorized;
    // Emitted by hand in place of a real return to the program. The buttons are compared right
    // after it, so the page must read the status and update within the signal.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(pages.buttons(), QStringList { QStringLiteral("Continue") });
    // With permission already given, the click asks for nothing more and moves on, but it is
    // recorded as the same "continue" action as a click that asks.
    pages.noticesPage()->continueButton()->click();
    EXPECT_EQ(pages.engine->currentStep(), K::done);
    EXPECT_EQ(pages.clicks(), QStringList { click("continue") });
}
