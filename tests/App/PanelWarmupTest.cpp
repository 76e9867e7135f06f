// The start-up rules around the panel's content offscreen: the warm-up window while the library
// is not ready (its status, button and timeout, one completion however it closes), the panel
// parked far outside every screen until it may show, the reveal once it may, an onboarding
// reset, and the parked panel's one warm-up (mapped and painted without focus, then put away).

#include "PanelTestSupport.h"

#include "tessaly/Panel/PanelWarmupWindow.h"
#include "tessaly/Panel/PanelWindowHost.h"

#include <QApplication>
#include <QBackingStore>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

class PanelWarmupTest : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override
    {
        start({}, 0);
        ASSERT_TRUE(store->hasLoadedInitial());
        customise = [this](HistoryPanel::Dependencies &deps) {
            deps.wrapContent = true;
            deps.onboardingDone = [this] { return onboardingDone; };
            deps.syncSettled = [this] { return syncSettled; };
            deps.presentOnboarding = [this] { ++onboardingPresented; };
        };
    }
    PanelWarmupWindow &warmup() { return panel->warmupWindow(); }
    void settleSync()
    {
        syncSettled = true;
        panel->wrapper()->libraryReadinessMayHaveChanged();
    }
    bool parked() { return !panel->window()->isVisible() && panel->window()->pos() == HistoryPanelController::parkedOrigin; }

    bool onboardingDone = true;
    bool syncSettled = false;
    int onboardingPresented = 0;
};

TEST_F(PanelWarmupTest, ALibraryNotReadyGetsTheWarmUpWindowAndThePanelWaitsParked)
{
    fakeWindows.setPointer(QPointF(500, 500));
    makePanel();
    QWidget *window = warmup().current();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), PanelWarmupWindow::contentSize);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // Centred in the visible area (25 px bar at the top) of the display under the pointer.
    EXPECT_EQ(window->geometry().center(), QRect(0, 25, 1920, 1055).center());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessaly"));
    EXPECT_EQ(warmup().statusText(), QStringLiteral("Checking sync status\u2026"));
    EXPECT_FALSE(warmup().getStartedButton()->isVisibleTo(window));
    EXPECT_TRUE(warmup().spinner()->isVisibleTo(window));
    // Neither the panel nor its anchor tab shows meanwhile: the tab is at most mapped far
    // outside every screen while the panel warms up.
    EXPECT_FALSE(panel->isPanelShown());
    QWidget *tab = panel->anchor().panel();
    EXPECT_FALSE(tab && tab->isVisible() && tab->pos() != HistoryPanelController::parkedOrigin);
    clock.advance(HistoryPanelController::warmUpDuration);
    EXPECT_TRUE(parked());

    // Ready: the window closes itself and the panel slides in; the timeout later does nothing.
    settleSync();
    EXPECT_EQ(warmup().current(), nullptr);
    EXPECT_TRUE(panel->isPanelShown());
    panel->hidePanel();
    clock.advance(PanelWarmupWindow::timeout);
    EXPECT_FALSE(panel->window()->isVisible());
}

TEST_F(PanelWarmupTest, GetStartedOrTheTimeoutRevealsThePanelOnce)
{
    makePanel();
    ASSERT_NE(warmup().current(), nullptr);
    syncSettled = true;
    warmup().setSyncSettled(true);
    EXPECT_EQ(warmup().statusText(), QStringLiteral("Ready"));
    ASSERT_TRUE(warmup().getStartedButton()->isVisibleTo(warmup().current()));
    EXPECT_EQ(warmup().getStartedButton()->toolTip(), QStringLiteral("Open the Tessaly panel"));
    int reveals = 0;
    QObject::connect(&controller(), &HistoryPanelController::revealCompleted, [&reveals] { ++reveals; });
    warmup().getStartedButton()->click();
    EXPECT_EQ(warmup().current(), nullptr);
    EXPECT_TRUE(panel->isPanelShown());
    clock.advance(PanelWarmupWindow::timeout);
    EXPECT_EQ(reveals, 1);

    // A library still loading after 5 s: the panel comes over the loading feed.
    panel->hidePanel();
    syncSettled = false;
    int completions = 0;
    warmup().show(*store, false, [&completions] { ++completions; });
    warmup().show(*store, false, [&completions] { completions += 100; });
    clock.advance(PanelWarmupWindow::timeout);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(warmup().current(), nullptr);
    warmup().finish([&completions] { ++completions; });
    EXPECT_EQ(completions, 1);
}

