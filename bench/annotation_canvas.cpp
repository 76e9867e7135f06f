// One repaint of the annotation canvas while the user drags, in a view 2560 pixels wide over a
// 3840 x 2160 screenshot: 200 annotations, 20 of them blur redactions whose patches are ready,
// while a pen stroke grows (BM_CanvasRepaintWhileDrawing) or a selected arrow is moved
// (BM_CanvasRepaintWhileMoving). Beside them the same canvas painting only the picture
// (BM_CanvasBasePictureAlone), the floor every repaint pays. Goal: a repaint during a drag under
// 8 ms.
//
//   ninja -C build bench_annotation_canvas && build/bench/bench_annotation_canvas

#include "BenchApplication.h"
#include "DesktopPicture.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/RedactionRenderer.h"
#include "tessaly/Editor/AnnotationCanvas.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>
#include <random>

using namespace tessaly;

namespace {

constexpr int viewWidth = 2560;
constexpr int viewHeight = 1440;
// Redactions count towards this total, so a scene holds 180 ink strokes and 20 redactions.
constexpr int strokeCount = 200;
constexpr int redactionCount = 20;

QImage screenshot()
{
    return bench::desktopPicture();
}

// Picks one of six kinds by `index % 6`, so the 180 ink strokes come out as 30 of each. A call
// takes two random values, x and then y, whatever the kind; an extra draw in one case would shift
// the places of all later strokes and redactions.
Stroke inkStroke(int index, std::mt19937 &random)
{
    // Positions are fractions, not pixels. The upper bound leaves room for the longest stroke: a
    // pen line starting at x = 0.85 ends at 0.85 + 0.002 * 59 = 0.968, still below 1.
    std::uniform_real_distribution<double> at(0.05, 0.85);
    const double x = at(random), y = at(random);
    const CodableColor red { 1, 0.2, 0.1, 1 };
    switch (index % 6) {
    case 0: {
        std::vector<StrokePoint> points;
        for (int i = 0; i < 60; ++i)
            points.push_back({ x + 0.002 * i, y + 0.02 * std::sin(i * 0.2), 1 });
        return Stroke(QUuid::createUuid(), std::move(points), red, 4, Stroke::Tool::pen);
    }
    case 1: {
        std::vector<StrokePoint> points;
        for (int i = 0; i < 30; ++i)
            points.push_back({ x + 0.004 * i, y, 1 });
        return Stroke(QUuid::createUuid(), std::move(points), CodableColor { 1, 1, 0, 1 }, 6,
            Stroke::Tool::highlighter);
    }
    // The scene takes its third stroke, index 2, as the arrow to move, so this case has to stay
    // the arrow.
    case 2:
        return Stroke(
            QUuid::createUuid(), { { x, y, 1 }, { x + 0.1, y + 0.05, 1 } }, red, 4, Stroke::Tool::arrow);
    case 3:
        return Stroke(QUuid::createUuid(), { { x, y, 1 }, { x + 0.1, y + 0.08, 1 } }, red, 4,
            Stroke::Tool::shape, std::nullopt, std::nullopt, Stroke::ShapeKind::rectangle);
    case 4:
        return Stroke(QUuid::createUuid(), { { x, y, 1 } }, red, 4, Stroke::Tool::text,
            QStringLiteral("Check this total"));
    default:
        return Stroke(QUuid::createUuid(), { { x, y, 1 } }, red, 4, Stroke::Tool::number);
    }
}

// Members are destroyed in reverse order, so the canvas goes before the model it was built on;
// keep the model declared first.
struct Scene {
    std::unique_ptr<AnnotationEditorModel> model;
    std::unique_ptr<AnnotationCanvas> canvas;
    QImage target { viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied };
    QUuid arrowID;

