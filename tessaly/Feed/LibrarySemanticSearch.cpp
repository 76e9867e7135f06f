/*
 * Answers a feed search from the search index and from stored sentence vectors, then reads the
 * matching screenshots back from the database. Index matches come first and vector matches fill up
 * the list. The store may go away during each wait, so it is tested before the next use of the
 * index or the engine.
 */
#include "tessaly/Feed/LibrarySemanticSearch.h"

#include "Intelligence/SearchQueryParser.h"
#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppDatabaseFeedQuery.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Embeddings/LexicalSentenceEmbedding.h"
#include "Platform/Embeddings/LocalServerSentenceEmbeddings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/SearchIndexService.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace tessaly {

LibrarySemanticSearch::LibrarySemanticSearch(ScreenshotStore &store, SearchIndexService *index)
    : m_store(store)
    , m_index(index)
{
}

// With similarities 0.6, 0.4 and 0.8, the second word falls below 0.5 and the result is the term,
// the 0.8 word, then the 0.6 word. The term leads even if the index does not contain it.
QStringList LibrarySemanticSearch::nearWordForms(const QString &term, const QStringList &indexedWords)
{
    std::vector<std::pair<double, QString>> near;
    for (const QString &word : indexedWords) {
        if (word == term)
            continue;
        const double similarity = LexicalSentenceEmbedding::wordFormSimilarity(term, word);
        if (similarity >= minimumWordSimilarity)
            near.emplace_back(similarity, word);
    }
    // A stable sort keeps equally close words in the order of the index's list.
    std::stable_sort(
        near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList forms { term };
    for (auto &[similarity, word] : near)
        forms << std::move(word);
    return forms;
}

QCoro::Task<std::vector<Screenshot>> LibrarySemanticSearch::semanticMatches(
    QString text, std::optional<ScreenshotOrigin> origin)
{
    const ParsedSearch parsed = SearchQueryParser::parse(
        text.trimmed(), m_store.clock().now(), SearchQueryParser::Calendar::current());
    // A query that is blank, or leaves no text beside its date, has nothing to compare by meaning.
    if (parsed.text.isEmpty())
        co_return {};
    // Everything the rest needs is taken now: the search may end after this object is gone.
    const std::shared_ptr<AppDatabase> database = m_store.sharedDatabase();
    const SentenceEmbeddingEngine *engine = m_store.services().embeddingEngine;
    SearchIndexService *index = m_index;
    // The engine and the index go with the program's services, after the store: while the store
    // lives they do, and a search that outlives it ends without touching them.
    const QPointer<ScreenshotStore> alive(&m_store);
    AppDatabaseFeedQuery::Filter filter;
    filter.origin = origin;
    if (parsed.dateRange) {
        filter.createdFrom = parsed.dateRange->start;
        filter.createdTo = parsed.dateRange->end;
    }
    filter.libraryCap = m_store.effectiveLibraryCap();

    std::vector<QUuid> ids;
    if (index) {
        QCoro::Task<std::vector<QUuid>> asking = index->matchingIdentifiers(parsed.text, &nearWordForms);
        ids = co_await std::move(asking);
        if (!alive)
            co_return {};
    }
    std::optional<QByteArray> vector;
    if (engine) {
        QCoro::Task<std::optional<QByteArray>> embedding = engine->queryVector(parsed.text);
        vector = co_await std::move(embedding);
        if (!alive)
            co_return {};
    }
    // The two kinds of vector need different limits: a similarity of 0.4 passes the lexical 0.35
    // but not the server's 0.5. Without an engine there is no vector and the value goes unused.
    const double minimum = engine
            && engine->currentRevision(QStringLiteral("en")) >= LocalServerSentenceEmbeddings::revisionBase
        ? minimumServerSimilarity
        : minimumSimilarity;
    auto reading = database->dbWriter().read(
        [ids = std::move(ids), vector, filter, minimum](SqlConnection &db) mutable {
            if (vector) {
                // Keeps a screenshot found by both sources from being listed twice; it stays at
                // its index position.
                QSet<QUuid> seen(ids.begin(), ids.end());
                for (const QUuid &id : AppDatabase::similarScreenshotIDs(db, *vector, minimum, maxMatches)) {
                    if (!seen.contains(id)) {
                        seen.insert(id);
                        ids.push_back(id);
                    }
                }
            }
            // With 150 index matches and 120 further vector matches, the last 70 vector matches
            // are cut. The filter applies only afterwards, so fewer than maxMatches may come back.
            if (ids.size() > size_t(maxMatches))
                ids.resize(size_t(maxMatches));
            if (ids.empty())
                return std::vector<Screenshot>();
            return AppDatabaseFeedQuery::fetchRestrictedInOrder(
                db, filter, ids, AppDatabaseFeedQuery::listProjection(true, true));
        });
    // The local share of the database lasts until the read is done, and the store is not used
    // again.
    co_return co_await reading;
}

} // namespace tessaly
