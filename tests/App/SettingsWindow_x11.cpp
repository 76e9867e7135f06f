// The settings window of the program on a real X server (Xvfb + openbox), one row per control:
// each row changes a control of the real window, built by the program's own composition root,
// and asserts what the control names happening — the autostart entry, a hot key that answers
// (pressed through the X server with xdotool), the panel's edge and its pixels in a capture, the
// pointer at the edge, the countdown, the shutter sound asked of the desktop, a capture that
// starts and the clipboard, a watched folder's files in the library, the exported archive —
// never only the stored value.

#include "Persistence/AppFileLocations.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Sync/SyncLogStore.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/CaptureUI/CaptureCountdownWindow.h"
#include "tessaly/Diagnostics/FeedbackView.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Progress/SyncDashboard.h"
#include "tessaly/Settings/DiagnosticsSettings.h"
#include "tessaly/Settings/PanelEdgePicker.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsSidebar.h"
#include "tessaly/Settings/SettingsToggleRow.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/ShortcutSettingRow.h"
#include "tessaly/Settings/SyncStorageSettings.h"
#include "tessaly/Settings/WatchedFolderSettings.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/SystemIntegration/ShortcutKeyCaps.h"
#include "tests/App/ExportArchiveReaders.h"
#include "tests/App/ExportSheetSupport.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/FileDialogChoice.h"
#include "tests/support/RecordedLogLines.h"
#include "tests/support/TaskWait.h"
#include "tests/support/Xdotool.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

using test::mouseTo;
using test::xdotool;

