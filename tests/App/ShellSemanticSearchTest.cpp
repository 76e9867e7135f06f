// Search by meaning as the program assembles it: the services' store embeds the search text,
// the real indexer stores every screenshot's vector and donates it to the search index, and the
// feed merges the services' meaning matches after the store's text matches.

#include "ShellTestSupport.h"

#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Intelligence/VisionEngine.h"
#include "Persistence/AppDatabaseSafeCopies.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Embeddings/LexicalSentenceEmbedding.h"
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"
#include "Platform/Embeddings/LocalServerSentenceEmbeddings.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tessaly/Feed/LibrarySemanticSearch.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/IngestedScreenshot.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Store/SearchIndexService.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// A loaded test machine may take long to index; nothing here waits a fixed time.
constexpr int generousWait = 60'000;

// What the indexer left for one screenshot.
struct StoredVector {
    std::optional<QByteArray> vector;
    std::optional<QByteArray> safeVector;
    std::optional<int64_t> revision;
    std::optional<QString> language;
};

// The services as the tray application builds them (search index included), with the real
// indexer over a scripted recogniser.
class SemanticShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.isTestHost = false;
        f.wireLaterSubsystems = false;
        AppServices::Dependencies deps = f.dependencies();
        deps.makeVisionIndexer
            = [this](ScreenshotStore &store, std::shared_ptr<AppDatabase> database,
                  const SmartTextEnvironment &smartText, SearchIndexService *spotlight) {
                  VisionIndexerAssembly::Parts parts;
                  parts.recognizer = recognizer;
                  parts.thermalMonitor = &thermal;
                  parts.memoryPressurePath = f.dir.filePath(QStringLiteral("no-memory-pressure"));
                  parts.smartText = smartText;
                  parts.spotlight = spotlight;
                  return std::make_unique<VisionIndexerAssembly>(
                      store, std::move(database), f.clock, std::move(parts));
              };
        f.services = std::make_unique<AppServices>(std::move(deps));
        f.makeDelegate();
        wait(f.services->start(f.delegate.get()));
        ASSERT_NE(f.services->spotlightIndex(), nullptr);
        ASSERT_NE(f.services->semanticSearch(), nullptr);
    }

    // Captures an image the recogniser reads as `text`; waits until its vector is stored and
    // its search-index item written. The id of the new screenshot.
    QUuid capture(const QString &text)
    {
        const QRgb colour = qRgb(20 + 7 * captures, 100, 200 - 5 * captures);
        recognizer->script(colour, OCRResult(text, { OCRLine(text, Rect { 0.1, 0.5, 0.6, 0.1 }, 0.9f) }));
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(colour);
        IngestedScreenshot input;
        input.localId = QStringLiteral("capture-%1").arg(captures++);
        f.clock.advance(std::chrono::minutes(10)); // no stack of the captures
        input.createdAt = f.clock.now();
        input.imageData = VisionEngine::encodePNG(image);
        input.width = image.width();
        input.height = image.height();
        const FileStore::IngestOutcome outcome
            = wait(f.fileStore.ingest(input, Screenshot::Source::macos, *f.services->store()));
        wait(f.fileStore.waitForBackgroundWork());
        EXPECT_EQ(outcome, FileStore::IngestOutcome::inserted);
        const QUuid id = newestID();
        EXPECT_TRUE(processEventsUntil([&] { return stored(id).vector.has_value(); }, generousWait))
            << text.toStdString();
        wait(f.services->spotlightIndex()->drain());
        return id;
    }

    QUuid newestID()
    {
        return wait(f.services->database()->dbWriter().read([](SqlConnection &db) {
            return QUuid(db.fetchOne<QString>(
                               QStringLiteral("SELECT id FROM screenshot ORDER BY createdAt DESC LIMIT 1"))
                             .value_or(QString()));
        }));
    }

    StoredVector stored(const QUuid &id)
    {
        return wait(f.services->database()->dbWriter().read([id](SqlConnection &db) {
            StoredVector v;
            const QString key = id.toString(QUuid::WithoutBraces).toUpper();
            SqlStatement row = db.query(
                QStringLiteral("SELECT s.sentenceEmbedding, a.safeSentenceEmbedding,"
                               " x.embeddingRevision, x.embeddingLanguage FROM screenshot s"
                               " LEFT JOIN screenshot_intelligence_artifact a ON a.screenshotId = s.id"
                               " LEFT JOIN screenshot_index_sync x ON x.screenshotId = s.id"
                               " WHERE s.id = ?"),
                key);
            if (!row.step())
                return v;
            if (!row.isNull(0))
                v.vector = row.column<QByteArray>(0);
            if (!row.isNull(1))
                v.safeVector = row.column<QByteArray>(1);
            if (!row.isNull(2))
                v.revision = row.column<int64_t>(2);
            if (!row.isNull(3))
                v.language = row.text(3);
            return v;
        }));
    }

    void execute(const QString &sql)
    {
        wait(f.services->database()->dbWriter().write([sql](SqlConnection &db) { return db.execute(sql); }));
    }

    // The feed as the history panel makes it over the services, searched for `query` once the
    // typing has paused; true when `expected` shows in it.
    std::unique_ptr<FeedViewModel> searchedFeed(const QString &query)
    {
        FeedViewModel::Services services;
        services.semanticSearch = f.services->semanticSearch();
        auto model = std::make_unique<FeedViewModel>(*f.services->store(), *f.settings, services);
        drainEvents();
        model->setSearchQuery(query);
        f.clock.advance(FeedViewModel::searchCommitDelay);
        return model;
    }

    static bool shows(const FeedViewModel &model, const QUuid &id)
    {
        const auto &feed = model.filtered();
        return std::any_of(feed.begin(), feed.end(), [&](const Screenshot &s) { return s.id() == id; });
    }

    static std::vector<QUuid> feedIDs(const FeedViewModel &model)
    {
        std::vector<QUuid> ids;
        for (const Screenshot &s : model.filtered())
            ids.push_back(s.id());
        return ids;
    }

    ThermalMonitor thermal { std::make_shared<FakeThermalStateSource>() };
    ShellFixture f;
    std::shared_ptr<FakeVisionRecognizer> recognizer = std::make_shared<FakeVisionRecognizer>();
    int captures = 0;
};

