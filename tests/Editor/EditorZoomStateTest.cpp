/*
 * Checks the arithmetic of a zoom state whose committed scale stays within 1 to 6 and whose offset
 * is limited by the container. The tests build a state with `zoomed`, call the methods a gesture
 * or key would call, and compare points through `expectPoint`. While a gesture runs, its movement
 * sits in `pinch` or `panDelta`; ending it commits the result to `scale` and `offset` and clears
 * the temporary value. The limit on each axis is (scale - 1) × container size / 2, so nothing can
 * move at scale 1.
 */
#include "tessaly/Editor/EditorZoomState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

// Writes the fields directly, so no limit is applied: a test can start from an offset the scale
// does not allow, such as { 100, 100 } at scale 1.
EditorZoomState zoomed(double scale, QSizeF size = { 800, 600 }, QPointF offset = {})
{
    EditorZoomState state;
    state.containerSize = size;
    state.scale = scale;
    state.offset = offset;
    return state;
}

void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

struct ClampCase {
    double scale;
    QPointF proposed;
    QPointF expected;
};

TEST(EditorZoomState, OffsetIsLimitedSoTheContentCoversTheContainer)
{
    const ClampCase cases[] = {
        { 2, { 1000, -1000 }, { 400, -300 } },
        { 2, { -399, 299 }, { -399, 299 } },
        { 1.5, { 1000, 1000 }, { 200, 150 } },
        { 1.5, { -1000, -1000 }, { -200, -150 } },
        { 1, { 50, 50 }, { 0, 0 } },
    };
    for (const ClampCase &c : cases) {
        SCOPED_TRACE(c.scale);
        expectPoint(zoomed(c.scale).clampedOffset(c.proposed), c.expected);
    }
    // Before the first size report every limit is 0.
    expectPoint(zoomed(3, { 0, 0 }).clampedOffset({ 10, 10 }), { 0, 0 });
}

TEST(EditorZoomState, PinchKeepsThePointUnderTheFingers)
{
    EditorZoomState state = zoomed(1);
    // The anchor is a fraction of the container. Horizontally the offset is (0.5 - 0.75) × 800 ×
    // (2 - 1) = -200, and the vertical centre gives 0.
    state.pinchChanged(2, { 0.75, 0.5 });
    EXPECT_DOUBLE_EQ(state.effectiveScale(), 2);
    expectPoint(state.pinch.anchorOffset, { -200, 0 });
    EXPECT_FALSE(state.pinchEnded(2, { 0.75, 0.5 }));
    EXPECT_DOUBLE_EQ(state.scale, 2);
    expectPoint(state.offset, { -200, 0 });
    EXPECT_EQ(state.pinch, EditorPinchState {});
}

TEST(EditorZoomState, PinchShowsAnyMagnificationButCommitsWithinOneToSix)
{
    EditorZoomState in = zoomed(1);
    in.pinchChanged(8, { 0.5, 0.5 });
    EXPECT_DOUBLE_EQ(in.effectiveScale(), 8);
    in.pinchEnded(8, { 0.5, 0.5 });
    EXPECT_DOUBLE_EQ(in.scale, 6);

    EditorZoomState out = zoomed(1);
    // The shown scale stops at 1, but the offset uses the raw 0.5: (0.5 - 0.25) × 800 × (0.5 - 1)
    // = -100. Ending the pinch limits that to 0.
    out.pinchChanged(0.5, { 0.25, 0.25 });
    EXPECT_DOUBLE_EQ(out.effectiveScale(), 1);
    // The content still follows the fingers while they move.
    expectPoint(out.effectiveOffset(), { -100, -75 });
    EXPECT_TRUE(out.pinchEnded(0.5, { 0.25, 0.25 }));
    EXPECT_DOUBLE_EQ(out.scale, 1);
    expectPoint(out.offset, { 0, 0 });
}

struct StepCase {
    double from;
    std::vector<double> steps;
    double expected;
};

TEST(EditorZoomState, KeyboardStepsStayWithinRange)
{
    const StepCase cases[] = {
        { 1, { 0.5, 0.5, 0.5, 0.5 }, 3 },
        { 1.5, { -0.5 }, 1 },
        { 1, { -0.5 }, 1 },
        { 5.8, { 0.5 }, 6 },
    };
    for (const StepCase &c : cases) {
        // The offset starts at { 100, 100 } so that the rows ending at scale 1 show it being
        // brought back to 0.
        EditorZoomState state = zoomed(c.from, { 800, 600 }, { 100, 100 });
        for (double step : c.steps)
            state.stepZoom(step);
        EXPECT_DOUBLE_EQ(state.scale, c.expected) << c.from;
        if (c.expected == 1)
            expectPoint(state.offset, { 0, 0 });
    }
}