// The library's original pictures, by file name.
QSet<QString> capturedFiles()
{
    const QStringList names
        = QDir(AppFileLocations::originalsDirectory()).entryList({ QStringLiteral("*.png") }, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// The share of the pixels of `area` in which the two pictures differ.
double differingShare(const QImage &a, const QImage &b, const QRect &area)
{
    const QRect inside = area & a.rect() & b.rect();
    if (inside.isEmpty())
        return 0;
    qsizetype differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return double(differing) / (qsizetype(inside.width()) * inside.height());
}

// A picture that no other test file holds, so that the library takes it as new.
bool writeScreenshot(const QString &path, const QColor &colour)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

class SettingsWindowX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        // No onboarding in the way: the rows below meet the program as a returning user does.
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        lines = new test::RecordedLogLines;
        app = test::launchTrayApplicationWithoutBus();
        ASSERT_TRUE(test::waitUntilServicesReady(app));
        ASSERT_TRUE(waitFor([] { return app->delegate() && app->delegate()->captureService; }));
        // The panel a returning user meets once the library is loaded goes first: the rows below
        // show and hide it themselves, and a late reveal would be taken for theirs.
        ASSERT_TRUE(waitFor([] { return app->historyPanel()->isPanelShown(); }));
        app->historyPanel()->hidePanelImmediately();
        ASSERT_TRUE(waitFor(
            [] { return !app->historyPanel()->isPanelShown() && !app->historyPanel()->isAnimating(); }));
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        delete lines;
        lines = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        app->delegate()->openSettings();
        ASSERT_TRUE(waitFor([this] { return (view = findView()) && view->isVisible(); }));
        // The window manager gives the window focus a moment after it shows. Focus reaching the
        // settings window hides a panel at rest, as it should; come late, it would hide the
        // panel a row has just revealed.
        ASSERT_TRUE(waitFor([this] { return view->window()->isActiveWindow(); }));
    }

    static SettingsView *findView()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = widget->findChild<SettingsView *>())
                return found;
        return nullptr;
    }

    template<class T>
    T *control(const char *name) const
    {
        return view->findChild<T *>(QLatin1String(name));
    }

    // Clicks `target` at `at` (its own coordinates; its centre when none) with the pointer, as
    // the user does: the page scrolls it into view, then xdotool moves the pointer there,
    // relative to the window as the X server has it, and presses the first button.
    static void clickWithMouse(QWidget *target, std::optional<QPoint> at = std::nullopt)
    {
        for (QWidget *up = target->parentWidget(); up; up = up->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(up))
                scroll->ensureWidgetVisible(target);
        QWidget *window = target->window();
        const QPointF inWindow = QPointF(target->mapTo(window, at.value_or(target->rect().center())))
            * window->devicePixelRatioF();
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window->winId()),
            QString::number(qRound(inWindow.x())), QString::number(qRound(inWindow.y())) });
        xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    }

    // The centre of a switch's box, where the user clicks it.
    static QPoint switchBox(QCheckBox *toggle)
    {
        QStyleOptionButton option;
        option.initFrom(toggle);
        return toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle).center();
    }

    HistoryPanel *panel() const { return app->historyPanel(); }
    bool panelSettled(bool shown) const
    {
        return panel()->isPanelShown() == shown && !panel()->isAnimating();
    }

    // Chooses a digit as the user does: the caps, then the entry of the list.
    static void choose(ShortcutSettingRow *row, int digit)
    {
        row->pickerButton()->click();
        ASSERT_TRUE(waitFor([row] { return row->choicesMenu() && row->choicesMenu()->isVisible(); }));
        for (QAction *action : row->choicesMenu()->actions())
            if (action->data().toInt() == digit)
                action->trigger();
    }

    // Captures the screen with Ctrl+Shift+1 (the full-screen shortcut, moved there first) over
    // another program's window showing `words`, so that each capture differs from the last (an
    // identical picture would be the same screenshot again, already in the library). Runs
    // `watch` on each turn of the wait. The new picture, once the capture has ended (its panel
    // reveal included); null when none came.
    QImage captureFullScreen(const QString &words, const std::function<void()> &watch = {})
    {
        choose(control<ShortcutSettingRow>("fullScreenShortcutRow"), 1);
        QProcess other;
        other.start(
            QStringLiteral("xmessage"), { QStringLiteral("-geometry"), QStringLiteral("+200+200"), words });
        xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--class"), QStringLiteral("Xmessage") });
        const QSet<QString> before = capturedFiles();
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+1") });
        QSet<QString> added;
        const bool arrived = waitFor([&] {
            if (watch)
                watch();
            added = capturedFiles() - before;
            return !added.isEmpty();
        });
        EXPECT_TRUE(arrived) << "Ctrl+Shift+1 captures the screen";
        EXPECT_TRUE(waitFor([] { return !app->delegate()->isCapturing; }));
        other.kill();
        other.waitForFinished();
        if (!arrived)
            return {};
        return QImage(QDir(AppFileLocations::originalsDirectory()).filePath(*added.begin()));
    }

    void setToggle(const char *name, bool on)
    {
        auto *toggle = control<QCheckBox>(name);
        ASSERT_NE(toggle, nullptr) << name;
        if (toggle->isChecked() != on)
            toggle->click();
        ASSERT_EQ(toggle->isChecked(), on) << name;
    }

    // Brings a tab's page forward as the user does from the keyboard: the sidebar's first row,
    // then down to the tab's. (A click would need the window's place on the screen, which the
    // program learns from the window manager only some time after the window was mapped.)
    void showTab(SettingsTab tab)
    {
        SettingsSidebar *sidebar = view->sidebar();
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
            QString::number(view->window()->winId()) });
        sidebar->setFocus();
        ASSERT_TRUE(waitFor([sidebar] { return sidebar->hasFocus(); }));
        QStringList keys { QStringLiteral("key"), QStringLiteral("Home") };
        for (int row = 0; row < int(tab); ++row)
            keys << QStringLiteral("Down");
        xdotool(keys);
        ASSERT_TRUE(waitFor([this, tab] { return view->page(tab) && view->page(tab)->isVisible(); }))
            << "tab " << int(view->state().selectedTab());
    }

    static ScreenshotStore &store() { return *app->services()->store(); }

    static inline TrayApplication *app = nullptr;
    static inline test::RecordedLogLines *lines = nullptr;
    SettingsView *view = nullptr;
};

