#pragma once

#include "Core/Clock.h"
#include "Intelligence/GridDisplayItem.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/Feed/FeedCompute.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/StoreTaskHandle.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

class AppSettings;
class FeedSemanticSearch;
class InProcessNotificationCenter;
class ToastHUD;

// Asks the feed screen to offer resetting the filter and search so that a new screenshot shows.
struct FeedFilterResetPrompt {
    QUuid screenshotID;
    friend bool operator==(const FeedFilterResetPrompt &, const FeedFilterResetPrompt &) = default;
};

// Where the feed's scroll view rests: on its bottom edge (the newest end), or on a screenshot.
struct FeedPosition {
    bool atBottomEdge = true;
    std::optional<QUuid> screenshotID;
    friend bool operator==(const FeedPosition &, const FeedPosition &) = default;
};

// What the feed view model calls besides the store and the settings.
struct FeedViewModelServices {
    InProcessNotificationCenter *notifications = nullptr; // the four notifications; none when null
    FeedSemanticSearch *semanticSearch = nullptr; // no semantic matches when null
    ToastHUD *toasts = nullptr; // ToastHUD::shared() when null
};

// The view model of the library feed. Follows the store, the source filter and the search text,
// computes the feed (ordered screenshots, stacks, kind of change) on a worker, applies only the
// newest result and keeps the selection. Main thread only; every property notifies through its
// `<name>Changed()` signal and only when its value changed.
class FeedViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds debounce { 700 };
    static constexpr std::chrono::milliseconds maxWait { 700 };
    static constexpr std::chrono::milliseconds searchCommitDelay { 700 };
    static constexpr std::chrono::milliseconds pendingSelectionLifetime { 10'000 };

    using Services = FeedViewModelServices;

    FeedViewModel(
        ScreenshotStore &store, AppSettings &settings, Services services = {}, QObject *parent = nullptr);
    ~FeedViewModel() override;

    // "halvrn7.tessaly.feed".
    static const QLoggingCategory &logger();

    ScreenshotStore &store() const { return m_store; }
    Clock &clock() const { return m_clock; }
    AppSettings &settings() const { return m_settings; }

    // ---- filter and search -----------------------------------------------------------------
    std::optional<ScreenshotOrigin> activeFilter() const { return m_activeFilter; }
    void setActiveFilter(std::optional<ScreenshotOrigin> filter);
    const QString &searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &text);
    const QString &settledSearchQuery() const { return m_settledSearchQuery; }
    bool isQueryTransitioning() const { return m_isQueryTransitioning; }
    void commitSearch(const QString &text);
    void scheduleRecompute(bool debounced, bool fromStore, bool isQueryChange);

    // ---- the feed ------------------------------------------------------------------------------
    const std::vector<Screenshot> &filtered() const { return *m_filtered; }
    // The same list, shared: it is never changed, a new feed replaces it.
    const SharedScreenshots &sharedFiltered() const { return m_filtered; }
    const std::vector<GridDisplayItem> &displayItems() const { return m_displayItems; }
    const std::vector<QUuid> &filteredIDs() const { return m_filteredIDs; }
    int64_t displayVersion() const { return m_displayVersion; }
    int64_t computeGeneration() const { return m_computeGeneration; }
    int64_t lastSortedStructuralVersion() const { return m_lastSortedStructuralVersion; }
    const ScreenshotClusterBuilder::ClusterAssignment &clusterAssignment() const
    {
        return m_clusterAssignment;
    }
    const QSet<QUuid> &clusterContentInputIDs() const { return m_clusterContentInputIDs; }
    std::optional<FeedComputeInput> makeFeedComputeInput(bool isQueryChange);
    void applyFeedOutput(const FeedComputeOutput &output, bool fromStore);
    void applyFeedOutput(FeedComputeOutput &&output, bool fromStore);
    // One refresh pass: input here, compute on a worker, apply here when still the newest.
    void runRefreshPass(bool isQueryChange, bool fromStore);
    void refreshClusterContentInputs(const QSet<QUuid> &ids);

    const FeedPosition &feedPosition() const { return m_feedPosition; }
    void setFeedPosition(FeedPosition position);
    // Moves to the bottom edge and announces it even when it rested there.
    void scrollToNewest();
    bool isAtNewest() const { return m_isAtNewest; }
    void setIsAtNewest(bool value);
    bool isViewingNewest() const { return m_isAtNewest || m_feedPosition.atBottomEdge; }
    bool showsNewCaptures() const;

    // ---- selection -----------------------------------------------------------------------------
    const std::optional<Screenshot> &selectedShot() const { return m_selectedShot; }
    // Every write recomputes the selection state; only a changed value notifies.
    void setSelectedShot(std::optional<Screenshot> shot);
    const QSet<QUuid> &multiSelectedIDs() const { return m_multiSelectedIDs; }
    void setMultiSelectedIDs(QSet<QUuid> ids);
    const std::optional<QUuid> &anchorID() const { return m_anchorID; }
    void clearMultiSelection(); // empty set, no anchor, recomputed
    const QSet<QUuid> &allSelectedIDs() const { return m_allSelectedIDs; }
    bool isMultiSelecting() const { return m_isMultiSelecting; }
    int multiSelectedTrashCount() const { return m_multiSelectedTrashCount; }
    const std::optional<QUuid> &pendingSelectionID() const { return m_pendingSelectionID; }
    const std::optional<Screenshot> &previewShot() const { return m_previewShot; }
    void setPreviewShot(std::optional<Screenshot> shot);

    void selectSingle(const Screenshot &shot);
    void selectAll();
    void toggleSelection(const QSet<QUuid> &ids, const Screenshot &anchor,
        const std::optional<QSet<QUuid>> &anchorStackMemberIDs);
    void extendSelection(
        const QUuid &target, const std::optional<QSet<QUuid>> &stackMemberIDs, const Screenshot &shot);
    void pruneSelection(const QSet<QUuid> &removing);
    void recomputeSelectionState();
    void setPendingSelection(const std::optional<QUuid> &id);
    void resolvePendingSelection();

    // ---- observers and edits -------------------------------------------------------------------
    bool captureInFlight() const { return m_captureInFlight; }
    void setCaptureInFlight(bool value);
    const std::optional<FeedFilterResetPrompt> &pendingFilterResetPrompt() const
    {
        return m_pendingFilterResetPrompt;
    }
    void handleNewScreenshot(const std::optional<QUuid> &id);
    void resolveFilterResetPrompt(bool reset);
    QCoro::Task<ScreenshotStore::AnnotationSaveResult> saveAnnotations(QUuid id, std::vector<Stroke> strokes,
        bool sealConfirmed, std::optional<QString> stagedBase = std::nullopt);
    bool isLoadingMore() const { return m_isLoadingMore; }
    void loadMoreIfNeeded();
    // Moves one screenshot to the Trash; on success it leaves the selection, then the feed.
    void trashScreenshot(const Screenshot &shot);
    // Resolves when the last started single trash has finished (tests and the screen await it).
    QCoro::Task<> trashScreenshotAwaitable(Screenshot shot);