TEST(EditorZoomState, AccessibilityActions)
{
    EditorZoomState top = zoomed(6);
    EXPECT_FALSE(top.zoomIn());
    EXPECT_DOUBLE_EQ(top.scale, 6);

    // One action changes the scale by 1. At 1.5 the limits are 200 and 150, so this offset
    // survives unchanged.
    EditorZoomState middle = zoomed(2.5, { 800, 600 }, { 100, 50 });
    EXPECT_TRUE(middle.zoomOut());
    EXPECT_DOUBLE_EQ(middle.scale, 1.5);
    expectPoint(middle.offset, { 100, 50 });

    // Zooming out re-limits an offset the smaller scale can no longer cover.
    EditorZoomState far = zoomed(3, { 800, 600 }, { 700, -500 });
    far.zoomOut();
    expectPoint(far.offset, { 400, -300 });

    EditorZoomState two = zoomed(2, { 800, 600 }, { 100, 50 });
    two.zoomOut();
    expectPoint(two.offset, { 0, 0 });
    EXPECT_FALSE(two.zoomOut());
}

TEST(EditorZoomState, ScrollAndDragPanOnlyWhenZoomedIn)
{
    EditorZoomState flat = zoomed(1);
    EXPECT_FALSE(flat.scroll({ 30, 30 }));
    flat.panChanged({ 50, 50 });
    expectPoint(flat.panDelta, { 0, 0 });

    EditorZoomState in = zoomed(2, { 800, 600 }, { 390, 0 });
    EXPECT_TRUE(in.scroll({ 30, -20 }));
    expectPoint(in.offset, { 400, -20 });
    // The delta is cut, not just the sum: from { 400, -20 } with limits 400 and 300, only { 0,
    // -280 } is left.
    in.panChanged({ 50, -400 });
    expectPoint(in.panDelta, { 0, -280 });
    // The final translation is added to the committed offset, 400 - 100 = 300, and the last
    // `panDelta` does not count.
    EXPECT_TRUE(in.panEnded({ -100, 0 }));
    expectPoint(in.offset, { 300, -20 });
    expectPoint(in.panDelta, { 0, 0 });
}

TEST(EditorZoomState, ShrinkingTheContainerPullsTheOffsetBack)
{
    EditorZoomState state = zoomed(2, { 800, 600 }, { 400, 300 });
    EXPECT_FALSE(state.resize({ 800, 600 }));
    EXPECT_TRUE(state.resize({ 400, 300 }));
    expectPoint(state.offset, { 200, 150 });
}

struct PanRuleCase {
    Stroke::Tool tool;
    double scale;
    bool hasSelection;
    bool space;
    bool pans;
};

TEST(EditorZoomState, WhichDragsPan)
{
    using T = Stroke::Tool;
    // Scale 1 and the crop tool rule panning out even with space held. Otherwise space permits it,
    // and select also pans while nothing is selected.
    const PanRuleCase cases[] = {
        { T::select, 2, false, false, true },
        { T::select, 2, true, false, false },
        { T::select, 2, true, true, true },
        { T::pen, 2, false, false, false },
        { T::pen, 2, false, true, true },
        { T::crop, 2, false, true, false },
        { T::select, 1, false, true, false },
    };
    for (const PanRuleCase &c : cases)
        EXPECT_EQ(zoomed(c.scale).panEnabled(c.tool, c.hasSelection, c.space), c.pans)
            << toString(c.tool).toStdString() << " " << c.scale << " " << c.hasSelection << c.space;
    EXPECT_FALSE(EditorZoomState::pinchEnabled(T::crop));
    EXPECT_TRUE(EditorZoomState::pinchEnabled(T::select));
    EXPECT_FALSE(EditorZoomState::doubleClickResetsZoom(T::select));
    EXPECT_FALSE(EditorZoomState::doubleClickResetsZoom(T::crop));
    EXPECT_TRUE(EditorZoomState::doubleClickResetsZoom(T::pen));
}

} // namespace
} // namespace tessaly