TEST_F(SettingsWindowX11, TheLoginSwitchAndItsCaptionTellTheAutostartEntry)
{
    // Before any row has touched it: the switch shows whether the entry is there, and the
    // caption names the default the last welcome page offered (a remote flag), not another.
    auto *toggle = control<QCheckBox>("openAtLoginToggle");
    ASSERT_NE(toggle, nullptr);
    const QString entry
        = XdgAutostartLoginItem::defaultAutostartDirectory() + QStringLiteral("/tessaly.desktop");
    EXPECT_EQ(toggle->isChecked(), QFile::exists(entry));
    auto *row = qobject_cast<SettingsToggleRow *>(toggle->parentWidget());
    ASSERT_NE(row, nullptr);
    const QString caption = row->detail()->text();
    const bool offeredOn
        = TelemetryService::isFeatureEnabled(QStringLiteral("open_at_login_default_enabled"));
    EXPECT_EQ(caption.startsWith(QStringLiteral("On by default")), offeredOn) << caption.toStdString();
    EXPECT_EQ(caption.startsWith(QStringLiteral("Off by default")), !offeredOn) << caption.toStdString();
}

TEST_F(SettingsWindowX11, OpenAtLoginWritesTheAutostartEntryAndRemovesIt)
{
    const QString entry
        = XdgAutostartLoginItem::defaultAutostartDirectory() + QStringLiteral("/tessaly.desktop");
    auto *toggle = control<QCheckBox>("openAtLoginToggle");
    ASSERT_NE(toggle, nullptr);
    if (toggle->isChecked())
        toggle->click();
    ASSERT_FALSE(QFile::exists(entry));
    toggle->click();
    EXPECT_TRUE(QFile::exists(entry));
    toggle->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(SettingsWindowX11, AnAutostartFolderThatCannotBeWrittenSpringsTheSwitchBack)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder modes do not bind the superuser";
    const QString folder = XdgAutostartLoginItem::defaultAutostartDirectory();
    QDir().mkpath(folder);
    QFile::remove(folder + QStringLiteral("/tessaly.desktop"));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    auto *toggle = control<QCheckBox>("openAtLoginToggle");
    ASSERT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(AppSettings::shared().openAtLogin());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/tessaly.desktop")));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(SettingsWindowX11, APanelDigitMovesTheHotKeyAndTheOldDigitNoLongerAnswers)
{
    auto *row = control<ShortcutSettingRow>("panelShortcutRow");
    ASSERT_NE(row, nullptr);
    panel()->hidePanelImmediately();
    ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
    // 9: no capture shortcut uses it (they are on 6, 7 and 8).
    choose(row, 9);
    ASSERT_EQ(HotKeyConfig::digit(AppSettings::shared().panelHotKeyCode()), 9);

    // The old digit first, then the new one: the panel is shown at the end only if Ctrl+Shift+2
    // did nothing (had it shown the panel, Ctrl+Shift+9 would have hidden it again). The X server
    // delivers the two in order.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+2"), QStringLiteral("ctrl+shift+9") });
    EXPECT_TRUE(waitFor([this] { return panelSettled(true); })) << "Ctrl+Shift+9 shows the panel";
    panel()->hidePanelImmediately();
    ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
    choose(row, 2);
}

// What the user meets first: the controls of a page answer the mouse, not only the keyboard.
TEST_F(SettingsWindowX11, TheLoginSwitchAndThePanelEdgePicturesAnswerTheMouse)
{
    const QString entry
        = XdgAutostartLoginItem::defaultAutostartDirectory() + QStringLiteral("/tessaly.desktop");
    auto *toggle = control<QCheckBox>("openAtLoginToggle");
    ASSERT_NE(toggle, nullptr);
    for (int round = 0; round < 2; ++round) {
        const bool wasOn = toggle->isChecked();
        clickWithMouse(toggle, switchBox(toggle));
        ASSERT_TRUE(waitFor([&] { return toggle->isChecked() != wasOn; }))
            << "the switch did not take the click (round " << round << ")";
        EXPECT_EQ(AppSettings::shared().openAtLogin(), !wasOn);
        EXPECT_EQ(QFile::exists(entry), !wasOn);
    }

    auto *picker = control<PanelEdgePicker>("panelEdgePicker");
    ASSERT_NE(picker, nullptr);
    if (AppSettings::shared().panelEdge() != PanelEdge::right)
        picker->diagram(PanelEdge::right)->click();
    ASSERT_EQ(AppSettings::shared().panelEdge(), PanelEdge::right);
    for (PanelEdge edge : { PanelEdge::left, PanelEdge::right }) {
        clickWithMouse(picker->diagram(edge));
        EXPECT_TRUE(waitFor([&] { return AppSettings::shared().panelEdge() == edge; }))
            << "the " << PanelEdgePicker::title(edge).toStdString() << " picture did not take the click";
        EXPECT_TRUE(picker->diagram(edge)->isChecked());
        EXPECT_FALSE(
            picker->diagram(edge == PanelEdge::left ? PanelEdge::right : PanelEdge::left)->isChecked());
    }
}

// With no cloud set up nothing is uploading, whatever waits in the library: the page says that the
// library is on this computer only and shows no sync tiles.
TEST_F(SettingsWindowX11, WithoutACloudSyncAndStorageSaysTheLibraryIsOnThisComputerOnly)
{
    ASSERT_EQ(app->services()->cloudService(), nullptr) << "this suite runs without a cloud";
    showTab(SettingsTab::syncStorage);
    auto *card = view->findChild<SyncStorageSettings *>();
    ASSERT_NE(card, nullptr);
    SyncDashboard *dashboard = card->dashboard();
    EXPECT_TRUE(dashboard->inputs().localOnly);
    // Indexing and imports of the rows above may still run; they end.
    ASSERT_TRUE(waitFor([dashboard] { return dashboard->phase() == SyncPhase::idle; }))
        << "phase " << dashboard->phaseWord().toStdString();
    EXPECT_EQ(dashboard->phaseWord(), QStringLiteral("On this computer only"));
    std::vector<QString> tiles;
    for (const SyncDashboard::TileSpec &spec : dashboard->tiles(QDateTime::currentDateTimeUtc()))
        tiles.push_back(spec.id);
    EXPECT_EQ(tiles, (std::vector<QString> { QStringLiteral("index"), QStringLiteral("import") }));
    if (dashboard->inputs().libraryCount > 0) {
        EXPECT_TRUE(dashboard->phaseLabel()->isVisible());
        EXPECT_EQ(dashboard->phaseLabel()->text(), QStringLiteral("On this computer only"));
    }
}

// After a change the picker shows the new shortcut's caps whole, as wide as their keys need.
TEST_F(SettingsWindowX11, AfterAShortcutChangeItsKeyCapsAreDrawnWhole)
{
    auto *row = control<ShortcutSettingRow>("panelShortcutRow");
    ASSERT_NE(row, nullptr);
    const auto whole = [row] {
        const ShortcutKeyCaps *caps = row->keyCaps();
        const QRect drawn = caps->geometry();
        return caps->isVisible() && drawn.size() == caps->sizeHint()
            && row->pickerButton()->rect().contains(drawn)
            && row->rect().contains(
                QRect(row->pickerButton()->mapTo(row, QPoint()), row->pickerButton()->size()));
    };
    ASSERT_TRUE(waitFor(whole));
    for (int digit : { 9, 2 }) {
        choose(row, digit);
        EXPECT_EQ(row->keyCaps()->keys().last(), QString::number(digit));
        EXPECT_TRUE(waitFor(whole)) << "digit " << digit << ": caps " << row->keyCaps()->width()
                                    << " wide of " << row->keyCaps()->sizeHint().width() << ", button "
                                    << row->pickerButton()->width();
    }
}

// Tab from the sidebar walks the page's controls top to bottom and back to the sidebar, never
// stopping on the page itself or on the link in the diagnostics text; Shift+Tab walks back.
TEST_F(SettingsWindowX11, TabWalksThePrivacyPageControlByControl)
{
    showTab(SettingsTab::dataPrivacy);
    const auto focusName = [] {
        QWidget *focused = QApplication::focusWidget();
        return focused ? focused->objectName() : QString();
    };
    QStringList walk;
    for (int step = 0; step < 12; ++step) {
        const QString before = focusName();
        xdotool({ QStringLiteral("key"), QStringLiteral("Tab") });
        ASSERT_TRUE(waitFor([&] { return focusName() != before; }))
            << "Tab " << step << " stayed on " << before.toStdString();
        if (QApplication::focusWidget() == view->sidebar())
            break;
        walk << focusName();
    }
    EXPECT_FALSE(walk.contains(QStringLiteral("privacyPolicyLink"))) << walk.join(u' ').toStdString();
    for (const QString &name : walk)
        EXPECT_FALSE(name.startsWith(QStringLiteral("settingsPage."))) << walk.join(u' ').toStdString();
    const QStringList expectedInOrder { QStringLiteral("exportAllDataButton"),
        QStringLiteral("shareDiagnosticsToggle"), QStringLiteral("exportLogsButton"),
        QStringLiteral("crossDeviceNotificationsToggle"), QStringLiteral("detectedDataNotificationsToggle"),
        QStringLiteral("shareInviteNotificationsToggle") };
    ASSERT_GE(walk.size(), expectedInOrder.size() + 1) << walk.join(u' ').toStdString();
    EXPECT_TRUE(walk.first().contains(QStringLiteral("WatchedFolder"))
        || walk.first() == QStringLiteral("stopImportingButton"))
        << "the page's first control first: " << walk.join(u' ').toStdString();
    EXPECT_EQ(walk.mid(walk.size() - expectedInOrder.size()), expectedInOrder)
        << walk.join(u' ').toStdString();

    auto *exportLogs = control<QPushButton>("exportLogsButton");
    exportLogs->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([exportLogs] { return exportLogs->hasFocus(); }));
    xdotool({ QStringLiteral("key"), QStringLiteral("shift+Tab") });
    EXPECT_TRUE(waitFor([&] { return focusName() == QLatin1String("shareDiagnosticsToggle"); }))
        << "Shift+Tab from Export Logs reached " << focusName().toStdString();
}

