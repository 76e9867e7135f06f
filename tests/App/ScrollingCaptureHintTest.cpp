/*
 * Checks the on-screen hint of a scrolling capture: where its panel goes, how long it waits for
 * the user to fall idle, and what ends it. The placement and idle rules are plain functions tested
 * from tables. The window tests combine them with a manual clock and a fake idle source: showing
 * the hint makes it current and starts a three-second watch, each stitched frame restarts that
 * watch, and idleness, Stop or Escape finishes it once.
 */
#include "Core/ManualClock.h"
#include "Platform/HotKeys/FakeKeyGrabber.h"
#include "Platform/InputIdle/InputIdle.h"
#include "tessaly/CaptureUI/ScrollingCaptureHintWindow.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly::test {
namespace {

using Side = ScrollingHintPlacement::Side;

TEST(ScrollingHintPlacement, ThePanelGoesBelowAboveRightLeftOrNowhereOverTheArea)
{
    const QRect visible(0, 0, 1920, 1050);
    struct Case {
        const char *name;
        QRect region;
        Side side;
        QPoint origin;
    };
    // The panel is 320 by 68 with a gap of 12. For "room below", the area's middle is 800 + 150 =
    // 950, so x = 950 - 160 = 790 and y = 200 + 400 + 12 = 612. "Near the bottom" would need 600 +
    // 400 + 12 + 68 = 1080 rows of 1050, so the panel goes above. In the last case x would be 100
    // - 160 = -60 and is held at 0.
    const Case cases[] = {
        { "room below", QRect(800, 200, 300, 400), Side::below, QPoint(790, 612) },
        { "near the bottom", QRect(800, 600, 300, 400), Side::above, QPoint(790, 600 - 12 - 68) },
        { "full height", QRect(100, 0, 600, 1050), Side::right, QPoint(712, 491) },
        { "full height at the right", QRect(1000, 0, 920, 1050), Side::left, QPoint(1000 - 12 - 320, 491) },
        { "whole visible area", visible, Side::fallback, QPoint(800, 1050 - 12 - 68) },
        { "mid-x near the left edge", QRect(0, 100, 200, 100), Side::below, QPoint(0, 212) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScrollingHintPlacement placement = ScrollingHintPlacement::place(c.region, visible);
        EXPECT_EQ(placement.side, c.side);
        EXPECT_EQ(placement.origin, c.origin);
        // The fallback is used when no side has room, so it alone may cover the area.
        if (c.side != Side::fallback) {
            EXPECT_FALSE(QRect(placement.origin, QSize(320, 68)).intersects(c.region));
        }
    }
}

TEST(InputIdleRule, HeldButtonsAndRecentInputWaitTheRestRoundedUpToMilliseconds)
{
    struct Case {
        bool held;
        std::optional<double> since;
        bool menu;
        IdleCheck expected;
    };
    // An empty result means idle; otherwise it is the time until the next check. Input 1.25 s ago
    // leaves 3 - 1.25 = 1.75 s. At 2.9994 s the remaining 0.6 ms becomes 1 ms, since rounding down
    // would ask for a wait of zero.
    const Case cases[] = {
        { true, std::nullopt, false, { 500ms } },
        { false, 1.25, false, { 1750ms } },
        { false, 2.9994, false, { 1ms } },
        { false, 3.0, false, {} },
        { false, std::nullopt, true, { 500ms } },
        { false, std::nullopt, false, {} },
    };
    for (const Case &c : cases) {
        std::optional<std::chrono::duration<double>> since;
        if (c.since)
            since = std::chrono::duration<double>(*c.since);
        EXPECT_EQ(InputIdle::decide(c.held, since, c.menu), c.expected);
    }
}

class ScrollingHintWindowTest : public ::testing::Test {
protected:
    // The current hint is a static pointer that outlives the test's local windows, so it is
    // cleared before the next test.
    void TearDown() override { ScrollingCaptureHint::setCurrent(nullptr); }
    ManualClock clock;
    FakeInputIdle idle;
};

TEST_F(ScrollingHintWindowTest, NoInputEndsTheHintAfterThreeSecondsAndRecentInputWaitsForTheRest)
{
    ScrollingCaptureHintWindow hint(clock, &idle, nullptr);
    int finished = 0;
    QObject::connect(&hint, &ScrollingCaptureHintWindow::finished, [&] { ++finished; });
    hint.show(QRect(100, 100, 300, 200));
    EXPECT_EQ(ScrollingCaptureHint::current(), &hint);
    ASSERT_NE(hint.panel(), nullptr);
    idle.sinceLastInput = std::chrono::duration<double>(1.25);
    // The first check comes at 3000 ms and finds input 1.25 s old, so the next is due 1750 ms
    // later, at 4750 ms.
    clock.advance(3000ms);
    EXPECT_EQ(idle.checks, 1);
    EXPECT_EQ(finished, 0);
    idle.sinceLastInput.reset();
    clock.advance(1749ms);
    EXPECT_EQ(idle.checks, 1);
    clock.advance(1ms);
    EXPECT_EQ(idle.checks, 2);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(hint.panel(), nullptr);
    EXPECT_EQ(ScrollingCaptureHint::current(), nullptr);
    hint.finish();
    EXPECT_EQ(finished, 1);
}

TEST_F(ScrollingHintWindowTest, EachStitchedFrameRestartsTheWatchAndStopOrEscapeFinishOnce)
{
    auto grabber = std::make_unique<FakeKeyGrabber>();
    // The window takes ownership of the grabber, so this raw pointer is good only while the window
    // lives.
    FakeKeyGrabber *escape = grabber.get();
    ScrollingCaptureHintWindow hint(clock, &idle, std::move(grabber));
    int finished = 0;
    QObject::connect(&hint, &ScrollingCaptureHintWindow::finished, [&] { ++finished; });
    hint.show(QRect(100, 100, 300, 200));
    EXPECT_TRUE(escape->holds(0xff1b, 0)) << "Escape is grabbed while the capture runs";
    clock.advance(2000ms);
    // The frame at 2000 ms moves the deadline from 3000 to 5000 ms. At 4000 ms nothing has been
    // checked yet.
    hint.markScrolled();
    EXPECT_TRUE(hint.hasScrolled());
    clock.advance(2000ms);
    EXPECT_EQ(idle.checks, 0) << "the first watch was replaced by the frame's";
    clock.advance(1000ms);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(escape->holds(0xff1b, 0));

    auto secondGrabber = std::make_unique<FakeKeyGrabber>();
    FakeKeyGrabber *secondEscape = secondGrabber.get();
    ScrollingCaptureHintWindow byEscape(clock, &idle, std::move(secondGrabber));
    byEscape.show(QRect(100, 100, 300, 200));
    EXPECT_TRUE(secondEscape->press(0xff1b, 0));
    EXPECT_TRUE(byEscape.isFinished());

    ScrollingCaptureHintWindow second(clock, &idle, nullptr);
    second.show(QRect(100, 100, 300, 200));
    auto *stop = second.panel()->findChild<QPushButton *>(QStringLiteral("scrollingCaptureStop"));
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_TRUE(second.isFinished());
}

TEST_F(ScrollingHintWindowTest, AnAreaFillingTheScreenShowsNoPanelButTheHintStillRuns)
{
    ScrollingCaptureHintWindow hint(clock, &idle, nullptr);
    // An area as large as the available screen leaves no side free, and the window then shows no
    // panel instead of using the fallback position.
    hint.show(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->availableGeometry().size()));
    EXPECT_EQ(hint.panel(), nullptr);
    EXPECT_EQ(ScrollingCaptureHint::current(), &hint);
    ScrollingCaptureHint::current()->finish();
    EXPECT_TRUE(hint.isFinished());
}

} // namespace
} // namespace tessaly::test
