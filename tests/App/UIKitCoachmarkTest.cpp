/*
 * Checks when the panel reminder is due, what the coachmark cards say, and how the presenter
 * opens, replaces and closes them. The fixture joins a presenter to settings and a clock that
 * moves only when a test advances it, so delays and anchor polling run without real waiting. Tests
 * present a coachmark, act through its card, the settings or the clock, then read the presenter's
 * live id and window. At most one coachmark is live at a time.
 */
#include "Core/ManualClock.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/UIKit/CoachmarkCard.h"
#include "tessaly/UIKit/CoachmarkPresenter.h"
#include "tessaly/UIKit/Coachmarks.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

// The panel hot key's text, as the program registers the key.
const Coachmarks::PanelShortcutText panelShortcutText = &HotKeyConfig::panelShortcutText;

// Order of declaration matters: the settings file lies in `temp`, `settings` is built on
// `defaults`, and the presenter takes the clock and the settings. Destruction runs in reverse, so
// the presenter goes first.
class CoachmarkTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QSettings defaults { temp.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat };
    AppSettings settings { defaults, nullptr, [] { return true; } };
    ManualClock clock;
    CoachmarkPresenter presenter { clock, settings };

    static void drain() { QCoreApplication::processEvents(); }
};

TEST_F(CoachmarkTest, CloseCountRule)
{
    // These counts fit one rule: the third close, then each close whose count ends in 7. Among the
    // refused counts, 70 guards against testing for divisibility by 7 or for the leading digit.
    for (int count : { 3, 7, 17, 27, 37 })
        EXPECT_TRUE(Coachmarks::closeCountShowsReminder(count)) << count;
    for (int count : { 1, 2, 4, 5, 6, 8, 9, 10, 16, 18, 70 })
        EXPECT_FALSE(Coachmarks::closeCountShowsReminder(count)) << count;
}

TEST_F(CoachmarkTest, PanelClosesCountAndPresentTheReminderAfterTheDelay)
{
    QObject context;
    QList<int> presentedAt;
    for (int close = 1; close <= 17; ++close) {
        // The callback reads the count when it runs, not when the close was counted.
        Coachmarks::countPanelClose(settings, clock, &context, [&] { presentedAt << settings.panelCloseCount(); });
        // The two steps add up to 150 ms before the next close, so a reminder started by close 7
        // still reads 7.
        clock.advance(149ms);
        clock.advance(1ms);
    }
    EXPECT_EQ(settings.panelCloseCount(), 17);
    EXPECT_EQ(presentedAt, QList<int>({ 3, 7, 17 }));
}