TEST_F(PanelWarmupTest, BeforeOnboardingThePanelStaysParkedAndReadinessAloneNeverReveals)
{
    onboardingDone = false;
    makePanel();
    EXPECT_EQ(warmup().current(), nullptr);
    clock.advance(HistoryPanelController::warmUpDuration);
    EXPECT_TRUE(parked());
    settleSync();
    EXPECT_TRUE(parked());

    // Onboarding done: the panel comes.
    onboardingDone = true;
    settings->setDesktopOnboardingDone(true);
    EXPECT_TRUE(panel->isPanelShown());
}

TEST_F(PanelWarmupTest, AnOnboardingResetClosesTheWarmUpWindowAndParksThePanel)
{
    settings->setDesktopOnboardingDone(true);
    makePanel();
    ASSERT_NE(warmup().current(), nullptr);
    onboardingDone = false;
    settings->setDesktopOnboardingDone(false);
    EXPECT_EQ(warmup().current(), nullptr);
    EXPECT_EQ(onboardingPresented, 1);
    clock.advance(HistoryPanelController::warmUpDuration);
    EXPECT_TRUE(parked());
}

TEST_F(PanelWarmupTest, TheParkedPanelIsMappedAndLaidOutOnceWithoutTakingTheFocus)
{
    makePanel();
    // Meanwhile it waits mapped far outside every screen, at its real size, feed laid out.
    EXPECT_TRUE(controller().isWarmingUp());
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->window()->pos(), HistoryPanelController::parkedOrigin);
    EXPECT_EQ(panel->window()->size(), QSize(240, 1055));
    EXPECT_GT(panel->window()->feed()->height(), 0);
    EXPECT_NE(QApplication::activeWindow(), panel->window());
    EXPECT_FALSE(panel->isPanelShown());
    // The anchor tab, hidden while the warm-up window is open, waits mapped out of sight too,
    // each with its backing store at the window's size.
    QWidget *tab = panel->anchor().panel();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_EQ(tab->pos(), HistoryPanelController::parkedOrigin);
    EXPECT_NE(QApplication::activeWindow(), tab);
    for (QWidget *window : { static_cast<QWidget *>(panel->window()), tab }) {
        ASSERT_NE(window->backingStore(), nullptr);
        EXPECT_EQ(window->backingStore()->size(), window->size());
    }
    clock.advance(HistoryPanelController::warmUpDuration);
    EXPECT_FALSE(controller().isWarmingUp());
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_FALSE(tab->isVisible());

    // Once per window: parking again does not map it again.
    panel->wrapper()->applyPanelVisibility();
    EXPECT_FALSE(controller().isWarmingUp());
}

// The busy indicator would repaint its window, and wait for the X server, at each of the slide's
// frames: it holds still while a slide runs, however the slide ends.
TEST_F(PanelWarmupTest, TheBusyIndicatorHoldsStillWhileThePanelSlides)
{
    makePanel();
    QProgressBar *spinner = warmup().spinner();
    ASSERT_NE(spinner, nullptr);
    motion.setReduceMotion(false);
    EXPECT_TRUE(spinner->updatesEnabled());
    panel->slideIn(false);
    EXPECT_FALSE(spinner->updatesEnabled());
    controller().finishAnimation();
    EXPECT_TRUE(spinner->updatesEnabled());

    panel->hidePanel();
    EXPECT_FALSE(spinner->updatesEnabled());
    // A slide cut short (the immediate hide before a capture) lets it go on as well.
    panel->hidePanelImmediately();
    EXPECT_TRUE(spinner->updatesEnabled());
}

TEST_F(PanelWarmupTest, ARevealDuringTheWarmUpTakesTheWindowOver)
{
    makePanel();
    ASSERT_TRUE(controller().isWarmingUp());
    panel->slideIn(false);
    EXPECT_FALSE(controller().isWarmingUp());
    EXPECT_TRUE(panel->isPanelShown());
    clock.advance(HistoryPanelController::warmUpDuration);
    EXPECT_TRUE(panel->isPanelShown());
    // The tab docks beside the panel, on the screen.
    QWidget *tab = panel->anchor().panel();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_NE(tab->pos(), HistoryPanelController::parkedOrigin);
}

} // namespace
