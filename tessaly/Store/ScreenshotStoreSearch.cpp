// What the feed window asks for: its size (paging), the origin filter, the search text and the
// sentence embedding of that text; and the list helpers of the feed model.

#include "tessaly/Store/ScreenshotStore.h"

#include "Intelligence/SearchQueryParser.h"
#include "Intelligence/SentenceEmbeddingEngine.h"

#include <QPointer>

#include <algorithm>

namespace tessaly {

namespace {
// Rows a page load adds to the window.
constexpr int64_t pageStep = 200;
} // namespace

// Grows the one observed window instead of fetching a separate page: the limit rises by 200, the
// observation restarts, and the call finishes once that window has been applied.
QCoro::Task<> ScreenshotStore::loadNextPage()
{
    if (int64_t(m_allLoadedIDs.size()) >= m_totalCount)
        co_return;
    // A second call during a load returns at once; it neither waits nor raises the limit again.
    if (m_isLoadingPage)
        co_return;
    m_isLoadingPage = true;
    m_windowLimit += pageStep;
    startWindowObservation();
    // Read after the restart, so that the wait is for the enlarged window and not for its
    // predecessor.
    const int64_t generation = m_observingWindowGeneration;
    if (m_appliedWindowGeneration < generation) {
        QPointer<ScreenshotStore> self(this);
        Continuation waiter;
        registerWindowWaiter(waiter, generation);
        co_await waiter;
        // The store may be gone after the wait, and then the loading flag must not be touched.
        if (!self)
            co_return;
    }
    m_isLoadingPage = false;
}

void ScreenshotStore::setActiveFilter(std::optional<ScreenshotOrigin> origin)
{
    if (origin == m_activeFilter)
        return;
    setActiveFilterValue(origin);
    setIsFilterUpdating(true);
    resetWindow();
}

void ScreenshotStore::setSearchQuery(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Compared after trimming, so typing a space after "cat" restarts nothing.
    if (trimmed == m_searchQuery)
        return;
    setSearchQueryValue(trimmed);
    m_searchEmbeddingTask.cancel();
    // The old text's vector must go before the window is reset, or the new query would run with
    // it. Results start out literal; computeSearchEmbedding resets the window again when a vector
    // arrives.
    m_searchEmbeddingData.reset();
    setIsFilterUpdating(true);
    resetWindow();
    const ParsedSearch parsed
        = SearchQueryParser::parse(trimmed, clock().now(), SearchQueryParser::Calendar::current());
    // Without an embedding engine the search stays literal.
    if (parsed.text.isEmpty() || !services().embeddingEngine)
        return;
    m_searchEmbeddingTask = StoreTaskHandle::make();
    [[maybe_unused]] auto compute = computeSearchEmbedding(parsed.text, trimmed, m_searchEmbeddingTask);
}

QCoro::Task<> ScreenshotStore::computeSearchEmbedding(QString text, QString query, StoreTaskHandle task)
{
    QPointer<ScreenshotStore> self(this);
    const SentenceEmbeddingEngine *engine = services().embeddingEngine;
    auto compute = engine->queryVector(std::move(text));
    std::optional<QByteArray> embedding = co_await compute;
    // The task handle is a local copy and can be asked even when the store is gone; members may be
    // read only after this test.
    if (task.isCancelled() || !self)
        co_return;
    // A vector is kept only for the query it was computed for.
    if (m_searchQuery != query)
        co_return;
    m_searchEmbeddingData = embedding;
    if (embedding)
        resetWindow();
}

// ---- list helpers ---------------------------------------------------------------------------

std::vector<Screenshot> ScreenshotStore::mergeByID(
    const std::vector<Screenshot> &first, const std::vector<Screenshot> &second)
{
    // Ids are checked only for what comes from second; first is taken over whole and its copies
    // win. For example, A, B merged with B, C, C gives A, B, C.
    if (second.empty())
        return first;
    QSet<QUuid> seen;
    seen.reserve(qsizetype(first.size() + second.size()));
    for (const Screenshot &screenshot : first)
        seen.insert(screenshot.id());
    std::vector<Screenshot> merged = first;
    for (const Screenshot &screenshot : second) {
        if (seen.contains(screenshot.id()))
            continue;
        seen.insert(screenshot.id());
        merged.push_back(screenshot);
    }
    return merged;
}

std::vector<Screenshot> ScreenshotStore::uniqueByID(std::vector<Screenshot> list, bool presorted)
{
    // Sorts oldest first, and stably, so equal dates keep their order. The first copy of an id is
    // the one kept; a presorted list keeps its own order.
    if (!presorted)
        std::stable_sort(list.begin(), list.end(),
            [](const Screenshot &a, const Screenshot &b) { return a.createdAt < b.createdAt; });
    QSet<QUuid> seen;
    std::vector<Screenshot> unique;
    unique.reserve(list.size());
    for (Screenshot &screenshot : list) {
        if (seen.contains(screenshot.id()))
            continue;
        // The id is noted before the screenshot is moved from.
        seen.insert(screenshot.id());
        unique.push_back(std::move(screenshot));
    }
    return unique;
}

} // namespace tessaly
