// Drawing drags, default annotations, selection, moving and resizing in the editor model, and
// what becomes of unreadable or hostile annotations under those operations.

#include "Drawing/AnnotationEditorModel.h"

#include "EditorModelTestSupport.h"
#include "StrokeTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numbers>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Tool = Stroke::Tool;
using Kind = Stroke::ShapeKind;

// Comparisons with this value are false, even with itself, so a plain range check or clamp may let
// it through. Several tests below feed it in on purpose.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---- drawing drags ------------------------------------------------------------------------------

struct EndStrokeRow {
    const char *name;
    Tool tool;
    std::vector<QPointF> drag; // begin, then continue to each
    // Tells whether endStroke() adds the stroke to the list, and with it one undo step.
    bool kept;
};

TEST(AnnotationEditorEditing, EndStrokeKeepsOnlyStrokesThatCanBeDrawn)
{
    // An arrow, shape or redaction needs a second point, and a redaction needs both width and
    // height, or it would cover nothing. An arrow may be level, and for pen, highlighter and badge
    // one point is a complete mark.
    const std::vector<EndStrokeRow> rows {
        { "arrow without end", Tool::arrow, { { 0.2, 0.2 } }, false },
        { "shape without end", Tool::shape, { { 0.2, 0.2 } }, false },
        { "redaction without end", Tool::redact, { { 0.2, 0.2 } }, false },
        { "flat redaction", Tool::redact, { { 0.2, 0.2 }, { 0.6, 0.2 } }, false },
        { "upright redaction", Tool::redact, { { 0.2, 0.2 }, { 0.2, 0.6 } }, false },
        { "redaction", Tool::redact, { { 0.2, 0.2 }, { 0.6, 0.3 } }, true },
        { "pen dot", Tool::pen, { { 0.2, 0.2 } }, true },
        { "highlighter dot", Tool::highlighter, { { 0.2, 0.2 } }, true },
        { "badge", Tool::number, { { 0.2, 0.2 } }, true },
        { "arrow", Tool::arrow, { { 0.2, 0.2 }, { 0.3, 0.2 } }, true },
    };
    for (const EndStrokeRow &row : rows) {
        AnnotationEditorModel model;
        model.setTool(row.tool);
        model.beginStroke(row.drag.front());
        // Starts at 1 because the first position has already gone to beginStroke().
        for (size_t k = 1; k < row.drag.size(); ++k)
            model.continueStroke(row.drag[k], false);
        model.endStroke();
        // A rejected stroke must not linger as the current one either.
        EXPECT_FALSE(model.current()) << row.name;
        EXPECT_EQ(model.strokes().size(), row.kept ? 1u : 0u) << row.name;
        // Discarding takes no undo step; otherwise undo would seem to do nothing.
        EXPECT_EQ(model.undoStack().size(), row.kept ? 1u : 0u) << row.name;
    }
}

TEST(AnnotationEditorEditing, NewStrokesCarryOnlyTheirToolsSettings)
{
    AnnotationEditorModel model;
    // Both settings are made before any stroke begins, so each stroke could pick up the one that
    // belongs to the other tool.
    model.setRedactStyle(Stroke::RedactStyle::solid);
    model.setShapeKind(Kind::ellipse);

    model.setTool(Tool::shape);
    model.beginStroke(QPointF(0.1, 0.1));
    EXPECT_EQ(model.current()->shapeKind, Kind::ellipse);
    // Not filled is an absent flag, not false, as stored annotations write it.
    EXPECT_EQ(model.current()->filled, std::nullopt);
    EXPECT_FALSE(model.current()->redactStyle);
    model.setShapeFilled(true);
    // Beginning again without endStroke() replaces the stroke in progress. The new one is needed
    // because the fill setting is read when a stroke begins.
    model.beginStroke(QPointF(0.1, 0.1));
    EXPECT_EQ(model.current()->filled, true);

    model.setTool(Tool::redact);
    model.beginStroke(QPointF(0.1, 0.1));
    EXPECT_EQ(model.current()->redactStyle, Stroke::RedactStyle::solid);
    // The model still holds the ellipse and the fill setting at this point; neither may reach a
    // redaction.
    EXPECT_FALSE(model.current()->shapeKind || model.current()->filled || model.current()->redactMask);
    EXPECT_FALSE(model.current()->decodedUnknownTool());
}