TEST_F(SettingsWindowX11, TheEdgeDocksThePanelThere)
{
    auto *picker = control<PanelEdgePicker>("panelEdgePicker");
    ASSERT_NE(picker, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (PanelEdge edge : { PanelEdge::left, PanelEdge::right }) {
        picker->diagram(edge)->click();
        ASSERT_EQ(AppSettings::shared().panelEdge(), edge);
        panel()->slideIn(false);
        ASSERT_TRUE(waitFor([this] { return panelSettled(true) && panel()->window(); }));
        const QRect frame = panel()->window()->frameGeometry();
        if (edge == PanelEdge::left)
            EXPECT_LE(frame.left(), screen.left() + 1) << "left edge: " << frame.left();
        else
            EXPECT_GE(frame.right(), screen.right() - 1) << "right edge: " << frame.right();
        // The panel held focus: the window manager hands it back to the settings window, and
        // that late focus must not meet the next edge's panel (see SetUp).
        const bool heldFocus = QGuiApplication::focusWindow() == panel()->window()->windowHandle();
        panel()->hidePanelImmediately();
        ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
        if (heldFocus) {
            ASSERT_TRUE(waitFor([this] { return view->window()->isActiveWindow(); }));
        }
    }
}

TEST_F(SettingsWindowX11, ACaptureDigitStartsThatCaptureAndAutoCopyDecidesTheClipboard)
{
    auto *autoCopy = control<QCheckBox>("autoCopyToggle");
    ASSERT_TRUE(autoCopy);
    // 1 (chosen by the capture below): neither the panel (2) nor another capture shortcut (7, 8)
    // uses it.
    for (bool copy : { true, false }) {
        setToggle("autoCopyToggle", copy);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        ASSERT_FALSE(
            captureFullScreen(copy ? QStringLiteral("first capture") : QStringLiteral("second capture"))
                .isNull());
        if (copy) {
            EXPECT_TRUE(waitFor([] {
                const QMimeData *data = QGuiApplication::clipboard()->mimeData();
                return data && data->hasImage();
            })) << "the clipboard holds the capture";
        } else {
            // The capture is in the library (waited for above) and the copy comes before that.
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        }
    }
    autoCopy->click();
}

TEST_F(SettingsWindowX11, PanelInCapturesDecidesWhetherACaptureHoldsThePanel)
{
    control<PanelEdgePicker>("panelEdgePicker")->diagram(PanelEdge::right)->click();
    panel()->hidePanelImmediately();
    ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
    setToggle("panelVisibleInCapturesToggle", false);
    const QImage bare = captureFullScreen(QStringLiteral("nothing at the edge"));
    ASSERT_FALSE(bare.isNull());

    for (bool inCaptures : { true, false }) {
        setToggle("panelVisibleInCapturesToggle", inCaptures);
        panel()->slideIn(false);
        ASSERT_TRUE(waitFor([this] { return panelSettled(true) && panel()->window(); }));
        const QRect frame = panel()->window()->frameGeometry();
        const QImage shot = captureFullScreen(
            inCaptures ? QStringLiteral("the panel in the picture") : QStringLiteral("the panel kept out"));
        ASSERT_FALSE(shot.isNull());
        // Against the capture without the panel: its area differs where the panel was drawn.
        const double share = differingShare(shot, bare, frame);
        if (inCaptures)
            EXPECT_GT(share, 0.2) << "the panel's pixels are in the capture";
        else
            EXPECT_LT(share, 0.01) << "the capture shows what lies beneath the panel";
        panel()->hidePanelImmediately();
        ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
    }
}

TEST_F(SettingsWindowX11, HotSideDecidesWhetherThePointerAtTheEdgeRevealsThePanel)
{
    control<PanelEdgePicker>("panelEdgePicker")->diagram(PanelEdge::right)->click();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Above the anchor tab, which sits mid-edge and reveals the panel on its own.
    const QPoint edge(screen.right(), screen.top() + 150);
    mouseTo(screen.center().x(), edge.y());
    panel()->hidePanelImmediately();
    ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));

    // Off: the strip along the edge goes, so the pointer resting there reaches nothing.
    const qsizetype mark = lines->mark();
    setToggle("hotSideToggle", false);
    ASSERT_TRUE(lines->waitForSince(mark, QStringLiteral(", panel hidden, off")));
    mouseTo(edge.x(), edge.y());
    ASSERT_TRUE(waitFor([edge] { return QCursor::pos() == edge; }));
    EXPECT_FALSE(lines->containsSince(mark, QStringLiteral("show-dwell timer")));
    EXPECT_FALSE(panel()->isPanelShown());

    // On, with the pointer still resting there: the strip comes back under it and the dwell
    // reveals the panel.
    setToggle("hotSideToggle", true);
    EXPECT_TRUE(waitFor([this] { return panelSettled(true); }))
        << "the pointer at the edge reveals the panel";
    EXPECT_TRUE(lines->containsSince(mark, QStringLiteral("Dwell timer fired")));
    mouseTo(screen.center().x(), edge.y());
    panel()->hidePanelImmediately();
    ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
}

