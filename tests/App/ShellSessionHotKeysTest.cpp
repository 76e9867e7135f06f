// Which facility binds the global shortcuts on a session, the triggers a desktop portal is
// offered, and what the shortcut rows and the onboarding's shortcuts page say for each way the
// shortcuts are (or are not) bound.

#include "Core/ManualClock.h"
#include "SettingsTestSupport.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/HotKeys/GlobalShortcutStatus.h"
#include "tessaly/HotKeys/HotKeyRegistrar.h"
#include "tessaly/HotKeys/PortalHotKeyRegistrar.h"
#include "tessaly/HotKeys/SessionHotKeys.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"
#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingShortcutsContent.h"
#include "tessaly/Settings/ShortcutSettingRow.h"
#include "tessaly/UIKit/ScaledHighlight.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Kind = SessionHotKeys::Kind;
using Status = GlobalShortcutStatus::Kind;

// The choice is a pure function of three inputs, so a table covers it without a session. The
// portal's answer has three states: not yet given, yes and no. On Wayland an unanswered portal
// counts like a yes, and only a plain no gives none.
TEST(SessionHotKeys, WaylandBindsThroughThePortalWhileItMayOfferShortcutsAndX11GrabsItsKeys)
{
    struct Case {
        bool wayland;
        std::optional<bool> portalOffers;
        bool x11;
        Kind kind;
    };
    const Case cases[] {
        // A Wayland session asks the portal, and keeps to it while it has not answered.
        { true, std::nullopt, false, Kind::portal },
        { true, true, false, Kind::portal },
        // Xwayland's grabs would hear keys only while one of its own windows has the focus.
        { true, std::nullopt, true, Kind::portal },
        { true, false, true, Kind::none },
        { true, false, false, Kind::none },
        // Any other session grabs on its X11 display, whatever a portal would offer.
        { false, std::nullopt, true, Kind::x11 },
        { false, true, true, Kind::x11 },
        { false, true, false, Kind::none },
        { false, std::nullopt, false, Kind::none },
    };
    // A failure prints the portal's answer as -1 when there is none yet, which keeps it apart from
    // 0 for a refusal.
    for (const Case &c : cases)
        EXPECT_EQ(SessionHotKeys::choose(c.wayland, c.portalOffers, c.x11), c.kind)
            << c.wayland << " " << (c.portalOffers ? int(*c.portalOffers) : -1) << " " << c.x11;
}

