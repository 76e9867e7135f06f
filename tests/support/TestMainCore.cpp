/*
 * Runs the linked GoogleTest cases with a Qt event loop but no GUI.
 */
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    tessaly::test::isolateUserFolders();
    // Must outlive finishPostedWork(), which still delivers events through it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    tessaly::test::finishPostedWork();
    return tessaly::test::endRun(result);
}
