/*
 * Checks the digits behind the Ctrl+Shift shortcuts at three levels: the rules over stored key
 * codes, the rows that let the user pick a digit, and the notice about clashes with the desktop's
 * own shortcuts. A flag runs through all of it: it selects the default digits, decides which ones
 * are offered and whether the notice may show. Picking in a row stores a key code, then registers
 * the shortcut again and records an event, and the harness keeps both for the tests to compare.
 * The notice is built directly with callbacks that count its checks.
 */
#include "SettingsTestSupport.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Settings/ShortcutDigits.h"
#include "tessaly/Settings/ShortcutSettingRow.h"
#include "tessaly/Settings/SystemShortcutConflictNotice.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::SettingsHarness;
using Shortcut = ShortcutDigits::Shortcut;

// The result is dereferenced unchecked, so pass only digits that have a key, such as the 1, 4, 5,
// 7 and 9 used here.
int keyOf(int digit)
{
    return *HotKeyConfig::key(digit);
}

// Stores raw key codes and reads all four digits back. Only the panel and region codes vary; full
// screen and the capture bar show the defaults for the flag.
TEST(SettingsShortcuts, DigitsFallBackToTheirDefaultsForMissingOrUnknownKeyCodes)
{
    struct Case {
        bool flag;
        // 0 stands for nothing stored, which is also what untouched settings report.
        int storedPanel;
        int storedRegion;
        QList<int> expected; // panel, full screen, region, capture bar
    };
    // 999 and -4 belong to no digit, so the third case gives the same 2, 6, 7, 8 as the empty one.
    // In the last, 9 and 1 replace the defaults 2 and 7 while 6 and 8 stay.
    const QList<Case> cases {
        { true, 0, 0, { 2, 3, 4, 5 } },
        { false, 0, 0, { 2, 6, 7, 8 } },
        { false, 999, -4, { 2, 6, 7, 8 } },
        { false, keyOf(9), keyOf(1), { 9, 6, 1, 8 } },
    };
    for (const Case &c : cases) {
        // A new harness for each case keeps one case's codes out of the next.
        SettingsHarness h;
        h.settings.setPanelHotKeyCode(c.storedPanel);
        h.settings.setCaptureRegionKeyCode(c.storedRegion);
        const ShortcutDigits digits(h.settings, c.flag);
        EXPECT_EQ((QList<int> { digits.digit(Shortcut::panel), digits.digit(Shortcut::fullScreen),
                      digits.digit(Shortcut::region), digits.digit(Shortcut::interactive) }),
            c.expected)
            << "flag " << c.flag << " panel " << c.storedPanel << " region " << c.storedRegion;
    }
}

