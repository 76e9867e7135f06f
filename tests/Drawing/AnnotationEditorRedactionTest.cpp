// What a tap of the redaction tool does: take away the redaction under it, cover the text line
// under it, report a miss, or wait for recognition; and which text a redaction counts as hiding.

#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationTextRegion.h"

#include "EditorModelTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Tool = Stroke::Tool;

// The tap lies in both boxes (0.1 to 0.5 and 0.2 to 0.6) and on the ink, which comes last in the
// list. The search has to pass over strokes of other tools and take the latest redaction, leaving
// the rest in order.
TEST(AnnotationEditorRedaction, RemovesTheTopmostRedactionUnderTheTap)
{
    const Stroke lower = redaction(QRectF(0.1, 0.1, 0.4, 0.4));
    const Stroke upper = redaction(QRectF(0.2, 0.2, 0.4, 0.4));
    const Stroke pen = namedStroke("ink", Tool::pen, { { 0.25, 0.25 }, { 0.35, 0.35 } });
    AnnotationEditorModel model({ lower, upper, pen });
    EXPECT_TRUE(model.removeRedactStroke(QPointF(0.3, 0.3)));
    ASSERT_EQ(model.strokes().size(), 2u);
    EXPECT_EQ(model.strokes()[0].id(), lower.id());
    EXPECT_EQ(model.strokes()[1].id(), pen.id());
    EXPECT_EQ(model.undoStack().size(), 1u);
}

struct EdgeRow {
    const char *name;
    QPointF tap;
    bool removes;
};

// The box runs from 0.25 to 0.75, binary fractions, so a tap on an edge compares exactly and
// rounding decides no row. A NaN coordinate has to count as outside.
TEST(AnnotationEditorRedaction, LeftAndTopEdgesBelongToTheBoxRightAndBottomDoNot)
{
    // Corners given bottom-right first: the box is spanned by either order.
    const std::vector<EdgeRow> rows {
        { "left edge", { 0.25, 0.5 }, true },
        { "top edge", { 0.5, 0.25 }, true },
        { "right edge", { 0.75, 0.5 }, false },
        { "bottom edge", { 0.5, 0.75 }, false },
        { "inside", { 0.5, 0.5 }, true },
        { "not a number", { std::numeric_limits<double>::quiet_NaN(), 0.5 }, false },
    };
    for (const EdgeRow &row : rows) {
        Stroke box = redaction(QRectF(0.25, 0.25, 0.5, 0.5));
        std::swap(box.points.front(), box.points.back());
        AnnotationEditorModel model({ box });
        EXPECT_EQ(model.removeRedactStroke(row.tap), row.removes) << row.name;
        // A tap that hits nothing must not leave an undo step behind.
        EXPECT_EQ(model.canUndo(), row.removes) << row.name;
    }
}

// One point spans no box, so even a tap exactly on it has no area to hit.
TEST(AnnotationEditorRedaction, ASinglePointRedactionIsNeverRemovedByATap)
{
    Stroke single = redaction(QRectF(0.2, 0.2, 0.4, 0.4));
    single.points.pop_back();
    AnnotationEditorModel model({ single });
    EXPECT_FALSE(model.removeRedactStroke(QPointF(0.2, 0.2)));
    EXPECT_EQ(model.strokes().size(), 1u);
}

TEST(AnnotationEditorRedaction, RemovingTheSelectedRedactionClearsTheSelection)
{
    // The boxes are apart, so each tap reaches one of them. Removing the other box must leave
    // selection and live edit alone; removing the selected one must clear both, or they would
    // refer to a stroke the model no longer holds.
    const Stroke selected = redaction(QRectF(0.1, 0.1, 0.2, 0.2));
    const Stroke other = redaction(QRectF(0.6, 0.6, 0.2, 0.2));
    AnnotationEditorModel model({ selected, other });
    model.setTool(Tool::select);
    model.selectStroke(selected.id());
    model.setLiveEditStroke(selected);
    model.removeRedactStroke(QPointF(0.7, 0.7));
    EXPECT_EQ(model.selectedStrokeID(), selected.id());
    EXPECT_TRUE(model.liveEditStroke());
    model.removeRedactStroke(QPointF(0.15, 0.15));
    EXPECT_FALSE(model.selectedStrokeID());
    EXPECT_FALSE(model.liveEditStroke());
}