TEST_F(SettingsWindowX11, TheDelayCountsDownBeforeTheCaptureIsTaken)
{
    auto *stepper = control<QSpinBox>("captureDelayStepper");
    ASSERT_NE(stepper, nullptr);
    stepper->setValue(2);
    QList<int> counts;
    bool capturedDuringCountdown = false;
    const QSet<QString> before = capturedFiles();
    const QImage shot = captureFullScreen(QStringLiteral("after the countdown"), [&] {
        CaptureCountdownWindow *countdown = CaptureCountdownWindow::current();
        if (!countdown || !countdown->isVisible())
            return;
        if (counts.isEmpty() || counts.back() != countdown->count())
            counts << countdown->count();
        capturedDuringCountdown = capturedDuringCountdown || capturedFiles() != before;
    });
    ASSERT_FALSE(shot.isNull());
    ASSERT_FALSE(counts.isEmpty()) << "a countdown was shown";
    EXPECT_EQ(counts.front(), 2);
    EXPECT_TRUE(counts.contains(1));
    EXPECT_FALSE(capturedDuringCountdown) << "nothing is captured while the countdown shows";
    EXPECT_EQ(CaptureCountdownWindow::current(), nullptr);

    // None: the capture starts without a countdown.
    stepper->setValue(0);
    bool counted = false;
    ASSERT_FALSE(captureFullScreen(QStringLiteral("no countdown"), [&] {
        counted = counted || CaptureCountdownWindow::current();
    }).isNull());
    EXPECT_FALSE(counted);
}

