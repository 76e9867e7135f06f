// Detected data over the recognised text of one dense 1080p screenshot: about 70 lines of 90
// characters (a mail client full of messages: words, times, amounts, order numbers, a one-time
// code, links, e-mail addresses, phone numbers, an IBAN and an address). Goal: under 5 ms.
//
//   ninja -C build bench_search_detected_data && build/bench/bench_search_detected_data --benchmark_counters_tabular=true

#include "Intelligence/DetectedDataDetector.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>

using namespace tessaly;

namespace {

QString denseScreenText()
{
    static const char *const words[] = { "meeting", "invoice", "project", "update", "the", "and", "for", "review",
        "tomorrow", "shipping", "delivered", "account", "please", "thanks", "schedule", "report", "draft", "team",
        "budget", "quarter", "customer", "support", "ticket", "release", "notes", "weekly", "status", "from" };
    static const char *const extras[] = { "Your verification code is 482913", "Order #10482733 shipped",
        "https://tracking.example.com/pkg/1Z999AA10123456784", "jane.doe@example.com", "Call (650) 253-0000",
        "IBAN DE89 3704 0044 0532 0130 00", "1600 Amphitheatre Parkway, Mountain View, CA 94043",
        "$1,249.00 due 12:30", "www.kde.org/announcements", "+44 20 7946 0958" };
    std::mt19937 random(11);
    QStringList lines;
    for (int line = 0; line < 70; ++line) {
        QString text;
        if (line % 7 == 3)
            text = QLatin1String(extras[random() % std::size(extras)]) + u' ';
        while (text.size() < 90)
            text += QLatin1String(words[random() % std::size(words)]) + u' ';
        lines << text.trimmed();
    }
    return lines.join(u'\n');
}

void BM_DetectDataItemsDenseScreenshot(benchmark::State &state)
{
    const QString text = denseScreenText();
    size_t found = 0;
    for (auto _ : state) {
        auto items = DetectedDataDetector::detectDataItems(text, QStringLiteral("US"));
        found = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["characters"] = double(text.size());
    state.counters["items"] = double(found);
    state.counters["goal_ms"] = 5.0;
}

} // namespace

BENCHMARK(BM_DetectDataItemsDenseScreenshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);
