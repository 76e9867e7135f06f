// The app windows: made once and reused, the accessory/regular bookkeeping, cascading, the
// deferred Settings, and the command set reachable from them.

#include "ShellTestSupport.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "UrlHandlerRecorder.h"

#include <QAction>
#include <QCloseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;
using Policy = AppWindows::ActivationPolicy;

namespace {
// Builds an AppWindows whose views are plain QWidgets and whose outside effects land in the fields
// below, so a test can read them back. The lambdas capture this, so a fixture has to stay where it
// was constructed.
struct WindowsFixture {
    WindowsFixture()
    {
        AppWindows::Dependencies deps;
        deps.makeTrashView = [this](ScreenshotStore &) {
            ++trashViewsMade;
            return new QWidget;
        };
        deps.makePrivateView = [](ScreenshotStore &) { return new QWidget; };
        deps.makeSettingsView = [] { return new QWidget; };
        // Reads the field when a window asks, not at construction, so a test may set restored
        // after building the fixture; left alone, it is nullopt and no frame is restored.
        deps.restoreFrame = [this](const QString &) { return restored; };
        deps.setActivationPolicy = [this](Policy policy) { policies << policy; };
        windows = std::make_unique<AppWindows>(std::move(deps));
    }
    // Delivers the close event synchronously, so whatever AppWindows does on a close has happened
    // when this returns. Sending the event does not hide a widget the way QWidget::close() does,
    // hence the explicit hide().
    void close(QWidget *window)
    {
        QCloseEvent event;
        QCoreApplication::sendEvent(window, &event);
        window->hide();
    }
    int trashViewsMade = 0;
    std::optional<QRect> restored;
    QList<Policy> policies;
    // Declared last so that it is destroyed first: its callbacks write to the fields above, which
    // must still exist while the windows go away.
    std::unique_ptr<AppWindows> windows;
};
} // namespace

// Closing keeps the window object for the next opening, and the activation policy follows the set
// of open windows rather than each single open or close.
TEST(ShellWindows, TheTrashWindowIsMadeOnceAndTheLastCloseReturnsToAccessory)
{
    ShellFixture f;
    f.start(false);
    WindowsFixture w;
    w.windows->openTrash(f.services->store());
    QWidget *trash = w.windows->trashWindow();
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->windowTitle(), QStringLiteral("Tessaly Trash"));
    EXPECT_EQ(trash->size(), QSize(440, 500));
    w.windows->openPrivate(f.services->store());
    w.close(trash);
    EXPECT_EQ(w.windows->activationPolicy(), Policy::regular); // Private is still open
    w.windows->openTrash(f.services->store());
    // The same pointer and a factory count of one show that reopening reuses both the window and
    // its view.
    EXPECT_EQ(w.windows->trashWindow(), trash);
    EXPECT_EQ(w.trashViewsMade, 1);
    w.close(trash);
    w.close(w.windows->privateWindow());
    // Five steps lie between the first opening and the last close, yet two policies are recorded:
    // regular when Trash first opens and accessory when Private closes. Opening Private, closing
    // Trash and reopening it in between request nothing.
    EXPECT_EQ(w.policies, (QList<Policy> { Policy::regular, Policy::accessory }));
}

// A null store has to be turned down before a window is made or the policy is touched, otherwise
// the app would become regular with nothing to show.
TEST(ShellWindows, WithoutAStoreNothingOpens)
{
    WindowsFixture w;
    w.windows->openTrash(nullptr);
    w.windows->openPrivate(nullptr);
    EXPECT_EQ(w.windows->trashWindow(), nullptr);
    EXPECT_EQ(w.windows->privateWindow(), nullptr);
    EXPECT_TRUE(w.policies.isEmpty());
}

TEST(ShellWindows, CascadingStaysInsideTheVisibleFrame)
{
    const QRect visible(0, 0, 1000, 800);
    // The new origin is the old one moved by 48 in both directions: 100 + 48 = 148. The window
    // then ends at 588 by 648, inside 1000 by 800, so nothing is clamped. In the corner case
    // below, 948 and 748 would overflow and become 1000 - 440 = 560 and 800 - 500 = 300.
    EXPECT_EQ(AppWindows::cascadeOrigin(QRect(100, 100, 715, 610), QSize(440, 500), visible), QPoint(148, 148));
    // Near the bottom-right corner: pushed back inside.
    EXPECT_EQ(AppWindows::cascadeOrigin(QRect(900, 700, 715, 610), QSize(440, 500), visible), QPoint(560, 300));
    // With no visible frame there is nothing to clamp against, so the plain offset stands: 900 +
    // 48 and 700 + 48.
    EXPECT_EQ(AppWindows::cascadeOrigin(QRect(900, 700, 10, 10), QSize(440, 500), std::nullopt), QPoint(948, 748));
}

