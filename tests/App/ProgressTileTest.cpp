// The sync tile: its state, count, spoken value, bar and button; and the pause chips.

#include "Core/ManualClock.h"
#include "tessaly/Progress/SyncPauseReasonChip.h"
#include "tessaly/Progress/SyncTile.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>

using namespace tessaly;

namespace {

// Checks the tile at two levels. A table of inputs goes through the static functions that derive
// status, count, spoken value and fill, with no widget needed; then live widgets show how those
// inputs reach the checkmark, button and spinner, the spinner being turned by a manual clock. The
// builder supplies a plain upload tile that tests adjust field by field before use. The last test
// covers the separate mapping from pause reason to chip.
SyncTile::Inputs tile(int64_t done, int64_t total, bool running, bool completion = false)
{
    SyncTile::Inputs in;
    in.label = QStringLiteral("Upload");
    in.done = done;
    in.total = total;
    in.isRunning = running;
    in.showsCompletion = completion;
    in.accent = AppColor::accent();
    return in;
}

TEST(ProgressTile, StateCountSpokenValueAndFillFollowTheirRules)
{
    using Status = SyncTile::Status;
    // One row of inputs with its four expected results; the name is printed when a check fails. An
    // empty fill means there is no fraction at all, which differs from a fraction of zero.
    struct Case {
        const char *name;
        SyncTile::Inputs in;
        Status status;
        QString count;
        QString spoken;
        std::optional<double> fill;
    };
    // Same numbers as the plain idle tile, whose count is a dash; the flag turns that dash into
    // "0".
    SyncTile::Inputs always = tile(0, 0, false);
    always.alwaysShowsCount = true;
    // The unit follows the count in both texts, while the subtitle is added to the spoken value
    // alone. 12 of 40 gives a fill of 0.3.
    SyncTile::Inputs files = tile(12, 40, true);
    files.unit = QStringLiteral("files");
    files.subtitle = QStringLiteral("From this device");
    // The override replaces the count and the spoken value outright, so the unit and subtitle set
    // here must not appear in either.
    SyncTile::Inputs overridden = tile(3, 0, true);
    overridden.counterOverride = QStringLiteral("Checking for updates");
    overridden.unit = QStringLiteral("MB");
    overridden.subtitle = QStringLiteral("This session");
    // Written and spoken forms part here: the dash keeps its unit on screen, but is spoken as "0
    // MB".
    SyncTile::Inputs dash = tile(0, 0, false);
    dash.unit = QStringLiteral("MB");
    // Completion depends on the flag and on the total. With 40 of 40 and the flag set, the tile is
    // complete even while running; without a total, 3 done is complete once running stops. A
    // negative total counts as no total. 50 of 40 keeps its true numbers in the text, but its fill
    // is capped at 1.0, and 0 of 40 has no fill.
    const std::vector<Case> cases {
        { "nothing", tile(0, 0, false), Status::idle, QStringLiteral("\u2014"), QStringLiteral("0"),
            std::nullopt },
        { "always shows", always, Status::idle, QStringLiteral("0"), QStringLiteral("0"), std::nullopt },
        { "all done, running", tile(40, 40, true, true), Status::complete, QStringLiteral("40 / 40"),
            QStringLiteral("40 of 40"), 1.0 },
        { "no total, running", tile(3, 0, true, true), Status::running, QStringLiteral("3"),
            QStringLiteral("3"), std::nullopt },
        { "no total, done", tile(3, 0, false, true), Status::complete, QStringLiteral("3"),
            QStringLiteral("3"), std::nullopt },
        { "over the total", tile(50, 40, true), Status::running, QStringLiteral("50 / 40"),
            QStringLiteral("50 of 40"), 1.0 },
        { "none done", tile(0, 40, true), Status::running, QStringLiteral("0 / 40"),
            QStringLiteral("0 of 40"), std::nullopt },
        { "negative total", tile(2, -1, true), Status::running, QStringLiteral("2"), QStringLiteral("2"),
            std::nullopt },
        { "override", overridden, Status::running, QStringLiteral("Checking for updates"),
            QStringLiteral("Checking for updates"), std::nullopt },
        { "unit", files, Status::running, QStringLiteral("12 / 40 files"),
            QStringLiteral("12 of 40 files, From this device"), 0.3 },
        { "dash with unit", dash, Status::idle, QStringLiteral("\u2014 MB"), QStringLiteral("0 MB"),
            std::nullopt },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SyncTile::status(c.in), c.status) << c.name;
        EXPECT_EQ(SyncTile::countText(c.in), c.count) << c.name;
        EXPECT_EQ(SyncTile::accessibilityValueText(c.in), c.spoken) << c.name;
        // Exact comparison of doubles works for these rows: 12.0 / 40.0 rounds to the same value
        // as the literal 0.3.
        EXPECT_EQ(SyncTile::fillFraction(c.in), c.fill) << c.name;
    }
    // One colour for each status: idle, then running at 1 of 2, then complete at 2 of 2 with
    // completion enabled.
    EXPECT_EQ(SyncTile::statusColor(tile(0, 0, false)), AppColor::secondary());
    EXPECT_EQ(SyncTile::statusColor(tile(1, 2, true)), AppColor::accent());
    EXPECT_EQ(SyncTile::statusColor(tile(2, 2, true, true)), AppColor::green());
}