TEST(AnnotationEditorEditing, BeginStrokeByTool)
{
    AnnotationEditorModel model;
    model.setTool(Tool::text);
    // The text tool notes where the text will go and starts no stroke.
    model.beginStroke(QPointF(0.3, 0.4));
    EXPECT_EQ(model.pendingTextLocation(), QPointF(0.3, 0.4));
    EXPECT_FALSE(model.current());

    model.setTool(Tool::crop);
    model.beginStroke(QPointF(0.3, 0.4));
    model.continueStroke(QPointF(0.1, 0.2), true);
    // The corners stay as dragged; readers order them.
    EXPECT_EQ(model.pendingCrop()->topLeft, (StrokePoint { 0.3, 0.4, 1 }));
    EXPECT_EQ(model.pendingCrop()->bottomRight, (StrokePoint { 0.1, 0.2, 1 }));
    model.endStroke();
    // Ending the drag leaves the crop pending, and so far there is nothing to undo.
    EXPECT_TRUE(model.pendingCrop());
    EXPECT_FALSE(model.canUndo());

    for (Tool quiet : { Tool::select, Tool::objectRedact }) {
        model.setTool(quiet);
        model.beginStroke(QPointF(0.3, 0.4));
        EXPECT_FALSE(model.current());
    }
}

struct ConstrainedRow {
    const char *name;
    Tool tool;
    std::optional<Kind> kind;
    QPointF delta;
    // Both offsets count from the common start point. The expected one is where the end lands with
    // the constraint on.
    QPointF expectedDelta;
};

// Arrows and lines turn to the nearest multiple of 45 degrees and keep their length. Rectangles
// and ellipses take the shorter side for both and keep the direction of the drag: (0.3, -0.1)
// becomes (0.1, -0.1).
TEST(AnnotationEditorEditing, ShiftSnapsArrowsAndLinesAndSquaresBoxes)
{
    // Turns an angle and a length into an offset. y grows downward, so positive angles point down.
    const auto polar = [](double degrees, double length) {
        const double radians = degrees * std::numbers::pi / 180;
        return QPointF(std::cos(radians) * length, std::sin(radians) * length);
    };
    const QPointF start(0.3, 0.3);
    // 22.5 degrees lies exactly between 0 and 45 and goes to 45. A drag back onto the start has no
    // angle and must give a zero offset, not an undefined one.
    const std::vector<ConstrainedRow> rows {
        { "arrow 30 degrees down", Tool::arrow, {}, polar(30, 0.2), polar(45, 0.2) },
        { "arrow 22.5 degrees down", Tool::arrow, {}, polar(22.5, 0.2), polar(45, 0.2) },
        { "arrow back onto its start", Tool::arrow, {}, { 0, 0 }, { 0, 0 } },
        { "line", Tool::shape, Kind::line, polar(-80, 0.1), polar(-90, 0.1) },
        { "rectangle", Tool::shape, Kind::rectangle, { 0.3, -0.1 }, { 0.1, -0.1 } },
        { "ellipse", Tool::shape, Kind::ellipse, { -0.05, 0.2 }, { -0.05, 0.05 } },
        { "redaction unconstrained", Tool::redact, {}, { 0.3, -0.1 }, { 0.3, -0.1 } },
    };
    for (const ConstrainedRow &row : rows) {
        AnnotationEditorModel model;
        model.setTool(row.tool);
        if (row.kind)
            model.setShapeKind(*row.kind);
        model.beginStroke(start);
        // An extra position on the way: for these tools the next one has to replace the end point,
        // which the check for exactly two points confirms.
        model.continueStroke(start + QPointF(0.05, 0.05), true);
        model.continueStroke(start + row.delta, true);
        const Stroke &stroke = *model.current();
        ASSERT_EQ(stroke.points.size(), 2u) << row.name;
        // Sines and cosines are rounded, so the points are compared within a tolerance and not for
        // equality.
        EXPECT_TRUE(near(at(stroke.points.back()), start + row.expectedDelta, 1e-12))
            << row.name << ": " << stroke.points.back().x << ", " << stroke.points.back().y;
    }
}