// The vector is made of what search may see: the redaction-safe text and the tags.
TEST_F(SemanticShell, EveryIndexedScreenshotGetsTheDefaultEmbeddingsVector)
{
    const QString text = QStringLiteral("Invoice 2024-031 from Lighthouse Ltd, total due 120 EUR");
    const QUuid id = capture(text);
    const auto [safeText, tagsJSON] = wait(f.services->database()->dbWriter().read([id](SqlConnection &db) {
        // Read as every reader of the artifact reads it: a text equal to the screenshot's own is
        // stored as a mark.
        SqlStatement row = db.query(QStringLiteral("SELECT " TESSALY_SAFE_SEARCH_TEXT("a", "s")
                                                   ", a.safeTagsJSON FROM screenshot_intelligence_artifact AS a "
                                                   "JOIN screenshot AS s ON s.id = a.screenshotId WHERE "
                                                   "a.screenshotId = ?"),
            id.toString(QUuid::WithoutBraces).toUpper());
        row.step();
        return std::pair(row.text(0), row.isNull(1) ? QString() : row.text(1));
    }));
    EXPECT_EQ(safeText, text);
    std::vector<QString> tags;
    for (const QJsonValue &tag : QJsonDocument::fromJson(tagsJSON.toUtf8()).array())
        tags.push_back(tag.toString());
    const auto expected = SentenceEmbeddingEngine::compute(
        LinuxSentenceEmbeddings(), VisionIndexer::embeddingText(safeText, tags));
    ASSERT_TRUE(expected);
    const StoredVector v = stored(id);
    EXPECT_EQ(v.vector, SentenceEmbeddingEngine::vectorBytes(expected->vector));
    EXPECT_EQ(v.safeVector, v.vector);
    EXPECT_EQ(v.revision, LexicalSentenceEmbedding::kRevision);
    EXPECT_EQ(v.language, expected->language);
}

