// The annotation canvas under synthesized pointer input: clicks are drags without movement,
// selection, moves held at the image edge, redaction taps against drags, crop corners, Shift read
// per event, cursors, and the unknown-tool stroke that blacks the canvas out.

#include "tessaly/Editor/AnnotationCanvas.h"

#include "Core/Json.h"
#include "Drawing/AnnotationDraw.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationGeometry.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessaly;

namespace {

using Tool = Stroke::Tool;

// Pointer positions are whole pixels and stroke points are fractions of the canvas. At 400 pixels
// a side one pixel is 0.0025, so fractions such as 0.35 fall exactly on a pixel (140), which lets
// the tests below compare to within 1e-9.
constexpr int canvasWidth = 400;
constexpr int canvasHeight = 400;

// Points are fractions of the canvas with a pressure as third value. Each call draws a new UUID,
// so a test has to keep the stroke it built in order to compare ids or whole strokes with the
// model later.
Stroke strokeOf(Tool tool, std::vector<StrokePoint> points, std::optional<QString> text = std::nullopt)
{
    // Text at width 12 is large enough on this canvas that its middle lies away from its handles.
    const double width = tool == Tool::text ? 12 : 4;
    Stroke stroke(
        QUuid::createUuid(), std::move(points), CodableColor { 1, 0, 0, 1 }, width, tool, std::move(text));
    if (tool == Tool::shape)
        stroke.shapeKind = Stroke::ShapeKind::rectangle;
    return stroke;
}

// The corner order matters to the resize test: points[0] is the top-left corner and points[1] the
// bottom-right one.
Stroke rectangle(double left, double top, double right, double bottom)
{
    return strokeOf(Tool::shape, { { left, top, 1 }, { right, bottom, 1 } });
}

// Rounds to the nearest pixel, since plain truncation would lose a pixel whenever a product lands
// just under a whole number. A fraction between pixels is shifted: 0.201 gives 80.4, so pixel 80,
// which is 0.2 again.
QPoint at(double x, double y)
{
    return QPoint(int(std::lround(x * canvasWidth)), int(std::lround(y * canvasHeight)));
}

struct CanvasFixture : ::testing::Test {
    // The model comes first because the canvas is constructed on a reference to it. The strokes
    // are taken by value, so the caller's copies stay unchanged for comparison.
    void open(std::vector<Stroke> strokes, Tool tool)
    {
        model = std::make_unique<AnnotationEditorModel>(std::move(strokes));
        canvas = std::make_unique<AnnotationCanvas>(*model);
        canvas->resize(canvasWidth, canvasHeight);
        // Qt holds back the resize event of a hidden widget until it is shown, so the canvas has
        // handled its 400 by 400 size only after this call.
        canvas->show();
        model->setTool(tool);
    }

    void press(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(canvas.get(), Qt::LeftButton, modifiers, point);
    }
    // Built by hand because QTest::mouseMove takes no modifiers. A move has no button of its own,
    // hence NoButton, while the held left button is in the button state. sendEvent returns after
    // the canvas has handled the event, so the model can be checked at once.
    void moveTo(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(point), canvas->mapToGlobal(QPointF(point)),
            Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(canvas.get(), &event);
    }
    // The same move without a held button. QApplication drops such moves for a widget that has no
    // mouse tracking, so the hover tests also depend on the canvas having it turned on.
    void hover(QPoint point)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(point), canvas->mapToGlobal(QPointF(point)),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.get(), &event);
    }
    void release(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseRelease(canvas.get(), Qt::LeftButton, modifiers, point);
    }
    void click(QPoint point)
    {
        press(point);
        release(point);
    }
    // Presses at the first point, sends a move for each later one and releases where the last move
    // ended, so the release adds no movement of its own. Two points therefore mean exactly one
    // move. The list must not be empty, because its first element is read unchecked.
    void drag(std::initializer_list<QPoint> points, Qt::KeyboardModifiers modifiers = {})
    {
        auto it = points.begin();
        press(*it, modifiers);
        QPoint last = *it;
        for (++it; it != points.end(); ++it) {
            moveTo(*it, modifiers);
            last = *it;
        }
        release(last, modifiers);
    }

    // Paints the canvas into an image of its own size, so image pixels and pointer pixels share
    // coordinates. The white fill is needed because a new QImage holds undefined data.
    QImage rendered()
    {
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        canvas->render(&image);
        return image;
    }

    // Members are destroyed in reverse order, so the canvas goes before the model it refers to.
    // Swapping these two lines would break that.
    std::unique_ptr<AnnotationEditorModel> model;
    std::unique_ptr<AnnotationCanvas> canvas;
};