TEST(AnnotationEditorEditing, ContinueStrokeByTheStrokesOwnTool)
{
    AnnotationEditorModel model;
    model.setTool(Tool::number);
    model.beginStroke(QPointF(0.1, 0.1));
    model.continueStroke(QPointF(0.4, 0.5), false);
    // A badge has a single point, so dragging moves it and adds none.
    EXPECT_EQ(model.current()->points, pointsOf({ { 0.4, 0.5 } }));

    model.setTool(Tool::pen);
    model.beginStroke(QPointF(0.1, 0.1));
    model.continueStroke(QPointF(0.2, 0.2), true);
    model.continueStroke(QPointF(0.3, 0.2), true);
    // A pen stroke collects each position, and the constraint flag leaves it alone.
    EXPECT_EQ(model.current()->points, pointsOf({ { 0.1, 0.1 }, { 0.2, 0.2 }, { 0.3, 0.2 } }));

    model.setCurrent(std::nullopt);
    // Without a current stroke the call must do nothing, and must not start one.
    model.continueStroke(QPointF(0.3, 0.2), false);
    EXPECT_FALSE(model.current());
}

// ---- default annotations ------------------------------------------------------------------------

struct InsertRow {
    const char *name;
    Tool tool;
    QPointF at;
    // The expected points after the box has been pushed back onto the image.
    std::vector<QPointF> points;
};

TEST(AnnotationEditorEditing, InsertDefaultAnnotationPlacesAClampedBoxAndSelectsIt)
{
    // The default box is 0.3 by 0.2, centred on the position and then shifted, not cut. Around
    // (0.95, 0.02) it would span 0.8 to 1.1 and -0.08 to 0.12, so it lands on 0.7 to 1.0 and 0 to
    // 0.2. The pen gets a level line through the middle of its shifted box: 0.8 to 1.0 gives y =
    // 0.9.
    const std::vector<InsertRow> rows {
        { "shape in a corner", Tool::shape, { 0.95, 0.02 }, { { 0.7, 0.0 }, { 1.0, 0.2 } } },
        { "arrow", Tool::arrow, { 0.5, 0.5 }, { { 0.35, 0.4 }, { 0.65, 0.6 } } },
        { "redaction", Tool::redact, { 0.5, 0.5 }, { { 0.35, 0.4 }, { 0.65, 0.6 } } },
        { "pen", Tool::pen, { 0.1, 0.95 }, { { 0.0, 0.9 }, { 0.3, 0.9 } } },
        { "badge", Tool::number, { 0.5, 0.5 }, { { 0.5, 0.5 } } },
    };
    for (const InsertRow &row : rows) {
        AnnotationEditorModel model;
        model.setTool(row.tool);
        model.insertDefaultAnnotation(row.at);
        ASSERT_EQ(model.strokes().size(), 1u) << row.name;
        const Stroke &stroke = model.strokes().front();
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected length.
        ASSERT_EQ(stroke.points.size(), row.points.size()) << row.name;
        for (size_t k = 0; k < row.points.size(); ++k)
            EXPECT_TRUE(near(at(stroke.points[k]), row.points[k], 1e-12)) << row.name << " point " << k;
        EXPECT_EQ(stroke.tool, row.tool);
        // The tool changes to select along with the selection, so the new stroke can be moved or
        // resized straight away.
        EXPECT_EQ(model.tool(), Tool::select) << row.name;
        EXPECT_EQ(model.selectedStrokeID(), stroke.id()) << row.name;
        EXPECT_EQ(model.undoStack().size(), 1u) << row.name;
    }
}

