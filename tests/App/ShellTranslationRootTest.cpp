// The program installs its English texts with their plural forms as it starts, before any window:
// what a window of it shows with a count of one reads in the singular.

#include "TrayRootSupport.h"
#include "Core/AppTranslation.h"
#include "tessaly/Maintenance/TrashView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

TEST(ShellTranslationRoot, TheProgramInstallsItsPluralFormsAsItStarts)
{
    // Taken off, so that what follows is the program's own doing, and put back at the end.
    AppTranslation::remove();
    ASSERT_EQ(TrashView::tr("Permanently delete %n screenshots?", nullptr, 1),
        QStringLiteral("Permanently delete 1 screenshots?"));
    {
        TrayRoot root;
        EXPECT_TRUE(AppTranslation::isInstalled());
        root.launch();
        ASSERT_TRUE(root.waitUntilStarted());
        EXPECT_EQ(TrashView::tr("Permanently delete %n screenshots?", nullptr, 1),
            QStringLiteral("Permanently delete 1 screenshot?"));
        EXPECT_EQ(TrashView::tr("Permanently delete %n screenshots?", nullptr, 2),
            QStringLiteral("Permanently delete 2 screenshots?"));
    }
    AppTranslation::install();
}