Q_SIGNALS:
    void activeFilterChanged();
    void searchQueryChanged();
    void settledSearchQueryChanged();
    void isQueryTransitioningChanged();
    void filteredChanged();
    void displayItemsChanged();
    void filteredIDsChanged();
    void displayVersionChanged();
    void feedPositionChanged();
    void isAtNewestChanged();
    void selectedShotChanged();
    void multiSelectedIDsChanged();
    void allSelectedIDsChanged();
    void isMultiSelectingChanged();
    void multiSelectedTrashCountChanged();
    void previewShotChanged();
    void captureInFlightChanged();
    void pendingFilterResetPromptChanged();
    void isLoadingMoreChanged();
    // After every applied output; `animated` for an arrival the feed follows.
    void feedApplied(FeedChange change, bool followsNewest);

private:
    template<class T, class Signal>
    bool assign(T &field, T value, Signal changed)
    {
        if (field == value)
            return false;
        field = std::move(value);
        Q_EMIT(this->*changed)();
        return true;
    }
    // A cancellable call on this object's thread: after `delay` on the clock, or at the next
    // event-loop turn for no delay.
    Clock::Handle later(std::chrono::milliseconds delay, std::function<void()> call);
    void handleFilterChange(const std::optional<ScreenshotOrigin> &previous);
    void handleSearchChange(const QString &previous);
    void setIsQueryTransitioning(bool value);
    void observeStore();
    void storeChanged();
    void onNotification(const QString &name, const QVariantMap &userInfo);
    void reportSearch(const FeedComputeOutput &output);
    QCoro::Task<> runSemanticSearch(
        QString query, std::optional<ScreenshotOrigin> origin, StoreTaskHandle handle);
    QCoro::Task<> loadClusterContentInputs(QSet<QUuid> ids, StoreTaskHandle handle);
    QCoro::Task<> loadNextPage();
    QCoro::Task<> promptIfHidden(QUuid id);

    ScreenshotStore &m_store;
    AppSettings &m_settings;
    Services m_services;
    Clock &m_clock;

    std::optional<ScreenshotOrigin> m_activeFilter;
    QString m_searchQuery;
    QString m_lastObservedStoreQuery;
    QString m_settledSearchQuery;
    bool m_isQueryTransitioning = false;
    FeedPosition m_feedPosition;
    bool m_isAtNewest = true;
    std::optional<FeedFilterResetPrompt> m_pendingFilterResetPrompt;
    std::optional<Screenshot> m_previewShot;
    std::optional<Screenshot> m_selectedShot;
    std::optional<QUuid> m_pendingSelectionID;
    Clock::Handle m_pendingSelectionTimeout;
    int64_t m_lastSortedStructuralVersion = -1;
    int64_t m_computeGeneration = 0;
    QSet<QUuid> m_multiSelectedIDs;
    std::optional<QUuid> m_anchorID;
    std::optional<QSet<QUuid>> m_anchorCollapsedStackMemberIDs;
    bool m_isMultiSelecting = false;
    QSet<QUuid> m_allSelectedIDs;
    int m_multiSelectedTrashCount = 0;
    SharedScreenshots m_filtered = noScreenshots();
    // The store's window as one shared list, made again only after the store changed it.
    SharedScreenshots m_allLoadedSnapshot;
    std::vector<GridDisplayItem> m_displayItems;
    int64_t m_displayVersion = 0;
    std::vector<QUuid> m_filteredIDs;
    bool m_isLoadingMore = false;
    bool m_captureInFlight = false;

    Clock::Handle m_filterTask;
    Clock::Handle m_activeFilterRecomputeTask;
    Clock::Handle m_maxWaitTask;
    Clock::Handle m_searchCommitTask;
    std::optional<QString> m_pendingSearchTelemetryQuery;
    std::optional<ScreenshotOrigin> m_pendingSearchTelemetryFilter;
    StoreTaskHandle m_spotlightSemanticTask;
    std::vector<Screenshot> m_spotlightSemanticMatches;
    QString m_spotlightSemanticQueryText;
    std::optional<ScreenshotOrigin> m_spotlightSemanticOrigin;
    ScreenshotClusterBuilder::ClusterAssignment m_clusterAssignment;
    ScreenshotClusterBuilder::ContentInputs m_clusterContentInputs;
    QSet<QUuid> m_clusterContentInputIDs;
    StoreTaskHandle m_clusterContentInputsTask;
    bool m_storeChangeQueued = false;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace tessaly