// The word typed occurs in no screenshot's text, so the store's literal search finds nothing;
// the meaning matches bring the invoice into the feed, and nothing unrelated with it.
TEST_F(SemanticShell, AWordFormInNoScreenshotsTextFindsItThroughTheMeaningMatches)
{
    const QUuid invoice = capture(QStringLiteral(
        "Lighthouse Ltd Invoice 2024-031 Date 3 March 2024 Description Consulting hours 12 Rate 80 EUR "
        "Subtotal 960 EUR VAT 19 percent Total due 1142 EUR Payment within 14 days to the account below"));
    const QUuid other
        = capture(QStringLiteral("Weekly planning meeting notes: roadmap, hiring, office move"));

    for (const QString &query :
        { QStringLiteral("invoices"), QStringLiteral("invoive"), QStringLiteral("INVOICES") }) {
        SCOPED_TRACE(query.toStdString());
        std::unique_ptr<FeedViewModel> feed = searchedFeed(query);
        EXPECT_TRUE(processEventsUntil([&] { return shows(*feed, invoice); }, generousWait));
        EXPECT_FALSE(shows(*feed, other));
        const auto &textMatches = f.services->store()->allLoaded();
        EXPECT_TRUE(std::none_of(textMatches.begin(), textMatches.end(), [&](const Screenshot &s) {
            return s.id() == invoice;
        })) << "found by the text search, not by meaning";
        feed.reset();
        f.services->store()->setSearchQuery(QString());
        drainEvents();
    }
}

// Text matches keep the store's order; meaning matches follow, and one the text search already
// found is not listed again.
TEST_F(SemanticShell, MeaningMatchesFollowTheTextMatchesEachScreenshotOnce)
{
    const QUuid older = capture(QStringLiteral("Invoice 17 for the harbour office"));
    const QUuid invoicing = capture(QStringLiteral("Invoicing run finished for all customers"));
    const QUuid newer = capture(QStringLiteral("Second invoice reminder, harbour office"));

    std::unique_ptr<FeedViewModel> feed = searchedFeed(QStringLiteral("invoice"));
    ASSERT_TRUE(processEventsUntil([&] { return shows(*feed, invoicing); }, generousWait));
    const std::vector<QUuid> ids = feedIDs(*feed);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.back(), invoicing) << "the meaning match comes after every text match";
    EXPECT_EQ(std::count(ids.begin(), ids.end(), older), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), newer), 1);

    // The meaning matches themselves hold the text matches too.
    const std::vector<Screenshot> meaning
        = wait(f.services->semanticSearch()->semanticMatches(QStringLiteral("invoice"), {}));
    EXPECT_GE(meaning.size(), 3u);
}

TEST_F(SemanticShell, PrivateAndTrashedScreenshotsAreNeverMatchedByMeaning)
{
    const QUuid kept = capture(QStringLiteral("Invoice 1 for the lighthouse"));
    const QUuid hidden = capture(QStringLiteral("Invoice 2 for the lighthouse"));
    const QUuid trashed = capture(QStringLiteral("Invoice 3 for the lighthouse"));
    ASSERT_TRUE(wait(f.services->store()->markPrivate(hidden, true, false)));
    ASSERT_TRUE(wait(f.services->store()->trash(trashed, QStringLiteral("test"), false)));
    wait(f.services->spotlightIndex()->drain());

    // Both roads: the word forms of the search index, and the sentence vectors (the query is
    // the screenshots' own text, as close as a vector gets).
    for (const QString &query :
        { QStringLiteral("invoices"), QStringLiteral("Invoice 2 for the lighthouse") }) {
        SCOPED_TRACE(query.toStdString());
        const std::vector<Screenshot> matches
            = wait(f.services->semanticSearch()->semanticMatches(query, {}));
        std::vector<QUuid> ids;
        for (const Screenshot &s : matches)
            ids.push_back(s.id());
        EXPECT_NE(std::find(ids.begin(), ids.end(), kept), ids.end());
        EXPECT_EQ(std::find(ids.begin(), ids.end(), hidden), ids.end());
        EXPECT_EQ(std::find(ids.begin(), ids.end(), trashed), ids.end());
    }
}

