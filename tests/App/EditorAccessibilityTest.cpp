// The annotation canvas as the screen reader sees it, queried in-process: its elements, their
// frames, texts and states, and the actions that edit the model through them.

#include "tessaly/Editor/AnnotationAccessibilityLayer.h"
#include "tessaly/Editor/AnnotationCanvas.h"

#include "Drawing/AnnotationDescriber.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationGeometry.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

using Tool = Stroke::Tool;

const QSize canvasSize(500, 400);

Stroke strokeOf(Tool tool, std::vector<StrokePoint> points, std::optional<QString> text = std::nullopt)
{
    return Stroke(
        QUuid::createUuid(), std::move(points), CodableColor { 0, 0, 1, 1 }, 4, tool, std::move(text));
}

Stroke rectangle(double left, double top, double right, double bottom)
{
    Stroke stroke = strokeOf(Tool::shape, { { left, top, 1 }, { right, bottom, 1 } });
    stroke.shapeKind = Stroke::ShapeKind::rectangle;
    return stroke;
}

QStringList actionNames(QAccessibleInterface *element)
{
    return element->actionInterface()->actionNames();
}

struct EditorAccessibility : ::testing::Test {
    void open(std::vector<Stroke> strokes, Tool tool)
    {
        model = std::make_unique<AnnotationEditorModel>(std::move(strokes));
        model->setTool(tool);
        canvas = std::make_unique<AnnotationCanvas>(*model);
        canvas->resize(canvasSize);
        root = QAccessible::queryAccessibleInterface(canvas.get());
        ASSERT_NE(root, nullptr);
    }
    QAccessibleInterface *child(int index) { return root->child(index); }
    // The element's frame in the canvas's own coordinates.
    QRect frameOf(QAccessibleInterface *element)
    {
        const QRect global = element->rect();
        return QRect(canvas->mapFromGlobal(global.topLeft()), global.size());
    }
    void act(QAccessibleInterface *element, const QString &name)
    {
        ASSERT_TRUE(actionNames(element).contains(name)) << name.toStdString();
        element->actionInterface()->doAction(name);
    }

    std::unique_ptr<AnnotationEditorModel> model;
    std::unique_ptr<AnnotationCanvas> canvas;
    QAccessibleInterface *root = nullptr;
};

TEST_F(EditorAccessibility, EmptyCanvasWithThePenOffersOnlyPlacing)
{
    open({}, Tool::pen);
    EXPECT_EQ(root->role(), QAccessible::Canvas);
    ASSERT_EQ(root->childCount(), 1);
    QAccessibleInterface *element = child(0);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Screenshot canvas"));
    EXPECT_EQ(element->text(QAccessible::Value),
        QStringLiteral("0 annotations. %1 tool").arg(AnnotationDescriber::toolName(Tool::pen)));
    EXPECT_EQ(element->text(QAccessible::Description),
        QStringLiteral("Use the actions to add or select an annotation"));
    EXPECT_EQ(frameOf(element), QRect(QPoint(0, 0), canvasSize));
    EXPECT_EQ(actionNames(element),
        QStringList { QStringLiteral("Place %1").arg(AnnotationDescriber::toolName(Tool::pen)) });

    act(element, actionNames(element).front());
    ASSERT_EQ(model->strokes().size(), 1u);
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_EQ(child(0)->text(QAccessible::Value),
        QStringLiteral("1 annotation. %1 tool").arg(AnnotationDescriber::toolName(model->tool())));
}

TEST_F(EditorAccessibility, EmptyCanvasWithTheSelectToolOffersNoAction)
{
    open({}, Tool::select);
    EXPECT_TRUE(actionNames(child(0)).isEmpty());
}

TEST_F(EditorAccessibility, CanvasActionsWalkAndDeselect)
{
    const Stroke first = rectangle(0.1, 0.1, 0.3, 0.3);
    const Stroke second = rectangle(0.5, 0.5, 0.7, 0.7);
    open({ first, second }, Tool::select);
    EXPECT_EQ(actionNames(child(0)),
        (QStringList { QStringLiteral("Next Annotation"), QStringLiteral("Previous Annotation") }));
    act(child(0), QStringLiteral("Next Annotation"));
    ASSERT_TRUE(model->selectedStrokeID());
    EXPECT_TRUE(child(1)->state().selected != child(2)->state().selected);
    act(child(0), QStringLiteral("Deselect"));
    EXPECT_FALSE(model->selectedStrokeID());
}