TEST_F(SettingsWindowX11, TheShutterSoundIsAskedForOnlyWhenOn)
{
    for (bool on : { false, true }) {
        setToggle("shutterSoundToggle", on);
        const qsizetype mark = lines->mark();
        ASSERT_FALSE(
            captureFullScreen(on ? QStringLiteral("with a sound") : QStringLiteral("silently")).isNull());
        // The sound is asked for before the picture reaches the library, waited for above.
        EXPECT_EQ(lines->containsSince(mark, QStringLiteral("capture: shutter sound requested")), on);
    }
}

TEST_F(SettingsWindowX11, AChosenWatchedFolderIsImportedAndReRunImportFindsNothingNew)
{
    showTab(SettingsTab::dataPrivacy);
    auto *card = view->findChild<WatchedFolderSettings *>();
    ASSERT_NE(card, nullptr);
    // Inside the test's temporary home.
    const QString first = QDir::home().filePath(QStringLiteral("Watched One"));
    const QString second = QDir::home().filePath(QStringLiteral("Watched Two"));
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
    ASSERT_TRUE(writeScreenshot(first + QStringLiteral("/Screenshot one.png"), QColor(12, 120, 40)));
    ASSERT_TRUE(writeScreenshot(second + QStringLiteral("/Screenshot two.png"), QColor(150, 30, 90)));

    const auto choose = [card](QPushButton *button, const QString &folder) {
        ASSERT_TRUE(button->isVisible());
        button->click();
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dialog = card->folderDialog()) && dialog->isVisible(); }));
        ASSERT_TRUE(test::chooseInFileDialog(dialog, folder));
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        ASSERT_TRUE(waitFor([card, canonical] {
            return card->folderPath() && QFileInfo(*card->folderPath()).canonicalFilePath() == canonical;
        }));
    };
    const int64_t start = store().totalCount();
    choose(card->chooseButton(), first);
    EXPECT_TRUE(waitFor([&] { return store().totalCount() == start + 1; }))
        << "the folder's screenshot arrives";
    choose(card->changeButton(), second);
    EXPECT_TRUE(waitFor([&] { return store().totalCount() == start + 2; }))
        << "the new folder's screenshot arrives";

    // Everything in the folder is in the library: a new scan reads it again and adds nothing.
    // (A pass that found nothing new leaves the last import's line as it was.)
    showTab(SettingsTab::syncStorage);
    auto *rerun = view->findChild<QPushButton *>(QStringLiteral("rerunImportButton"));
    auto *summary = view->findChild<SettingsResultLine *>(QStringLiteral("importSummaryLabel"));
    ASSERT_TRUE(rerun && summary);
    // The change's own pass has ended once its line shows.
    ASSERT_TRUE(waitFor([summary] {
        return summary->text() == QStringLiteral("Imported 1 new \u00b7 1 scanned");
    })) << summary->text().toStdString();
    ASSERT_FALSE(view->context().importCoordinator->isImporting());
    const qsizetype mark = lines->mark();
    rerun->click();
    EXPECT_TRUE(lines->waitForSince(mark, QStringLiteral("import complete: new=0 ")));
    EXPECT_EQ(store().totalCount(), start + 2);

    showTab(SettingsTab::dataPrivacy);
    card->stopButton()->click();
    EXPECT_FALSE(card->folderPath());
    EXPECT_TRUE(card->chooseButton()->isVisible());
}