TEST(ShellWindows, ARestoredSettingsFrameKeepsTheFixedWidthAndTheMinimumHeight)
{
    // The saved width is ignored in favour of 715, and the height is raised to at least 420: 300
    // becomes 420, while 700 below is kept.
    EXPECT_EQ(AppWindows::settingsContentSize(QRect(0, 0, 900, 300)), QSize(715, 420));
    EXPECT_EQ(AppWindows::settingsContentSize(QRect(0, 0, 500, 700)), QSize(715, 700));
    WindowsFixture w;
    w.restored = QRect(20, 30, 900, 300);
    w.windows->openSettings();
    ASSERT_NE(w.windows->settingsWindow(), nullptr);
    EXPECT_EQ(w.windows->settingsWindow()->size(), QSize(715, 420));
    // The maximum width is checked too, since the right initial size alone would still let the
    // user widen the window.
    EXPECT_EQ(w.windows->settingsWindow()->maximumWidth(), 715);
}

// The delegate's fields are filled by hand to fix the order: the request comes while the progress
// model and the coordinator are still unset, is remembered in settingsOpenPending, and is replayed
// by importCoordinatorDidAttach().
TEST(ShellWindows, SettingsAskedForTooEarlyOpensWhenTheServicesArrive)
{
    ShellFixture f;
    AppDelegate &d = f.makeDelegate();
    d.appSettings = f.settings.get();
    d.openSettings();
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.openSettings")));
    EXPECT_TRUE(d.settingsOpenPending);
    d.progressModel = &f.progressModel;
    d.importCoordinator = &f.importer;
    d.importCoordinatorDidAttach();
    EXPECT_EQ(f.log.count(QStringLiteral("platform.openSettings")), 1);
    EXPECT_FALSE(d.settingsOpenPending);
}

// A progress model alone does not open Settings; importServicesReady() releases the pending
// request even though no coordinator was ever set.
TEST(ShellWindows, SettingsOpensOnceTheImportSideIsReadyWithoutACoordinator)
{
    ShellFixture f;
    AppDelegate &d = f.makeDelegate();
    d.appSettings = f.settings.get();
    d.progressModel = &f.progressModel;
    d.openSettings();
    EXPECT_TRUE(d.settingsOpenPending);
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.openSettings")));
    d.importServicesReady();
    EXPECT_EQ(f.log.count(QStringLiteral("platform.openSettings")), 1);
    EXPECT_FALSE(d.settingsOpenPending);
    // Later requests open at once; readiness without a pending request opens nothing more.
    d.importServicesReady();
    EXPECT_EQ(f.log.count(QStringLiteral("platform.openSettings")), 1);
    d.openSettings();
    EXPECT_EQ(f.log.count(QStringLiteral("platform.openSettings")), 2);
}

