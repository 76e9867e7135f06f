/*
 * Keeps the feed in step with the screenshot store, the source filter and the search text. A
 * change from the view or the store, run at once or delayed, ends in runRefreshPass(), which
 * copies the state into an input, computes in a detached task and hands the result to
 * applyFeedOutput(). A pass takes a new generation number, and its result is applied only while
 * that number is the latest. During a query or filter change no pass computes until the store has
 * caught up. Semantic matches and clustering inputs are loaded by coroutines that store their
 * result and run another pass.
 */
#include "tessaly/Feed/FeedViewModel.h"

#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Feed/FeedSemanticSearch.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/App/AppSettings.h"

#include <QFutureWatcher>
#include <QPointer>

namespace tessaly {

// A zero delay does not run the call inside the caller: it is queued for a later turn of the event
// loop. The queued lambda and the returned handle share one token, and the call runs only if
// claimRun() grants it, so the caller gets a handle from either branch.
Clock::Handle FeedViewModel::later(std::chrono::milliseconds delay, std::function<void()> call)
{
    if (delay > std::chrono::milliseconds(0))
        return m_clock.scheduleAfter(delay, this, std::move(call));
    auto token = std::make_shared<Clock::Handle::Token>();
    QMetaObject::invokeMethod(
        this, [token, call = std::move(call)] { if (token->claimRun()) call(); }, Qt::QueuedConnection);
    return Clock::Handle(token);
}

// ---- filter and search changes -------------------------------------------------------------

void FeedViewModel::handleFilterChange(const std::optional<ScreenshotOrigin> &previous)
{
    if (previous == m_activeFilter)
        return;
    setMultiSelectedIDs({});
    m_filterTask.cancel();
    m_activeFilterRecomputeTask.cancel();
    // Goes into the next input as lastSortedStructuralVersion. While it differs from the store's
    // version, storeChanged() runs its pass at once instead of debouncing it.
    m_lastSortedStructuralVersion = -1;
    setIsQueryTransitioning(true);
    // Matches found under the old filter are dropped together with the query text and origin that
    // describe them.
    m_spotlightSemanticTask.reset();
    m_spotlightSemanticMatches.clear();
    m_spotlightSemanticQueryText.clear();
    m_spotlightSemanticOrigin.reset();
    m_store.setActiveFilter(m_activeFilter);
    QPointer<FeedViewModel> self(this);
    // Runs after this handler has returned. If the store is still filtering by then,
    // makeFeedComputeInput() gives no input, and the store's next change starts the pass instead.
    m_activeFilterRecomputeTask = later(std::chrono::milliseconds(0), [self] {
        if (self)
            self->runRefreshPass(true, false);
    });
    m_settings.setActiveSourceFilter(m_activeFilter);
    TelemetryService::track(
        QStringLiteral("feature_used"), { { QStringLiteral("feature"), QStringLiteral("filter_changed") } });
}

// Restarts the timer that hands the text to the store and schedules a debounced pass. With the
// transition flag raised, that pass computes nothing as long as the trimmed text differs from the
// store's query.
void FeedViewModel::handleSearchChange(const QString &previous)
{
    if (previous == m_searchQuery)
        return;
    if (!m_multiSelectedIDs.isEmpty())
        setMultiSelectedIDs({});
    m_lastSortedStructuralVersion = -1;
    setIsQueryTransitioning(true);
    // Typing "c", "ca", "cat" faster than searchCommitDelay cancels the first two commits, so only
    // "cat" reaches the store.
    m_searchCommitTask.cancel();
    QPointer<FeedViewModel> self(this);
    const QString typed = m_searchQuery;
    m_searchCommitTask = later(searchCommitDelay, [self, typed] {
        if (self)
            self->commitSearch(typed);
    });
    scheduleRecompute(true, false, true);
}

void FeedViewModel::commitSearch(const QString &text)
{
    // On a direct call a delayed commit may still be waiting; it must not send its older text
    // afterwards.
    m_searchCommitTask.cancel();
    m_searchCommitTask = {};
    setIsQueryTransitioning(true);
    const QString trimmed = text.trimmed();
    assign(m_settledSearchQuery, trimmed, &FeedViewModel::settledSearchQueryChanged);
    // Typing "cat " when the store already holds "cat" changes nothing there, so no store signal
    // would end the transition. The pass scheduled here does: its input has settlesQuery set,
    // because the flag was raised above.
    if (m_store.searchQuery() == trimmed) {
        m_pendingSearchTelemetryQuery.reset();
        m_pendingSearchTelemetryFilter.reset();
        m_settings.setLastSearchQuery(text);
        scheduleRecompute(false, false, false);
        return;
    }
    // Held until reportSearch() sees the store finish this query under this filter. An emptied
    // search field is not reported.
    m_pendingSearchTelemetryQuery = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    m_pendingSearchTelemetryFilter = m_activeFilter;
    m_store.setSearchQuery(text);
    // Recorded before the queued storeChanged() runs, which would otherwise take this for a change
    // made elsewhere and write the store's text over what the user typed, such as "cat" over "cat
    // ".
    m_lastObservedStoreQuery = m_store.searchQuery();
    m_settings.setLastSearchQuery(text);

    m_spotlightSemanticTask.reset();
    // For a new query the old matches stay until the lookup replaces them; the input carries their
    // query text and origin along, which tells whose matches they are.
    if (!m_lastObservedStoreQuery.isEmpty()) {
        m_spotlightSemanticTask = StoreTaskHandle::make();
        runSemanticSearch(m_lastObservedStoreQuery, m_activeFilter, m_spotlightSemanticTask);
    } else {
        m_spotlightSemanticMatches.clear();
        m_spotlightSemanticQueryText.clear();
        m_spotlightSemanticOrigin.reset();
    }
}

// Takes its arguments by value because they must outlive the suspension; the caller does not wait
// for the result.
QCoro::Task<> FeedViewModel::runSemanticSearch(
    QString query, std::optional<ScreenshotOrigin> origin, StoreTaskHandle handle)
{
    FeedSemanticSearch *search = m_services.semanticSearch;
    if (!search)
        co_return;
    QPointer<FeedViewModel> self(this);
    auto lookup = search->semanticMatches(query, origin);
    std::vector<Screenshot> matches = co_await lookup;
    // The view model may have been destroyed during the wait, so self is tested before any member
    // is touched.
    if (!self || handle.isCancelled())
        co_return;
    // The query or filter may have moved on meanwhile; matches for "cat" must not be stored once
    // the store holds "cats".
    if (self->m_lastObservedStoreQuery != query || self->m_activeFilter != origin)
        co_return;
    self->m_spotlightSemanticMatches = std::move(matches);
    self->m_spotlightSemanticQueryText = query;
    self->m_spotlightSemanticOrigin = origin;
    self->runRefreshPass(true, false);
}

// A debounced request replaces the waiting one, so steady changes would postpone it without end;
// m_maxWaitTask, which later changes do not restart, bounds that wait.
void FeedViewModel::scheduleRecompute(bool debounced, bool fromStore, bool isQueryChange)
{
    m_filterTask.cancel();
    QPointer<FeedViewModel> self(this);
    if (debounced) {
        // Nothing is shown yet although the store has rows: a pass is queued without waiting for
        // the debounce, in addition to the delayed one.
        if (m_filtered->empty() && !m_store.allLoaded().empty()) {
            QMetaObject::invokeMethod(
                this, [self, fromStore, isQueryChange] { if (self) self->runRefreshPass(isQueryChange, fromStore); },
                Qt::QueuedConnection);
        }
        // A burst of changes is shown at the latest this long after its first change.
        if (!m_maxWaitTask.isPending()) {
            m_maxWaitTask = later(maxWait, [self, fromStore, isQueryChange] {
                if (!self)
                    return;
                // The handle is cleared so that the next change can start a new wait. m_filterTask
                // stays scheduled and picks up whatever changes after this pass.
                self->m_maxWaitTask = {};
                self->runRefreshPass(isQueryChange, fromStore);
            });
        }
    }
    m_filterTask = later(debounced ? debounce : std::chrono::milliseconds(0), [self, fromStore, isQueryChange] {
            if (!self)
                return;
            // This pass shows the whole burst, so its upper limit is no longer needed.
            self->m_maxWaitTask.cancel();
            self->m_maxWaitTask = {};
            self->runRefreshPass(isQueryChange, fromStore);
        });
}

// ---- store observation -----------------------------------------------------------------------

void FeedViewModel::observeStore()
{
    ScreenshotStore *store = &m_store;
    // The snapshot is dropped within the signal, not in the queued storeChanged(), so a pass that
    // runs in between already copies the new rows.
    m_connections << connect(store, &ScreenshotStore::allLoadedChanged, this, [this] { m_allLoadedSnapshot.reset(); });
    for (auto signal : { &ScreenshotStore::allLoadedChanged, &ScreenshotStore::searchQueryChanged,
             &ScreenshotStore::activeFilterChanged, &ScreenshotStore::isFilterUpdatingChanged,
             &ScreenshotStore::hasLoadedInitialChanged }) {
        m_connections << connect(store, signal, this, [this] {
            // Several properties change in one store update: handle them once, after it.
            if (m_storeChangeQueued)
                return;
            m_storeChangeQueued = true;
            QMetaObject::invokeMethod(this, &FeedViewModel::storeChanged, Qt::QueuedConnection);
        });
    }
}

void FeedViewModel::storeChanged()
{
    // Lowered first, so that store changes caused by the code below queue another call.
    m_storeChangeQueued = false;
    const QString storeQuery = m_store.searchQuery();
    // Differs only when the query was set by something other than commitSearch(), which records
    // its own. The search text then follows the store.
    if (storeQuery != m_lastObservedStoreQuery) {
        m_lastObservedStoreQuery = storeQuery;
        if (m_searchQuery != storeQuery)
            setSearchQuery(storeQuery);
    }
    if (m_store.activeFilter() != m_activeFilter)
        setActiveFilter(m_store.activeFilter());
    // A change of values only is shown within the debounce; a structural change at once.
    const bool debounced
        = m_store.structuralVersion() == m_lastSortedStructuralVersion && !m_isQueryTransitioning;
    // With version 12 in the store and 12 sorted last, only values changed and the pass can wait;
    // 13 against 12 means rows came, went or moved.
    if (!debounced) {
        // This turn already comes after the whole store update (the signals above coalesce into
        // it): a new row, such as a capture's, goes to the computation now rather than one more
        // turn later, behind whatever the panel paints meanwhile.
        m_filterTask.cancel();
        m_filterTask = {};
        m_maxWaitTask.cancel();
        m_maxWaitTask = {};
        runRefreshPass(false, true);
        return;
    }
    scheduleRecompute(debounced, true, false);
}

// ---- the refresh pass ------------------------------------------------------------------------

std::optional<FeedComputeInput> FeedViewModel::makeFeedComputeInput(bool isQueryChange)
{
    // Raised even when no input comes out, so a result still being computed for the earlier state
    // is discarded as well.
    ++m_computeGeneration;
    const bool caughtUp = m_store.hasLoadedInitial() && !m_store.isFilterUpdating()
        && m_store.activeFilter() == m_activeFilter && m_store.searchQuery() == m_searchQuery.trimmed();
    // Computing now would show the old query's rows as the new query's result. Each condition in
    // caughtUp has a store signal in observeStore(), so another attempt follows once the store
    // moves.
    if (m_isQueryTransitioning && !caughtUp)
        return std::nullopt;
    FeedComputeInput input;
    input.generation = m_computeGeneration;
    // One copy of the rows is shared by successive passes until allLoadedChanged drops it.
    if (!m_allLoadedSnapshot)
        m_allLoadedSnapshot = shareScreenshots(m_store.allLoaded());
    input.allLoaded = m_allLoadedSnapshot;
    input.liveIDs = m_store.allLoadedIDs();
    input.origin = m_activeFilter;
    input.searchQuery = m_searchQuery;
    input.spotlightMatches = m_spotlightSemanticMatches;
    input.spotlightQueryText = m_spotlightSemanticQueryText;
    input.spotlightOrigin = m_spotlightSemanticOrigin;
    input.structuralVersion = m_store.structuralVersion();
    input.lastSortedStructuralVersion = m_lastSortedStructuralVersion;
    input.previousFiltered = m_filtered;
    input.previousDisplayItems = m_displayItems;
    input.assignment = m_clusterAssignment;
    input.contentInputs = m_clusterContentInputs;
    input.warmContentInputIDs = m_clusterContentInputIDs;
    input.settlesQuery = m_isQueryTransitioning;
    input.isQueryChange = isQueryChange;
    return input;
}

void FeedViewModel::runRefreshPass(bool isQueryChange, bool fromStore)
{
    std::optional<FeedComputeInput> input = makeFeedComputeInput(isQueryChange);
    if (!input)
        return;
    auto *watcher = new QFutureWatcher<FeedComputeOutput>(this);
    // Connected before setFuture(), so that a task which finishes quickly is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fromStore] {
        // Deleted later because the watcher is still emitting the signal handled here.
        watcher->deleteLater();
        // A pass that ended without a result (its work was dropped unrun, or it threw) changes
        // nothing; the next refresh computes again. Taking a result that is not there would crash.
        QFuture<FeedComputeOutput> future = watcher->future();
        if (future.resultCount() == 0) {
            qWarning("feed: a refresh pass ended without a result");
            return;
        }
        FeedComputeOutput output = future.takeResult();
        // If pass 8 began while pass 7 was computing, 7 no longer equals m_computeGeneration and
        // its result is dropped, whichever of them ends first.
        if (output.generation == m_computeGeneration)
            applyFeedOutput(std::move(output), fromStore);
    });
    // The task owns its input and reads no member, so the view model can change freely while it
    // runs.
    watcher->setFuture(runDetached(TaskPriority::utility, [input = std::move(*input)]() mutable { return computeFeed(std::move(input)); }));
}

