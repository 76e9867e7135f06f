/*
 * Checks how the source filter, date words and sentence embeddings narrow the store's window.
 * Setting a query applies its text and date range at once and restarts the window; if an engine is
 * present and yields a vector, that arrives later and restarts it again. Hence the tests compare
 * windowGeneration() to count restarts and turn the event loop until the total settles. A fake
 * engine gives fixed vectors and records the texts it was asked for.
 */
#include "StoreWindowFakes.h"

#include "Intelligence/SearchQueryParser.h"
#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Platform/Embeddings/FakeSentenceEmbeddings.h"

#include <mutex>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

QDateTime at(const char *text)
{
    return utc(text);
}

Screenshot textRow(
    int n, const QString &text, const char *createdAt, Screenshot::Source source = Screenshot::Source::macos)
{
    // The creation date replaces the one from windowRow(), because the date searches depend on it,
    // while n still sets the id.
    Screenshot s = windowRow(n, source);
    s.ocrText = text;
    s.ocrIndexed = true;
    s.createdAt = at(createdAt);
    return s;
}

TEST(ScreenshotStoreWindowSearch, TheSourceFilterNarrowsTheWindow)
{
    WindowFixture f;
    insertAll(f,
        { windowRow(1), windowRow(2, Screenshot::Source::iphone), windowRow(3, Screenshot::Source::iphone) });
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));

    const auto structure = f.store->structuralVersion();
    f.store->setActiveFilter(ScreenshotOrigin::imported);
    // The flag is up as soon as the call returns and down again once the filtered window is in.
    EXPECT_TRUE(f.store->isFilterUpdating());
    EXPECT_EQ(f.store->activeFilter(), ScreenshotOrigin::imported);
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 2; }));
    EXPECT_FALSE(f.store->isFilterUpdating());
    EXPECT_EQ(f.store->allLoadedIDList(), sampleIds({ 3, 2 }));
    EXPECT_GE(f.store->structuralVersion(), structure + 1);

    // The same filter again changes nothing.
    const auto generation = f.store->windowGeneration();
    f.store->setActiveFilter(ScreenshotOrigin::imported);
    EXPECT_FALSE(f.store->isFilterUpdating());
    EXPECT_EQ(f.store->windowGeneration(), generation);

    f.store->setActiveFilter(std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));
}

TEST(ScreenshotStoreWindowSearch, DateWordsNarrowTheWindowAndTheRestIsSearched)
{
    WindowFixture f;
    // A Thursday; last week holds the 5th whichever weekday starts the week and whatever the zone.
    f.clock.setNow(at("2025-03-13 12:00:00.000"));
    // Just row 1 meets both conditions: row 2 has the word but lies in the current week, and row 3
    // lies in last week without the word. Row 1 spells it "Invoice", so the match must ignore
    // case.
    insertAll(f,
        {
            textRow(1, QStringLiteral("Invoice #12 from ACME"), "2025-03-05 12:00:00.000"),
            textRow(2, QStringLiteral("invoice reminder"), "2025-03-11 12:00:00.000"),
            textRow(3, QStringLiteral("receipt"), "2025-03-05 13:00:00.000"),
        });
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));

    f.store->setSearchQuery(QStringLiteral("  invoice last week\n"));
    EXPECT_EQ(f.store->searchQuery(), QStringLiteral("invoice last week"));
    EXPECT_EQ(f.store->windowLimit(), 200);
    const auto filter = f.store->windowSearchFilter();
    EXPECT_EQ(filter.text, QStringLiteral("invoice"));
    // The expected bounds come from the parser with the same clock and the current calendar, so
    // the test holds whatever day the local week starts on.
    const ParsedSearch parsed = SearchQueryParser::parse(
        QStringLiteral("invoice last week"), f.clock.now(), SearchQueryParser::Calendar::current());
    ASSERT_TRUE(parsed.dateRange.has_value());
    EXPECT_EQ(filter.createdFrom, parsed.dateRange->start);
    EXPECT_EQ(filter.createdTo, parsed.dateRange->end);
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 1; }));
    EXPECT_EQ(f.store->allLoadedIDList(), sampleIds({ 1 }));

    // The same text wrapped in white space does nothing; an empty text clears the search.
    const auto generation = f.store->windowGeneration();
    f.store->setSearchQuery(QStringLiteral("invoice last week  "));
    EXPECT_EQ(f.store->windowGeneration(), generation);
    f.store->setSearchQuery(QString());
    EXPECT_FALSE(f.store->windowSearchFilter().text.has_value());
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 3; }));
}

// Sentence embeddings whose vector marks whether the text talks about cats.
struct CatEmbeddings {
    // The callback keeps this, so the object has to stay where it was built; the mutex member
    // already rules out copying and moving.
    CatEmbeddings()
    {
        fake->addEmbedding(
            QStringLiteral("en"), 1, 2, [this](const QString &text) -> std::optional<std::vector<float>> {
                // The lock lets the engine call from another thread while the test reads the list.
                const std::lock_guard lock(mutex);
                asked.push_back(text);
                if (text == QStringLiteral("nothing"))
                    return std::nullopt;
                return text.contains(QStringLiteral("cat")) ? std::vector<float> { 1, 0 }
                                                            : std::vector<float> { 0, 1 };
            });
    }
    std::vector<QString> askedTexts()
    {
        const std::lock_guard lock(mutex);
        return asked;
    }
    // Has to be declared before engine, which is built from it, as members are initialised in this
    // order.
    std::shared_ptr<FakeSentenceEmbeddings> fake = std::make_shared<FakeSentenceEmbeddings>();
    SentenceEmbeddingEngine engine { fake };
    std::mutex mutex;
    std::vector<QString> asked;
};

