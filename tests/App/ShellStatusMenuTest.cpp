/*
 * Checks the status item from its data up to its wiring. The first tests call StatusMenu::build
 * and StatusMenu::texts as plain functions: inputs in, rows or texts out. The later ones drive a
 * StatusItemController through a fake view, a manual clock and action callbacks that write down
 * what they were asked to do. Signals emitted on the fake view play the user; the recorded calls
 * and the last texts and rows given to the view are the result. Time moves only when a test
 * advances the clock.
 */
#include "Core/ManualClock.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/StatusItemView.h"
#include "tessaly/Shell/StatusMenu.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Headers come out in brackets, so one list comparison checks the order of the rows and which of
// them are headers.
QStringList titles(const QList<StatusMenuEntry> &entries)
{
    QStringList list;
    for (const auto &entry : entries)
        list.append(entry.isHeader() ? QStringLiteral("[%1]").arg(entry.title) : entry.title);
    return list;
}

TEST(ShellStatusMenu, RowsForBothFlagStates)
{
    StatusMenu::Inputs inputs;
    inputs.digits = { 6, 7, 8 };
    const auto off = StatusMenu::build(inputs);
    EXPECT_EQ(titles(off),
        (QStringList { "[Capture]", "Capture Region", "Capture Full Screen", "Capture Window",
            "Capture Bar\u2026", "[Library]", "Open Tessaly", "Trash\u2026", "Private\u2026",
            "Export Library\u2026", "[App]", "Tessaly Help", "Settings\u2026", "Quit Tessaly" }));
    inputs.scrollingCaptureEnabled = true;
    inputs.showSystemShortcuts = true;
    const auto on = StatusMenu::build(inputs);
    // Each flag adds one row to the 14 above. Both land behind the four capture rows, at 5 and 6,
    // and push the library header from 5 to 7. The size is asserted first because the lines below
    // index into the list.
    ASSERT_EQ(on.size(), 16);
    EXPECT_EQ(on[5].action, StatusMenuAction::captureScrolling);
    // The digits are 6, 7 and 8 here, so the 3 / 4 / 5 of this title do not come from them.
    EXPECT_EQ(on[6].title, QStringLiteral("Free Up Ctrl+Shift+3 / 4 / 5\u2026"));
    inputs.junkTriageEnabled = true;
    const auto all = StatusMenu::build(inputs);
    ASSERT_EQ(all.size(), 17);
    // Junk triage goes in before the export row, which moves from 11 to 12.
    EXPECT_EQ(all[11].title, QStringLiteral("Junk Triage\u2026"));
    EXPECT_EQ(all[11].action, StatusMenuAction::openJunkTriage);
    EXPECT_EQ(all[12].action, StatusMenuAction::exportLibrary);
}

