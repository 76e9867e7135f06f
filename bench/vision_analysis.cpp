// Cost of the image analyses of the vision pass next to text recognition, on one 1920 x 1080
// screenshot (a window of text, a ruled table, a picture), so the analyses can be weighed
// against the backlog goal of under 300 s per 1,000 screenshots.
//
//   BM_AnalysisSteps: seconds of each step on the same decoded image, each the mean of a few
//     runs: "text_s" (text recognition, accurate level) beside "measure_s", "saliency_s",
//     "faces_s", "tables_s" (rulings, assembly and the cells read again), "classify_s" (the heuristic
//     itself), and the whole pass with and without the analyser ("pass_s", "pass_text_only_s").
//     "added_fraction" = (pass - pass without analyses) / pass without analyses; "added_s_per_1000"
//     projects the added seconds per 1,000 screenshots on the indexer's pool of 4 workers, beside
//     the backlog goal ("goal_s_per_1000" = 300).
//   BM_EditorOperations: seconds of the editor's subject lifting, background blur and
//     segmentation at a point on the same image (not part of indexing).

#include "Intelligence/ScreenshotClassifier.h"
#include "Intelligence/SubjectMaskGrid.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/OpenCVImageAnalyzer.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "bench/BenchApplication.h"
#include "tests/support/RuledTable.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QPainter>

#include <chrono>
#include <functional>

using namespace tessaly;

namespace {

// A desktop: a text window on the left, a ruled table top right, a picture with a bright
// object bottom right.
QImage desktop()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 248));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1920, 36, QColor(225, 225, 228));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(25, 25, 25));
    const QStringList words
        = QStringLiteral("invoice total amount payment account balance transfer order shipping address "
                         "customer report quarterly revenue meeting schedule project deadline review")
              .split(QLatin1Char(' '));
    for (int line = 0; line < 40; ++line) {
        QStringList text;
        for (int w = 0; w < 11; ++w)
            text << words.at((line * 7 + w * 3) % words.size());
        painter.drawText(40, 80 + line * 24, text.join(QLatin1Char(' ')));
    }
    // Table: 8 rows x 4 columns.
    test::drawRuledTable(painter, QPoint(1000, 80), QSize(200, 36), 8, 4, QColor(90, 90, 90),
        QColor(25, 25, 25),
        [&words](int r, int c) { return r == 0 ? words.at(c) : QString::number(1000 + r * 37 + c * 11); });
    // Picture: a gradient with a vivid disc.
    QLinearGradient gradient(QPointF(1000, 500), QPointF(1800, 1000));
    gradient.setColorAt(0, QColor(40, 90, 140));
    gradient.setColorAt(1, QColor(200, 160, 90));
    painter.fillRect(QRect(1000, 500, 800, 500), gradient);
    painter.setBrush(QColor(220, 30, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(1300, 620, 220, 220));
    return image;
}

double secondsOf(int runs, const std::function<void()> &step)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

constexpr int indexerWorkers = 4;
constexpr int runs = 3;

void BM_AnalysisSteps(benchmark::State &state)
{
    bench::guiApplication("bench_vision_analysis");
    const QImage image = desktop();
    auto recognizer = std::make_shared<TesseractVisionRecognizer>();
    auto analyzer = std::make_shared<OpenCVImageAnalyzer>();
    VisionEngine full(recognizer, 1, analyzer);
    VisionEngine textOnly(recognizer, 1);
    VisionEngine::Options options;
    OCRResult text
        = recognizer->recognizeText(image, TextRecognitionLevel::accurate); // engine made before timing
    analyzer->detectFaces(image); // cascade loaded before timing
    size_t tables = 0;
    for (auto _ : state) {
        state.counters["text_s"]
            = secondsOf(1, [&] { text = recognizer->recognizeText(image, TextRecognitionLevel::accurate); });
        ImageMeasures measures;
        state.counters["measure_s"] = secondsOf(runs, [&] { measures = analyzer->measure(image); });
        state.counters["saliency_s"]
            = secondsOf(runs, [&] { benchmark::DoNotOptimize(analyzer->salientObjects(image)); });
        state.counters["faces_s"]
            = secondsOf(runs, [&] { benchmark::DoNotOptimize(analyzer->detectFaces(image)); });
        state.counters["tables_s"]
            = secondsOf(runs, [&] { tables = full.recognizeTablesNow(image, text).size(); });
        state.counters["classify_s"] = secondsOf(runs, [&] {
            benchmark::DoNotOptimize(ScreenshotClassifier::classify({ measures, text, 0, 0 }));
        });
        const double withAnalyses
            = secondsOf(1, [&] { benchmark::DoNotOptimize(full.indexNow(image, options)); });
        const double withoutAnalyses
            = secondsOf(1, [&] { benchmark::DoNotOptimize(textOnly.indexNow(image, options)); });
        state.counters["pass_s"] = withAnalyses;
        state.counters["pass_text_only_s"] = withoutAnalyses;
        const double added = state.counters["measure_s"] + state.counters["saliency_s"]
            + state.counters["faces_s"] + state.counters["tables_s"] + state.counters["classify_s"];
        state.counters["added_fraction"] = added / withoutAnalyses;
        state.counters["added_s_per_1000"] = added * 1000.0 / indexerWorkers;
        state.counters["goal_s_per_1000"] = 300;
    }
    state.counters["tables_found"] = double(tables);
}
BENCHMARK(BM_AnalysisSteps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_EditorOperations(benchmark::State &state)
{
    bench::guiApplication("bench_vision_analysis");
    const QImage image = desktop();
    VisionEngine engine(
        std::make_shared<TesseractVisionRecognizer>(), 1, std::make_shared<OpenCVImageAnalyzer>());
    bool lifted = false;
    bool segmented = false;
    for (auto _ : state) {
        state.counters["lift_s"]
            = secondsOf(runs, [&] { lifted = engine.liftSubjectNow(image).has_value(); });
        state.counters["blur_s"]
            = secondsOf(runs, [&] { benchmark::DoNotOptimize(engine.blurBackgroundNow(image, 12)); });
        state.counters["segment_s"] = secondsOf(runs, [&] {
            segmented = engine
                            .segmentObjectNow(image, QPointF(1410.0 / 1920, 730.0 / 1080),
                                SubjectMaskGrid::editorCellsPerSide)
                            .has_value();
        });
    }
    state.counters["lifted"] = lifted;
    state.counters["segmented"] = segmented;
}
BENCHMARK(BM_EditorOperations)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
