// The annotation canvas in a real window on the X server: an arrow drawn with the pointer while
// Shift is held (through xdotool, so the modifier comes from the server's own pointer events)
// ends on the 45-degree line.

#include "tessaly/Editor/AnnotationCanvas.h"

#include "Drawing/AnnotationEditorModel.h"
#include "tests/support/TaskWait.h"

#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaly;

namespace {

QStringList arguments(std::initializer_list<QVariant> parts)
{
    QStringList list;
    for (const QVariant &part : parts)
        list << part.toString();
    return list;
}

TEST(EditorCanvasX11, ArrowDrawnWithShiftHeldEndsAtFortyFiveDegrees)
{
    AnnotationEditorModel model;
    model.setTool(Stroke::Tool::arrow);
    AnnotationCanvas canvas(model);
    canvas.resize(400, 400);
    canvas.show();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return canvas.windowHandle() && canvas.windowHandle()->isExposed(); }, test::eventDeadlineMs));
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return model.canvasSize() == QSizeF(400, 400); }, test::eventDeadlineMs));

    // About 40 degrees up and to the right: Shift must turn it onto the diagonal.
    const QPoint start = canvas.mapToGlobal(QPoint(100, 300));
    const QPoint middle = canvas.mapToGlobal(QPoint(180, 230));
    const QPoint end = canvas.mapToGlobal(QPoint(300, 130));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"),
            arguments({ "mousemove", start.x(), start.y(), "keydown", "shift", "mousedown", 1, "mousemove",
                middle.x(), middle.y(), "mousemove", end.x(), end.y(), "mouseup", 1, "keyup", "shift" })),
        0);
    ASSERT_TRUE(test::processEventsUntil([&] { return !model.strokes().empty(); }, test::eventDeadlineMs));

    const Stroke &arrow = model.strokes().front();
    ASSERT_EQ(arrow.tool, Stroke::Tool::arrow);
    ASSERT_EQ(arrow.points.size(), 2u);
    // The canvas is square, so 45 degrees on screen is equal normalized steps.
    const double dx = arrow.points.back().x - arrow.points.front().x;
    const double dy = arrow.points.back().y - arrow.points.front().y;
    EXPECT_NEAR(arrow.points.front().x, 0.25, 0.003);
    EXPECT_NEAR(arrow.points.front().y, 0.75, 0.003);
    EXPECT_GT(dx, 0.3);
    EXPECT_NEAR(std::atan2(-dy, dx) * 180 / M_PI, 45.0, 1e-6);
}

} // namespace