TEST(AnnotationEditorEditing, InsertDefaultAnnotationWithoutAStroke)
{
    AnnotationEditorModel model;
    for (Tool tool : { Tool::select, Tool::crop }) {
        model.setTool(tool);
        model.insertDefaultAnnotation(QPointF(0.5, 0.5));
    }
    model.setTool(Tool::text);
    model.insertDefaultAnnotation(QPointF(0.95, 0.02));
    // The position is kept as given: there is no box yet that would have to fit on the image.
    EXPECT_EQ(model.pendingTextLocation(), QPointF(0.95, 0.02));
    model.setTool(Tool::objectRedact);
    model.insertDefaultAnnotation(QPointF(0.4, 0.6));
    EXPECT_EQ(model.pendingObjectRedactLocation(), QPointF(0.4, 0.6));
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_FALSE(model.canUndo());
    // Inserting a stroke ends on the select tool, but a request that only notes a location leaves
    // the tool as it was.
    EXPECT_EQ(model.tool(), Tool::objectRedact);
}

// ---- selection ----------------------------------------------------------------------------------

TEST(AnnotationEditorEditing, SelectAdjacentStrokeWrapsAround)
{
    const Stroke a = namedStroke("a"), b = namedStroke("b"), c = namedStroke("c");
    AnnotationEditorModel model({ a, b, c });
    // Nothing is selected yet, so going backward begins at the last stroke and going forward would
    // begin at the first.
    model.selectAdjacentStroke(false);
    EXPECT_EQ(model.tool(), Tool::select);
    EXPECT_EQ(model.selectedStrokeID(), c.id());
    model.selectAdjacentStroke(true);
    EXPECT_EQ(model.selectedStrokeID(), a.id());
    model.selectAdjacentStroke(false);
    EXPECT_EQ(model.selectedStrokeID(), c.id());
    // An id that no stroke has counts as no selection, so the step forward lands on the first
    // stroke instead of failing.
    model.selectStroke(QUuid::createUuid());
    model.selectAdjacentStroke(true);
    EXPECT_EQ(model.selectedStrokeID(), a.id());

    AnnotationEditorModel empty;
    empty.selectAdjacentStroke(true);
    // With nothing to select, even the tool stays at its initial pen.
    EXPECT_EQ(empty.tool(), Tool::pen);
    EXPECT_FALSE(empty.selectedStrokeID());
}

TEST(AnnotationEditorEditing, BeginEditingTextOnlyForTextStrokes)
{
    const Stroke text = namedStroke("hello", Tool::text, { { 0.2, 0.3 } });
    const Stroke pen = namedStroke("pen");
    AnnotationEditorModel model({ text, pen });
    // A request for a stroke that holds no text is ignored; no edit begins.
    model.beginEditingText(pen.id());
    EXPECT_FALSE(model.pendingTextEditID());
    model.beginEditingText(text.id());
    EXPECT_EQ(model.pendingTextEditID(), text.id());
    EXPECT_EQ(model.pendingTextLocation(), QPointF(0.2, 0.3));
}

TEST(AnnotationEditorEditing, DeletingAnAbsentSelectionIsStillOneStep)
{
    AnnotationEditorModel model({ namedStroke("a") });
    model.setTool(Tool::select);
    // The model accepts an id that is not in its list, which makes this case possible.
    model.selectStroke(QUuid::createUuid());
    model.deleteSelected();
    EXPECT_FALSE(model.selectedStrokeID());
    // The step is taken because something was selected, although no stroke went away.
    EXPECT_EQ(model.undoStack().size(), 1u);
    model.undo();
    EXPECT_EQ(namesOf(model.strokes()), QStringLiteral("a"));

    // The first deletion cleared the selection and undo did not bring it back, so this call has
    // nothing to act on and takes no step.
    model.deleteSelected();
    EXPECT_FALSE(model.canUndo());
}

// ---- live edits ---------------------------------------------------------------------------------

TEST(AnnotationEditorEditing, CommitLiveEditWritesAChangedCopyAsOneStep)
{
    const Stroke stroke = namedStroke("a");
    AnnotationEditorModel model({ stroke });
    model.setTool(Tool::select);
    model.selectStroke(stroke.id());
    // A copy keeps the id, by which the commit finds the stroke to replace.
    Stroke dragged = stroke;
    dragged.points = pointsOf({ { 0.2, 0.2 }, { 0.4, 0.5 } });
    // The copy stays apart from the stroke list until commitLiveEdit(), so a whole drag costs one
    // undo step however many positions it had.
    model.setLiveEditStroke(dragged);
    model.commitLiveEdit();
    EXPECT_FALSE(model.liveEditStroke());
    EXPECT_EQ(model.strokes().front(), dragged);
    EXPECT_EQ(model.undoStack().size(), 1u);
}