// A trigger is the modifiers in a fixed order, then the key's name, joined by plus signs. The
// command and control modifiers both come out as CTRL: code 27 with control and shift gives
// CTRL+SHIFT+minus, and code 47 with no modifier is just the key's name.
TEST(SessionHotKeys, StoredCombinationsBecomeTriggersOfTheShortcutsFormat)
{
    struct Case {
        int keyCode;
        int modifiers;
        const char *trigger;
    };
    // Code 0 is a real key here, the letter a, so zero must not be read as "no key". The codes
    // that give an empty trigger are -1 and 200, even though their modifiers are valid.
    const Case cases[] {
        { carbonKeyCodeForDigit(4), HotKeyRegistrar::commandShift, "CTRL+SHIFT+4" },
        { carbonKeyCodeForDigit(2), HotKeyRegistrar::commandShift, "CTRL+SHIFT+2" },
        { 0, HotKeyRegistrar::commandModifier, "CTRL+a" },
        { 36, X11HotKeyRegistrar::optionModifier, "ALT+Return" },
        { 27, X11HotKeyRegistrar::controlModifier | HotKeyRegistrar::shiftModifier, "CTRL+SHIFT+minus" },
        { 49, HotKeyRegistrar::commandModifier | X11HotKeyRegistrar::optionModifier, "CTRL+ALT+space" },
        { 47, 0, "period" },
        // A code that names no key has no trigger (and is not registered).
        { 200, HotKeyRegistrar::commandShift, "" },
        { -1, HotKeyRegistrar::commandShift, "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(PortalHotKeyRegistrar::trigger(c.keyCode, c.modifiers), QString::fromLatin1(c.trigger))
            << c.keyCode << "/" << c.modifiers;
}

// One settings view is taken through every kind in turn, so this checks that rows already built
// follow a change of status, not only that they start out right.
TEST(SessionHotKeys, TheRowsSayHowEachShortcutIsBoundAndKeepThePickerWhereKeysAreChosenHere)
{
    struct Case {
        Status kind;
        // The region row's note; empty: no note shown.
        QString regionNote;
        bool pickerShown;
    };
    // Shared by two cases: it stands alone when nothing binds the keys, and follows the "Not
    // bound" sentence when the portal did not approve.
    const QString bindRegion
        = QStringLiteral("Bind a shortcut in your desktop's keyboard settings to “tessaly capture region”.");
    // Note and picker vary independently. A pending or unapproved portal shows a note and still
    // keeps the picker; only none takes the picker away.
    const Case cases[] {
        { Status::keyGrabs, {}, true },
        { Status::portalBound, {}, true },
        { Status::portalPending, QStringLiteral("Waiting for your desktop to approve this shortcut."), true },
        { Status::portalNotBound, QStringLiteral("Not bound: your desktop did not approve it. ") + bindRegion,
            true },
        { Status::none, bindRegion, false },
    };
    test::SettingsHarness h;
    GlobalShortcutStatus status;
    h.shortcutStatus = &status;
    SettingsView &view = h.view();
    ShortcutSettingRow *region = view.findChild<ShortcutSettingRow *>(QStringLiteral("regionShortcutRow"));
    ShortcutSettingRow *panel = view.findChild<ShortcutSettingRow *>(QStringLiteral("panelShortcutRow"));
    ShortcutSettingRow *full = view.findChild<ShortcutSettingRow *>(QStringLiteral("fullScreenShortcutRow"));
    ShortcutSettingRow *bar = view.findChild<ShortcutSettingRow *>(QStringLiteral("captureBarShortcutRow"));
    // findChild gives null when no child has that name and type, so the test stops here before any
    // row is dereferenced.
    ASSERT_TRUE(region && panel && full && bar);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        status.setKind(c.kind); // the rows follow the status as it changes
        // isHidden() reports the label's own hidden flag, whereas isVisible() would also depend on
        // its parents being shown.
        EXPECT_EQ(region->bindingNoteLabel()->isHidden(), c.regionNote.isEmpty());
        // The text is compared even where no note is shown, so a hidden label must also be empty.
        EXPECT_EQ(region->bindingNoteLabel()->text(), c.regionNote);
        EXPECT_EQ(region->pickerButton()->isHidden(), !c.pickerShown);
        EXPECT_EQ(panel->pickerButton()->isHidden(), !c.pickerShown);
        // endsWith leaves the opening of each note unchecked, so the same checks serve with or
        // without the "Not bound" sentence in front.
        if (status.needsDesktopBinding()) {
            // Each row names its own command.
            EXPECT_TRUE(panel->bindingNoteLabel()->text().endsWith(QStringLiteral("“tessaly panel”.")));
            EXPECT_TRUE(full->bindingNoteLabel()->text().endsWith(QStringLiteral("“tessaly capture full”.")));
            EXPECT_TRUE(
                bar->bindingNoteLabel()->text().endsWith(QStringLiteral("“tessaly capture interactive”.")));
            // The accessible name has to change together with the visible text, or a screen reader
            // would announce the note of an earlier status.
            EXPECT_EQ(region->bindingNoteLabel()->accessibleName(), c.regionNote);
        }
    }
}

// The page is built once, before the first status is set, and must then change its hint and its
// key caps with each kind.
TEST(SessionHotKeys, TheOnboardingsShortcutsPageNamesTheCommandsWhereNothingBindsTheKeys)
{
    ManualClock clock;
    InProcessNotificationCenter notifications;
    OnboardingEngine::Configuration configuration;
    configuration.steps
        = { OnboardingStepKind::welcome, OnboardingStepKind::shortcuts, OnboardingStepKind::done };
    OnboardingEngine engine(std::move(configuration));
    GlobalShortcutStatus status;
    OnboardingPageServices services;
    services.clock = &clock;
    services.notifications = &notifications;
    services.captureDigits = [] { return HotKeyConfig::CaptureDigits { 6, 7, 8 }; };
    services.shortcutStatus = &status;
    // The window owns the page and is declared after the engine, the services and the status.
    // Locals are destroyed in reverse order, so the page goes before the objects it was given.
    QWidget window;
    auto *page = new OnboardingShortcutsContent(engine, services, &window);
    // Made by the page's own function from the digits the services supply, so the cases check
    // which hint is chosen, not its wording. The text with the commands is spelled out in full.
    const QString keys = OnboardingShortcutsContent::hintText({ 6, 7, 8 });
    const QString commands
        = QStringLiteral("Bind shortcuts in your desktop's keyboard settings to “tessaly capture "
                         "full”, “tessaly capture region” or “tessaly capture interactive”, then "
                         "press one to test.");
    struct Case {
        Status kind;
        QString hint;
        bool capsShown;
    };
    // Hint and key caps do not switch together: an unapproved portal already names the commands
    // but keeps the caps, and only none hides them.
    const Case cases[] { { Status::keyGrabs, keys, true }, { Status::portalPending, keys, true },
        { Status::portalBound, keys, true }, { Status::portalNotBound, commands, true },
        { Status::none, commands, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind));
        status.setKind(c.kind);
        EXPECT_EQ(page->statusLine()->text(), c.hint);
        for (ScaledHighlight *caps : page->keyCaps())
            EXPECT_EQ(caps->isHidden(), !c.capsShown);
    }
}

} // namespace
} // namespace tessaly