// Reports a committed search once, when its result is applied. Until the store, the typed text and
// the filter all agree with the pending values it returns and leaves them in place for a later
// pass.
void FeedViewModel::reportSearch(const FeedComputeOutput &output)
{
    if (m_store.isFilterUpdating() || !m_pendingSearchTelemetryQuery)
        return;
    const QString pending = *m_pendingSearchTelemetryQuery;
    if (pending != m_store.searchQuery() || m_searchQuery.trimmed() != pending
        || m_pendingSearchTelemetryFilter != m_activeFilter)
        return;
    m_pendingSearchTelemetryQuery.reset();
    m_pendingSearchTelemetryFilter.reset();
    // The result count and the query length are sent as buckets; the query text itself is not
    // sent.
    TelemetryService::track(QStringLiteral("search_performed"),
        { { QStringLiteral("mode"), QStringLiteral("text") },
            { QStringLiteral("result_bucket"), AnalyticsBucket::smallCount(int64_t(output.filtered->size())) },
            { QStringLiteral("query_length_bucket"), AnalyticsBucket::smallCount(pending.size()) },
            { QStringLiteral("has_filters"), m_activeFilter ? QStringLiteral("true") : QStringLiteral("false") } });
    FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstSearch, m_clock.now());
}

void FeedViewModel::applyFeedOutput(const FeedComputeOutput &output, bool fromStore)
{
    // The copy is a temporary, which selects the overload below; the caller's output stays intact.
    applyFeedOutput(FeedComputeOutput(output), fromStore);
}