TEST_F(CoachmarkTest, ReminderTitleFollowsThePanelHotKey)
{
    const Coachmark reminder = Coachmarks::panelShortcutReminder(panelShortcutText);
    CoachmarkCard card(reminder, settings, [] {});
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Press Ctrl+Shift+2 to show or hide the panel"));
    // The card is never shown here, so `isVisible` would be false for any label; `isVisibleTo`
    // tells whether the label itself is hidden within the card.
    EXPECT_FALSE(card.messageLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.titleLabel()->textFormat(), Qt::PlainText);
    // The same card is kept while the key changes, so its title has to be rebuilt from the
    // settings rather than fixed at construction.
    settings.setPanelHotKeyCode(26);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Press Ctrl+Shift+7 to show or hide the panel"));
    settings.setPanelHotKeyCode(29); // the 0 key, which the program grabs as it is
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Press Ctrl+Shift+0 to show or hide the panel"));
    EXPECT_EQ(card.dismissButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(card.width(), 360);
    // Wrapped texts keep their height-for-width: a long title takes the lines it needs.
    for (QLabel *label : { card.titleLabel(), card.messageLabel() }) {
        EXPECT_TRUE(label->wordWrap());
        if (label->text().isEmpty())
            continue; // an empty label has nothing to wrap
        EXPECT_TRUE(label->sizePolicy().hasHeightForWidth());
        EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    // The same title needs more height at 80 pixels than at 600, which shows that it really wraps.
    EXPECT_GT(card.titleLabel()->heightForWidth(80), card.titleLabel()->heightForWidth(600));
}

TEST_F(CoachmarkTest, CentredCoachmarkShowsOnceAndItsButtonDismisses)
{
    presenter.present(Coachmarks::panelShortcutReminder(panelShortcutText));
    ASSERT_NE(presenter.liveWindow(), nullptr);
    EXPECT_TRUE(presenter.liveWindow()->isVisible());
    QWidget *first = presenter.liveWindow();
    // The same id again changes nothing, even with other texts.
    Coachmark other = Coachmarks::panelShortcutReminder(panelShortcutText);
    other.content = [](const AppSettings &) {
        return CoachmarkContent { QStringLiteral("Else"), std::nullopt };
    };
    presenter.present(other);
    // An unchanged window pointer shows that the second request neither replaced nor rebuilt the
    // popup.
    EXPECT_EQ(presenter.liveWindow(), first);
    presenter.liveCard()->dismissButton()->click();
    EXPECT_FALSE(presenter.liveID().has_value());
    // Dismissing with nothing live has to be harmless, however often it is repeated.
    presenter.dismiss();
    presenter.dismiss();
}

// A caller done with its own coachmark closes that one only: the panel's reminder stays up when
// the screen-recording page lets its settings coachmark go.
TEST_F(CoachmarkTest, DismissingByIdLeavesAnotherCoachmarkUp)
{
    presenter.present(Coachmarks::panelShortcutReminder(panelShortcutText));
    presenter.dismiss(CoachmarkID::screenRecordingPermission);
    EXPECT_EQ(presenter.liveID(), CoachmarkID::panelShortcutReminder);
    presenter.dismiss(CoachmarkID::panelShortcutReminder);
    EXPECT_FALSE(presenter.liveID().has_value());
}

TEST_F(CoachmarkTest, AnchoredCoachmarkFollowsItsAnchorAndEndsWhenFinished)
{
    // The anchor callback captures `answer` by reference, so assigning to it decides what the
    // presenter hears at its next poll.
    CoachmarkAnchor answer = CoachmarkAnchor::hidden();
    int asked = 0;
    presenter.present(Coachmarks::screenRecordingPermission([&] {
        ++asked;
        return answer;
    }));
    ASSERT_EQ(presenter.liveID(), CoachmarkID::screenRecordingPermission);
    QWidget *popup = presenter.liveWindow();
    drain();
    // The first question comes without the clock moving. A hidden anchor keeps the coachmark live
    // but its popup off screen.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(presenter.liveCard()->dismissButton()->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(presenter.liveCard()->width(), 220);

    answer = CoachmarkAnchor::at(QRect(400, 300, 1, 1));
    // Each 300 ms step brings one more question, so the count goes 2, 3, 4 and 5 over the four
    // steps.
    clock.advance(300ms);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->pos(), CoachmarkPresenter::popupOrigin(QPoint(400, 300), CoachmarkEdge::minY, popup->size()));
    EXPECT_GT(popup->y(), 300);

    answer = CoachmarkAnchor::hidden();
    clock.advance(300ms);
    EXPECT_FALSE(popup->isVisible());
    answer = CoachmarkAnchor::at(QRect(100, 100, 1, 1));
    clock.advance(300ms);
    EXPECT_TRUE(popup->isVisible());

    // Unlike a hidden anchor, a finished one ends the coachmark, and `popup` is not used after
    // this.
    answer = CoachmarkAnchor::finished();
    clock.advance(300ms);
    EXPECT_FALSE(presenter.liveID().has_value());
    // Ten more intervals pass and the count stays at 5, so polling has stopped with the coachmark.
    clock.advance(3000ms);
    EXPECT_EQ(asked, 5);
}

TEST_F(CoachmarkTest, AnotherCoachmarkReplacesTheLiveOneAndTheOldButtonDoesNothing)
{
    presenter.present(Coachmarks::panelShortcutReminder(panelShortcutText));
    // This pointer is clicked after its card has been replaced, so the old card must survive the
    // second `present`; the test runs no event loop turn in between.
    QAbstractButton *oldButton = presenter.liveCard()->dismissButton();
    presenter.present(Coachmarks::screenRecordingPermission([] { return CoachmarkAnchor::hidden(); }));
    EXPECT_EQ(presenter.liveID(), CoachmarkID::screenRecordingPermission);
    oldButton->click();
    EXPECT_EQ(presenter.liveID(), CoachmarkID::screenRecordingPermission);
}

TEST(CoachmarkIDTest, RawValues)
{
    EXPECT_EQ(coachmarkIDFromRawValue(QStringLiteral("panelShortcutReminder")), CoachmarkID::panelShortcutReminder);
    EXPECT_EQ(coachmarkIDRawValue(CoachmarkID::screenRecordingPermission), QStringLiteral("screenRecordingPermission"));
    // An unknown string gives an empty result rather than some default id.
    EXPECT_FALSE(coachmarkIDFromRawValue(QStringLiteral("other")).has_value());
}

} // namespace
} // namespace tessaly
