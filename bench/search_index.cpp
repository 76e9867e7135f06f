// The system-search index at 100,000 donated screenshots: a two-word query, end to end through
// the index service (its query thread, the 0.8 s time-out armed and cancelled, the domain and
// identifier checks), for a rare pair of words and for a pair of the most common words (where
// bm25 ranks tens of thousands of matches to return 200). Goal: under 30 ms.
//
// Each screenshot has about 120 words of recognised text drawn with a Zipf-like frequency from
// 4,000 English-like words. Generating takes a while, so the index file is kept beside the
// executable (named after the generator version; delete it to regenerate).
//
//   ninja -C build bench_search_index && build/bench/bench_search_index --benchmark_counters_tabular=true

#include "tests/support/TaskWait.h"
#include "Core/SystemClock.h"
#include "Core/Uuid.h"
#include "Persistence/SearchIndexFile.h"
#include "tessaly/Store/SearchIndexService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <random>

using namespace tessaly;

namespace {

constexpr int libraryCount = 100000;
constexpr double goalMs = 30.0;

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_search_index";
    static char *argv[] = { name, nullptr };
    [[maybe_unused]] static QCoreApplication *app
        = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

std::vector<QString> vocabulary()
{
    static const char *const onsets[] = { "b", "c", "d", "f", "g", "l", "m", "n", "p", "r", "s", "t", "v", "st", "tr", "pl" };
    static const char *const nuclei[] = { "a", "e", "i", "o", "u", "ai", "ou", "ea" };
    static const char *const codas[] = { "", "n", "r", "s", "t", "m", "nd", "ck" };
    std::mt19937 random(7);
    QSet<QString> seen;
    std::vector<QString> words;
    while (words.size() < 4000) {
        QString word;
        const int syllables = 1 + int(random() % 3);
        for (int i = 0; i < syllables; ++i)
            word += QLatin1String(onsets[random() % std::size(onsets)]) + QLatin1String(nuclei[random() % std::size(nuclei)])
                + QLatin1String(codas[random() % std::size(codas)]);
        if (!seen.contains(word)) {
            seen.insert(word);
            words.push_back(word);
        }
    }
    return words;
}

// The index file with 100,000 items, made once.
QString indexPath()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/search_index-v1.sqlite");
    if (QFile::exists(path))
        return path;
    auto opened = SearchIndexFile::open(path + QStringLiteral(".part"));
    if (!opened)
        qFatal("cannot create the index");
    const std::vector<QString> words = vocabulary();
    std::vector<double> cumulative;
    double sum = 0;
    for (size_t i = 0; i < words.size(); ++i)
        cumulative.push_back(sum += 1.0 / double(i + 1));
    std::mt19937 random(42);
    std::uniform_real_distribution<double> uniform(0, sum);
    const QLocale locale;
    QDateTime time(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    std::vector<SearchIndexStorage::Item> batch;
    for (int n = 0; n < libraryCount; ++n) {
        QString text;
        for (int w = 0; w < 120; ++w) {
            const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), uniform(random));
            text += words[size_t(at - cumulative.begin())] + u' ';
        }
        time = time.addSecs(600);
        batch.push_back(SearchIndexService::makeSearchableItem(
            SearchIndexDonation { QUuid::createUuid(), time, text, QStringList {}, 1, false }, locale));
        if (batch.size() == 5000) {
            (*opened)->index(batch);
            batch.clear();
        }
    }
    opened->reset();
    QFile::remove(path + QStringLiteral(".part-wal"));
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

SearchIndexService &service()
{
    application();
    static std::unique_ptr<SearchIndexService> made = SearchIndexService::open(indexPath(), Clock::system());
    return *made;
}

void query(benchmark::State &state, const QString &text)
{
    SearchIndexService &index = service();
    size_t found = 0;
    for (auto _ : state) {
        std::vector<QUuid> ids = test::wait(index.matchingIdentifiers(text));
        found = ids.size();
        benchmark::DoNotOptimize(ids);
    }
    state.counters["results"] = double(found);
    state.counters["goal_ms"] = goalMs;
}

void BM_TwoWordQueryRare(benchmark::State &state)
{
    const std::vector<QString> words = vocabulary();
    query(state, words[1500] + u' ' + words[2500]);
}

void BM_TwoWordQueryCommon(benchmark::State &state)
{
    const std::vector<QString> words = vocabulary();
    query(state, words[3] + u' ' + words[7]);
}

} // namespace

BENCHMARK(BM_TwoWordQueryRare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TwoWordQueryCommon)->Unit(benchmark::kMillisecond)->MinTime(2.0);
