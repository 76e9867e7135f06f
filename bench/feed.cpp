// The library feed's speed goals, each beside its floor:
//   - a refresh pass, store window to laid-out feed items (sort, stacks, change flags): under
//     16 ms at 10,000 screenshots (also shown at 100,000, and the in-place path of a value edit);
//   - typing one character in search to the first page shown: under 50 ms at 100,000; the
//     database's search read was measured at about 25 ms (bench_appdatabase); searchKeystroke
//     measures the rest (the compute of the result page and the list model taking it), and
//     searchKeystrokeWithDatabase the whole of it over a library of 100,000 on disk (made once,
//     about a minute, and kept beside the executable);
//   - the meaning matches of a committed search (search index and sentence vectors over
//     100,000, merged after the text matches), measured beside the keystroke they follow;
//   - painting one screen of cells from cached thumbnails: under 4 ms;
//   - memory: the thumbnail cache's limits hold while scrolling through 10,000 screenshots
//     (counters: the most images and bytes it held, beside its limits).
//
//   ninja -C build bench_feed && QT_QPA_PLATFORM=offscreen build/bench/bench_feed --benchmark_counters_tabular=true

#include "Core/ManualClock.h"
#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"
#include "tessaly/Feed/FeedCellDelegate.h"
#include "tessaly/Feed/FeedCompute.h"
#include "tessaly/Feed/FeedListModel.h"
#include "Core/Clock.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/LibrarySemanticSearch.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/SearchIndexService.h"
#include "tests/support/TaskWait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSettings>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>

#include <map>
#include <random>

using namespace tessaly;

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_feed";
    static char *argv[] = { name, nullptr };
    static QApplication app(argc, argv);
    return app;
}

// A library of bursts, newest first as the store delivers it: most captures seconds after the
// previous one, some minutes or hours later; a few sources and two shapes.
const std::vector<Screenshot> &library(size_t count)
{
    static std::map<size_t, std::vector<Screenshot>> made;
    if (auto found = made.find(count); found != made.end())
        return found->second;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<Screenshot> rows;
    rows.reserve(count);
    QDateTime at = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    for (size_t i = 0; i < count; ++i) {
        const int roll = percent(random);
        at = at.addSecs(roll < 70 ? 4 : roll < 95 ? 400 : 20000);
        Screenshot s(QUuid::createUuid());
        s.createdAt = at;
        s.source = roll % 7 == 0 ? Screenshot::Source::iphone : Screenshot::Source::macos;
        s.width = roll % 3 == 0 ? 1170 : 2880;
        s.height = roll % 3 == 0 ? 2532 : 1800;
        s.thumbnailPath = QStringLiteral("/library/thumbs/%1.png").arg(i);
        s.generatedName = QStringLiteral("Screenshot %1").arg(i);
        rows.push_back(std::move(s));
    }
    std::reverse(rows.begin(), rows.end());
    return made.emplace(count, std::move(rows)).first->second;
}

FeedComputeInput inputFor(const std::vector<Screenshot> &rows)
{
    FeedComputeInput input;
    input.allLoaded = shareScreenshots(rows);
    for (const Screenshot &s : rows)
        input.liveIDs.insert(s.id());
    input.warmContentInputIDs = input.liveIDs;
    input.structuralVersion = 3;
    return input;
}

void refreshPass(benchmark::State &state)
{
    const auto &rows = library(size_t(state.range(0)));
    const FeedComputeInput base = inputFor(rows);
    for (auto _ : state) {
        FeedComputeOutput output = computeFeed(base);
        benchmark::DoNotOptimize(output.displayItems.data());
    }
    state.counters["goal_ms"] = state.range(0) == 10'000 ? 16 : 0;
}
BENCHMARK(refreshPass)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2);