using EditorCanvas = CanvasFixture;

TEST_F(EditorCanvas, KeepsTheModelsCanvasSizeEqualToItsOwn)
{
    open({}, Tool::pen);
    canvas->show();
    EXPECT_EQ(model->canvasSize(), QSizeF(canvasWidth, canvasHeight));
    // The widget is visible now, so its resize event is delivered inside this call and the model
    // can be checked right after it.
    canvas->resize(300, 200);
    EXPECT_EQ(model->canvasSize(), QSizeF(300, 200));
}

TEST_F(EditorCanvas, NormalizesAndClampsPointerPositions)
{
    open({}, Tool::pen);
    EXPECT_EQ(canvas->normalized(QPointF(100, 300)), QPointF(0.25, 0.75));
    // Left of the canvas gives 0, and 900 / 400 = 2.25 is cut to 1.
    EXPECT_EQ(canvas->normalized(QPointF(-20, 900)), QPointF(0, 1));
    // An empty canvas has no width or height to divide by; the result is then the origin instead
    // of infinity or NaN.
    canvas->resize(0, 0);
    EXPECT_EQ(canvas->normalized(QPointF(100, 300)), QPointF(0, 0));
}

TEST_F(EditorCanvas, ClickSelectsAStrokeAndLeavesNoDraggedCopy)
{
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, Tool::select);
    // This is pixel (80, 140), on the left edge of the frame and between its corners. The box is
    // not selected yet, so the click selects it.
    click(at(0.2, 0.35));
    EXPECT_EQ(model->selectedStrokeID(), box.id());
    EXPECT_FALSE(model->liveEditStroke());
    EXPECT_FALSE(model->canUndo());
}

TEST_F(EditorCanvas, ClickOnEmptySpaceClearsTheSelection)
{
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    click(at(0.8, 0.9));
    EXPECT_FALSE(model->selectedStrokeID());
    EXPECT_FALSE(model->liveEditStroke());
}

// A click on the selected stroke ends as a move without movement; it must not leave an undo step
// behind, or closing the editor would ask about changes that were never made.
TEST_F(EditorCanvas, ClickOnTheSelectedStrokeTakesNoUndoStep)
{
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    click(at(0.2, 0.35));
    EXPECT_EQ(model->selectedStrokeID(), box.id());
    EXPECT_EQ(model->strokes().front(), box);
    EXPECT_FALSE(model->canUndo());
    EXPECT_FALSE(model->liveEditStroke());
}

TEST_F(EditorCanvas, ClickOnTheSelectedTextOpensItForEditing)
{
    const Stroke text = strokeOf(Tool::text, { { 0.3, 0.3, 1 } }, QStringLiteral("Hello"));
    open({ text }, Tool::select);
    model->selectStroke(text.id());
    // The extent of the text depends on the font, so the click position is computed from its
    // bounds rather than written down.
    const QRectF bounds = AnnotationGeometry::bounds(text, QSizeF(canvasWidth, canvasHeight));
    click(at(bounds.center().x(), bounds.center().y()));
    EXPECT_EQ(model->pendingTextEditID(), text.id());
    // Editing opens at the stroke's own point, not at the clicked middle of the text.
    EXPECT_EQ(model->pendingTextLocation(), QPointF(0.3, 0.3));
    EXPECT_FALSE(model->liveEditStroke());
}

TEST_F(EditorCanvas, DraggingTheSelectedTextMovesItInsteadOfEditing)
{
    const Stroke text = strokeOf(Tool::text, { { 0.3, 0.3, 1 } }, QStringLiteral("Hello"));
    open({ text }, Tool::select);
    model->selectStroke(text.id());
    const QRectF bounds = AnnotationGeometry::bounds(text, QSizeF(canvasWidth, canvasHeight));
    const QPointF centre = bounds.center();
    // The first 0.002 of movement only turns the click into a move.
    drag(
        { at(centre.x(), centre.y()), at(centre.x() + 0.05, centre.y()), at(centre.x() + 0.15, centre.y()) });
    EXPECT_FALSE(model->pendingTextEditID());
    // The text moves by 0.1 and not by the full 0.15, because the move is counted from the second
    // point of the drag: 0.15 - 0.05 = 0.1. Both offsets are whole pixels (20 and 60), so rounding
    // the centre to a pixel cancels out.
    EXPECT_NEAR(model->strokes().front().points.front().x, 0.4, 1e-9);
    EXPECT_TRUE(model->canUndo());
}