TEST(ShellStatusMenu, ShortcutsFollowTheDigitsAndCommandIsCtrl)
{
    StatusMenu::Inputs inputs;
    // The digits differ and are not in row order, so a mix-up shows: region is row 1 but takes the
    // second digit, 9.
    inputs.digits = { 2, 9, 5 }; // full screen, region, interactive
    const auto menu = StatusMenu::build(inputs);
    EXPECT_EQ(menu[1].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+9"))); // region
    EXPECT_EQ(menu[2].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+2"))); // full screen
    EXPECT_TRUE(menu[3].shortcut.isEmpty()); // window
    EXPECT_EQ(menu[4].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+5"))); // interactive
    // Rows 12 and 13 are right only with the optional rows off; each added row would shift them.
    EXPECT_EQ(menu[12].shortcut, QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(menu[13].shortcut, QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST(ShellStatusMenu, CaptureRowsAskThePermissionEachAndAreDisabledWithoutIt)
{
    int asked = 0;
    StatusMenu::Inputs inputs;
    inputs.scrollingCaptureEnabled = true;
    inputs.screenRecordingGranted = [&] {
        ++asked;
        return false;
    };
    const auto menu = StatusMenu::build(inputs);
    // One question for each of the four plain capture rows; the answer is not shared between them,
    // and the scrolling row adds no fifth.
    EXPECT_EQ(asked, 4);
    for (int row : { 1, 2, 3, 4 })
        EXPECT_FALSE(menu[row].enabled) << row;
    EXPECT_TRUE(menu[5].enabled); // scrolling capture checks the permission itself
}

TEST(ShellStatusMenu, TextsForTheCount)
{
    struct Case {
        qint64 count;
        const char *title;
        const char *toolTip;
    };
    // The title carries a leading space before the number. A negative count reads like zero: no
    // title and the bare name as tool tip.
    for (const Case &c : { Case { 1, " 1", "1 upload pending" }, Case { 3, " 3", "3 uploads pending" },
             Case { 0, "", "Tessaly" }, Case { -4, "", "Tessaly" } }) {
        const auto texts = StatusMenu::texts(c.count);
        EXPECT_EQ(texts.title, QString::fromUtf8(c.title)) << c.count;
        EXPECT_EQ(texts.toolTip, QString::fromUtf8(c.toolTip)) << c.count;
    }
    EXPECT_EQ(StatusMenu::texts(2).accessibleName, QStringLiteral("Tessaly, 2 uploads pending"));
    EXPECT_EQ(StatusMenu::texts(1).accessibleName, QStringLiteral("Tessaly, 1 upload pending"));
    EXPECT_EQ(StatusMenu::texts(0).accessibleName, QStringLiteral("Tessaly"));
}

// Stands in for the real tray. It counts installs instead of keeping a flag, so a second install
// would be noticed, and it holds just the latest texts and rows. With trayHost false, as at the
// start, the controller finds no place to install.
class FakeStatusItemView : public StatusItemView {
public:
    bool canInstall() const override { return trayHost; }
    void install() override { ++installs; }
    bool isInstalled() const override { return installs > 0; }
    void setTexts(const StatusMenu::Texts &t) override { texts = t; }
    void setMenu(const QList<StatusMenuEntry> &e) override { entries = e; }

    bool trayHost = false;
    int installs = 0;
    StatusMenu::Texts texts;
    QList<StatusMenuEntry> entries;
};

// The callbacks capture the fixture and read or write its members when called. A controller must
// therefore end before the fixture does, which holds for the locals of the test bodies.
struct ControllerFixture : ::testing::Test {
    ControllerFixture()
    {
        actions.performCapture = [this](CaptureMode mode, CaptureTrigger trigger) { captures.append({ mode, trigger }); };
        actions.isPanelShown = [this] { return panelShown; };
        actions.hidePanel = [this] { calls.append(QStringLiteral("hide")); };
        // The pinned argument goes into the text, which tells a click on the item from the menu's
        // open command.
        actions.presentHistoryPanel = [this](bool pinned) { calls.append(pinned ? "present pinned" : "present"); };
        actions.openTrash = [this] { calls.append(QStringLiteral("trash")); };
        actions.quit = [this] { calls.append(QStringLiteral("quit")); };
    }

    ManualClock clock;
    FakeStatusItemView view;
    StatusItemController::Actions actions;
    QList<std::pair<CaptureMode, CaptureTrigger>> captures;
    QStringList calls;
    bool panelShown = false;
};

TEST_F(ControllerFixture, InstallRetriesEveryHalfSecondUntilATrayAppearsAndOnlyOnce)
{
    StatusItemController::Inputs inputs;
    inputs.cloudConfigured = [] { return true; };
    StatusItemController controller(view, clock, actions, inputs);
    controller.updateStatusItem(5); // before installation: remembered, nothing drawn
    controller.setupStatusItem();
    EXPECT_EQ(view.installs, 0);
    // One millisecond short of the retry. The tray that appears next is not noticed by itself; the
    // try at 500 ms finds it.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(view.installs, 0);
    view.trayHost = true;
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(view.installs, 1);
    // The 5 given before there was an item is drawn on installation.
    EXPECT_EQ(view.texts.title, QStringLiteral(" 5"));
    // Neither a second setup nor a retry left running may install again; 2 s would leave room for
    // four retries.
    controller.setupStatusItem();
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(view.installs, 1);
}

TEST_F(ControllerFixture, PendingUploadsShowOnlyWithACloudConfigured)
{
    // Without a cloud every screenshot counts as not uploaded; that is no upload waiting.
    view.trayHost = true;
    bool configured = false;
    StatusItemController::Inputs inputs;
    inputs.cloudConfigured = [&configured] { return configured; };
    StatusItemController controller(view, clock, actions, inputs);
    controller.setupStatusItem();
    controller.updateStatusItem(21);
    EXPECT_EQ(view.texts.title, QString());
    EXPECT_EQ(view.texts.toolTip, QStringLiteral("Tessaly"));
    // The same count of 21 now shows, because the callback is asked at each update instead of once
    // at construction.
    configured = true;
    controller.updateStatusItem(21);
    EXPECT_EQ(view.texts.title, QStringLiteral(" 21"));
    EXPECT_EQ(view.texts.toolTip, QStringLiteral("21 uploads pending"));

    FakeStatusItemView unset;
    unset.trayHost = true;
    // With no cloudConfigured callback at all, the controller acts as if no cloud were configured.
    StatusItemController plain(unset, clock, actions, {});
    plain.setupStatusItem();
    plain.updateStatusItem(3);
    EXPECT_EQ(unset.texts.title, QString());
}

TEST_F(ControllerFixture, ClicksToggleThePanelAndTheMenuRebuildsOnOpening)
{
    view.trayHost = true;
    int digitReads = 0;
    StatusItemController::Inputs inputs;
    inputs.captureDigits = [&] {
        ++digitReads;
        return HotKeyConfig::CaptureDigits { 1, 2, 9 };
    };
    StatusItemController controller(view, clock, actions, inputs);
    controller.setupStatusItem();
    Q_EMIT view.clicked();
    // The recording actions do not change this flag, so the test sets it by hand between the two
    // clicks.
    panelShown = true;
    Q_EMIT view.clicked();
    EXPECT_EQ(calls, (QStringList { "present pinned", "hide" }));

    // Setup may have read the digits already, so the count is compared with its value just before
    // the opening.
    const int before = digitReads;
    Q_EMIT view.menuAboutToShow();
    EXPECT_EQ(digitReads, before + 1);
    EXPECT_EQ(view.entries[1].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+2")));
}

TEST_F(ControllerFixture, MenuCommands)
{
    view.trayHost = true;
    // setupStatusItem is not called here: the controller answers the view's signals from its
    // construction on.
    StatusItemController controller(view, clock, actions, {});
    Q_EMIT view.triggered(StatusMenuAction::captureRegion);
    Q_EMIT view.triggered(StatusMenuAction::captureScrolling);
    Q_EMIT view.triggered(StatusMenuAction::openFromMenu);
    Q_EMIT view.triggered(StatusMenuAction::openTrashMenu);
    Q_EMIT view.triggered(StatusMenuAction::openPrivateMenu); // not wired: nothing
    Q_EMIT view.triggered(StatusMenuAction::quit);
    ASSERT_EQ(captures.size(), 2);
    EXPECT_EQ(captures[0], std::pair(CaptureMode::region, CaptureTrigger::menuBar));
    // Scrolling capture reports the panel as its trigger, although it was chosen from the menu
    // like the region capture.
    EXPECT_EQ(captures[1], std::pair(CaptureMode::scrolling, CaptureTrigger::panel));
    EXPECT_EQ(calls, (QStringList { "present", "trash", "quit" }));
}

} // namespace
