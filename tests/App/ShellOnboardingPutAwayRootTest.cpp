// The panel's anchor tab and the hot edge as the program reaches them before the onboarding is
// finished: closing the onboarding window opens both, as finishing it does.

#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingWindow.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

OnboardingWindow *shownOnboardingWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<OnboardingWindow *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

bool anchorShown(TrayRoot &root)
{
    HistoryPanel *panel = root.tray->historyPanel();
    QWidget *tab = panel ? panel->anchor().panel() : nullptr;
    return tab && tab->isVisible();
}

bool hotEdgeLive(TrayRoot &root)
{
    return root.tray->hotSide() && root.tray->hotSide()->takesPointer();
}

} // namespace

TEST(ShellOnboardingPutAwayRoot, ClosingTheOnboardingWindowOpensTheAnchorTabAndTheHotEdge)
{
    AppSettings::shared().setDesktopOnboardingDone(false);
    AppSettings::shared().setHotSideEnabled(true);
    TrayRoot root;
    root.launch();
    ASSERT_TRUE(root.waitUntilStarted());
    OnboardingWindow *onboarding = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (onboarding = shownOnboardingWindow()) != nullptr; }));
    // While the onboarding is up, neither the tab nor the edge is there.
    EXPECT_FALSE(anchorShown(root));
    EXPECT_FALSE(hotEdgeLive(root));
    EXPECT_FALSE(root.tray->delegate()->onboardingPutAway());

    onboarding->close(); // the title bar's close: a close event, as the user's
    EXPECT_TRUE(waitUntil([&] { return anchorShown(root); }));
    EXPECT_TRUE(waitUntil([&] { return hotEdgeLive(root); }));
    EXPECT_TRUE(root.tray->delegate()->onboardingPutAway());
    // Closed is not finished: captures still wait for the onboarding.
    EXPECT_FALSE(root.tray->delegate()->onboardingDone());
}