TEST_F(EditorCanvas, ADragThatComesBackToItsStartTakesNoUndoStep)
{
    // Pointer paths whose steps, added up one by one, come back a rounding off the start.
    const std::vector<std::vector<int>> paths {
        { 80, 106, 81, 154, 80 },
        { 80, 120, 0, 80 }, // against the left edge and back
    };
    for (const std::vector<int> &path : paths) {
        const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
        open({ box }, Tool::select);
        model->selectStroke(box.id());
        press(QPoint(path.front(), 140));
        for (size_t i = 1; i < path.size(); ++i)
            moveTo(QPoint(path[i], 140));
        release(QPoint(path.back(), 140));
        // The path length, 5 or 4, tells which path failed.
        EXPECT_EQ(model->strokes().front(), box) << path.size();
        EXPECT_FALSE(model->canUndo()) << path.size();
    }
}

TEST_F(EditorCanvas, MovesStopAtTheImageEdgeOnOneAxisAndFollowOnTheOther)
{
    const Stroke box = rectangle(0.1, 0.4, 0.3, 0.6);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    // The pointer takes the left edge of the box from 0.1 to 0.0 and then goes down by 0.1 while x
    // stays at the border. The top has to follow from 0.4 to 0.5 even though the box rests against
    // the image edge.
    drag({ at(0.1, 0.5), at(0.09, 0.5), at(0.0, 0.5), at(0.0, 0.6) });
    const QRectF moved
        = AnnotationGeometry::bounds(model->strokes().front(), QSizeF(canvasWidth, canvasHeight));
    EXPECT_NEAR(moved.left(), 0.0, 1e-9);
    EXPECT_NEAR(moved.top(), 0.5, 1e-9);
    // Three move events still make a single undo step.
    EXPECT_EQ(model->undoStack().size(), 1u);
}

TEST_F(EditorCanvas, ResizesFromACornerHandleOfArrowsShapesTextAndRedactions)
{
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    // 10 points from the bottom-right corner, and on the stroke too: the handle wins.
    drag({ at(0.5, 0.5) + QPoint(7, 7), at(0.7, 0.8) });
    const Stroke &resized = model->strokes().front();
    EXPECT_NEAR(resized.points[0].x, 0.2, 1e-9);
    // The corner lands on the pointer itself. Keeping the 7 pixel offset of the grab would have
    // given 0.6825.
    EXPECT_NEAR(resized.points[1].x, 0.7, 1e-9);
    EXPECT_NEAR(resized.points[1].y, 0.8, 1e-9);
}

TEST_F(EditorCanvas, MovesAPenStrokeFromNearItsCornerInsteadOfResizing)
{
    const Stroke pen = strokeOf(Tool::pen, { { 0.2, 0.2, 1 }, { 0.35, 0.35, 1 }, { 0.5, 0.5, 1 } });
    open({ pen }, Tool::select);
    model->selectStroke(pen.id());
    drag({ at(0.5, 0.5), at(0.55, 0.5), at(0.6, 0.5) });
    const Stroke &moved = model->strokes().front();
    // Both ends shift by 0.1, the whole distance from the press. A resize would have left the
    // first point at 0.2.
    EXPECT_NEAR(moved.points.front().x, 0.3, 1e-9);
    EXPECT_NEAR(moved.points.back().x, 0.6, 1e-9);
}

TEST_F(EditorCanvas, ResizingThinnerThanTheMinimumKeepsTheStroke)
{
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    press(at(0.5, 0.5));
    // The x rounds to pixel 80, exactly the left edge, so the box would become 0 wide.
    moveTo(at(0.201, 0.6));
    // The live copy has to exist even though the size was refused; the next line also dereferences
    // it.
    ASSERT_TRUE(model->liveEditStroke());
    EXPECT_EQ(model->liveEditStroke()->points, box.points);
    release(at(0.201, 0.6));
}

// A stroke of a tool this version does not know may be a newer version's redaction: a move keeps
// what it was read from.
TEST_F(EditorCanvas, MovingAnUnknownToolStrokeKeepsItUnknown)
{
    const QByteArray json
        = R"([{"id":"6B29FC40-CA47-1067-B31D-00DD010662DA","points":[{"x":0.2,"y":0.2,"pressure":1},{"x":0.4,"y":0.4,"pressure":1}],"color":{"red":1,"green":0,"blue":0,"alpha":1},"lineWidth":4,"tool":"hologram"}])";
    auto decoded = decodeStrokesJSON(json);
    ASSERT_TRUE(decoded.ok());
    ASSERT_TRUE(decoded->strokes.front().decodedUnknownTool());
    open(decoded->strokes, Tool::select);
    model->selectStroke(decoded->strokes.front().id());
    // Starts halfway between the two points, on the line that joins them and 40 pixels from each
    // end on both axes.
    drag({ at(0.3, 0.3), at(0.35, 0.3), at(0.4, 0.3) });
    const Stroke &moved = model->strokes().front();
    EXPECT_TRUE(moved.decodedUnknownTool());
    EXPECT_NEAR(moved.points.front().x, 0.3, 1e-9);
}

