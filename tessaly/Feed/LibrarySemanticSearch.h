#pragma once

#include "tessaly/Feed/FeedSemanticSearch.h"

#include <QStringList>

namespace tessaly {

class ScreenshotStore;
class SearchIndexService;

// The feed's search by meaning over this library: the screenshots whose text means what the
// query says, beside those whose text contains it literally.
//
// Two sources, in this order:
//   - the system-search index, asked for the query with every longer word also accepted in the
//     near forms that the library's own words take ("invoice" for "invoices", "invoice" for the
//     misspelt "invoive"): words whose sentence-embedding features (their character trigrams)
//     are close, read from the index's word list;
//   - the screenshots whose stored sentence vector is close to the query's, made by the store's
//     embedding engine (the lexical embedding by default, a local model server's when set up).
// Matches are read back from the library: only live screenshots that are not private, within
// the origin, the dates the query names and the confirmed library limit.
//
// Main thread; the index query, the vector and the reads run off it.
class LibrarySemanticSearch final : public FeedSemanticSearch {
public:
    // Sentence vectors this close to the query's count as matches. A short query and a long
    // recognised text share little of the lexical vector, so this catches texts that say little
    // more than the query; the word forms above catch the rest.
    static constexpr double minimumSimilarity = 0.35;
    // The same for the vectors of a model server, which place unrelated texts further from 1.
    static constexpr double minimumServerSimilarity = 0.5;
    // Word forms at least this close stand for a query word.
    static constexpr double minimumWordSimilarity = 0.5;
    static constexpr int maxMatches = 200;

    // `index` may be null (no system-search index): then only sentence vectors match.
    LibrarySemanticSearch(ScreenshotStore &store, SearchIndexService *index);

    QCoro::Task<std::vector<Screenshot>> semanticMatches(
        QString text, std::optional<ScreenshotOrigin> origin) override;

    // The words of `indexedWords` that may stand for `term`: the term itself, then the words
    // whose trigram features meet it at minimumWordSimilarity or more, closest first.
    static QStringList nearWordForms(const QString &term, const QStringList &indexedWords);

private:
    ScreenshotStore &m_store;
    SearchIndexService *m_index;
};

} // namespace tessaly