TEST(AnnotationEditorEditing, AClickThatChangesNothingTakesNoStep)
{
    // A click on the selected stroke hands back an unchanged copy; a step for it would make
    // closing the editor ask about changes that do not exist.
    const Stroke stroke = namedStroke("a");
    AnnotationEditorModel model({ stroke });
    model.setTool(Tool::select);
    model.selectStroke(stroke.id());
    model.setLiveEditStroke(stroke);
    model.commitLiveEdit();
    EXPECT_FALSE(model.liveEditStroke());
    EXPECT_FALSE(model.canUndo());
}

TEST(AnnotationEditorEditing, ALiveEditWithoutSelectionIsDropped)
{
    const Stroke stroke = namedStroke("a");
    AnnotationEditorModel model({ stroke });
    Stroke dragged = stroke;
    dragged.points = pointsOf({ { 0.5, 0.5 }, { 0.6, 0.6 } });
    // The copy carries the id of a stored stroke, but nothing is selected. The selection and not
    // the id decides whether the commit applies.
    model.setLiveEditStroke(dragged);
    model.commitLiveEdit();
    EXPECT_FALSE(model.liveEditStroke());
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.strokes().front(), stroke);
}

// ---- moving and resizing ------------------------------------------------------------------------

struct MoveRow {
    const char *name;
    Stroke stroke;
    QPointF delta;
    std::optional<QPointF> expectedFirst; // none: no step
};

// The offset is cut back until the stroke's bounds fit on the image. If nothing remains of it, no
// undo step is taken.
TEST(AnnotationEditorEditing, MoveSelectedKeepsTheBoundsOnTheImage)
{
    // Held at the left edge, -0.1 shrinks to -0.05, so x goes from 0.05 to 0. The badge is moved
    // down, yet its x changes from 0.99 to 0.96, because its bounds reach beyond its single point
    // and are pulled back onto the image. One offset that is not a number cancels the whole move,
    // the valid 0.1 included.
    const std::vector<MoveRow> rows {
        { "at the right edge", namedStroke("a", Tool::pen, { { 0.8, 0.5 }, { 1.0, 0.6 } }), { 0.01, 0 }, {} },
        { "badge past the right edge", namedStroke("n", Tool::number, { { 0.99, 0.5 } }), { 0, 0.01 },
            QPointF(0.96, 0.51) },
        { "held at the left edge", namedStroke("a", Tool::pen, { { 0.05, 0.5 }, { 0.2, 0.6 } }), { -0.1, 0 },
            QPointF(0.0, 0.5) },
        { "free", namedStroke("a", Tool::arrow, { { 0.3, 0.3 }, { 0.5, 0.5 } }), { 0.1, -0.1 },
            QPointF(0.4, 0.2) },
        { "not a number", namedStroke("a", Tool::arrow, { { 0.3, 0.3 }, { 0.5, 0.5 } }), { nan, 0.1 }, {} },
    };
    for (const MoveRow &row : rows) {
        AnnotationEditorModel model({ row.stroke });
        // Normalized points alone do not give the extent of a badge, which is drawn at a size of
        // its own, so the model is told the canvas size first.
        model.setCanvasSize(QSizeF(1000, 800));
        model.setTool(Tool::select);
        model.selectStroke(row.stroke.id());
        model.moveSelected(row.delta);
        EXPECT_EQ(model.undoStack().size(), row.expectedFirst ? 1u : 0u) << row.name;
        if (row.expectedFirst) {
            EXPECT_TRUE(near(at(model.strokes().front().points.front()), *row.expectedFirst, 1e-12))
                << row.name;
        }
        EXPECT_EQ(model.selectedStrokeID(), row.stroke.id()) << row.name;
    }
}

struct ResizeRow {
    const char *name;
    Stroke stroke;
    QPointF delta;
    std::optional<std::vector<QPointF>> expected; // none: no step
    // Applies to the rows that resize by moving points; their line width must come out unchanged.
    double expectedWidth = 4;
};