    explicit Scene(bool withStrokes)
    {
        // A QWidget needs the application object to exist first, which is why the canvas is made
        // in this body and not in an initialiser.
        bench::widgetApplication("bench_annotation_canvas");
        const QImage picture = screenshot();
        std::vector<Stroke> strokes;
        QHash<QUuid, RedactPatch> patches;
        if (withStrokes) {
            // A fixed seed repeats the same layout on each run, so timings of two builds compare
            // like with like.
            std::mt19937 random(7);
            std::uniform_real_distribution<double> at(0.05, 0.8);
            for (int i = 0; i < strokeCount - redactionCount; ++i)
                strokes.push_back(inkStroke(i, random));
            arrowID = strokes[2].id();
            for (int i = 0; i < redactionCount; ++i) {
                const double x = at(random), y = at(random);
                Stroke redaction(QUuid::createUuid(), { { x, y, 1 }, { x + 0.12, y + 0.03, 1 } },
                    CodableColor { 0, 0, 0, 1 }, 4, Stroke::Tool::redact, std::nullopt,
                    Stroke::RedactStyle::blur);
                const QRectF box(x, y, 0.12, 0.03);
                // The patch is filed under its stroke's id and rendered from the unscaled picture.
                // This has to come before the stroke is moved into the list below.
                patches.insert(redaction.id(),
                    RedactPatch { *RedactionRenderer::renderPatch(
                                      Stroke::RedactStyle::blur, picture, box, std::nullopt),
                        box, Stroke::RedactStyle::blur, std::nullopt });
                strokes.push_back(std::move(redaction));
            }
        }
        model = std::make_unique<AnnotationEditorModel>(std::move(strokes));
        model->setRedactPatches(std::move(patches));
        canvas = std::make_unique<AnnotationCanvas>(*model);
        canvas->resize(viewWidth, viewHeight);
        model->setCanvasSize(QSizeF(viewWidth, viewHeight));
        canvas->setBasePicture(picture);
        repaint(); // the picture is scaled to the view once, before the drag
    }

    // Draws into an image in memory, so no window has to be shown. Without DrawWindowBackground in
    // the flags, the widget's background is not filled first, and each frame is painted over the
    // last.
    void repaint() { canvas->render(&target, QPoint(), QRegion(), QWidget::DrawChildren); }
};

void BM_CanvasRepaintWhileDrawing(benchmark::State &state)
{
    // Built outside the loop, so rendering the patches and the first scaling are not timed.
    Scene scene(true);
    AnnotationEditorModel &model = *scene.model;
    model.setTool(Stroke::Tool::pen);
    int step = 0;
    for (auto _ : state) {
        // A stroke of up to 300 points, as a few seconds of drawing make, then a fresh one.
        if (step % 300 == 0) {
            model.setCurrent(std::nullopt);
            model.beginStroke(QPointF(0.1, 0.5));
        } else {
            // Within a stroke x runs from 0.1025 to 0.1 + 0.0025 * 299 = 0.8475, while y swings
            // between 0.45 and 0.55. The model's update is timed together with the repaint.
            model.continueStroke(
                QPointF(0.1 + 0.0025 * (step % 300), 0.5 + 0.05 * std::sin(step * 0.1)), false);
        }
        ++step;
        scene.repaint();
    }
}

void BM_CanvasRepaintWhileMoving(benchmark::State &state)
{
    Scene scene(true);
    AnnotationEditorModel &model = *scene.model;
    model.setTool(Stroke::Tool::select);
    model.selectStroke(scene.arrowID);
    const Stroke arrow = *std::find_if(model.strokes().begin(), model.strokes().end(),
        [&](const Stroke &s) { return s.id() == scene.arrowID; });
    int step = 0;
    for (auto _ : state) {
        // Each pass starts from the untouched copy, so offsets do not add up: pass 250 shifts the
        // arrow by 0.001 * 50 = 0.05, and after 0.099 it jumps back to its place.
        Stroke moved = arrow;
        const double dx = 0.001 * (step++ % 100);
        for (StrokePoint &point : moved.points)
            point.x += dx;
        model.setLiveEditStroke(std::move(moved));
        scene.repaint();
    }
}

void BM_CanvasBasePictureAlone(benchmark::State &state)
{
    // No strokes and no patches, but the same model, canvas and picture, so the difference from
    // the other two is the cost of annotations and the drag.
    Scene scene(false);
    for (auto _ : state)
        scene.repaint();
}

} // namespace

BENCHMARK(BM_CanvasRepaintWhileDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanvasRepaintWhileMoving)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanvasBasePictureAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
