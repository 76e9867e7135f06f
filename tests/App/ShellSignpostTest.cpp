// Trace intervals and the screen report: lengths on the injected clock, one end per interval,
// and a view reporting its screen each time it shows; the scrolling-capture stop item.

#include "Core/ManualClock.h"
#include "Core/Logging.h"
#include "tessaly/CaptureUI/ScrollingCaptureHint.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tessaly/Shell/ScrollingCaptureStopItem.h"
#include "tessaly/App/Signpost.h"
#include "tessaly/UIKit/TelemetryScreenModifier.h"

#include <QAction>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {
TESSALY_LOGGING_CATEGORY(lcSignpostTest, "capture")
} // namespace

TEST(ShellSignpost, AnIntervalMeasuresOnTheClockAndEndsOnce)
{
    ManualClock clock;
    Signpost first = Signpost::begin(&lcSignpostTest, "hotkey_to_capture_start", clock);
    Signpost second = Signpost::begin(&lcSignpostTest, "panel_reveal", clock);
    EXPECT_LT(first.id(), second.id());
    clock.advance(40ms);
    EXPECT_EQ(first.end(), 40ms);
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(first.end(), std::nullopt);
    clock.advance(10ms);
    EXPECT_EQ(second.end(), 50ms);
}

TEST(UIKitTelemetryScreen, AViewReportsItsScreenEachTimeItShows)
{
    QList<ProductScreen> reported;
    const auto none = [] { return std::optional<ProductScreen>(); };
    QWidget content;
    TelemetryScreenModifier::apply(
        &content, ProductScreen::library, [&](ProductScreen screen) { reported << screen; }, none);
    EXPECT_TRUE(reported.isEmpty());
    content.show();
    content.hide();
    content.show();
    EXPECT_EQ(reported, QList<ProductScreen>({ ProductScreen::library, ProductScreen::library }));
    // Applied to a view already on screen: reported at once.
    TelemetryScreenModifier::apply(
        &content, ProductScreen::search, [&](ProductScreen screen) { reported << screen; }, none);
    EXPECT_EQ(reported.last(), ProductScreen::search);
}

TEST(ShellScrollingCaptureStop, TheStopItemIsThereOnlyWhileACaptureRunsAndFinishesIt)
{
    // Stands for the hint window: finishing it ends the run, as the capture does.
    struct RecordingHint : ScrollingCaptureHint {
        int finished = 0;
        void markScrolled() override { }
        void finish() override
        {
            ++finished;
            ScrollingCaptureHint::setCurrent(nullptr);
            ScrollingCaptureRunState::shared().setRunning(false);
        }
    };
    ScrollingCaptureRunState &state = ScrollingCaptureRunState::shared();
    state.setRunning(false);
    ScrollingCaptureStopItem item(state);
    EXPECT_FALSE(item.isInserted());
    EXPECT_EQ(item.stopAction()->text(), QStringLiteral("Stop Scrolling Capture"));
    // Nothing runs: the command does nothing.
    item.stopAction()->trigger();

    RecordingHint hint;
    ScrollingCaptureHint::setCurrent(&hint);
    state.setRunning(true);
    EXPECT_TRUE(item.isInserted());
    item.stopAction()->trigger();
    EXPECT_EQ(hint.finished, 1);
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(item.isInserted());
    item.stopAction()->trigger();
    EXPECT_EQ(hint.finished, 1);
}