struct TextRow {
    const char *name;
    std::vector<AnnotationTextRegion> regions;
    QPointF tap;
    std::optional<QRectF> expected;
};

TEST(AnnotationEditorRedaction, CoversTheSmallestLineGrownAndClipped)
{
    // The margin is 0.15 of the line's height on all four sides, applied before clipping to 0..1.
    // In the first row 0.15 × 0.02 = 0.003, so 0.4..0.7 becomes 0.397..0.703. In the second the
    // tap lies in both regions, and area 0.015 beats 0.16. In the last the tap is inside the
    // region, but clipping leaves nothing to cover, so it counts as a miss.
    const std::vector<TextRow> rows {
        { "grown by 0.15 of the height", { { QRectF(0.4, 0.5, 0.3, 0.02), "line" } }, { 0.5, 0.51 },
            QRectF(QPointF(0.397, 0.497), QPointF(0.703, 0.523)) },
        { "smaller area wins",
            { { QRectF(0.1, 0.1, 0.8, 0.2), "paragraph" }, { QRectF(0.2, 0.15, 0.3, 0.05), "line" } },
            { 0.3, 0.17 }, QRectF(QPointF(0.1925, 0.1425), QPointF(0.5075, 0.2075)) },
        { "equal areas: the first",
            { { QRectF(0.2, 0.2, 0.2, 0.1), "first" }, { QRectF(0.3, 0.2, 0.1, 0.2), "second" } },
            { 0.35, 0.25 }, QRectF(QPointF(0.185, 0.185), QPointF(0.415, 0.315)) },
        { "clipped to the image", { { QRectF(0.0, 0.95, 0.5, 0.05), "footer" } }, { 0.1, 0.97 },
            QRectF(QPointF(0.0, 0.9425), QPointF(0.5075, 1.0)) },
        { "miss", { { QRectF(0.4, 0.5, 0.3, 0.02), "line" } }, { 0.1, 0.1 }, std::nullopt },
        { "wholly off the image", { { QRectF(1.2, 0.1, 0.2, 0.1), "off" } }, { 1.3, 0.15 }, std::nullopt },
    };
    for (const TextRow &row : rows) {
        AnnotationEditorModel model;
        model.setTextRegions(row.regions);
        // The added stroke must take its colour, width and style from these current settings of
        // the model.
        model.setColor(CodableColor { 0, 0, 0, 1 });
        model.setLineWidth(2);
        model.setRedactStyle(Stroke::RedactStyle::pixelate);
        EXPECT_EQ(model.redactText(row.tap), row.expected.has_value()) << row.name;
        EXPECT_EQ(model.undoStack().size(), row.expected ? 1u : 0u) << row.name;
        if (!row.expected)
            continue;
        ASSERT_EQ(model.strokes().size(), 1u) << row.name;
        const Stroke &added = model.strokes().front();
        EXPECT_EQ(added.tool, Tool::redact);
        EXPECT_EQ(added.redactStyle, Stroke::RedactStyle::pixelate);
        EXPECT_EQ(added.color, (CodableColor { 0, 0, 0, 1 }));
        EXPECT_EQ(added.lineWidth, 2);
        EXPECT_FALSE(added.text || added.shapeKind || added.filled || added.redactMask);
        EXPECT_TRUE(near(at(added.points.front()), row.expected->topLeft(), 1e-12)) << row.name;
        EXPECT_TRUE(near(at(added.points.back()), row.expected->bottomRight(), 1e-12)) << row.name;
    }
}