// Screenshots indexed before vectors were written, and vectors of an embedding revision that
// has since changed, are given the current embedding's vector by the indexer's backfill.
TEST_F(SemanticShell, TheBackfillGivesOldAndOutdatedRowsTheCurrentVector)
{
    const QString firstText = QStringLiteral("Boarding pass Lisbon gate 12");
    const QString secondText = QStringLiteral("Parcel delivery notice, pick up at the post office");
    const QUuid withoutVector = capture(firstText);
    const QUuid outdated = capture(secondText);
    const StoredVector current = stored(withoutVector);
    const StoredVector afterCapture = stored(outdated);
    const QString first = withoutVector.toString(QUuid::WithoutBraces).toUpper();
    const QString second = outdated.toString(QUuid::WithoutBraces).toUpper();
    execute(QStringLiteral("UPDATE screenshot SET sentenceEmbedding = NULL WHERE id = '%1'").arg(first));
    execute(QStringLiteral(
        "UPDATE screenshot_intelligence_artifact SET safeSentenceEmbedding = NULL WHERE screenshotId = '%1'")
                .arg(first));
    execute(QStringLiteral("UPDATE screenshot_index_sync SET embeddingRevision = NULL, embeddingLanguage = "
                           "NULL WHERE screenshotId = '%1'")
                .arg(first));
    execute(
        QStringLiteral("UPDATE screenshot SET sentenceEmbedding = x'0000803f' WHERE id = '%1'").arg(second));
    execute(QStringLiteral("UPDATE screenshot_index_sync SET embeddingRevision = 0 WHERE screenshotId = '%1'")
                .arg(second));

    wait(f.services->visionIndexer()->backfill(true));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return stored(withoutVector).vector
                && stored(outdated).revision == LexicalSentenceEmbedding::kRevision;
        },
        generousWait));

    const StoredVector refilled = stored(withoutVector);
    EXPECT_EQ(refilled.vector, current.vector);
    EXPECT_EQ(refilled.safeVector, current.vector);
    EXPECT_EQ(refilled.revision, LexicalSentenceEmbedding::kRevision);
    EXPECT_EQ(stored(outdated).vector, afterCapture.vector) << "the vector of its text and tags again";
}

// A local embeddings server the user set makes the vectors, under its own revision; an address
// off this machine is refused and the lexical embedding stays.
TEST(ShellEmbeddingsChoice, TheSettingsChooseTheEmbeddingTheStoreAndIndexerShare)
{
    const QString local = QStringLiteral("http://127.0.0.1:11434/v1/embeddings");
    struct Case {
        QString url;
        qint64 revision;
    };
    const Case cases[] = {
        { QString(), LexicalSentenceEmbedding::kRevision },
        { local,
            LocalServerSentenceEmbeddings::Configuration { QUrl(local), QStringLiteral("nomic-embed-text") }
                .revision() },
        { QStringLiteral("https://embeddings.example.com/v1/embeddings"),
            LexicalSentenceEmbedding::kRevision },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        ShellFixture f;
        f.wireLaterSubsystems = false;
        if (!c.url.isEmpty()) {
            f.settings->defaults().setValue(LocalServerSentenceEmbeddings::urlKey, c.url);
            f.settings->defaults().setValue(
                LocalServerSentenceEmbeddings::modelKey, QStringLiteral("nomic-embed-text"));
        }
        f.services = std::make_unique<AppServices>(f.dependencies());
        f.makeDelegate();
        wait(f.services->start(f.delegate.get()));
        ASSERT_NE(f.services->embeddingEngine(), nullptr);
        EXPECT_EQ(f.services->embeddingEngine()->currentRevision(QStringLiteral("en")), c.revision);
        EXPECT_EQ(f.services->store()->services().embeddingEngine, f.services->embeddingEngine());
    }
}

TEST(LibrarySemanticSearchWordForms, NearFormsOfTheLibrarysWordsStandForAQueryWord)
{
    const QStringList indexed { QStringLiteral("invest"), QStringLiteral("invoice"),
        QStringLiteral("invoices"), QStringLiteral("invoicing"), QStringLiteral("involve"),
        QStringLiteral("inventory") };
    struct Case {
        QString term;
        QStringList expected;
    };
    const Case cases[] = {
        { QStringLiteral("invoices"),
            { QStringLiteral("invoices"), QStringLiteral("invoice"), QStringLiteral("invoicing") } },
        // A misspelling meets every word that shares its first half.
        { QStringLiteral("invoive"),
            { QStringLiteral("invoive"), QStringLiteral("invoice"), QStringLiteral("invoices"),
                QStringLiteral("invoicing"), QStringLiteral("involve") } },
        { QStringLiteral("inventories"), { QStringLiteral("inventories"), QStringLiteral("inventory") } },
        { QStringLiteral("invalid"), { QStringLiteral("invalid") } },
    };
    for (const Case &c : cases) {
        QStringList forms = LibrarySemanticSearch::nearWordForms(c.term, indexed);
        QStringList expected = c.expected;
        // The term first; the others by closeness, compared here as a set.
        ASSERT_FALSE(forms.isEmpty());
        EXPECT_EQ(forms.first(), c.term);
        forms.sort();
        expected.sort();
        EXPECT_EQ(forms, expected) << c.term.toStdString();
    }
}

} // namespace