// Works on its own copy, which keeps the id, so the strokes shared by several rows stay as they
// are.
Stroke withWidth(Stroke stroke, double width)
{
    stroke.lineWidth = width;
    return stroke;
}

// Text and badges have one point and no box to stretch, so resizing changes their line width by
// one per call, whatever the length of the offset. The other strokes are scaled with their top
// left corner fixed.
TEST(AnnotationEditorEditing, ResizeSelectedWithinItsLimits)
{
    const Stroke text = namedStroke("t", Tool::text, { { 0.2, 0.2 } });
    const Stroke badge = namedStroke("n", Tool::number, { { 0.5, 0.5 } });
    // The arrow is 0.3 wide; -0.5 would turn it over, so it stops at 0.02 and ends at x = 0.22.
    // The shape would reach 1.3 and stops at 1.0, while y still grows from 0.8 to 0.9. The level
    // pen line has no height to scale and stays as it is, even though the offset also has a
    // horizontal part.
    const std::vector<ResizeRow> rows {
        { "largest text grows no more", withWidth(text, 12), { 0.01, 0 }, {}, 12 },
        { "text shrinks by one", text, { -0.01, 0 }, std::vector<QPointF> { { 0.2, 0.2 } }, 3 },
        { "smallest badge shrinks no more", withWidth(badge, 1), { 0, -0.01 }, {}, 1 },
        { "badge grows by one", badge, { 0.01, 0.01 }, std::vector<QPointF> { { 0.5, 0.5 } }, 5 },
        { "never narrower than 0.02", namedStroke("a", Tool::arrow, { { 0.2, 0.2 }, { 0.5, 0.4 } }),
            { -0.5, 0 }, std::vector<QPointF> { { 0.2, 0.2 }, { 0.22, 0.4 } } },
        { "grows to the image edge", namedStroke("a", Tool::shape, { { 0.6, 0.6 }, { 0.8, 0.8 } }),
            { 0.5, 0.1 }, std::vector<QPointF> { { 0.6, 0.6 }, { 1.0, 0.9 } } },
        { "horizontal pen line", namedStroke("a", Tool::pen, { { 0.2, 0.5 }, { 0.6, 0.5 } }), { 0.1, 0.1 },
            {} },
        { "not a number", namedStroke("a", Tool::shape, { { 0.6, 0.6 }, { 0.8, 0.8 } }), { 0.1, nan }, {} },
    };
    for (const ResizeRow &row : rows) {
        AnnotationEditorModel model({ row.stroke });
        model.setCanvasSize(QSizeF(1000, 800));
        model.setTool(Tool::select);
        model.selectStroke(row.stroke.id());
        model.resizeSelected(row.delta);
        EXPECT_EQ(model.undoStack().size(), row.expected ? 1u : 0u) << row.name;
        const Stroke &after = model.strokes().front();
        // Checked before the rows without a step are left, so a refused resize is also shown to
        // leave the width alone.
        EXPECT_EQ(after.lineWidth, row.expectedWidth) << row.name;
        if (!row.expected)
            continue;
        ASSERT_EQ(after.points.size(), row.expected->size()) << row.name;
        for (size_t k = 0; k < after.points.size(); ++k)
            EXPECT_TRUE(near(at(after.points[k]), (*row.expected)[k], 1e-12)) << row.name << " point " << k;
    }
}