TEST(SettingsShortcuts, ChoicesFollowTheFlagAndThePanelNeverOffersThreeOrFour)
{
    SettingsHarness h;
    // The panel lacks 3 and 4 whatever the flag says. With the flag off 5 goes as well, for the
    // region too, which leaves both with the same six digits.
    EXPECT_EQ(ShortcutDigits(h.settings, true).choices(Shortcut::panel), QList<int>({ 1, 2, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(ShortcutDigits(h.settings, false).choices(Shortcut::panel), QList<int>({ 1, 2, 6, 7, 8, 9 }));
    EXPECT_EQ(ShortcutDigits(h.settings, true).choices(Shortcut::region),
        QList<int>({ 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(ShortcutDigits(h.settings, false).choices(Shortcut::region), QList<int>({ 1, 2, 6, 7, 8, 9 }));
}

TEST(SettingsShortcuts, SettingAPanelDigitStoresItsKeyWithCtrlShiftAndANonDigitChangesNothing)
{
    SettingsHarness h;
    ShortcutDigits digits(h.settings, false);
    digits.setDigit(Shortcut::panel, 7);
    EXPECT_EQ(h.settings.panelHotKeyCode(), keyOf(7));
    EXPECT_EQ(h.settings.panelHotKeyModifiers(), 0x120000);
    // 0 and 12 lie outside 1 to 9 and must be ignored: the panel keeps its 7, and the region's
    // code stays 0, so it still follows its default.
    digits.setDigit(Shortcut::panel, 0);
    digits.setDigit(Shortcut::region, 12);
    EXPECT_EQ(h.settings.panelHotKeyCode(), keyOf(7));
    EXPECT_EQ(h.settings.captureRegionKeyCode(), 0);
}

TEST(SettingsShortcuts, TwoShortcutsOnOneDigitBothWarnAndMovingOneClearsBoth)
{
    SettingsHarness h;
    ShortcutSettingRow *panel = h.view().findChild<ShortcutSettingRow *>(QStringLiteral("panelShortcutRow"));
    ShortcutSettingRow *region
        = h.view().findChild<ShortcutSettingRow *>(QStringLiteral("regionShortcutRow"));
    ShortcutSettingRow *full
        = h.view().findChild<ShortcutSettingRow *>(QStringLiteral("fullScreenShortcutRow"));
    ASSERT_TRUE(panel && region && full);
    // isHidden() reads the label's own state, so it answers correctly even while the window around
    // it is not on screen.
    EXPECT_TRUE(panel->warningLabel()->isHidden());
    // The panel is on its default 2, so this makes a pair. Full screen stays on 6 and must not
    // warn.
    region->pick(2);
    EXPECT_FALSE(panel->warningLabel()->isHidden());
    EXPECT_FALSE(region->warningLabel()->isHidden());
    EXPECT_TRUE(full->warningLabel()->isHidden());
    EXPECT_EQ(region->warningLabel()->text(),
        QStringLiteral("Used by another Tessaly shortcut — pick a different key."));
    // Now the panel is on 9 and the region on 2. The region's warning must go although its own
    // digit did not change, so a pick has to refresh the other rows too.
    panel->pick(9);
    EXPECT_TRUE(panel->warningLabel()->isHidden());
    EXPECT_TRUE(region->warningLabel()->isHidden());
}

TEST(SettingsShortcuts, PickingWritesTheDigitBeforeReRegisteringAndRecordsOneRebound)
{
    SettingsHarness h;
    ShortcutSettingRow *region
        = h.view().findChild<ShortcutSettingRow *>(QStringLiteral("regionShortcutRow"));
    ASSERT_NE(region, nullptr);
    region->pick(7); // the digit in force with the flag off
    EXPECT_TRUE(h.calls.isEmpty());
    EXPECT_TRUE(h.events.isEmpty());
    EXPECT_EQ(h.settings.captureRegionKeyCode(), 0) << "the current digit writes nothing";

    region->pick(1);
    // The recorded call carries the key code, so registering before the write would show here as a
    // different number.
    EXPECT_EQ(h.calls, QStringList({ QStringLiteral("capture:") + QString::number(keyOf(1)) }))
        << "the registration already sees the new key";
    ASSERT_EQ(h.events.size(), 1);
    EXPECT_EQ(h.events[0].name, QStringLiteral("setting_changed"));
    // The event says only that a shortcut was rebound; neither the shortcut nor the digit is among
    // its properties.
    EXPECT_EQ(h.events[0].properties,
        (QMap<QString, QString> { { QStringLiteral("setting_name"), QStringLiteral("hotkey_rebound") } }));
    EXPECT_EQ(region->pickerButton()->toolTip(), QStringLiteral("Region (Ctrl+Shift+1)"));

    ShortcutSettingRow *panel = h.view().findChild<ShortcutSettingRow *>(QStringLiteral("panelShortcutRow"));
    panel->pick(5);
    // The panel is registered through a call of its own, apart from the one for the capture
    // shortcuts.
    EXPECT_EQ(h.calls.last(), QStringLiteral("panel:") + QString::number(keyOf(5)));
}

TEST(SettingsShortcuts, TheListChecksOnlyTheDigitInForce)
{
    SettingsHarness h;
    // 4 has a valid key code, so it does not fall back to the default 2, yet no entry of the
    // panel's menu matches it and none may be checked.
    h.settings.setPanelHotKeyCode(keyOf(4)); // stored elsewhere, never offered to the panel
    ShortcutSettingRow *panel = h.view().findChild<ShortcutSettingRow *>(QStringLiteral("panelShortcutRow"));
    panel->pickerButton()->click();
    ASSERT_NE(panel->choicesMenu(), nullptr);
    QList<int> checked;
    for (QAction *action : panel->choicesMenu()->actions())
        if (action->isChecked())
            checked << action->data().toInt();
    EXPECT_TRUE(checked.isEmpty());
    // The six entries are the panel's choices with the flag off: 1, 2, 6, 7, 8 and 9.
    EXPECT_EQ(panel->choicesMenu()->actions().size(), 6);
    panel->choicesMenu()->hide();
}

TEST(SettingsShortcuts, TheConflictNoticeNamesOnlyTheDigitsThreeToFiveInOrder)
{
    // The digits are filtered to 3 to 5 and sorted, but duplicates stay: 5, 3, 8 becomes 3, 5,
    // while 3, 3, 9 keeps both threes.
    EXPECT_EQ(SystemShortcutConflictNotice::conflictDigits({ 5, 3, 8 }), QList<int>({ 3, 5 }));
    EXPECT_EQ(SystemShortcutConflictNotice::conflictDigits({ 3, 3, 9 }), QList<int>({ 3, 3 }));
    EXPECT_EQ(SystemShortcutConflictNotice::shortcutListText({ 3, 5 }),
        QStringLiteral("Ctrl+Shift+3 / Ctrl+Shift+5"));

    struct Case {
        bool flag;
        QList<int> digits;
        ShortcutConflict answer;
        bool shown;
        // Left empty for the hidden cases, whose text is not compared.
        QString begins;
    };
    // The first two cases stay hidden despite a yes, one for the flag and one because 6, 7, 8 are
    // outside the range. In the others only digits from 3 to 5 are named, so 3, 7, 8 mentions just
    // 3.
    const QList<Case> cases {
        { false, { 3, 4, 5 }, ShortcutConflict::yes, false, {} },
        { true, { 6, 7, 8 }, ShortcutConflict::yes, false, {} },
        { true, { 4, 3, 5 }, ShortcutConflict::yes, true,
            QStringLiteral("Your desktop still takes Ctrl+Shift+3 / Ctrl+Shift+4 / Ctrl+Shift+5") },
        { true, { 3, 7, 8 }, ShortcutConflict::unknown, true,
            QStringLiteral("Your desktop may use Ctrl+Shift+3") },
        { true, { 3, 7, 8 }, ShortcutConflict::no, true,
            QStringLiteral("Your desktop's own screenshot tool leaves Ctrl+Shift+3 free") },
    };
    for (const Case &c : cases) {
        int checks = 0;
        SystemShortcutConflictNotice notice([&] { return c.flag; },
            [&] {
                ++checks;
                return c.answer;
            });
        notice.setDigits(c.digits);
        EXPECT_EQ(!notice.isHidden(), c.shown) << c.digits.size();
        if (c.shown) {
            EXPECT_TRUE(notice.label()->text().startsWith(c.begins)) << notice.label()->text().toStdString();
        }
        notice.setDigits(c.digits);
        // One check is expected of the hidden cases too: the first setDigits() asks the desktop
        // even when nothing is shown, and repeating the same digits does not ask again.
        EXPECT_EQ(checks, 1) << "the same digits are not checked again";
    }
}

TEST(SettingsShortcuts, TheConflictNoticesTutorialButtonsOpenWhatTheySayAndCheckAgainAfterDone)
{
    // Per state: which button plays the walkthrough, and whether the desktop's settings open
    // first. "Done" in the walkthrough runs the check again.
    const struct {
        ShortcutConflict answer;
        bool allClear;
        bool opensSettings;
    } cases[] = {
        { ShortcutConflict::no, true, false },
        { ShortcutConflict::yes, false, true },
        { ShortcutConflict::unknown, false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.answer));
        int checks = 0, settingsOpened = 0;
        // Holds the callback handed to the walkthrough instead of running it, so the test decides
        // when "Done" happens.
        std::function<void()> done;
        SystemShortcutConflictNotice notice([] { return true; },
            [&] {
                ++checks;
                return c.answer;
            },
            { [&] { ++settingsOpened; }, [&](std::function<void()> onDone) { done = std::move(onDone); } });
        notice.setDigits({ 3, 7, 8 });
        EXPECT_EQ(notice.showsAllClear(), c.allClear);
        // The notice itself is never shown here, so isVisible() would be false throughout;
        // isVisibleTo() tells whether the child would appear with it.
        EXPECT_EQ(notice.allClearMark()->isVisibleTo(&notice), c.allClear);
        EXPECT_EQ(notice.allClearMark()->pixmap().isNull(), !c.allClear);
        EXPECT_EQ(notice.openShortcutsButton()->isVisibleTo(&notice), !c.allClear);
        // The two states have separate buttons with the same text, and only the warning's one
        // opens the desktop's settings first.
        QPushButton *tutorial = c.allClear ? notice.allClearTutorialButton() : notice.warningTutorialButton();
        EXPECT_EQ(tutorial->text(), QStringLiteral("Watch Tutorial\u2026"));
        tutorial->click();
        EXPECT_EQ(settingsOpened, c.opensSettings ? 1 : 0);
        ASSERT_TRUE(done);
        // Still the single check from setDigits(): starting the walkthrough asks nothing, only
        // finishing it does.
        EXPECT_EQ(checks, 1);
        done();
        EXPECT_EQ(checks, 2);
        if (!c.allClear) {
            notice.openShortcutsButton()->click();
            // The tutorial button already opened the settings once in this state, so this click
            // makes it two.
            EXPECT_EQ(settingsOpened, 2);
            EXPECT_EQ(checks, 2) << "opening the settings checks nothing";
        }
    }
}

} // namespace
} // namespace tessaly