TEST_F(EditorCanvas, UnknownToolStrokeBlacksOutTheCanvasButNotTheCrop)
{
    const QByteArray json
        = R"([{"id":"6B29FC40-CA47-1067-B31D-00DD010662DA","points":[{"x":0.2,"y":0.2,"pressure":1}],"color":{"red":1,"green":0,"blue":0,"alpha":1},"lineWidth":4,"tool":"hologram"}])";
    auto decoded = decodeStrokesJSON(json);
    ASSERT_TRUE(decoded.ok());
    open(decoded->strokes, Tool::select);
    const QImage image = rendered();
    // The stroke has a single point at pixel (80, 80), so black in all four corners shows that the
    // whole canvas is covered and not just the surroundings of the stroke.
    for (const QPoint &point :
        { QPoint(0, 0), QPoint(399, 0), QPoint(200, 200), QPoint(0, 399), QPoint(399, 399) })
        EXPECT_EQ(image.pixelColor(point), QColor(Qt::black)) << point.x() << "," << point.y();

    // The crop overlay is still drawn over it: its frame is not black.
    model->setTool(Tool::crop);
    model->setPendingCrop(StrokePoint { 0.25, 0.25, 1 }, StrokePoint { 0.75, 0.75, 1 });
    const QImage cropped = rendered();
    bool frameShown = false;
    // The left side of the crop lies at 0.25 * 400 = 100. Searching 5 pixels to either side,
    // halfway down and away from the corners, leaves the exact line width and offset open.
    for (int x = 95; x <= 105 && !frameShown; ++x)
        frameShown = cropped.pixelColor(x, 200) != QColor(Qt::black);
    EXPECT_TRUE(frameShown);
}

TEST_F(EditorCanvas, DrawsTheBasePictureUnderTheAnnotations)
{
    open({ rectangle(0.1, 0.1, 0.2, 0.2) }, Tool::pen);
    QImage picture(800, 800, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0, 128, 0));
    canvas->setBasePicture(picture);
    // The 800 pixel picture is fitted to the 400 pixel canvas. The sampled pixel is at 0.75, well
    // away from the box, which ends at 0.2.
    EXPECT_EQ(rendered().pixelColor(300, 300), QColor(0, 128, 0));
}

// A redaction tap acts where it began: a press and release within 0.01 covers the text line under
// the start point; a drag that wanders away and back is not a tap.
TEST_F(EditorCanvas, RedactionTapCoversTheTextLineAtItsOrigin)
{
    open({}, Tool::redact);
    // The region spans 0.4 to 0.7 across and 0.5 to 0.52 down, and the press at (0.5, 0.51) falls
    // inside it. A 3 pixel movement is 0.0075 per axis.
    model->setTextRegions({ AnnotationTextRegion { QRectF(0.4, 0.5, 0.3, 0.02), QStringLiteral("secret") } });
    drag({ at(0.5, 0.51), at(0.5, 0.51) + QPoint(3, 3) });
    ASSERT_EQ(model->strokes().size(), 1u);
    const Stroke &cover = model->strokes().front();
    ASSERT_EQ(cover.points.size(), 2u);
    // The cover extends 0.003 past the line on each side: 0.4 - 0.003 = 0.397 on the left and 0.7
    // + 0.003 = 0.703 on the right.
    EXPECT_NEAR(cover.points[0].x, 0.397, 1e-9);
    EXPECT_NEAR(cover.points[0].y, 0.497, 1e-9);
    EXPECT_NEAR(cover.points[1].x, 0.703, 1e-9);
    EXPECT_NEAR(cover.points[1].y, 0.523, 1e-9);
    EXPECT_FALSE(model->current());
}

TEST_F(EditorCanvas, RedactionTapBeforeRecognitionIsParkedAtItsOrigin)
{
    open({}, Tool::redact);
    drag({ at(0.5, 0.5), at(0.5, 0.5) + QPoint(2, -2) });
    // No text regions have been set, so there is nothing to cover yet and the location is stored
    // instead. It is the press point; the release was at (0.505, 0.495).
    EXPECT_EQ(model->pendingTextRedactLocation(), QPointF(0.5, 0.5));
    EXPECT_TRUE(model->strokes().empty());
}

