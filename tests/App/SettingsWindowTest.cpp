/*
 * Exercises the settings window without the running program, mostly through a SettingsHarness that
 * owns a temporary settings file and records the window's calls and analytics events. A typical
 * test sets the harness up, lets view() build the window, finds a control by its object name and
 * works it, then compares the control, the stored setting and the records. The order matters:
 * view() builds the window on its first call and returns the same one afterwards, so anything the
 * window takes in at construction must be set before that. Parameterized suites run one body over
 * several switches, login-item answers or placement grants.
 */
#include "SettingsTestSupport.h"
#include "tessaly/Settings/CaptureDelayRow.h"
#include "tessaly/Settings/PanelEdgePicker.h"
#include "tessaly/Settings/SettingsCard.h"
#include "tessaly/Settings/SettingsSidebar.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Settings/ShortcutSettingRow.h"
#include "tessaly/Settings/SystemShortcutConflictNotice.h"
#include "tessaly/UIKit/AppSectionHeader.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::SettingsHarness;

QStringList sidebarTitles(const SettingsSidebar &sidebar)
{
    QStringList titles;
    for (int row = 0; row < sidebar.count(); ++row)
        titles << sidebar.item(row)->text();
    return titles;
}

// Searches the whole widget tree below the view and needs both the name and the type to match;
// otherwise the result is null.
template<class T>
T *find(SettingsView &view, const char *name)
{
    return view.findChild<T *>(QLatin1String(name));
}

// Checks the link in both directions: a row chosen in the sidebar changes the state and the page,
// and a tab set on the state moves the sidebar. Rows count from 0, so the sixth tab is row 5.
TEST(SettingsWindow, TheSidebarAlwaysListsTheSixTabsInOrderAndChoosingOneShowsItsPage)
{
    SettingsHarness h;
    SettingsView &view = h.view();
    EXPECT_EQ(sidebarTitles(*view.sidebar()),
        QStringList({ "General", "Capture", "Sync & Storage", "Library & Cleanup", "Privacy & Data",
            "About & Support" }));
    EXPECT_EQ(view.sidebar()->width(), 215);
    EXPECT_EQ(view.currentPage(), view.page(SettingsTab::general)) << "the first opening shows General";

    view.sidebar()->setCurrentRow(1);
    EXPECT_EQ(view.state().selectedTab(), SettingsTab::capture);
    EXPECT_EQ(view.currentPage(), view.page(SettingsTab::capture));
    view.state().setSelectedTab(SettingsTab::aboutAccount);
    EXPECT_EQ(view.sidebar()->currentRow(), 5) << "the sidebar follows the view state";
}

TEST(SettingsWindow, ACardWithoutRowsKeepsItsHeaderAndItsPaddedSurface)
{
    SettingsCard card(QStringLiteral("Empty"));
    card.resize(400, card.sizeHint().height());
    card.show();
    ASSERT_NE(card.findChild<AppSectionHeader *>(), nullptr);
    EXPECT_EQ(card.findChild<AppSectionHeader *>()->text(), QStringLiteral("Empty"));
    // With no rows the body still has to hold its top and bottom padding, hence twice the
    // constant.
    EXPECT_GE(card.body()->height(), 2 * SettingsCard::padding);
}

TEST(SettingsWindow, TheAlertShowsTitleAndMessageVerbatimAndWindowModal)
{
    SettingsHarness h;
    SettingsView &view = h.view();
    view.show();
    // The message carries a "%1" and markup on purpose: treating it as a format string or as rich
    // text would alter what the user reads. QMessageBox guesses the format by default, so plain
    // text has to be set explicitly.
    view.state().showAlert(
        QStringLiteral("Action Failed"), QStringLiteral("settings.error.%1 <b>not</b> rich"));
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view.alert()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.alert()->text(), QStringLiteral("settings.error.%1 <b>not</b> rich"));
}

// The two accepts fields are the answers the harness gives when asked to turn the login item on or
// off; calls and values are the requests and event values expected from one click, in order.
struct LoginCase {
    const char *name;
    bool acceptsOn;
    bool acceptsOff;
    bool finalValue;
    QStringList calls;
    QStringList values;
};

class SettingsOpenAtLogin : public ::testing::TestWithParam<LoginCase> { };

