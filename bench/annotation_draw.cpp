// Redaction patches of a 3840 x 2160 screenshot as the editor and the strokes view make them:
// the whole-picture preview shown while the redaction tool is active (blur and pixelate), against
// OpenCV's Gaussian blur with the same sigma and the same edge mode (repeated edge pixels) on the
// same picture as the floor (goal: at most 1x the floor, and under 250 ms); and the patch of one
// line of text, 600 x 40 pixels of that picture (goal: under 5 ms). Beside them, what synced
// annotations of hostile size cost the editor: a hit test among 100,000 strokes (text strokes,
// whose bounds need their text measured) and among a pen stroke of a million points.
//
//   ninja -C build bench_annotation_draw && build/bench/bench_annotation_draw

#include "BenchApplication.h"
#include "DesktopPicture.h"
#include "Drawing/AnnotationDraw.h"
#include "Drawing/AnnotationGeometry.h"
#include "Drawing/RedactionRenderer.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

using namespace tessaly;

namespace {

constexpr int pictureWidth = 3840;
constexpr int pictureHeight = 2160;
const QRect textLine(400, 700, 600, 40);

// The benchmarks' desktop-like picture, made once.
const QImage &screenshot()
{
    static const QImage picture = [] {
        bench::guiApplication("bench_annotation_draw");
        return bench::desktopPicture(QSize(pictureWidth, pictureHeight));
    }();
    return picture;
}

QRectF normalized(const QRect &pixels)
{
    return QRectF(double(pixels.x()) / pictureWidth, double(pixels.y()) / pictureHeight,
        double(pixels.width()) / pictureWidth, double(pixels.height()) / pictureHeight);
}

void patch(benchmark::State &state, Stroke::RedactStyle style, const QRectF &rect)
{
    const QImage &image = screenshot();
    for (auto _ : state) {
        std::optional<QImage> made = RedactionRenderer::renderPatch(style, image, rect, std::nullopt);
        if (!made)
            state.SkipWithError("no patch");
        benchmark::DoNotOptimize(made);
    }
}

void BM_PreviewBlur(benchmark::State &state)
{
    patch(state, Stroke::RedactStyle::blur, QRectF(0, 0, 1, 1));
}

void BM_PreviewPixelate(benchmark::State &state)
{
    patch(state, Stroke::RedactStyle::pixelate, QRectF(0, 0, 1, 1));
}

void BM_TextLineBlur(benchmark::State &state)
{
    patch(state, Stroke::RedactStyle::blur, normalized(textLine));
}

void BM_TextLinePixelate(benchmark::State &state)
{
    patch(state, Stroke::RedactStyle::pixelate, normalized(textLine));
}

// The floor: one Gaussian blur of the whole picture at the style's sigma, edges repeated.
void floorBlur(benchmark::State &state, Stroke::RedactStyle style)
{
    const QImage &image = screenshot();
    const double sigma = RedactionRenderer::filterParameters(style, pictureHeight)->blurRadius;
    const cv::Mat input(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
        static_cast<size_t>(image.bytesPerLine()));
    cv::Mat output;
    for (auto _ : state) {
        cv::GaussianBlur(input, output, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(output.data);
    }
    state.counters["sigma"] = sigma;
}

void BM_FloorOpenCVGaussianBlurSigma(benchmark::State &state)
{
    floorBlur(state, Stroke::RedactStyle::blur);
}

void BM_FloorOpenCVGaussianPixelateSigma(benchmark::State &state)
{
    floorBlur(state, Stroke::RedactStyle::pixelate);
}

void BM_HitTest100kTextStrokes(benchmark::State &state)
{
    bench::guiApplication("bench_annotation_draw");
    std::vector<Stroke> strokes;
    for (int i = 0; i < 100'000; ++i) {
        Stroke stroke(QUuid::createUuid(), { { (i % 100) / 100.0, (i / 100 % 100) / 100.0, 1 } },
            CodableColor { 1, 0, 0, 1 }, 3, Stroke::Tool::text);
        stroke.text = QStringLiteral("Note %1").arg(i);
        strokes.push_back(std::move(stroke));
    }
    // Below and right of every stroke's anchor: every text is measured.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AnnotationGeometry::topmostStrokeID(QPointF(2, 2), strokes, 0.025, QSizeF(1600, 1000)));
}

void BM_HitTestMillionPointPen(benchmark::State &state)
{
    std::vector<StrokePoint> points;
    for (int i = 0; i < 1'000'000; ++i)
        points.push_back({ 0.1 + 0.8 * i / 1e6, 0.5 + 0.01 * std::sin(i * 0.001), 1 });
    const Stroke pen(
        QUuid::createUuid(), std::move(points), CodableColor { 1, 0, 0, 1 }, 3, Stroke::Tool::pen);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            AnnotationGeometry::hitTest(pen, QPointF(0.5, 0.9), 0.025, QSizeF(1600, 1000)));
}

// One repaint of an editor-sized layer.
void drawLayer(benchmark::State &state, const std::vector<Stroke> &strokes)
{
    QImage canvas(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        AnnotationDraw::drawAnnotations(
            painter, QSizeF(canvas.size()), AnnotationDraw::Layer { .strokes = strokes });
    }
}

void BM_Draw100kPenStrokes(benchmark::State &state)
{
    bench::guiApplication("bench_annotation_draw");
    std::mt19937 random(3);
    std::uniform_real_distribution<double> at(0, 1);
    std::vector<Stroke> strokes;
    for (int i = 0; i < 100'000; ++i) {
        const double x = at(random), y = at(random);
        strokes.emplace_back(QUuid::createUuid(),
            std::vector<StrokePoint> { { x, y, 1 }, { x + 0.01, y + 0.005, 1 }, { x + 0.02, y, 1 } },
            CodableColor { 1, 0, 0, 1 }, 3, Stroke::Tool::pen);
    }
    drawLayer(state, strokes);
}

void BM_DrawMillionPointPen(benchmark::State &state)
{
    bench::guiApplication("bench_annotation_draw");
    std::vector<StrokePoint> points;
    for (int i = 0; i < 1'000'000; ++i)
        points.push_back({ 0.1 + 0.8 * i / 1e6, 0.5 + 0.3 * std::sin(i * 0.0003), 1 });
    drawLayer(state,
        { Stroke(
            QUuid::createUuid(), std::move(points), CodableColor { 1, 0, 0, 1 }, 3, Stroke::Tool::pen) });
}

} // namespace

BENCHMARK(BM_Draw100kPenStrokes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawMillionPointPen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HitTest100kTextStrokes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HitTestMillionPointPen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorOpenCVGaussianBlurSigma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewPixelate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorOpenCVGaussianPixelateSigma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLineBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLinePixelate)->Unit(benchmark::kMillisecond)->UseRealTime();