// After the store changed its window, the first pass takes one shared copy of it; every pass
// until the next change shares that copy. Shown beside the pass it adds to.
void storeWindowSnapshot(benchmark::State &state)
{
    const auto &rows = library(size_t(state.range(0)));
    for (auto _ : state) {
        SharedScreenshots snapshot = shareScreenshots(rows);
        benchmark::DoNotOptimize(snapshot.get());
    }
}
BENCHMARK(storeWindowSnapshot)->Arg(10'000)->Unit(benchmark::kMillisecond)->MinTime(2);

// A value edit (a new name): the structure is unchanged, so the shown order is refreshed in place.
void refreshPassValueEdit(benchmark::State &state)
{
    const auto &rows = library(size_t(state.range(0)));
    FeedComputeInput first = inputFor(rows);
    const FeedComputeOutput shown = computeFeed(first);
    FeedComputeInput input = inputFor(rows);
    input.lastSortedStructuralVersion = input.structuralVersion;
    input.previousFiltered = shown.filtered;
    input.previousDisplayItems = shown.displayItems;
    input.assignment = *shown.assignmentToCommit;
    std::vector<Screenshot> edited = rows;
    edited[5].generatedName = QStringLiteral("Renamed");
    input.allLoaded = shareScreenshots(std::move(edited));
    for (auto _ : state) {
        FeedComputeOutput output = computeFeed(input);
        benchmark::DoNotOptimize(output.displayItems.data());
    }
    state.counters["goal_ms"] = state.range(0) == 10'000 ? 16 : 0;
}
BENCHMARK(refreshPassValueEdit)->Arg(10'000)->Unit(benchmark::kMillisecond)->MinTime(2);

class PlentyOfSpace : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &) override { return int64_t(1) << 40; }
};