// For "refused", the click asks for on and gets false, so the switch returns to off, which sends
// "login:off" and records a second event. In "refusedBothWays" that second request fails too, yet
// no third follows: the window must not answer a refused off by flipping again, or it would never
// settle.
TEST_P(SettingsOpenAtLogin, ARefusedLoginItemFlipsTheSwitchBackWithASecondEvent)
{
    const LoginCase &c = GetParam();
    SettingsHarness h;
    h.loginItemAcceptsOn = c.acceptsOn;
    h.loginItemAcceptsOff = c.acceptsOff;
    auto *toggle = find<QCheckBox>(h.view(), "openAtLoginToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // Building the window loads the stored value into the switch; that must not count as a user's
    // change, or opening the settings would touch the login item.
    EXPECT_TRUE(h.calls.isEmpty()) << "the initial value runs nothing";
    toggle->click();
    EXPECT_EQ(h.settings.openAtLogin(), c.finalValue);
    EXPECT_EQ(toggle->isChecked(), c.finalValue);
    EXPECT_EQ(h.calls, c.calls);
    QStringList values;
    for (const auto &event : h.events) {
        EXPECT_EQ(event.name, QStringLiteral("setting_changed"));
        EXPECT_EQ(event.properties.value(QStringLiteral("setting")), QStringLiteral("open_at_login"));
        values << event.properties.value(QStringLiteral("value"));
    }
    EXPECT_EQ(values, c.values);
}

// The name of each case becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsOpenAtLogin,
    ::testing::Values(LoginCase { "accepted", true, true, true, { "login:on" }, { "on" } },
        LoginCase { "refused", false, true, false, { "login:on", "login:off" }, { "on", "off" } },
        LoginCase { "refusedBothWays", false, false, false, { "login:on", "login:off" }, { "on", "off" } }),
    [](const auto &info) { return std::string(info.param.name); });

// The getter is a member pointer, so one test body can read whichever boolean setting the case
// names.
struct ToggleCase {
    const char *identifier;
    const char *setting;
    bool (AppSettings::*get)() const;
};

class SettingsToggles : public ::testing::TestWithParam<ToggleCase> { };

TEST_P(SettingsToggles, EachSwitchWritesItsSettingAndRecordsItsName)
{
    const ToggleCase &c = GetParam();
    SettingsHarness h;
    auto *toggle = find<QCheckBox>(h.view(), c.identifier);
    ASSERT_NE(toggle, nullptr);
    // Its label shows as written: an "&" in it is no keyboard mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(toggle->text()).isEmpty()) << toggle->text().toStdString();
    // The start value is read instead of assumed, so the body works for settings with different
    // defaults. The shutter sound starts on, for instance: the click must store false and record
    // "off".
    const bool before = (h.settings.*c.get)();
    EXPECT_EQ(toggle->isChecked(), before);
    toggle->click();
    EXPECT_EQ((h.settings.*c.get)(), !before);
    ASSERT_EQ(h.events.size(), 1);
    EXPECT_EQ(h.events[0].properties.value(QStringLiteral("setting")), QString::fromLatin1(c.setting));
    EXPECT_EQ(h.events[0].properties.value(QStringLiteral("value")),
        before ? QStringLiteral("off") : QStringLiteral("on"));
    EXPECT_TRUE(h.calls.isEmpty()) << "these settings are read where they are used";
}

// Here the recorded setting name doubles as the test name, so it is bound by gtest's naming rules
// as well.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsToggles,
    ::testing::Values(ToggleCase { "panelVisibleInCapturesToggle", "panel_visible_in_captures",
                          &AppSettings::panelVisibleInCaptures },
        ToggleCase { "hotSideToggle", "hot_side_enabled", &AppSettings::hotSideEnabled },
        ToggleCase { "autoCopyToggle", "auto_copy_after_capture", &AppSettings::autoCopyAfterCapture },
        ToggleCase { "shutterSoundToggle", "capture_sound_enabled", &AppSettings::captureSoundEnabled }),
    [](const auto &info) { return std::string(info.param.setting); });

struct PlacementCase {
    const char *name;
    bool granted;
};

class SettingsPlacement : public ::testing::TestWithParam<PlacementCase> { };