TEST_F(EditorCanvas, RedactionDragDrawsABoxAndAWanderingDragIsNoTap)
{
    open({}, Tool::redact);
    drag({ at(0.2, 0.2), at(0.3, 0.3), at(0.5, 0.4) });
    ASSERT_EQ(model->strokes().size(), 1u);
    EXPECT_EQ(model->strokes().front().tool, Tool::redact);

    // Out of the square and back: a drag, whose box is flat and dropped; no tap is handled.
    drag({ at(0.7, 0.7), at(0.75, 0.7), at(0.7, 0.7) });
    EXPECT_EQ(model->strokes().size(), 1u);
    // No text regions are set here either, so a tap would have been parked at this location. An
    // empty value shows that none was handled.
    EXPECT_FALSE(model->pendingTextRedactLocation());
}

TEST_F(EditorCanvas, ObjectRedactionReactsOnlyToATap)
{
    open({}, Tool::objectRedact);
    drag({ at(0.2, 0.2), at(0.4, 0.4) });
    EXPECT_FALSE(model->pendingObjectRedactLocation());
    drag({ at(0.6, 0.6), at(0.6, 0.6) + QPoint(2, 2) });
    // Again the press point, not the release two pixels further on.
    EXPECT_EQ(model->pendingObjectRedactLocation(), QPointF(0.6, 0.6));
    EXPECT_TRUE(model->strokes().empty());
    EXPECT_FALSE(model->current());
}

// The canvas keeps the finished strokes as images during a drag; what it shows must stay what the
// shared drawing routine draws, redactions above all ink included.
enum class Scene {
    idle,
    drawingInkOverRedaction,
    drawingRedaction,
    movingInk,
    movingRedaction,
    numberBadges
};

struct LayerCase {
    // Becomes the suffix of the test name, so it must be unique within its suite and use only
    // letters, digits and underscores.
    const char *name;
    Scene scene;
};

// CanvasFixture is already a gtest Test, so only the parameter interface is added.
class EditorCanvasLayers : public CanvasFixture, public ::testing::WithParamInterface<LayerCase> { };

TEST_P(EditorCanvasLayers, ShowWhatTheSharedDrawingDraws)
{
    Stroke cover = strokeOf(Tool::redact, { { 0.3, 0.3, 1 }, { 0.7, 0.6, 1 } });
    cover.redactStyle = Stroke::RedactStyle::solid;
    // The order is deliberate input: the arrow comes after the redaction in the list and crosses
    // it, for instance at (0.5, 0.5). Painting simply in list order would put the arrow on top.
    std::vector<Stroke> strokes { rectangle(0.1, 0.1, 0.5, 0.5), cover,
        strokeOf(Tool::arrow, { { 0.2, 0.8, 1 }, { 0.8, 0.2, 1 } }),
        strokeOf(Tool::number, { { 0.6, 0.8, 1 } }), strokeOf(Tool::number, { { 0.8, 0.8, 1 } }),
        strokeOf(Tool::text, { { 0.1, 0.9, 1 } }, QStringLiteral("Note")) };
    open(strokes, Tool::pen);
    // Sets up the state in the middle of a move: the model's stroke list still has the original,
    // while a copy with the same id, shifted by 0.05 (20 pixels), is the live edit. The index
    // refers to the list above.
    const auto movedCopy = [&](size_t index) {
        model->setTool(Tool::select);
        model->selectStroke(strokes[index].id());
        Stroke moved = strokes[index];
        for (StrokePoint &point : moved.points)
            point.x += 0.05;
        model->setLiveEditStroke(moved);
    };
    rendered(); // the first picture fills the cache, as before a drag
    switch (GetParam().scene) {
    case Scene::idle:
        break;
    case Scene::drawingInkOverRedaction:
        // At y = 0.45 this stroke runs across the redaction, which covers 0.3 to 0.6 down. The
        // scenes drive the model directly, so no pointer events are involved.
        model->beginStroke(QPointF(0.2, 0.45));
        model->continueStroke(QPointF(0.9, 0.45), false);
        break;
    case Scene::drawingRedaction:
        model->setTool(Tool::redact);
        // This box lies over the top-left corner of the finished rectangle at (0.1, 0.1), so the
        // unfinished redaction has ink to hide.
        model->beginStroke(QPointF(0.05, 0.05));
        model->continueStroke(QPointF(0.3, 0.2), false);
        break;
    case Scene::movingInk:
        movedCopy(0);
        break;
    case Scene::movingRedaction:
        movedCopy(1);
        break;
    case Scene::numberBadges:
        model->setTool(Tool::number);
        model->beginStroke(QPointF(0.4, 0.9));
        break;
    }
    // Paints once more before the compared picture is taken, so that picture comes from a repeated
    // paint and also tests whatever the previous one left in the cache.
    rendered();
    const QImage shown = rendered();

    QImage expected(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        // The enclosing block ends the painter before the pixels of the image are compared.
        QPainter painter(&expected);
        const auto &current = model->current();
        const auto &live = model->liveEditStroke();
        AnnotationDraw::drawAnnotations(painter, QSizeF(canvas->size()),
            AnnotationDraw::Layer { .strokes = model->strokes(),
                .current = current ? &*current : nullptr,
                .selectedStrokeID = model->selectedStrokeID(),
                .liveEditStroke = live ? &*live : nullptr,
                .patches = &model->redactPatches() });
    }
    // Keeps the largest difference of a single colour channel over all pixels, so one wrong pixel
    // is enough to fail. Alpha is left out; both images start as opaque white.
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b)) });
        }
    }
    // Compositing separately drawn layers rounds differently at antialiased edges, by a step or two.
    EXPECT_LE(worst, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorCanvasLayers,
    ::testing::Values(LayerCase { "idle", Scene::idle },
        LayerCase { "drawingInkOverRedaction", Scene::drawingInkOverRedaction },
        LayerCase { "drawingRedaction", Scene::drawingRedaction },
        LayerCase { "movingInk", Scene::movingInk }, LayerCase { "movingRedaction", Scene::movingRedaction },
        LayerCase { "numberBadges", Scene::numberBadges }),
    [](const auto &info) { return std::string(info.param.name); });