TEST(ShellCommands, TheCaptureShortcutsFollowTheDigitsAndEveryCommandActs)
{
    // The digits are not handed out in menu order: region takes the second (7), full screen the
    // first (6) and the interactive entry the third (8).
    const auto entries = TessalyCommands::entries({ 6, 7, 8 });
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0].title, QStringLiteral("Settings\u2026"));
    EXPECT_EQ(entries[0].shortcut, QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(entries[3].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+7"))); // region
    EXPECT_EQ(entries[4].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+6"))); // full screen
    EXPECT_TRUE(entries[5].shortcut.isEmpty()); // window: never a shortcut
    EXPECT_EQ(entries[6].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+8")));
    EXPECT_EQ(TessalyCommands::entries({ 3, 4, 5 })[3].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+4")));

    QStringList calls;
    // Captured by reference through captureDigits, so the change further down is seen once
    // refresh() asks again.
    HotKeyConfig::CaptureDigits digits { 6, 7, 8 };
    TessalyCommands::Actions actions;
    actions.openSettings = [&] { calls << QStringLiteral("settings"); };
    actions.presentHistoryPanel = [&] { calls << QStringLiteral("panel"); };
    actions.openTrash = [&] { calls << QStringLiteral("trash"); };
    actions.performCapture = [&](CaptureMode mode, CaptureTrigger trigger) {
        calls << captureModeDescription(mode) + QLatin1Char('/') + captureTriggerTelemetryText(trigger);
    };
    actions.openUrl = [&](const QUrl &url) { calls << url.scheme(); };
    actions.captureDigits = [&] { return digits; };
    TessalyCommands commands(std::move(actions));
    // Triggering in list order makes the expected calls below a check of both the order of the
    // actions and the callback each one is wired to.
    for (QAction *action : commands.actions()) {
        EXPECT_FALSE(action->property("accessibleName").toString().isEmpty());
        action->trigger();
    }
    EXPECT_EQ(calls,
        (QStringList { QStringLiteral("settings"), QStringLiteral("panel"), QStringLiteral("trash"),
            QStringLiteral("region/app_menu"), QStringLiteral("fullScreen/app_menu"), QStringLiteral("window/app_menu"),
            QStringLiteral("interactive/app_menu"), QStringLiteral("https") }));
    digits = { 3, 4, 5 };
    commands.refresh();
    // Refreshing updates the shortcut of the existing action: region moves from 7 to 4, the second
    // of the new digits.
    EXPECT_EQ(commands.actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+4")));
}

TEST(ShellCommands, TrackedWindowsCarryTheCommands)
{
    WindowsFixture w;
    TessalyCommands commands({});
    // Set before the window is tracked, so that tracking has actions to add. The callbacks are
    // empty, which is fine here because no action is triggered.
    w.windows->setCommandActions(commands.actions());
    QWidget window;
    w.windows->trackRegularWindow(&window);
    EXPECT_EQ(window.actions().size(), commands.actions().size());
}

TEST(ShellCommands, HelpOpensTheConfiguredAddressThroughTheDesktop)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("help.ini")), QSettings::IniFormat);
    const QUrl fallback(QString::fromLatin1(TessalyCommands::defaultHelpUrl));
    // Nothing is stored yet, so the default address is used.
    EXPECT_EQ(TessalyCommands::helpUrl(settings), fallback);
    struct Case {
        QVariant stored;
        QUrl expected;
    };
    // The file is never created; a local address is accepted by its form, not by whether it
    // exists.
    const QString local = dir.filePath(QStringLiteral("manual.html"));
    // Accepted are an https address with a host and an absolute file address. Another scheme,
    // https without a host, plain text, a relative file path and a number all give the fallback.
    for (const Case &c : { Case { QStringLiteral("https://docs.example.org/tessaly"), QUrl(QStringLiteral("https://docs.example.org/tessaly")) },
             Case { QUrl::fromLocalFile(local).toString(), QUrl::fromLocalFile(local) },
             Case { QStringLiteral("javascript:alert(1)"), fallback }, Case { QStringLiteral("https://"), fallback },
             Case { QStringLiteral("not a url"), fallback }, Case { QStringLiteral("file:relative/path"), fallback },
             Case { 42, fallback } }) {
        // Each round overwrites the same key, so no case depends on the one before it.
        settings.setValue(QLatin1String(TessalyCommands::helpUrlKey), c.stored);
        EXPECT_EQ(TessalyCommands::helpUrl(settings), c.expected) << c.stored.toString().toStdString();
    }

    // Without an opener of its own the command hands the address to the desktop.
    settings.setValue(QLatin1String(TessalyCommands::helpUrlKey), QStringLiteral("https://docs.example.org/tessaly"));
    // Has to be in place before the command is performed, so that the https address is recorded
    // here.
    test::UrlHandlerRecorder desktop(QStringLiteral("https"));
    TessalyCommands::Actions actions;
    // openUrl is left unset on purpose of the case: with only helpUrl supplied, the command has to
    // take the desktop route.
    actions.helpUrl = [&] { return TessalyCommands::helpUrl(settings); };
    TessalyCommands commands(std::move(actions));
    commands.perform(TessalyCommands::Command::help);
    EXPECT_EQ(desktop.opened, QList<QUrl> { QUrl(QStringLiteral("https://docs.example.org/tessaly")) });
}