TEST(AnnotationEditorRedaction, TapRemovesElseCoversElseReportsElseWaits)
{
    const Stroke existing = redaction(QRectF(0.1, 0.1, 0.2, 0.2));
    AnnotationEditorModel model({ existing });
    model.setTool(Tool::redact);

    // Nothing recognized yet: the point waits for recognition, nothing is added.
    model.handleRedactTap(QPointF(0.6, 0.6));
    EXPECT_EQ(model.pendingTextRedactLocation(), QPointF(0.6, 0.6));
    EXPECT_FALSE(model.didMissRedactTarget());
    EXPECT_FALSE(model.canUndo());

    // The waiting point is cleared by hand, so the check after the next tap shows that a miss does
    // not set one. With regions present the model reports the miss at once instead of waiting.
    model.setPendingTextRedactLocation(std::nullopt);
    model.setTextRegions({ { QRectF(0.5, 0.5, 0.3, 0.05), "secret" } });
    model.handleRedactTap(QPointF(0.9, 0.9));
    EXPECT_TRUE(model.didMissRedactTarget());
    EXPECT_FALSE(model.pendingTextRedactLocation());

    // This tap falls in the text line and adds a second stroke. The next one falls in the existing
    // box, so removal comes first and the new stroke is the survivor.
    model.handleRedactTap(QPointF(0.6, 0.52));
    ASSERT_EQ(model.strokes().size(), 2u);
    model.handleRedactTap(QPointF(0.15, 0.15));
    ASSERT_EQ(model.strokes().size(), 1u);
    EXPECT_NE(model.strokes().front().id(), existing.id());
    // One step for the cover and one for the removal; the waiting tap and the missed tap added
    // none.
    EXPECT_EQ(model.undoStack().size(), 2u);
}

// ---- which text a redaction hides ---------------------------------------------------------------

TEST(AnnotationTextRegionCoverage, SixtyPercentOfTheLineCountsFiftyNineDoesNot)
{
    // The share is the overlap divided by the line's own area, here 0.5. A cover 0.59 wide
    // overlaps 0.295, a share of 0.59; one 0.6 wide reaches the limit, which is inclusive. Divided
    // by the cover's area instead, the full-image cover would score only 0.5 and fail.
    const AnnotationTextRegion line { QRectF(0.0, 0.5, 1.0, 0.5), QStringLiteral("line") };
    EXPECT_FALSE(line.isCovered(QRectF(0.41, 0.0, 0.59, 1.0)));
    EXPECT_TRUE(line.isCovered(QRectF(0.4, 0.0, 0.6, 1.0)));
    EXPECT_TRUE(line.isCovered(QRectF(0.0, 0.0, 1.0, 1.0)));
    // No area on either side covers nothing.
    EXPECT_FALSE(line.isCovered(QRectF(0.0, 0.0, 1.0, 0.0)));
    // A line of zero width has no area to divide by, so it has to count as not covered.
    EXPECT_FALSE((AnnotationTextRegion { QRectF(0.2, 0.2, 0.0, 0.1), "" }.isCovered(QRectF(0, 0, 1, 1))));
    EXPECT_FALSE(line.isCovered(QRectF(0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1.0)));
}

TEST(AnnotationTextRegionCoverage, EqualityIsExactAndHashFollowsIt)
{
    const AnnotationTextRegion a { QRectF(0.1, 0.2, 0.3, 0.04), QStringLiteral("x") };
    AnnotationTextRegion b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // QRectF's own comparison is fuzzy and would accept a difference of 1e-15. The region has to
    // compare its numbers exactly, or two equal regions could have different hashes.
    b.rect.setWidth(0.3 + 1e-15);
    EXPECT_FALSE(a == b);
    b = a;
    b.text = QStringLiteral("y");
    EXPECT_FALSE(a == b);
}

} // namespace