// Ink drawn across a redaction stays under it while it is being drawn, as it will in the export.
TEST_F(EditorCanvas, InkBeingDrawnStaysUnderARedaction)
{
    Stroke cover = strokeOf(Tool::redact, { { 0.3, 0.3, 1 }, { 0.7, 0.6, 1 } });
    // The solid style makes the covered area plain black, which the pixel check below relies on.
    cover.redactStyle = Stroke::RedactStyle::solid;
    open({ cover }, Tool::pen);
    model->setColor(CodableColor { 1, 0, 0, 1 });
    press(at(0.1, 0.45));
    moveTo(at(0.9, 0.45));
    // Taken before the release, while the stroke is still the one in progress.
    const QImage image = rendered();
    EXPECT_EQ(image.pixelColor(at(0.5, 0.45)), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(at(0.85, 0.45)).red(), 255);
    release(at(0.9, 0.45));
}

// Synced annotations arrive unchecked: points that are not numbers, a width far beyond the image
// and a pen stroke of a million points. The canvas still paints, hovers, selects and moves.
TEST_F(EditorCanvas, HostileStrokesStillPaintAndSelect)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each point has one valid coordinate and one NaN, so neither can be placed on the canvas.
    Stroke broken = strokeOf(Tool::pen, { { nan, 0.5, 1 }, { 0.5, nan, 1 } });
    Stroke wide = strokeOf(Tool::arrow, { { 0.1, 0.9, 1 }, { 0.2, 0.95, 1 } });
    wide.lineWidth = 1e12;
    std::vector<StrokePoint> points;
    // The points run along y = 0.2 from x = 0.3 to just under 0.7, so (0.5, 0.2) used below lies
    // on the stroke.
    for (int i = 0; i < 1'000'000; ++i)
        points.push_back({ 0.3 + 0.4 * i / 1e6, 0.2, 1 });
    const Stroke longPen = strokeOf(Tool::pen, std::move(points));
    open({ broken, wide, longPen }, Tool::select);
    rendered();
    hover(at(0.5, 0.2));
    EXPECT_EQ(canvas->cursor().shape(), Qt::PointingHandCursor);
    click(at(0.5, 0.2));
    EXPECT_EQ(model->selectedStrokeID(), longPen.id());
    // The click before has selected the stroke, so this drag moves it, by 0.1 downwards. It is
    // last in the list, hence index 2 in the next check.
    drag({ at(0.5, 0.2), at(0.5, 0.25), at(0.5, 0.3) });
    EXPECT_NEAR(model->strokes()[2].points.front().y, 0.3, 1e-9);
    rendered();
}

