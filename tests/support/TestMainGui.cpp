#include "Core/AppTranslation.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    tessaly::test::isolateUserFolders();
    // Headless unless the x11 label's runner gave us a display on purpose: the x11 executables
    // (named "*_x11") draw on the X server of their run. The wayland ones (named "*_wayland")
    // are clients of the Wayland desktop they run in (scripts/wayland-session), whatever
    // platform the run set for the others.
    const bool x11Tests = QByteArray(argv[0]).endsWith("_x11") && !qgetenv("DISPLAY").isEmpty();
    const bool waylandTests = QByteArray(argv[0]).endsWith("_wayland") && qEnvironmentVariableIsSet("TESSALY_WAYLAND_SESSION");
    if (waylandTests)
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    ::setenv("QT_QPA_PLATFORM", x11Tests ? "xcb" : "offscreen", 0);
    QApplication app(argc, argv);
    // The texts read as the program shows them: with their plural forms.
    tessaly::AppTranslation::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    tessaly::test::finishPostedWork();
    return tessaly::test::endRun(result);
}