// The order matters: the output's lists are read for the report, the clustering, the group names
// and the follow decision before they are moved into the members, and the selection and preview
// are updated after that.
void FeedViewModel::applyFeedOutput(FeedComputeOutput &&output, bool fromStore)
{
    if (fromStore)
        reportSearch(output);
    m_lastSortedStructuralVersion = output.sortedStructuralVersion;
    // May start a load that ends in another pass, which then computes with the clustering inputs
    // of these rows.
    refreshClusterContentInputs(QSet<QUuid>(output.filteredIDs.begin(), output.filteredIDs.end()));
    if (output.assignmentToCommit)
        m_clusterAssignment = *output.assignmentToCommit;
    m_store.requestGroupNames(output.displayItems);

    bool follows = false;
    if (output.change == FeedChange::queryChange)
        setIsQueryTransitioning(false);
    else if (output.change == FeedChange::arrival) {
        // Decided before the new lists are announced, because isViewingNewest() has to answer for
        // the view as it was. A capture in flight always follows; a pending selection follows only
        // if it is the last, newest row.
        if (m_captureInFlight)
            follows = true;
        else if (m_pendingSelectionID)
            follows = !output.filteredIDs.empty() && *m_pendingSelectionID == output.filteredIDs.back();
        else
            follows = isViewingNewest();
    }
    // The pass compared the lists already: a changed list is taken without comparing again.
    if (output.filteredChanged && output.filtered != m_filtered) {
        m_filtered = std::move(output.filtered);
        Q_EMIT filteredChanged();
    }
    // Items whose recognised lines alone changed are taken too: the cards draw the highlights.
    if (output.displayItemsChanged && !GridDisplayItem::equalWithLines(m_displayItems, output.displayItems)) {
        m_displayItems = std::move(output.displayItems);
        Q_EMIT displayItemsChanged();
    }
    assign(m_filteredIDs, std::move(output.filteredIDs), &FeedViewModel::filteredIDsChanged);
    if (output.change == FeedChange::queryChange || follows)
        scrollToNewest();
    // A change of values alone emits displayItemsChanged but leaves the version number as it is.
    if (output.displayItemsChanged && output.structurallyChanged) {
        ++m_displayVersion;
        Q_EMIT displayVersionChanged();
    }
    // Needs the new m_filtered: the awaited screenshot may have arrived with this very pass.
    resolvePendingSelection();
    recomputeSelectionState();
    // The preview holds its own copy of the screenshot, so it is refreshed from the new row. If
    // the row is no longer listed, the preview keeps the old copy.
    if (m_previewShot) {
        for (const Screenshot &shot : *m_filtered) {
            if (shot.id() == m_previewShot->id()) {
                setPreviewShot(shot);
                break;
            }
        }
    }
    // Emitted last, so listeners find lists, selection and preview already up to date.
    Q_EMIT feedApplied(output.change, follows);
}