TEST(ProgressTile, TheWidgetNamesItselfShowsTheCheckmarkAndOffersItsButtonOnlyWithAnAction)
{
    // Finished work combined with a requested spinner, to see which of the two marks wins.
    SyncTile::Inputs in = tile(40, 40, true, true);
    in.showsSpinner = true;
    in.actionTitle = QStringLiteral("Retry");
    SyncTile widget(in);
    widget.show();
    EXPECT_EQ(widget.accessibleName(), QStringLiteral("Upload progress"));
    EXPECT_EQ(widget.accessibleDescription(), QStringLiteral("40 of 40"));
    EXPECT_FALSE(widget.checkmark()->isHidden()); // the spinner replaces the icon, not the check
    EXPECT_TRUE(widget.actionButton()->isHidden()); // a title without an action: no button
    int pressed = 0;
    in.onAction = [&] { ++pressed; };
    // New inputs on the existing widget: adding the action is enough to bring up the button that
    // the title alone left hidden.
    widget.setInputs(in);
    ASSERT_FALSE(widget.actionButton()->isHidden());
    EXPECT_EQ(widget.actionButton()->accessibleName(), QStringLiteral("Retry"));
    widget.actionButton()->setFocus();
    widget.actionButton()->click();
    EXPECT_GE(pressed, 1);
    EXPECT_EQ(widget.bar()->height(), 2);
}

TEST(ProgressTile, TheSpinnerTurnsWhileShownAndStopsWhenHiddenOrGone)
{
    // Declared before the widget that holds its address, so it is destroyed after it.
    ManualClock clock;
    SyncTile::Inputs in = tile(3, 0, true);
    in.showsSpinner = true;
    SyncTile widget(in, nullptr, &clock);
    EXPECT_FALSE(widget.isSpinning()) << "not on screen yet";
    widget.show();
    ASSERT_TRUE(widget.isSpinning());
    // Taken before the clock moves, as the picture to compare the turned icon with.
    const QImage first = widget.iconLabel()->pixmap().toImage();
    clock.advance(std::chrono::milliseconds(250));
    // A quarter of a second gives a quarter turn, so a full turn takes one second; the tolerance
    // of 6 degrees allows for stepwise movement.
    EXPECT_NEAR(widget.spinnerAngle(), 90, 6);
    EXPECT_NE(widget.iconLabel()->pixmap().toImage(), first) << "drawn turned";
    // 1250 ms in total is 450 degrees, which wraps to 90. A spinner stuck since the last check
    // would read the same angle, hence the separate check that it is still spinning.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(widget.isSpinning()) << "it keeps turning";
    EXPECT_NEAR(widget.spinnerAngle(), 90, 6);
    widget.hide();
    EXPECT_FALSE(widget.isSpinning());
    // Showing the widget again restarts the spinner without new inputs.
    widget.show();
    EXPECT_TRUE(widget.isSpinning());
    // Switched off while the widget is visible, so the stop comes from the inputs and not from
    // hiding.
    in.showsSpinner = false;
    widget.setInputs(in);
    EXPECT_FALSE(widget.isSpinning());
}

TEST(ProgressTile, EachPauseReasonHasItsChip)
{
    // Icon and title are checked as a pair for each reason. The thermal title is the text the
    // upload strip's pause chip is also expected to carry.
    EXPECT_EQ(statusChip(SyncPauseReason::thermal).icon, SymbolIcon::thermalPause);
    EXPECT_EQ(statusChip(SyncPauseReason::thermal).title, QStringLiteral("Paused to cool down"));
    EXPECT_EQ(statusChip(SyncPauseReason::retryBackoff).icon, SymbolIcon::refresh);
    EXPECT_EQ(statusChip(SyncPauseReason::retryBackoff).title, QStringLiteral("Retrying shortly"));
    EXPECT_EQ(statusChip(SyncPauseReason::accountOrQuota).icon, SymbolIcon::icloudWaiting);
    EXPECT_EQ(statusChip(SyncPauseReason::accountOrQuota).title, QStringLiteral("Waiting for the cloud"));
}

} // namespace