TEST(AnnotationEditorEditing, PendingCropMovesAndResizesWithinTheImage)
{
    AnnotationEditorModel model;
    // Without a pending crop both calls do nothing; in particular they must not create one.
    model.movePendingCrop(QPointF(0.1, 0));
    model.resizePendingCrop(QPointF(0.1, 0));
    EXPECT_FALSE(model.pendingCrop());

    model.setTool(Tool::crop);
    // Set with the lower right corner first. The resize below has to order the corners, or it
    // would move the wrong one.
    model.setPendingCrop(StrokePoint { 0.6, 0.5, 1 }, StrokePoint { 0.2, 0.1, 1 });
    model.resizePendingCrop(QPointF(-1, -1));
    EXPECT_EQ(model.pendingCrop()->topLeft, (StrokePoint { 0.2, 0.1, 1 }));
    // The crop was 0.4 by 0.4; taking off 1 on each side stops at the smallest size, 0.05,
    // measured from the top left corner at (0.2, 0.1).
    EXPECT_TRUE(near(at(model.pendingCrop()->bottomRight), QPointF(0.25, 0.15), 1e-12));

    // Just 0.2 of the 0.5 to the left is available, so x stops at 0 while y moves the full 0.02.
    // The size of 0.05 is kept.
    model.movePendingCrop(QPointF(-0.5, 0.02));
    EXPECT_TRUE(near(at(model.pendingCrop()->topLeft), QPointF(0.0, 0.12), 1e-12));
    EXPECT_TRUE(near(at(model.pendingCrop()->bottomRight), QPointF(0.05, 0.17), 1e-12));

    model.setPendingCrop(StrokePoint { 0.0, 0.0, 1 }, StrokePoint { 1.0, 1.0, 1 });
    // Created after the crop was set, so it counts only what the next two calls emit. A crop of
    // the full image can neither move nor grow, and listeners hear nothing.
    QSignalSpy crop(&model, &AnnotationEditorModel::pendingCropChanged);
    model.movePendingCrop(QPointF(0.1, 0.1));
    model.resizePendingCrop(QPointF(0.1, 0.1));
    EXPECT_EQ(crop.count(), 0);
    EXPECT_FALSE(model.canUndo());
}

// ---- strokes of a tool this version does not know -----------------------------------------------

// Such a stroke may be a newer version's redaction; it keeps the object it was read from
// through every edit, so it never turns into a visible pen stroke.
TEST(AnnotationEditorEditing, AnUnknownToolSurvivesMoveResizeAndLiveEdit)
{
    const Stroke unknown = *Stroke::fromJson(minimalStrokeJson("smartRedact"));
    ASSERT_TRUE(unknown.decodedUnknownTool());
    AnnotationEditorModel model({ unknown });
    model.setCanvasSize(QSizeF(1000, 800));
    model.setTool(Tool::select);
    model.selectStroke(unknown.id());

    model.moveSelected(QPointF(0.05, 0.05));
    EXPECT_TRUE(model.strokes().front().decodedUnknownTool());
    model.resizeSelected(QPointF(0.05, 0.05));
    EXPECT_TRUE(model.strokes().front().decodedUnknownTool());
    // Two steps show that both edits really happened and were not refused because of the unknown
    // tool.
    EXPECT_EQ(model.undoStack().size(), 2u);

    // A dragged copy rebuilt from the public fields lost the object; the commit keeps it.
    const Stroke &stored = model.strokes().front();
    // Takes id, colour, width and tool from the stored stroke through public fields and accessors,
    // so the original JSON object is missing from this copy. It is complete before the commit
    // changes the list that `stored` refers into.
    Stroke rebuilt(
        stored.id(), pointsOf({ { 0.0, 0.0 }, { 0.3, 0.3 } }), stored.color, stored.lineWidth, stored.tool);
    model.setLiveEditStroke(rebuilt);
    model.commitLiveEdit();
    EXPECT_TRUE(model.strokes().front().decodedUnknownTool());
    EXPECT_EQ(model.strokes().front().points, rebuilt.points);
    // Writing the stroke out gives the original tool name again, so a program that knows the tool
    // can still read it.
    EXPECT_EQ(model.strokes().front().toJson().find(u"tool")->toString(), QStringLiteral("smartRedact"));
}

// ---- hostile input ------------------------------------------------------------------------------

size_t redactionCount(const AnnotationEditorModel &model)
{
    // Strokes of an unknown tool count as well, because they may be redactions.
    return std::count_if(model.strokes().begin(), model.strokes().end(),
        [](const Stroke &stroke) { return stroke.tool == Tool::redact || stroke.decodedUnknownTool(); });
}

