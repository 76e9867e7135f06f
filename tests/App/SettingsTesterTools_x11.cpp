// The tester build's tools in the settings window of the program on a real X server (Xvfb +
// openbox): Reset Onboarding forgets the onboarding's keys and brings the onboarding window up,
// and Wipe All Data, once confirmed, leaves an empty library.

#include "../Persistence/AppDatabaseTestSupport.h"
#include "Persistence/AppDatabase.h"
#include "Telemetry/BuildChannel.h"
#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/DeveloperToolsSettings.h"
#include "tessaly/Settings/OnboardingReset.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Both tests run against one program instance, launched once for the suite, so settings and
// library rows changed by one test are still there for the next. The window and tools pointers
// belong to the fixture object, which gtest builds anew for each test, so SetUp has to find them
// again.
class SettingsTesterToolsX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a display app stays null; SetUp skips each test before it would use the pointer.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        // The channel is overridden before the launch, so the program and its settings window are
        // built as a tester build.
        setBuildChannelForTesting(BuildChannel::testFlight);
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        app = test::launchTrayApplicationWithoutBus();
        ASSERT_TRUE(test::waitUntilServicesReady(app));
    }
    static void TearDownTestSuite()
    {
        // Also runs when nothing was launched: deleting a null pointer does nothing. The override
        // is lifted last, after the program that ran under it is gone.
        delete app;
        app = nullptr;
        setBuildChannelForTesting(std::nullopt);
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        app->delegate()->openSettings();
        ASSERT_TRUE(test::waitUntil([this] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *found = widget->findChild<SettingsView *>(); found && found->isVisible())
                    view = found;
            return view != nullptr;
        }));
        // A widget on a page that is not the current one is not visible, so the wait for the tools
        // below can only succeed once their tab is selected.
        view->state().setSelectedTab(SettingsTab::aboutAccount);
        tools = view->findChild<DeveloperToolsSettings *>();
        ASSERT_NE(tools, nullptr) << "a tester build shows the tools";
        ASSERT_TRUE(test::waitUntil([this] { return tools->isVisible(); }));
    }

    static inline TrayApplication *app = nullptr;
    SettingsView *view = nullptr;
    DeveloperToolsSettings *tools = nullptr;
};

TEST_F(SettingsTesterToolsX11, ResetOnboardingForgetsItsKeysAndShowsTheOnboardingWindow)
{
    ASSERT_TRUE(AppSettings::shared().desktopOnboardingDone());
    tools->resetButton()->click();
    // The keys are looked up right after the click with no wait, so the reset has to remove them
    // before the click returns.
    for (const char *key : OnboardingReset::keys())
        EXPECT_FALSE(AppSettings::shared().defaults().contains(QLatin1String(key))) << key;
    // Visible alone only means that show() was called; isExposed() asks whether the window system
    // really presents the window. The handle is null until a native window exists, hence the check
    // before it.
    EXPECT_TRUE(test::waitUntil([] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("tessalyOnboardingWindow") && widget->isVisible()
                && widget->windowHandle() && widget->windowHandle()->isExposed())
                return true;
        return false;
    })) << "the onboarding is on screen";
}

TEST_F(SettingsTesterToolsX11, WipeAllDataAfterTheConfirmationLeavesAnEmptyLibrary)
{
    ScreenshotStore &store = *app->services()->store();
    test::wait(store.batchUpsert({ test::sampleScreenshot(1), test::sampleScreenshot(2) }));
    // The count is waited for separately because it may trail the finished write. Exactly two also
    // means the library was empty before.
    ASSERT_TRUE(test::waitUntil([&] { return store.totalCount() == 2; }));
    tools->wipeButton()->click();
    QMessageBox *confirmation = nullptr;
    // The predicate fills the pointer as it polls. The wait is reached only if click() returns, so
    // the dialog must not block inside it.
    ASSERT_TRUE(test::waitUntil(
        [&] { return (confirmation = tools->wipeConfirmation()) && confirmation->isVisible(); }));
    QPushButton *wipe = nullptr;
    for (QAbstractButton *button : confirmation->buttons())
        if (button->text() == QStringLiteral("Wipe All Data"))
            wipe = qobject_cast<QPushButton *>(button);
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(store.totalCount(), 2) << "nothing goes before the confirmation";
    wipe->click();
    ASSERT_TRUE(test::waitUntil([this] { return tools->wipeResult()->kind() && !tools->isWiping(); }));
    EXPECT_EQ(tools->wipeResult()->text(), QStringLiteral("All data wiped."));
    EXPECT_TRUE(test::waitUntil([&] { return store.totalCount() == 0; }));
    // The row is also asked of the database itself, so a store that merely reports zero would not
    // pass.
    EXPECT_FALSE(
        test::wait(app->services()->database()->screenshot(test::sampleScreenshot(1).id(), std::nullopt)));
}

} // namespace