// ---- clustering content inputs -----------------------------------------------------------------

void FeedViewModel::refreshClusterContentInputs(const QSet<QUuid> &ids)
{
    // Ends the cycle: a finished load runs a pass, whose output comes back here with the same IDs
    // and stops.
    if (ids == m_clusterContentInputIDs)
        return;
    m_clusterContentInputsTask.reset();
    m_clusterContentInputsTask = StoreTaskHandle::make();
    loadClusterContentInputs(ids, m_clusterContentInputsTask);
}

QCoro::Task<> FeedViewModel::loadClusterContentInputs(QSet<QUuid> ids, StoreTaskHandle handle)
{
    QPointer<FeedViewModel> self(this);
    // Tokens already computed for an unchanged text and print are reused, read on a database thread.
    const auto previous = std::make_shared<const ScreenshotClusterBuilder::ContentInputs>(m_clusterContentInputs);
    // Tokens are reused only if both text and print are equal; a difference in either gives
    // nullopt. The lambda reads the shared copy, not the member, which the main thread may replace
    // meanwhile.
    AppDatabase::ReusingTokens reuse = [previous](const QUuid &id, const std::optional<QString> &text,
                                           const std::optional<QByteArray> &print) -> std::optional<QSet<QString>> {
        const auto it = previous->constFind(id);
        if (it == previous->constEnd() || it->safeText() != text || it->safeFeaturePrint() != print)
            return std::nullopt;
        return it->tokens();
    };
    // Holding a share keeps the database alive across the wait, even if the store goes away.
    std::shared_ptr<AppDatabase> database = m_store.sharedDatabase();
    QHash<QUuid, ScreenshotClusterContentInputs> loaded;
    try {
        auto read = database->clusterContentInputs(std::vector<QUuid>(ids.begin(), ids.end()), reuse);
        loaded = co_await read;
    } catch (...) {
        // After a failed read the old inputs and IDs stay, so the next applied output with other
        // IDs tries again.
        co_return;
    }
    if (!self || handle.isCancelled() || self->m_clusterContentInputIDs == ids)
        co_return;
    self->m_clusterContentInputs = std::move(loaded);
    // Set before the pass, whose output would otherwise ask for the same load again.
    self->m_clusterContentInputIDs = ids;
    self->runRefreshPass(false, false);
}

} // namespace tessaly