// Under a compositor that places every window itself the hot side and the edge are greyed out,
// keep their values, and the card says why; elsewhere nothing of that shows.
TEST_P(SettingsPlacement, TheEdgeChoicesFollowWhetherTheDesktopGrantsWindowPositions)
{
    SettingsHarness h;
    // Must come before the first view() call: context() copies this flag by value, so a later
    // change would not reach the window.
    h.windowPositionsGranted = GetParam().granted;
    const bool open = GetParam().granted;
    auto *hotSide = find<QCheckBox>(h.view(), "hotSideToggle");
    auto *picker = find<PanelEdgePicker>(h.view(), "panelEdgePicker");
    ASSERT_NE(hotSide, nullptr);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(hotSide->isEnabled(), open);
    EXPECT_EQ(picker->isEnabled(), open);
    EXPECT_TRUE(hotSide->isChecked()) << "the setting itself is kept";
    auto *note = find<QLabel>(h.view(), "windowPlacementNote");
    // With positions granted the label must not exist at all; a hidden one would still be found by
    // name.
    if (open) {
        EXPECT_EQ(note, nullptr);
        return;
    }
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
        QStringLiteral(
            "On Wayland the desktop does not let apps place windows at the screen edge, so the Hot "
            "Side and the edge handle are off and the panel opens as a normal window."));
    // The switch sits inside a row and the row inside the card, so the note's parent is the
    // switch's grandparent.
    EXPECT_EQ(note->parentWidget(), hotSide->parentWidget()->parentWidget())
        << "in the panel card, beside the choices";
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPlacement,
    ::testing::Values(PlacementCase { "wayland", false }, PlacementCase { "x11", true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SettingsWindow, ASwitchFollowsAChangeMadeElsewhere)
{
    SettingsHarness h;
    auto *toggle = find<QCheckBox>(h.view(), "shutterSoundToggle");
    ASSERT_TRUE(toggle->isChecked());
    // Set on the settings object, not through the switch, and checked without a wait: the change
    // has to reach the switch before the setter returns.
    h.settings.setCaptureSoundEnabled(false);
    EXPECT_FALSE(toggle->isChecked());
}

// Right is the edge in force at the start, so clicking it must neither record an event nor uncheck
// it. Clicking left stores the new edge, moves the check mark and records exactly one event.
TEST(SettingsWindow, TheEdgePickerRecordsOnlyARealChange)
{
    SettingsHarness h;
    auto *picker = find<PanelEdgePicker>(h.view(), "panelEdgePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->diagram(PanelEdge::right)->isChecked());
    picker->diagram(PanelEdge::right)->click();
    EXPECT_TRUE(h.events.isEmpty()) << "the edge in force changes nothing";
    picker->diagram(PanelEdge::left)->click();
    EXPECT_EQ(h.settings.panelEdge(), PanelEdge::left);
    EXPECT_TRUE(picker->diagram(PanelEdge::left)->isChecked());
    EXPECT_FALSE(picker->diagram(PanelEdge::right)->isChecked());
    ASSERT_EQ(h.events.size(), 1);
    EXPECT_EQ(h.events[0].properties.value(QStringLiteral("value")), QStringLiteral("left"));
    EXPECT_EQ(
        picker->diagram(PanelEdge::left)->accessibleName(), QStringLiteral("Dock the panel to the left"));
}

TEST(SettingsWindow, TheDelayStepsFromNoneToFiveSecondsAndRecordsNothing)
{
    SettingsHarness h;
    auto *stepper = find<QSpinBox>(h.view(), "captureDelayStepper");
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->text(), QStringLiteral("None"));
    stepper->stepUp();
    EXPECT_EQ(h.settings.captureDelay(), 1);
    EXPECT_EQ(stepper->text(), QStringLiteral("1s"));
    // Values beyond the range are clamped, not refused: 9 is stored as 5. The step down then
    // leaves 4, and -1 ends at 0.
    stepper->setValue(9);
    EXPECT_EQ(h.settings.captureDelay(), 5);
    stepper->stepDown();
    stepper->setValue(-1);
    EXPECT_EQ(h.settings.captureDelay(), 0);
    EXPECT_EQ(CaptureDelayRow::accessibleValue(3), QStringLiteral("3 seconds"));
    EXPECT_TRUE(h.events.isEmpty());
}

TEST(SettingsWindow, AStoredDelayOutsideTheRangeShowsAtItsNearestEnd)
{
    SettingsHarness h;
    // Written straight into the settings file object, past the setter; reload() makes the settings
    // pick it up before the window is built.
    h.defaults.setValue(QStringLiteral("capture.delay"), 40);
    h.settings.reload();
    auto *stepper = find<QSpinBox>(h.view(), "captureDelayStepper");
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->value(), 5);
    // The stepper can only show 5 for a stored 40. A spin box reports a changed value when it is
    // set from code as well, so loading must not be taken for an edit, or merely opening the
    // window would replace 40 by 5.
    EXPECT_EQ(h.settings.captureDelay(), 40) << "nothing is rewritten until the user changes it";
}

TEST(SettingsWindow, ViewStateAndTheTabShownSurviveHidingTheWindow)
{
    SettingsHarness h;
    SettingsView &view = h.view();
    int appeared = 0;
    int disappeared = 0;
    // Connected before the first show(), since view() only builds the window. Show, hide, show
    // then gives two appearances and one disappearance.
    QObject::connect(&view.state(), &SettingsViewState::appeared, [&] { ++appeared; });
    QObject::connect(&view.state(), &SettingsViewState::disappeared, [&] { ++disappeared; });
    view.show();
    view.state().setSelectedTab(SettingsTab::capture);
    view.hide();
    view.show();
    // The tab was chosen before the hide, so this fails if showing the window again resets it to
    // General.
    EXPECT_EQ(view.currentPage(), view.page(SettingsTab::capture));
    EXPECT_EQ(appeared, 2);
    EXPECT_EQ(disappeared, 1);
}

} // namespace
} // namespace tessaly