TEST(AnnotationEditorEditing, AHundredThousandStrokesStayEditable)
{
    std::vector<Stroke> strokes;
    strokes.reserve(100'000);
    // Every tenth stroke is a redaction over the same area: 10,000 of them among 90,000 pen
    // strokes.
    for (int k = 0; k < 100'000; ++k)
        strokes.push_back(k % 10 == 0
                ? redaction(QRectF(0.1, 0.1, 0.2, 0.2))
                : namedStroke(QString::number(k), Tool::pen, { { 0.5, 0.5 }, { 0.6, 0.6 } }));
    AnnotationEditorModel model(std::move(strokes));
    model.setCanvasSize(QSizeF(1200, 800));
    // Goes to the last stroke, number 99,999, which is a pen stroke, so the deletion below leaves
    // the number of redactions alone.
    model.selectAdjacentStroke(false);
    model.moveSelected(QPointF(-0.1, 0));
    model.resizeSelected(QPointF(0.1, 0.1));
    model.deleteSelected();
    model.setTool(Tool::redact);
    // The point lies inside the redactions, and the tap removes one of them: 100,000 strokes less
    // the deleted pen stroke and this one leaves 99,998.
    model.handleRedactTap(QPointF(0.15, 0.15));
    EXPECT_EQ(model.strokes().size(), 99'998u);
    EXPECT_EQ(redactionCount(model), 9'999u);
    // Undoing everything must bring back both removed strokes, so the count of redactions is
    // checked again as well.
    while (model.canUndo())
        model.undo();
    EXPECT_EQ(model.strokes().size(), 100'000u);
    EXPECT_EQ(redactionCount(model), 10'000u);
}

TEST(AnnotationEditorEditing, NotANumberNeitherCrashesNorLosesARedaction)
{
    Stroke brokenRedaction = redaction(QRectF(0.1, 0.1, 0.2, 0.2));
    // Just one coordinate is broken, so the stroke still has two points and a start that can be
    // placed.
    brokenRedaction.points.back().x = nan;
    Stroke brokenPen
        = namedStroke("pen", Tool::pen, { { nan, nan }, { 0.5, std::numeric_limits<double>::infinity() } });
    brokenPen.lineWidth = nan;
    // A very long text with an enormous width puts the measuring of text bounds under strain in
    // the same run.
    Stroke hugeText = namedStroke(QString(1'000'000, u'x'), Tool::text, { { 0.5, 0.5 } });
    hugeText.lineWidth = 1e300;
    AnnotationEditorModel model({ brokenRedaction, brokenPen, hugeText });
    model.setCanvasSize(QSizeF(1200, 800));

    model.setTool(Tool::select);
    // Three strokes and three steps forward from no selection, so each of them is selected, moved
    // and resized once.
    for (int k = 0; k < 3; ++k) {
        model.selectAdjacentStroke(true);
        model.moveSelected(QPointF(0.01, 0.01));
        model.resizeSelected(QPointF(0.01, 0.01));
        model.resizeSelected(QPointF(-0.01, -0.01));
    }
    model.setTool(Tool::redact);
    // Would hit the redaction if its broken corner were ignored. Its extent is unknown, so the tap
    // must not remove it.
    model.handleRedactTap(QPointF(0.15, 0.15));
    model.handleRedactTap(QPointF(nan, nan));
    // The regions have no usable extent either, so the next tap must not turn one of them into a
    // redaction; the count below stays at one.
    model.setTextRegions({ { QRectF(nan, 0.1, 0.2, 0.1), "x" }, { QRectF(0.1, 0.1, nan, 0.1), "y" } });
    model.handleRedactTap(QPointF(0.15, 0.15));
    EXPECT_EQ(redactionCount(model), 1u);

    // A redaction drawn from pointer positions that are not numbers is kept, not dropped: the
    // renderer blacks out what it cannot place.
    model.beginStroke(QPointF(nan, 0.2));
    model.continueStroke(QPointF(0.4, nan), true);
    model.endStroke();
    EXPECT_EQ(redactionCount(model), 2u);
    // The number of steps taken above does not matter here: undoing them all has to end at the
    // three strokes the model started with.
    while (model.canUndo())
        model.undo();
    EXPECT_EQ(model.strokes().size(), 3u);
}

} // namespace