TEST_F(SettingsWindowX11, ExportAllSavesACompleteArchiveWhereTheUserChose)
{
    // At least one picture of the library's own, from the captures above or taken here.
    if (store().totalCount() == 0) {
        ASSERT_FALSE(captureFullScreen(QStringLiteral("something to export")).isNull());
    }
    const ScreenshotStore::ExportSelection held = test::wait(store().fetchAllForExport());
    ASSERT_FALSE(held.screenshots.empty());

    showTab(SettingsTab::dataPrivacy);
    auto *exportAll = view->findChild<QPushButton *>(QStringLiteral("exportAllDataButton"));
    ASSERT_NE(exportAll, nullptr);
    exportAll->click();
    DataExportProgressView *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = test::openExportSheet()) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !sheet->model().phase().isRunning(); }));
    ASSERT_EQ(sheet->model().phase().kind, DataExportModel::Phase::Kind::completed)
        << sheet->model().phase().message.toStdString();

    auto *save = sheet->findChild<QPushButton *>(QStringLiteral("TessalyDataExportSave"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(waitFor([&] { return save->isVisible(); })) << "the finished sheet shows Save…";
    save->click();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = test::exportSaveDialog()) != nullptr; }));
    EXPECT_FALSE(save->isEnabled()) << "one save at a time";
    QTemporaryDir files;
    const QString target = files.filePath(QStringLiteral("Library.zip"));
    ASSERT_TRUE(test::chooseInFileDialog(dialog, target));
    auto *result = sheet->findChild<QLabel *>(QStringLiteral("TessalyDataExportSaveResult"));
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(waitFor([&] { return result->text().startsWith(QStringLiteral("Saved to")); }))
        << result->text().toStdString();

    EXPECT_TRUE(test::unzipAccepts(target));
    const auto report = test::pythonZipRead(target);
    ASSERT_TRUE(report);
    const Result<JsonValue> manifest = parseJson(report->find(u"manifest")->toString()->toUtf8());
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest.value().find(u"screenshotCount")->toInt(), int64_t(held.screenshots.size()));
    sheet->closeButton()->click();
}