std::unique_ptr<ScreenshotStore> storeWithEngine(WindowFixture &f, const SentenceEmbeddingEngine &engine)
{
    // Starts from the fixture's own services and database, so rows inserted through the fixture
    // are visible to the new store.
    ScreenshotStore::Services services = f.baseServices();
    services.embeddingEngine = &engine;
    return std::make_unique<ScreenshotStore>(f.library->database, services);
}

TEST(ScreenshotStoreWindowSearch, TheQueryEmbeddingRestartsTheWindowWithSimilarRows)
{
    WindowFixture f;
    CatEmbeddings cats;
    f.store = storeWithEngine(f, cats.engine);
    f.clock.setNow(at("2025-03-13 12:00:00.000"));
    Screenshot kitten = windowRow(1);
    // The query's vector will be { 1, 0 }: this row points the same way, and the invoice row's {
    // 0, 1 } stands at right angles to it, so similarity alone has to separate the two.
    kitten.sentenceEmbedding = embeddingBytes({ 1, 0 });
    Screenshot invoice = windowRow(2);
    invoice.sentenceEmbedding = embeddingBytes({ 0, 1 });
    insertAll(f, { kitten, invoice });
    f.store->startWindowObservation();
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 2; }));

    // Typed on before the first embedding is ready: that one is dropped. The versions are read
    // before the second query, because its embedding may already be there when the call returns.
    f.store->setSearchQuery(QStringLiteral("cats"));
    const auto structure = f.store->structuralVersion();
    const auto generation = f.store->windowGeneration();
    f.store->setSearchQuery(QStringLiteral("cats yesterday"));
    ASSERT_TRUE(processEventsUntil([&] { return f.store->searchEmbeddingData().has_value(); }));
    // The query "cats yesterday" is embedded as "cats", which contains "cat" and so gets { 1, 0 }.
    EXPECT_EQ(*f.store->searchEmbeddingData(), SentenceEmbeddingEngine::vectorBytes({ 1, 0 }));
    // One restart for the query, one for its embedding: the dropped one restarted nothing.
    EXPECT_EQ(f.store->windowGeneration(), generation + 2);
    EXPECT_GE(f.store->structuralVersion(), structure + 2);
    EXPECT_EQ(f.store->windowSearchFilter().embedding, f.store->searchEmbeddingData());
    for (const QString &text : cats.askedTexts())
        EXPECT_EQ(text, QStringLiteral("cats")); // the date words never reach the engine

    // No row says "cats" and none is from yesterday.
    f.store->setSearchQuery(QStringLiteral("cats"));
    ASSERT_TRUE(processEventsUntil([&] { return f.store->searchEmbeddingData().has_value(); }));
    // Dropping "yesterday" lifts the date bounds, and the total reaches 1 when the vector lets row
    // 1 in on similarity alone.
    ASSERT_TRUE(processEventsUntil([&] { return f.store->totalCount() == 1; }));
    EXPECT_EQ(f.store->allLoadedIDList(), sampleIds({ 1 }));
}

TEST(ScreenshotStoreWindowSearch, DateOnlyAndEmbeddinglessSearchesStayLiteral)
{
    WindowFixture f;
    CatEmbeddings cats;
    f.store = storeWithEngine(f, cats.engine);
    f.store->startWindowObservation();

    // Once the date word is taken out no text is left. The filter then carries a date bound and no
    // text, and the engine is not asked, which the list of asked texts confirms further down.
    f.store->setSearchQuery(QStringLiteral("yesterday"));
    EXPECT_FALSE(f.store->windowSearchFilter().text.has_value());
    EXPECT_TRUE(f.store->windowSearchFilter().createdFrom.has_value());

    // An absent vector is stored as absent and restarts nothing.
    f.store->setSearchQuery(QStringLiteral("nothing"));
    const auto generation = f.store->windowGeneration();
    // A missing vector sets nothing that could be waited for. The test therefore waits until the
    // engine was asked and then turns the loop a few more times, so that a wrong restart has the
    // chance to show.
    ASSERT_TRUE(processEventsUntil([&] { return cats.askedTexts().size() == 1; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(f.store->searchEmbeddingData().has_value());
    EXPECT_EQ(f.store->windowGeneration(), generation);
    EXPECT_EQ(cats.askedTexts(), std::vector<QString> { QStringLiteral("nothing") });

    // Without an engine no embedding is asked for.
    f.store = std::make_unique<ScreenshotStore>(f.library->database, f.baseServices());
    f.store->setSearchQuery(QStringLiteral("cats"));
    // The words still reach the filter, so a store without an engine searches by text alone.
    EXPECT_EQ(f.store->windowSearchFilter().text, QStringLiteral("cats"));
    EXPECT_FALSE(f.store->searchEmbeddingData().has_value());
}

} // namespace
} // namespace tessaly::test
