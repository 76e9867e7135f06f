// The library limit in the settings window of the program on a real X server (Xvfb + openbox):
// the slider moved to its lowest stop from the keyboard through the X server, the sheet that
// explains it, the destructive question, and the trim that follows only the confirmation.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Maintenance/LibraryCapExplainerView.h"
#include "tessaly/Maintenance/LibraryCapSettingsContent.h"
#include "tessaly/Settings/SettingsSidebar.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tests/support/TaskWait.h"
#include "tests/support/Xdotool.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Polls the top-level widgets until a visible one bears this object name, and answers null if the
// wait ends without one. A widget of that name that is not a T casts to null and does not end the
// wait, so the callers' null checks cover a wrong type as well.
template<class T>
T *shownWindow(const char *name)
{
    T *found = nullptr;
    test::waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(name) && widget->isVisible())
                found = qobject_cast<T *>(widget);
        return found != nullptr;
    });
    return found;
}

class SettingsLibraryLimitX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a display nothing is launched and app stays null; SetUp() then skips each test
        // before its body can dereference it.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        // Both flags are written before the launch, so the program starts as for a user who has
        // finished onboarding.
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        app = test::launchTrayApplicationWithoutBus();
        ASSERT_TRUE(test::waitUntilServicesReady(app));
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so this also serves a run that launched no program.
        delete app;
        app = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
    }

    static inline TrayApplication *app = nullptr;
};

TEST_F(SettingsLibraryLimitX11, TheLowestStopTrimsTheOldestOnlyAfterTheConfirmation)
{
    ScreenshotStore &store = *app->services()->store();
    std::vector<Screenshot> rows;
    // 250 rows are 50 more than the 200 the lowest stop keeps, which gives the question its number
    // and the trim its result.
    for (int n = 1; n <= 250; ++n)
        rows.push_back(test::sampleScreenshot(n));
    test::wait(store.batchUpsert(rows));
    ASSERT_TRUE(test::waitUntil([&] { return store.totalCount() == 250; }));

    app->delegate()->openSettings();
    SettingsView *view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = widget->findChild<SettingsView *>(); found && found->isVisible())
                view = found;
        return view != nullptr;
    }));
    // The sidebar's first row, then down to the tab's, from the keyboard.
    test::xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
        QString::number(view->window()->winId()) });
    // X key events go to the active window and Qt passes them on to its focus widget. hasFocus()
    // is true only in an active window, so the wait below covers the activation too.
    view->sidebar()->setFocus();
    ASSERT_TRUE(test::waitUntil([view] { return view->sidebar()->hasFocus(); }));
    QStringList keys { QStringLiteral("key"), QStringLiteral("Home") };
    // The enum value is the number of Down presses after Home: a value of 3 would send three. This
    // holds while the sidebar lists its tabs in enum order.
    for (int row = 0; row < int(SettingsTab::syncStorage); ++row)
        keys << QStringLiteral("Down");
    test::xdotool(keys);
    ASSERT_TRUE(test::waitUntil([view] { return view->page(SettingsTab::syncStorage)->isVisible(); }));

    auto *limit = view->findChild<LibraryCapSettingsContent *>();
    ASSERT_NE(limit, nullptr);
    limit->slider()->setFocus();
    ASSERT_TRUE(test::waitUntil([limit] { return limit->slider()->hasFocus(); }));
    // Home takes the focused slider to its minimum, and the same change brings up the explainer.
    test::xdotool({ QStringLiteral("key"), QStringLiteral("Home") });
    auto *explainer = shownWindow<LibraryCapExplainerView>(LibraryCapExplainerView::objectName);
    ASSERT_NE(explainer, nullptr) << "a limit below the library's size is explained first";
    EXPECT_EQ(store.totalCount(), 250) << "nothing goes before the user confirms";
    explainer->continueButton()->click();
    auto *question = shownWindow<ConfirmationDialog>("tessalyLibraryCapConfirmation");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->destructiveButton()->text(), QStringLiteral("Delete 50 Screenshots"));
    // Going past the explainer must delete nothing either; only the destructive button below may
    // start the trim.
    EXPECT_EQ(store.totalCount(), 250);
    question->destructiveButton()->click();
    // The count can reach 200 while the cleanup is still running, so both are awaited before the
    // stored limit is read.
    ASSERT_TRUE(test::waitUntil([&] { return store.totalCount() == 200 && !store.isCleaningLibrary(); }));
    EXPECT_EQ(AppSettings::shared().libraryCap(), 200);

    // The top stop lifts the limit again without asking.
    test::xdotool({ QStringLiteral("key"), QStringLiteral("End") });
    // An empty optional means no limit. The key arrives through the X server after xdotool
    // returns, hence the polling.
    EXPECT_TRUE(test::waitUntil([] { return !AppSettings::shared().libraryCap().has_value(); }));
}

} // namespace
