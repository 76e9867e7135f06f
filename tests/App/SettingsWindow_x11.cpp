// The settings window of the program on a real X server (Xvfb + openbox), one row per control:
// each row changes a control of the real window, built by the program's own composition root,
// and asserts what the control names happening — the autostart entry, a hot key that answers
// (pressed through the X server with xdotool), the panel's edge, a capture that starts and the
// clipboard — never only the stored value.

#include "Persistence/AppFileLocations.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Settings/PanelEdgePicker.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/ShortcutSettingRow.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tests/App/TrayRootSupport.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tessaly;

namespace {

bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(test::eventDeadlineMs)) << arguments.join(u' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString();
}

class SettingsWindowX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        // No onboarding in the way: the rows below meet the program as a returning user does.
        AppSettings::shared().setMacOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        app = test::launchTrayApplicationWithoutBus();
        ASSERT_TRUE(test::waitUntilServicesReady(app));
        ASSERT_TRUE(waitFor([] { return app->delegate() && app->delegate()->captureService; }));
    }
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        app->delegate()->openSettings();
        ASSERT_TRUE(waitFor([this] { return (view = findView()) && view->isVisible(); }));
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

    static inline TrayApplication *app = nullptr;
    SettingsView *view = nullptr;
};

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
        panel()->hidePanelImmediately();
        ASSERT_TRUE(waitFor([this] { return panelSettled(false); }));
    }
}

TEST_F(SettingsWindowX11, ACaptureDigitStartsThatCaptureAndAutoCopyDecidesTheClipboard)
{
    auto *row = control<ShortcutSettingRow>("fullScreenShortcutRow");
    auto *autoCopy = control<QCheckBox>("autoCopyToggle");
    ASSERT_TRUE(row && autoCopy);
    // 1: neither the panel (2) nor another capture shortcut (7, 8) uses it.
    choose(row, 1);
    const auto captures = [] {
        return QDir(AppFileLocations::originalsDirectory())
            .entryList({ QStringLiteral("*.png") }, QDir::Files)
            .size();
    };

    for (bool copy : { true, false }) {
        if (autoCopy->isChecked() != copy)
            autoCopy->click();
        // Another program's window with its own words, so that each capture differs from the last
        // (an identical picture would be the same screenshot again, already in the library).
        QProcess other;
        const QString words = copy ? QStringLiteral("first capture") : QStringLiteral("second capture");
        other.start(
            QStringLiteral("xmessage"), { QStringLiteral("-geometry"), QStringLiteral("+200+200"), words });
        xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--class"), QStringLiteral("Xmessage") });
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const qsizetype before = captures();
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+1") });
        ASSERT_TRUE(waitFor([&] { return captures() == before + 1; })) << "Ctrl+Shift+1 captures the screen";
        // The capture has ended (its panel reveal included) before the next one is asked for.
        ASSERT_TRUE(waitFor([] { return !app->delegate()->isCapturing; }));
        other.kill();
        other.waitForFinished();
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

} // namespace