// A view model over a real (empty) store: the benchmarks hand it computed feeds directly.
struct FeedHarness {
    FeedHarness()
    {
        application();
        settingsFile = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings = std::make_unique<AppSettings>(*settingsFile, nullptr, [] { return true; });
        auto open = AppDatabase::open(dir.filePath(QStringLiteral("tessaly.sqlite")), clock);
        database = tessaly::test::wait(open);
        database->migrate();
        files = std::make_unique<FileStore>(dir.filePath(QStringLiteral("t")), dir.filePath(QStringLiteral("o")),
            std::make_shared<PlentyOfSpace>());
        ScreenshotStore::Services services;
        services.settings = settings.get();
        services.clock = &clock;
        services.fileStore = files.get();
        store = std::make_unique<ScreenshotStore>(database, services);
        model = std::make_unique<FeedViewModel>(*store, *settings);
        cache = std::make_unique<ThumbnailCache>(clock, nullptr, uint64_t(8) << 30);
        loader = std::make_unique<FeedThumbnailLoader>(*cache, Clock::system());
        list = std::make_unique<FeedListModel>(*model, *loader);
    }
    // Decodes still under way finish before the cache goes.
    ~FeedHarness()
    {
        while (loader->loadsInFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    void show(const std::vector<Screenshot> &rows)
    {
        FeedComputeInput input = inputFor(rows);
        input.generation = model->computeGeneration();
        model->applyFeedOutput(computeFeed(input), false);
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<QSettings> settingsFile;
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<FileStore> files;
    std::unique_ptr<ScreenshotStore> store;
    std::unique_ptr<FeedViewModel> model;
    std::unique_ptr<ThumbnailCache> cache;
    std::unique_ptr<FeedThumbnailLoader> loader;
    std::unique_ptr<FeedListModel> list;
};

// One character typed: the store's result page (200 rows, its order) computed as a search feed
// and taken by the list model, after a feed of 100,000 was shown.
void searchKeystroke(benchmark::State &state)
{
    FeedHarness harness;
    const auto &rows = library(100'000);
    std::vector<Screenshot> page(rows.begin(), rows.begin() + 200);
    for (auto _ : state) {
        state.PauseTiming();
        harness.show({ rows.begin(), rows.begin() + 1000 });
        FeedComputeInput input = inputFor(page);
        input.searchQuery = QStringLiteral("invoice");
        input.previousFiltered = harness.model->sharedFiltered();
        input.previousDisplayItems = harness.model->displayItems();
        input.generation = harness.model->computeGeneration();
        state.ResumeTiming();
        harness.model->applyFeedOutput(computeFeed(std::move(input)), true);
        benchmark::DoNotOptimize(harness.list->rowCount());
    }
    state.counters["goal_ms"] = 50;
    state.counters["database_ms_measured_elsewhere"] = 25;
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2);

// A library of 100,000 screenshots with recognised text on disk, one in twenty mentioning an
// invoice. Made on first use and kept beside the executable for later runs.
constexpr int searchLibraryRows = 100'000;

std::shared_ptr<AppDatabase> searchLibrary()
{
    // The application first, so that it outlives the database at exit: the pool's threads are
    // told to end through the event system, which is gone once the application is.
    application();
    static std::shared_ptr<AppDatabase> opened;
    if (opened)
        return opened;
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/feed-search-library-v2.sqlite");
    auto open = AppDatabase::open(path);
    opened = test::wait(open);
    opened->migrate();
    auto counting = opened->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot")).value_or(0);
    });
    if (test::wait(counting) == searchLibraryRows)
        return opened;
    // Missing or left half made: made anew.
    opened.reset();
    for (const char *suffix : { "", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(suffix));
    auto reopen = AppDatabase::open(path);
    opened = test::wait(reopen);
    opened->migrate();
    static const char *const words[] = { "the", "report", "meeting", "notes", "design", "review", "build", "failed",
        "passing", "settings", "window", "account", "balance", "march", "april", "total", "order", "shipping",
        "message", "calendar", "reading", "terminal", "commit", "branch", "status", "weather", "ticket", "booking",
        "receipt", "payment", "draft", "slides", "chart", "profile", "photo", "music", "playlist", "recipe" };
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> word(0, std::size(words) - 1);
    QDateTime at(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    for (int first = 0; first < searchLibraryRows; first += 5000) {
        std::vector<Screenshot> batch;
        for (int i = first; i < first + 5000; ++i) {
            Screenshot s(QUuid::createUuid());
            at = at.addSecs(i % 10 ? 5 : 900);
            s.createdAt = at;
            s.source = i % 7 ? Screenshot::Source::macos : Screenshot::Source::iphone;
            s.width = 2880;
            s.height = 1800;
            s.thumbnailPath = QStringLiteral("%1.jpg").arg(i);
            s.sha256 = QByteArray::number(i).rightJustified(32, '0');
            QStringList text;
            for (int n = 0; n < 8; ++n)
                text << QLatin1String(words[word(random)]);
            if (i % 20 == 0)
                text << QStringLiteral("invoice");
            s.ocrText = text.join(QLatin1Char(' '));
            s.ocrIndexed = true;
            batch.push_back(std::move(s));
        }
        auto write = opened->dbWriter().write([&batch](SqlConnection &db) {
            for (const Screenshot &s : batch)
                ScreenshotRow::insert(db, s);
            return true;
        });
        test::wait(write);
    }
    return opened;
}

// One character typed, database included: the search's first window read from a library of
// 100,000 (the page of 200 and the count), computed as a search feed and taken by the list
// model, after a feed was shown. The keystrokes: a word in one of twenty screenshots, a word in
// most, and the start of a word.
void searchKeystrokeWithDatabase(benchmark::State &state, bool afterCacheRelease)
{
    static const char *const queries[] = { "invoice", "the", "rec" };
    const QString query = QString::fromLatin1(queries[state.range(0)]);
    state.SetLabel(queries[state.range(0)]);
    const std::shared_ptr<AppDatabase> database = searchLibrary();
    FeedHarness harness;
    const auto &rows = library(100'000);
    int64_t matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        harness.show({ rows.begin(), rows.begin() + 1000 });
        if (afterCacheRelease)
            test::wait(database->dbWriter().releaseCacheMemory());
        state.ResumeTiming();
        auto read = database->fetchWindow({}, query, {}, {}, {}, {}, AppDatabase::firstPageSize);
        AppDatabase::ScreenshotWindow window = test::wait(read);
        matches = window.totalCount;
        FeedComputeInput input = inputFor(window.rows);
        input.searchQuery = query;
        input.previousFiltered = harness.model->sharedFiltered();
        input.previousDisplayItems = harness.model->displayItems();
        input.generation = harness.model->computeGeneration();
        harness.model->applyFeedOutput(computeFeed(std::move(input)), true);
        benchmark::DoNotOptimize(harness.list->rowCount());
    }
    state.counters["matches"] = double(matches);
    state.counters["goal_ms"] = 50;
}
BENCHMARK_CAPTURE(searchKeystrokeWithDatabase, warm, false)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
// The same keystroke as the first one after the program came to rest: the library's page caches
// were handed back, so its pages come from the file (the system's file cache) again.
BENCHMARK_CAPTURE(searchKeystrokeWithDatabase, afterCacheRelease, true)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The search library's rows given their sentence vectors (the lexical embedding, as the indexer
// stores them) and donated to a search index beside the executable; both made once.
struct MeaningLibrary {
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<SearchIndexService> index;
};

MeaningLibrary &meaningLibrary()
{
    // Never destroyed, as the application object: the search index's threads would be asked
    // to end from an exit handler, where their loops no longer answer, and the process hung.
    static MeaningLibrary &made = *new MeaningLibrary;
    if (made.database)
        return made;
    made.database = searchLibrary();
    auto missing = made.database->dbWriter().read([](SqlConnection &db) {
        return db
            .fetchOne<int64_t>(
                QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE sentenceEmbedding IS NULL"))
            .value_or(0);
    });
    if (test::wait(missing) > 0) {
        auto rows = made.database->dbWriter().read([](SqlConnection &db) {
            std::vector<std::pair<QString, QString>> texts;
            SqlStatement statement = db.query(QStringLiteral("SELECT id, ocrText FROM screenshot"));
            while (statement.step())
                texts.emplace_back(statement.text(0), statement.text(1));
            return texts;
        });
        const auto texts = test::wait(rows);
        const LinuxSentenceEmbeddings embeddings;
        auto write = made.database->dbWriter().write([&](SqlConnection &db) {
            for (const auto &[id, text] : texts) {
                const auto vector = SentenceEmbeddingEngine::compute(embeddings, text);
                db.execute(QStringLiteral("UPDATE screenshot SET sentenceEmbedding = ? WHERE id = ?"),
                    SentenceEmbeddingEngine::vectorBytes(vector->vector), id);
            }
            return true;
        });
        test::wait(write);
    }
    static ManualClock clock;
    const QString indexPath
        = QCoreApplication::applicationDirPath() + QStringLiteral("/feed-search-index-v1.sqlite");
    made.index = SearchIndexService::open(indexPath, clock);
    auto counting = made.database->dbWriter().read([](SqlConnection &db) {
        std::vector<SearchIndexDonation> donations;
        SqlStatement statement = db.query(QStringLiteral("SELECT id, ocrText FROM screenshot"));
        while (statement.step())
            donations.push_back(
                { QUuid(statement.text(0)), std::nullopt, statement.text(1), std::nullopt, 1, false });
        return donations;
    });
    std::vector<SearchIndexDonation> donations = test::wait(counting);
    if (!QFileInfo(indexPath + QStringLiteral(".done")).exists()) {
        made.index->donate(std::move(donations));
        test::wait(made.index->drain());
        QFile marker(indexPath + QStringLiteral(".done"));
        marker.open(QIODevice::WriteOnly);
    }
    return made;
}

// The meaning matches of a committed search, database and search index included: the words'
// near forms looked up in the index, the query's vector compared with the library's 100,000,
// the matches read back and merged after the store's text matches into the feed. This runs once
// the typing has paused, not per keystroke. Queries: a word form no text holds, a misspelling,
// a word in one screenshot of twenty, and a word in most.
void semanticMatchesWithDatabase(benchmark::State &state)
{
    static const char *const queries[] = { "invoices", "invoive", "invoice", "the" };
    const QString query = QString::fromLatin1(queries[state.range(0)]);
    state.SetLabel(queries[state.range(0)]);
    MeaningLibrary &meaning = meaningLibrary();
    FeedHarness harness;
    static SentenceEmbeddingEngine engine(std::make_shared<LinuxSentenceEmbeddings>());
    ScreenshotStore::Services services;
    services.settings = harness.settings.get();
    services.clock = &harness.clock;
    services.fileStore = harness.files.get();
    services.embeddingEngine = &engine;
    ScreenshotStore store(meaning.database, services);
    LibrarySemanticSearch search(store, meaning.index.get());
    auto textRead = meaning.database->fetchWindow({}, query, {}, {}, {}, {}, AppDatabase::firstPageSize);
    const AppDatabase::ScreenshotWindow window = test::wait(textRead);
    size_t matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        harness.show({ window.rows.begin(), window.rows.end() });
        state.ResumeTiming();
        const std::vector<Screenshot> found = test::wait(search.semanticMatches(query, std::nullopt));
        matches = found.size();
        FeedComputeInput input = inputFor(window.rows);
        input.searchQuery = query;
        input.spotlightMatches = found;
        input.spotlightQueryText = query;
        input.previousFiltered = harness.model->sharedFiltered();
        input.previousDisplayItems = harness.model->displayItems();
        input.generation = harness.model->computeGeneration();
        harness.model->applyFeedOutput(computeFeed(std::move(input)), true);
        benchmark::DoNotOptimize(harness.list->rowCount());
    }
    state.counters["meaning_matches"] = double(matches);
    state.counters["text_matches"] = double(window.rows.size());
}
BENCHMARK(semanticMatchesWithDatabase)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(20);

// One character typed as the store now sends it: the window read with the query's sentence
// vector beside the text, so a text that matches nothing falls back to the closest vectors of
// the 100,000 ("invoices"); the vector itself is made off the main thread and not counted.
void searchKeystrokeWithVector(benchmark::State &state)
{
    static const char *const queries[] = { "invoice", "invoices" };
    const QString query = QString::fromLatin1(queries[state.range(0)]);
    state.SetLabel(queries[state.range(0)]);
    MeaningLibrary &meaning = meaningLibrary();
    const auto vector = SentenceEmbeddingEngine::compute(LinuxSentenceEmbeddings(), query);
    const QByteArray bytes = SentenceEmbeddingEngine::vectorBytes(vector->vector);
    FeedHarness harness;
    const auto &rows = library(100'000);
    for (auto _ : state) {
        state.PauseTiming();
        harness.show({ rows.begin(), rows.begin() + 1000 });
        state.ResumeTiming();
        auto read = meaning.database->fetchWindow({}, query, bytes, {}, {}, {}, AppDatabase::firstPageSize);
        AppDatabase::ScreenshotWindow window = test::wait(read);
        FeedComputeInput input = inputFor(window.rows);
        input.searchQuery = query;
        input.previousFiltered = harness.model->sharedFiltered();
        input.previousDisplayItems = harness.model->displayItems();
        input.generation = harness.model->computeGeneration();
        harness.model->applyFeedOutput(computeFeed(std::move(input)), true);
        benchmark::DoNotOptimize(harness.list->rowCount());
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(searchKeystrokeWithVector)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(40);

// The floor of the keystroke above: one comparison of a query vector with every vector of the
// 100,000 (a new query each time, so nothing of an earlier one is reused), as the pool's copy
// of the visible vectors answers it.
void vectorComparisonOnce(benchmark::State &state)
{
    MeaningLibrary &meaning = meaningLibrary();
    const auto vector = SentenceEmbeddingEngine::compute(LinuxSentenceEmbeddings(), QStringLiteral("invoices"));
    std::vector<float> values = vector->vector;
    size_t ids = 0;
    for (auto _ : state) {
        values[0] += 1e-3f;
        const QByteArray bytes = SentenceEmbeddingEngine::vectorBytes(values);
        ids = test::wait(meaning.database->dbWriter().read([bytes](SqlConnection &db) {
            return AppDatabase::similarScreenshotIDs(db, bytes, 0.7, AppDatabase::firstPageSize).size();
        }));
    }
    state.counters["ids"] = double(ids);
}
BENCHMARK(vectorComparisonOnce)->Unit(benchmark::kMillisecond)->Iterations(40);

// One screen (a 360 x 720 panel: four cards) painted from thumbnails already in the cache.
void paintScreen(benchmark::State &state)
{
    FeedHarness harness;
    QImage thumb(600, 375, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(QColor(90, 120, 200));
    std::vector<Screenshot> rows = library(10'000);
    const QRect cardRect(0, 0, 340, FeedCellDelegate::cardHeight);
    const double points = FeedCellDelegate::thumbnailRect(cardRect).width();
    for (size_t i = 0; i < 40; ++i) {
        const QString path = *rows[i].thumbnailPath;
        const QString version = harness.cache->refreshVersion(path);
        harness.cache->storeThumbnail(thumb, ThumbnailCache::cacheKey(path, version, std::min(1200.0, 3 * points)));
    }
    rows.resize(40);
    // Far apart in time: single cards.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].createdAt = rows[i].createdAt.addDays(qint64(i));
    harness.show(rows);
    QListView view;
    view.resize(360, 720);
    view.setModel(harness.list.get());
    FeedCellDelegate delegate;
    QImage canvas(360, 720, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    for (auto _ : state) {
        QPainter painter(&canvas);
        for (int row = 0; row < 4; ++row) {
            option.rect = QRect(0, row * FeedCellDelegate::cardHeight, 340, FeedCellDelegate::cardHeight);
            delegate.paint(&painter, option, harness.list->index(row));
        }
    }
    state.counters["goal_ms"] = 4;
    state.counters["loads_started"] = harness.loader->loadsInFlight();
}
BENCHMARK(paintScreen)->Unit(benchmark::kMillisecond)->MinTime(2);

// Scrolling through 10,000 screenshots with real thumbnail files: every card asks for its image,
// the loads finish, and the cache's count and bytes are watched against its limits.
void scrollMemory(benchmark::State &state)
{
    FeedHarness harness;
    QTemporaryDir thumbs;
    QImage image(320, 200, QImage::Format_RGB32);
    std::vector<Screenshot> rows = library(10'000);
    for (size_t i = 0; i < rows.size(); ++i) {
        image.fill(QColor::fromHsv(int(i % 360), 120, 200));
        const QString path = thumbs.filePath(QStringLiteral("%1.png").arg(i));
        image.save(path, "PNG", 100);
        rows[i].thumbnailPath = path;
    }
    int mostImages = 0;
    int64_t mostBytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < rows.size(); ++i) {
            harness.loader->lookup(rows[i], 320);
            if (i % 8 == 7) {
                while (harness.loader->loadsInFlight() > 0)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                mostImages = std::max(mostImages, harness.cache->cache().count());
                mostBytes = std::max(mostBytes, harness.cache->cache().totalCost());
            }
        }
    }
    state.counters["most_images"] = mostImages;
    state.counters["image_limit"] = ThumbnailCache::thumbnailCountLimit;
    state.counters["most_MiB"] = double(mostBytes) / (1 << 20);
    state.counters["MiB_limit"] = double(ThumbnailCache::thumbnailCostLimit) / (1 << 20);
}
BENCHMARK(scrollMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