TEST_F(EditorAccessibility, AnnotationElementDescribesItsStroke)
{
    const Stroke first = rectangle(0.1, 0.1, 0.5, 0.5);
    const Stroke text = strokeOf(Tool::text, { { 0.6, 0.6, 1 } }, QStringLiteral("Total"));
    open({ first, text }, Tool::pen);
    ASSERT_EQ(root->childCount(), 3);
    QAccessibleInterface *element = child(1);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(
        element->text(QAccessible::Name), AnnotationDescriber::label(first, 1, 2, {}, QSizeF(canvasSize)));
    EXPECT_EQ(element->text(QAccessible::Value),
        AnnotationDescriber::positionDescription(first, QSizeF(canvasSize)));
    EXPECT_EQ(element->text(QAccessible::Description), QStringLiteral("Adjust to resize"));
    EXPECT_EQ(frameOf(element), QRect(50, 40, 200, 160));
    EXPECT_EQ(root->indexOfChild(element), 1);

    const QStringList common { QAccessibleActionInterface::pressAction(),
        QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction(),
        QStringLiteral("Move Left"), QStringLiteral("Move Right"), QStringLiteral("Move Up"),
        QStringLiteral("Move Down") };
    EXPECT_EQ(actionNames(element), (common + QStringList { QStringLiteral("Delete") }));
    EXPECT_EQ(actionNames(child(2)),
        (common + QStringList { QStringLiteral("Edit Text"), QStringLiteral("Delete") }));
}

struct FrameCase {
    const char *name;
    QRectF stroke; // normalized
    QRect expected; // on the 500 x 400 canvas
};

class EditorAccessibilityFrame : public ::testing::TestWithParam<FrameCase> { };

