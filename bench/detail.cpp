// The detail column's text work, off the GUI thread. Goals: the highlight boxes of a three-word
// query over 500 recognised lines under 5 ms; the rendering of 20,000 characters of recognised
// text (reflow, links, matches, the finished document) under 30 ms.
//
//   ninja -C build bench_detail && QT_QPA_PLATFORM=offscreen build/bench/bench_detail

#include "Intelligence/OCRSearchHighlight.h"
#include "Intelligence/RecognizedTextRendering.h"
#include "tessaly/Detail/OcrTextSection.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextDocument>

#include <memory>
#include <random>

using namespace tessaly;

namespace {

// The accented "réview" makes the source bytes UTF-8, hence fromUtf8 below; the capitals and the
// link give the matching and link steps something to work on.
const char *const words[] = { "meeting", "Invoice", "project", "update", "the", "and", "for", "réview",
    "tomorrow", "shipping", "delivered", "account", "please", "thanks", "schedule", "report", "Total", "team",
    "budget", "quarter", "customer", "support", "ticket", "release", "notes", "https://example.org/a/b",
    "status", "from" };

// The generator comes by reference so that successive calls continue one sequence; a copy would
// return the same line each time.
QString lineOfWords(std::mt19937 &random, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        if (i)
            line += u' ';
        line += QString::fromUtf8(words[random() % std::size(words)]);
    }
    return line;
}

void HighlightBoxes500Lines(benchmark::State &state)
{
    // A fixed seed gives the same lines on each run, so timings stay comparable.
    std::mt19937 random(7);
    std::vector<OCRLine> lines;
    // Lines are 1/501 (about 0.0020) apart and 0.0015 high, so their boxes never overlap: y runs
    // from about 0.998 for i = 0 down to 0.002 for i = 499.
    for (int i = 0; i < 500; ++i)
        lines.emplace_back(lineOfWords(random, 8), Rect { 0.05, 1.0 - (i + 1) / 501.0, 0.9, 0.0015 }, 1.0f);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    size_t boxes = 0;
    for (auto _ : state) {
        // Splitting the query is inside the loop, so it counts towards the time along with the
        // matching.
        const QStringList tokens = OCRSearchHighlight::searchHighlightTokens(u"invoice total review"_qs, now);
        boxes = OCRSearchHighlight::matchBoxes(lines, tokens).size();
        benchmark::DoNotOptimize(boxes);
    }
    state.counters["boxes"] = double(boxes);
}
BENCHMARK(HighlightBoxes500Lines)->Unit(benchmark::kMillisecond);

void Render20000Characters(benchmark::State &state)
{
    std::mt19937 random(3);
    QString text;
    while (text.size() < 20000)
        text += lineOfWords(random, 9) + (random() % 6 == 0 ? u"\n\n"_qs : u"\n"_qs);
    // The loop stops only after a whole line has passed the limit; the cut makes the length
    // exactly 20,000.
    text.truncate(20000);
    const std::optional<QString> query = u"invoice total"_qs;
    const QStringList tokens { u"invoice"_qs, u"total"_qs };
    const QFont font;
    for (auto _ : state) {
        const RecognizedTextRendering rendering = RecognizedTextRendering::render(text, query, tokens);
        // The unique_ptr frees each document within its iteration, so destruction is timed too.
        std::unique_ptr<QTextDocument> document(
            OcrTextSection::buildDocument(rendering, font, Qt::blue, Qt::yellow));
        benchmark::DoNotOptimize(document.get());
    }
}
BENCHMARK(Render20000Characters)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since they use QFont and QTextDocument.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
