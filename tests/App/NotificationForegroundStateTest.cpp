// The notifiers' foreground test over the program's real windows: the toast window is on screen
// much of the time and refuses focus, so it never holds notices back; a window the user works in
// (the export sheet here) does, while it is on a screen. (The screen-edge hot zone is no widget at all.)

#include "tessaly/Notifications/NotificationForegroundState.h"
#include "Core/ManualClock.h"
#include "tessaly/Export/DataExportProgressView.h"
#include "tessaly/UIKit/ToastHUDModel.h"
#include "tessaly/UIKit/ToastHUDPanel.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

TEST(NotificationForeground, ToastsDoNotCountAWorkWindowDoes)
{
    ManualClock clock;
    ToastHUDModel toasts;
    ToastHUDPanel toastWindow(toasts, clock);
    toastWindow.show();
    ASSERT_TRUE(processEventsUntil([&] { return toastWindow.isVisible(); }));
    EXPECT_TRUE(NotificationForegroundState::noAppWindowVisible());

    // Shown with nothing to export: its run ends at once for want of a folder.
    DataExportProgressView sheet(DataExportModel::Inputs {}, {});
    sheet.show();
    ASSERT_TRUE(processEventsUntil([&] { return sheet.isVisible(); }));
    EXPECT_FALSE(NotificationForegroundState::noAppWindowVisible());
    ASSERT_TRUE(processEventsUntil([&] { return !sheet.model().phase().isRunning(); }));
    // The same window mapped outside every screen, as the panel while it warms up: not in front.
    sheet.move(-20000, -20000);
    ASSERT_TRUE(processEventsUntil([&] { return sheet.frameGeometry().topLeft().x() < -10000; }));
    EXPECT_TRUE(NotificationForegroundState::noAppWindowVisible());
    sheet.close();
    EXPECT_TRUE(NotificationForegroundState::noAppWindowVisible());
}

} // namespace
} // namespace tessaly::test