TEST_P(EditorAccessibilityFrame, IsAtLeastFortyFourPointsAndInsideTheCanvas)
{
    const FrameCase &c = GetParam();
    EXPECT_EQ(AnnotationAccessibilityLayer::elementFrame(c.stroke, QSizeF(canvasSize)), QRectF(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorAccessibilityFrame,
    ::testing::Values(FrameCase { "large", QRectF(0.1, 0.1, 0.4, 0.4), QRect(50, 40, 200, 160) },
        // 10 x 8 points: grown to 44 x 44 around its centre (255, 204).
        FrameCase { "smallCentred", QRectF(0.5, 0.5, 0.02, 0.02), QRect(233, 182, 44, 44) },
        FrameCase { "nearRightAndBottom", QRectF(0.99, 0.99, 0.01, 0.01), QRect(456, 356, 44, 44) },
        FrameCase { "nearLeftAndTop", QRectF(0.0, 0.0, 0.01, 0.01), QRect(0, 0, 44, 44) },
        FrameCase { "empty", QRectF(0.5, 0.5, 0, 0), QRect(228, 178, 44, 44) }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorAccessibility, SmallStrokeElementIsFortyFourPointsInsideTheCanvas)
{
    open({ rectangle(0.995, 0.995, 1.0, 1.0) }, Tool::pen);
    EXPECT_EQ(frameOf(child(1)), QRect(456, 356, 44, 44));
}

TEST_F(EditorAccessibility, MoveOnAnUnselectedAnnotationSelectsItFirst)
{
    const Stroke box = rectangle(0.3, 0.3, 0.5, 0.5);
    open({ box }, Tool::pen);
    act(child(1), QStringLiteral("Move Left"));
    EXPECT_EQ(model->tool(), Tool::select);
    EXPECT_EQ(model->selectedStrokeID(), box.id());
    EXPECT_NEAR(model->strokes().front().points.front().x, 0.28, 1e-9);
    EXPECT_TRUE(child(1)->state().selected);
    EXPECT_EQ(child(1)->text(QAccessible::Value),
        AnnotationDescriber::positionDescription(model->strokes().front(), QSizeF(canvasSize)));
}

TEST_F(EditorAccessibility, MoveAtTheLeftEdgeSelectsAndRecordsNothing)
{
    const Stroke box = rectangle(0.0, 0.3, 0.2, 0.5);
    open({ box }, Tool::pen);
    act(child(1), QStringLiteral("Move Left"));
    EXPECT_EQ(model->selectedStrokeID(), box.id());
    EXPECT_FALSE(model->canUndo());
}

TEST_F(EditorAccessibility, ActivatingTheSelectedAnnotationChangesNothing)
{
    const Stroke box = rectangle(0.3, 0.3, 0.5, 0.5);
    open({ box }, Tool::select);
    model->selectStroke(box.id());
    int changes = 0;
    QObject::connect(model.get(), &AnnotationEditorModel::selectedStrokeIDChanged, [&] { ++changes; });
    QObject::connect(model.get(), &AnnotationEditorModel::liveEditStrokeChanged, [&] { ++changes; });
    act(child(1), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(changes, 0);
}

TEST_F(EditorAccessibility, AdjustingResizesTheAnnotation)
{
    const Stroke box = rectangle(0.3, 0.3, 0.5, 0.5);
    open({ box }, Tool::select);
    act(child(1), QAccessibleActionInterface::increaseAction());
    const QRectF grown = AnnotationGeometry::bounds(model->strokes().front(), QSizeF(canvasSize));
    EXPECT_NEAR(grown.width(), 0.22, 1e-9);
    EXPECT_NEAR(grown.height(), 0.22, 1e-9);
    act(child(1), QAccessibleActionInterface::decreaseAction());
    const QRectF shrunk = AnnotationGeometry::bounds(model->strokes().front(), QSizeF(canvasSize));
    EXPECT_NEAR(shrunk.width(), 0.2, 1e-9);
}

TEST_F(EditorAccessibility, AdjustingTextChangesItsSizeStepNotItsBox)
{
    const Stroke text = strokeOf(Tool::text, { { 0.3, 0.3, 1 } }, QStringLiteral("Total"));
    open({ text }, Tool::select);
    act(child(1), QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(model->strokes().front().lineWidth, text.lineWidth + 1);
    EXPECT_EQ(model->strokes().front().points, text.points);
}

TEST_F(EditorAccessibility, EditTextOpensInlineEditingAtTheFirstPoint)
{
    const Stroke text = strokeOf(Tool::text, { { 0.3, 0.3, 1 } }, QStringLiteral("Total"));
    open({ text }, Tool::pen);
    act(child(1), QStringLiteral("Edit Text"));
    EXPECT_EQ(model->pendingTextEditID(), text.id());
    EXPECT_EQ(model->pendingTextLocation(), QPointF(0.3, 0.3));
}

TEST_F(EditorAccessibility, DeleteRemovesTheAnnotationAndInvalidatesItsElement)
{
    const Stroke first = rectangle(0.1, 0.1, 0.3, 0.3);
    const Stroke second = rectangle(0.5, 0.5, 0.7, 0.7);
    open({ first, second }, Tool::select);
    QAccessibleInterface *element = child(1);
    const QAccessible::Id id = QAccessible::uniqueId(element);
    act(element, QStringLiteral("Delete"));
    ASSERT_EQ(model->strokes().size(), 1u);
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_EQ(
        child(1)->text(QAccessible::Name), AnnotationDescriber::label(second, 1, 1, {}, QSizeF(canvasSize)));
    // The removed annotation's element is gone from the cache once the children are read again.
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

TEST_F(EditorAccessibility, SameAnnotationKeepsItsElement)
{
    open({ rectangle(0.1, 0.1, 0.3, 0.3) }, Tool::select);
    EXPECT_EQ(child(1), child(1));
}

TEST_F(EditorAccessibility, CropElementFollowsThePendingCrop)
{
    open({}, Tool::crop);
    // Entering the crop tool proposes a crop at once.
    ASSERT_TRUE(model->pendingCrop());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_TRUE(actionNames(child(0)).isEmpty());
    model->setPendingCrop(StrokePoint { 0.6, 0.5, 1 }, StrokePoint { 0.2, 0.1, 1 });
    QAccessibleInterface *crop = child(1);
    EXPECT_EQ(crop->text(QAccessible::Name), QStringLiteral("Crop region"));
    EXPECT_EQ(crop->text(QAccessible::Description), QStringLiteral("Adjust to resize the crop"));
    EXPECT_EQ(crop->text(QAccessible::Value),
        AnnotationDescriber::cropPositionDescription(
            StrokePoint { 0.6, 0.5, 1 }, StrokePoint { 0.2, 0.1, 1 }));
    EXPECT_EQ(frameOf(crop), QRect(100, 40, 200, 160));
    EXPECT_EQ(actionNames(crop),
        (QStringList { QAccessibleActionInterface::increaseAction(),
            QAccessibleActionInterface::decreaseAction(), QStringLiteral("Move Left"),
            QStringLiteral("Move Right"), QStringLiteral("Move Up"), QStringLiteral("Move Down") }));

    act(crop, QStringLiteral("Move Down"));
    EXPECT_NEAR(AnnotationAccessibilityLayer::cropRect(*model).top(), 0.12, 1e-9);
    act(crop, QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(AnnotationAccessibilityLayer::cropRect(*model).width(), 0.42, 1e-9);

    model->cancelCrop();
    EXPECT_EQ(root->childCount(), 1);
    EXPECT_FALSE(crop->isValid());
}

TEST_F(EditorAccessibility, RedactionLabelNamesCoveredTextOnceRecognized)
{
    Stroke cover = strokeOf(Tool::redact, { { 0.1, 0.1, 1 }, { 0.5, 0.2, 1 } });
    open({ cover }, Tool::select);
    const QString before = child(1)->text(QAccessible::Name);
    model->setTextRegions(
        { AnnotationTextRegion { QRectF(0.15, 0.12, 0.3, 0.05), QStringLiteral("IBAN DE44") } });
    const QString after = child(1)->text(QAccessible::Name);
    EXPECT_FALSE(before.contains(QStringLiteral("IBAN DE44")));
    EXPECT_TRUE(after.contains(QStringLiteral("IBAN DE44")));
}

TEST_F(EditorAccessibility, ChildAtFindsTheTopmostElement)
{
    open({ rectangle(0.1, 0.1, 0.5, 0.5), rectangle(0.3, 0.3, 0.7, 0.7) }, Tool::select);
    const QPoint inBoth = canvas->mapToGlobal(QPoint(200, 160));
    EXPECT_EQ(root->childAt(inBoth.x(), inBoth.y()), child(2));
    const QPoint outside = canvas->mapToGlobal(QPoint(480, 20));
    EXPECT_EQ(root->childAt(outside.x(), outside.y()), child(0));
}

} // namespace