struct CropCase {
    const char *name;
    // Start and end are widget pixels, unlike the expected rectangle.
    QPoint start;
    QPoint end;
    QRectF expected; // normalized, corners in order
};

class EditorCanvasCrop : public CanvasFixture, public ::testing::WithParamInterface<CropCase> { };

TEST_P(EditorCanvasCrop, AdjustsTheCropByWhereTheDragStarts)
{
    const CropCase &c = GetParam();
    open({}, Tool::crop);
    model->setPendingCrop(StrokePoint { 0.2, 0.2, 1 }, StrokePoint { 0.6, 0.6, 1 });
    drag({ c.start, c.end });
    ASSERT_TRUE(model->pendingCrop());
    // Dragging a corner across its opposite one can leave the stored corners in reverse order,
    // which would give a negative width or height. normalized() sorts them so that flipped crops
    // compare like the others.
    const QRectF crop = QRectF(QPointF(model->pendingCrop()->topLeft.x, model->pendingCrop()->topLeft.y),
        QPointF(model->pendingCrop()->bottomRight.x, model->pendingCrop()->bottomRight.y))
                            .normalized();
    EXPECT_NEAR(crop.left(), c.expected.left(), 1e-9);
    EXPECT_NEAR(crop.top(), c.expected.top(), 1e-9);
    EXPECT_NEAR(crop.right(), c.expected.right(), 1e-9);
    EXPECT_NEAR(crop.bottom(), c.expected.bottom(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorCanvasCrop,
    ::testing::Values(
        // 20 points from the bottom-right corner: that corner follows the pointer.
        CropCase {
            "cornerResizes", at(0.6, 0.6) + QPoint(-12, -16), at(0.8, 0.7), QRectF(0.2, 0.2, 0.6, 0.5) },
        // Dragged almost onto the fixed corner: held 0.05 away on both axes.
        CropCase { "cornerKeepsMinimum", at(0.6, 0.6), at(0.21, 0.22), QRectF(0.2, 0.2, 0.05, 0.05) },
        // Dragged across the fixed corner: the crop flips over it.
        CropCase { "cornerCrossesOver", at(0.6, 0.6), at(0.1, 0.1), QRectF(0.1, 0.1, 0.1, 0.1) },
        // 30 points away from every corner, inside: the crop moves and stays on the image.
        CropCase { "insideMoves", at(0.4, 0.4), at(0.95, 0.3), QRectF(0.6, 0.1, 0.4, 0.4) },
        // Outside: a new crop from the pointer.
        CropCase { "outsideStartsNew", at(0.7, 0.7), at(0.9, 0.95), QRectF(0.7, 0.7, 0.2, 0.25) }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorCanvas, CropCornerRadiusIsTwentyFourPoints)
{
    open({}, Tool::crop);
    model->setPendingCrop(StrokePoint { 0.2, 0.2, 1 }, StrokePoint { 0.6, 0.6, 1 });
    // 25 points inside from the corner on the diagonal is further than 24: a move, not a resize.
    drag({ at(0.6, 0.6) + QPoint(-18, -18), at(0.6, 0.6) + QPoint(-8, -18) });
    // The pointer moves 10 pixels to the right, so both sides shift by 0.025 and the bottom stays
    // at 0.6. A resize would have put the corner at the pointer, (0.58, 0.555).
    EXPECT_NEAR(model->pendingCrop()->topLeft.x, 0.225, 1e-9);
    EXPECT_NEAR(model->pendingCrop()->bottomRight.x, 0.625, 1e-9);
    EXPECT_NEAR(model->pendingCrop()->bottomRight.y, 0.6, 1e-9);
}

// Shift is read from each event: it constrains the arrow while held and stops as soon as it is
// released, mid-drag.
TEST_F(EditorCanvas, ShiftConstrainsTheStrokeOnTheEventsItIsHeldFor)
{
    open({}, Tool::arrow);
    press(at(0.25, 0.25));
    moveTo(at(0.5, 0.45), Qt::ShiftModifier);
    ASSERT_TRUE(model->current());
    const StrokePoint snapped = model->current()->points.back();
    // The pointer is 0.25 across and 0.2 down from the start. With Shift held the end point snaps
    // to the diagonal, where both distances are equal.
    EXPECT_NEAR(snapped.x - 0.25, snapped.y - 0.25, 1e-9);
    moveTo(at(0.5, 0.45));
    // Without Shift the end point is the raw pointer position again; nothing of the snapped point
    // is kept.
    EXPECT_NEAR(model->current()->points.back().x, 0.5, 1e-9);
    EXPECT_NEAR(model->current()->points.back().y, 0.45, 1e-9);
    release(at(0.5, 0.45), Qt::ShiftModifier);
    EXPECT_EQ(model->strokes().size(), 1u);
}

TEST_F(EditorCanvas, ShiftDoesNotConstrainANewCrop)
{
    open({}, Tool::crop);
    // Removes any pending crop first, so the drag has neither corners nor an inside to grab and
    // must start a new one.
    model->setPendingCrop(std::nullopt);
    drag({ at(0.1, 0.1), at(0.5, 0.3) }, Qt::ShiftModifier);
    ASSERT_TRUE(model->pendingCrop());
    // The crop keeps its 0.4 by 0.2 shape; a constraint to equal sides would have changed one of
    // these values.
    EXPECT_NEAR(model->pendingCrop()->bottomRight.x, 0.5, 1e-9);
    EXPECT_NEAR(model->pendingCrop()->bottomRight.y, 0.3, 1e-9);
}

TEST_F(EditorCanvas, PenDragAppendsOneStrokeAsOneStep)
{
    open({}, Tool::pen);
    drag({ at(0.1, 0.1), at(0.2, 0.15), at(0.3, 0.1) });
    ASSERT_EQ(model->strokes().size(), 1u);
    // One point for the press and one for each of the two moves. The release at the last position
    // adds no duplicate.
    EXPECT_EQ(model->strokes().front().points.size(), 3u);
    EXPECT_EQ(model->undoStack().size(), 1u);
    EXPECT_FALSE(model->current());
}

TEST_F(EditorCanvas, TextDragMovesTheInsertionPointWithThePointer)
{
    open({}, Tool::text);
    drag({ at(0.1, 0.1), at(0.3, 0.2), at(0.4, 0.5) });
    // The location is the end of the drag rather than the press point, and the drag alone creates
    // no stroke.
    EXPECT_EQ(model->pendingTextLocation(), QPointF(0.4, 0.5));
    EXPECT_TRUE(model->strokes().empty());
}

TEST_F(EditorCanvas, SwitchingToolsMidDragResetsTheDrag)
{
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    press(at(0.2, 0.35));
    moveTo(at(0.3, 0.35));
    // The box has been dragged by 0.1 at this point but not released. Changing the tool must drop
    // that unfinished move and set the cursor without waiting for another pointer event.
    model->setTool(Tool::pen);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    // The next events belong to a pen drag now.
    moveTo(at(0.4, 0.35));
    release(at(0.6, 0.35));
    // The later move and release must not commit the abandoned shift to the box.
    EXPECT_EQ(model->strokes().front(), box);
}

struct CursorCase {
    const char *name;
    Tool tool;
    // Selects the box before hovering, because the corner handle and the move cursor apply to a
    // selected stroke.
    bool selectFirst;
    QPoint point;
    Qt::CursorShape expected;
};

class EditorCanvasCursor : public CanvasFixture, public ::testing::WithParamInterface<CursorCase> { };

TEST_P(EditorCanvasCursor, ShowsWhatAPressWouldDo)
{
    const CursorCase &c = GetParam();
    const Stroke box = rectangle(0.2, 0.2, 0.5, 0.5);
    open({ box }, c.tool);
    if (c.selectFirst)
        model->selectStroke(box.id());
    // Starts from a cursor that no case expects. Otherwise the cases expecting an arrow would pass
    // even if hovering never set a cursor.
    canvas->setCursor(Qt::BusyCursor);
    hover(c.point);
    EXPECT_EQ(canvas->cursor().shape(), c.expected);
}

// The left edge of the box gives three answers: an arrow with the pen, a pointing hand when
// unselected and an open hand when selected. The corner case hovers about 7 pixels outside the
// corner, so it tests the reach of the handle and not just the exact corner.
INSTANTIATE_TEST_SUITE_P(Cases, EditorCanvasCursor,
    ::testing::Values(CursorCase { "drawingTool", Tool::pen, false, at(0.2, 0.3), Qt::ArrowCursor },
        CursorCase { "overUnselected", Tool::select, false, at(0.2, 0.3), Qt::PointingHandCursor },
        CursorCase { "emptySpace", Tool::select, false, at(0.8, 0.8), Qt::ArrowCursor },
        CursorCase { "corner", Tool::select, true, at(0.5, 0.5) + QPoint(5, 5), Qt::CrossCursor },
        CursorCase { "onSelected", Tool::select, true, at(0.2, 0.35), Qt::OpenHandCursor }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
