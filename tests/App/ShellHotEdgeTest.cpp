/*
 * Drives a HotEdgeController through a fixture whose plain fields play the panel, the pointer and
 * the settings. A test sets those fields, calls the controller's pointer methods or reconcile(),
 * then reads the counters that the hooks raise. Time moves only through clock.advance(), so the
 * dwell is checked to the millisecond without real waiting.
 */
#include "Core/ManualClock.h"
#include "tessaly/Shell/HotEdgeController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

struct HotEdgeFixture : ::testing::Test {
    // The hooks capture this and read the fields when called, so a test can change a field at any
    // point and the controller's next query sees the new value.
    HotEdgeFixture()
    {
        HotEdgeController::Environment env;
        env.onboardingPutAway = [this] { return onboardingDone; };
        env.hotSideEnabled = [this] { return hotSide; };
        env.panelPinnedSetting = [this] { return pinnedSetting; };
        env.pointerInHotZone = [this] { return inZone; };
        env.panelShown = [this] { return shown; };
        env.panelAnimating = [this] { return animating; };
        env.panelRestsAtShownPosition = [this] { return shown && !animating; };
        env.panelPinnedFlag = [this] { return pinnedFlag; };
        env.awaitingPointer = [this] { return awaiting; };
        env.clearAwaitingPointer = [this] { awaiting = false; };
        env.autoHideSuppressionCount = [this] { return suppression; };
        env.presentUnpinned = [this] {
            ++presents;
            shown = true;
            awaiting = true; // a slide-in waits for the pointer
        };
        // Hiding also drops pinnedFlag but leaves awaiting alone, so a test that needs a known
        // state sets awaiting itself.
        env.hidePanel = [this] {
            ++hides;
            shown = false;
            pinnedFlag = false;
        };
        env.panelWindowUnderPointer = [this] { return underPointer; };
        env.readPointer = [this] { ++pointerReads; };
        controller = std::make_unique<HotEdgeController>(clock, env);
    }
    void enter()
    {
        inZone = true;
        controller->pointerEntered();
    }

    ManualClock clock;
    bool onboardingDone = true, hotSide = true, pinnedSetting = false, inZone = false, shown = false,
         animating = false, pinnedFlag = false, awaiting = false;
    int suppression = 0, presents = 0, hides = 0, pointerReads = 0;
    QWindow *underPointer = nullptr;
    // Declared last so that it is destroyed first, while the clock and the fields its hooks read
    // still exist.
    std::unique_ptr<HotEdgeController> controller;
};

TEST_F(HotEdgeFixture, DwellRevealsOnlyWhenThePointerStays)
{
    enter();
    clock.advance(499ms);
    EXPECT_EQ(presents, 0);
    // 499 ms have passed, so 1 ms more makes 500. Had this entry restarted the wait, the next
    // advance would leave presents at 0.
    enter(); // a second entry does not restart the timer
    clock.advance(1ms);
    EXPECT_EQ(presents, 1);

    // presentUnpinned has just set awaiting, and nothing has reported the pointer inside the panel
    // yet.
    controller->pointerExited(); // left before ever entering the panel: stays
    EXPECT_EQ(hides, 0);
    controller->pointerEnteredPanel();
    controller->pointerExited(); // entered, then left: hides at once
    EXPECT_EQ(hides, 1);
}

TEST_F(HotEdgeFixture, LeavingWithinTheDwellCancels)
{
    enter();
    inZone = false;
    controller->pointerExited();
    EXPECT_FALSE(controller->dwellPending());
    clock.advance(2s);
    EXPECT_EQ(presents, 0);
}

TEST_F(HotEdgeFixture, FlagsAndSettingsChanges)
{
    onboardingDone = false;
    enter();
    EXPECT_FALSE(controller->dwellPending());

    onboardingDone = true;
    // No pointerEntered() comes after the onboarding change; reconcile() has to find inZone still
    // true from the refused entry.
    controller->reconcile(); // pointer resting at the edge: starts without moving
    EXPECT_TRUE(controller->dwellPending());
    hotSide = false;
    inZone = false;
    controller->reconcile(); // hot edge turned off while waiting
    EXPECT_FALSE(controller->dwellPending());
    clock.advance(1s);
    EXPECT_EQ(presents, 0);
}

TEST_F(HotEdgeFixture, PinnedOrSuppressedPanelsStayWhenLeft)
{
    struct Case {
        bool pinnedSetting, pinnedFlag;
        int suppression;
    };
    // Each row turns on a single reason to stay, with awaiting off so that it cannot be what keeps
    // the panel. hides is not reset, so one hide in any row also fails the later ones.
    for (const Case &c : { Case { true, false, 0 }, Case { false, true, 0 }, Case { false, false, 1 } }) {
        shown = true;
        awaiting = false;
        pinnedSetting = c.pinnedSetting;
        pinnedFlag = c.pinnedFlag;
        suppression = c.suppression;
        controller->pointerExited();
        EXPECT_EQ(hides, 0);
    }
}

} // namespace

namespace {

// Out of the panel into its preview is not leaving; out of the preview to where neither is, is.
TEST_F(HotEdgeFixture, LeavingThePanelForItsPreviewKeepsItUntilThePointerLeavesBoth)
{
    struct Case {
        const char *name;
        bool backInZone; // the preview left for the panel again
        QEvent::Type ending;
        int hides;
    };
    for (const Case &c : { Case { "to the desktop", false, QEvent::Leave, 1 },
             Case { "back into the panel", true, QEvent::Leave, 0 },
             Case { "closed with the pointer in it", false, QEvent::Hide, 1 } }) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rows, and a row that ends in a hide leaves shown false and
        // hides at 1.
        shown = true;
        awaiting = false;
        hides = 0;
        QWindow preview;
        underPointer = &preview;
        inZone = false;
        controller->pointerExited();
        EXPECT_EQ(hides, 0);
        EXPECT_EQ(controller->holdingWindow(), &preview);

        // The pointer's new place must be set before the event: sendEvent delivers synchronously,
        // and the hooks read these fields during the call.
        underPointer = nullptr;
        inZone = c.backInZone;
        const int reads = pointerReads;
        QEvent ending(c.ending);
        QCoreApplication::sendEvent(&preview, &ending);
        EXPECT_EQ(pointerReads, reads + 1);
        EXPECT_EQ(hides, c.hides);
        EXPECT_EQ(controller->holdingWindow(), nullptr);
        // Once let go, the window's later events mean nothing here.
        QEvent again(QEvent::Leave);
        QCoreApplication::sendEvent(&preview, &again);
        EXPECT_EQ(hides, c.hides);
    }
}

} // namespace