TEST_F(SettingsWindowX11, ExportLogsWritesTheSeededSyncLogWithTheHeaderAndSavesItWhereTheUserChose)
{
    SyncLogStore *logs = app->syncLogStore();
    ASSERT_NE(logs, nullptr);
    test::wait(logs->write(QStringLiteral("upload failed in the window row"), SyncLogStore::Level::error));
    // As after a relaunch: the line becomes one of the last run's errors, which the card lists.
    test::wait(logs->start());
    showTab(SettingsTab::dataPrivacy);
    auto *diagnostics = view->findChild<DiagnosticsSettings *>();
    ASSERT_NE(diagnostics, nullptr);
    // What the window runs each time it comes on screen (this one is already up).
    test::wait(diagnostics->loadRecentErrors());
    ASSERT_TRUE(waitFor([diagnostics] {
        return !diagnostics->parsedErrors().empty()
            && diagnostics->parsedErrors().front().message
            == QStringLiteral("upload failed in the window row");
    }));

    auto *exportLogs = control<QPushButton>("exportLogsButton");
    ASSERT_NE(exportLogs, nullptr);
    exportLogs->click();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = diagnostics->saveDialog()) && dialog->isVisible(); }));
    const QString written = diagnostics->lastExportFile();
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a private file, never a shared temporary name";

    QTemporaryDir files;
    const QString target = files.filePath(QStringLiteral("Logs.txt"));
    ASSERT_TRUE(test::chooseInFileDialog(dialog, target));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(target).size() == QFileInfo(written).size(); }));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("=== Tessaly Diagnostics ===\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("] [ERROR] upload failed in the window row\n")));
    QFile::remove(written);
}

TEST_F(SettingsWindowX11, ReportAProblemOpensTheReportForm)
{
    showTab(SettingsTab::aboutAccount);
    auto *report = control<QPushButton>("reportProblemButton");
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(waitFor([report] { return report->isVisible(); }))
        << "diagnostics are shared, so it is offered";
    report->click();
    FeedbackView *form = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *feedback = qobject_cast<FeedbackView *>(widget); feedback && feedback->isVisible())
                form = feedback;
        return form != nullptr;
    }));
    form->close();
}

} // namespace
