/*
 * Turns changes of filter and search, capture notifications and user actions into the feed's
 * observable state. Setters go through assign(), which signals only real changes, and then hand
 * over to the handlers that react to the old value. The constructor restores the saved filter and
 * search, pushes them to the store and queues the first refresh pass; later passes follow the
 * store's hook or a successful trash. Coroutines that touch the view model after a wait do so
 * through a QPointer, since it may be gone by then.
 */
#include "tessaly/Feed/FeedViewModel.h"

#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QPointer>

#include <algorithm>

namespace tessaly {

Q_LOGGING_CATEGORY(feedLog, "halvrn7.tessaly.feed")

const QLoggingCategory &FeedViewModel::logger()
{
    return feedLog();
}

FeedViewModel::FeedViewModel(
    ScreenshotStore &store, AppSettings &settings, Services services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_services(services)
    , m_clock(store.clock())
{
    setActiveFilter(settings.activeSourceFilter());
    const QString savedSearch = settings.lastSearchQuery();
    setSearchQuery(savedSearch);
    // The restored search counts as settled at once, and trimmed: " cat " settles as "cat" while
    // searchQuery() keeps its spaces.
    assign(m_settledSearchQuery, savedSearch.trimmed(), &FeedViewModel::settledSearchQueryChanged);
    m_store.setActiveFilter(m_activeFilter);
    if (!savedSearch.isEmpty())
        m_store.setSearchQuery(savedSearch);
    m_lastObservedStoreQuery = m_store.searchQuery();
    // The first feed shown is the store's complete result for the restored filter and search.
    setIsQueryTransitioning(true);
    QPointer<FeedViewModel> self(this);
    // Queued, so the pass runs from the event loop, after the constructor has finished and its
    // caller has had a chance to connect to the signals.
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->runRefreshPass(false, true); }, Qt::QueuedConnection);
    setSelectedShot(std::nullopt);
    observeStore();
    if (m_services.notifications) {
        m_connections << connect(m_services.notifications, &InProcessNotificationCenter::posted, this,
            &FeedViewModel::onNotification);
    }
    // The store keeps this callback, so it holds a QPointer instead of a bare this: a call after
    // the view model's end does nothing. The pass is queued rather than run inside the store's own
    // refresh.
    m_store.hooks.onVisibleWindowRefreshed = [self] {
        if (self)
            QMetaObject::invokeMethod(
                self, [self] { if (self) self->runRefreshPass(false, true); }, Qt::QueuedConnection);
    };
}

FeedViewModel::~FeedViewModel()
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    // These handles stand for delayed calls into this object, so they are cancelled while its
    // fields still exist.
    m_filterTask.cancel();
    m_activeFilterRecomputeTask.cancel();
    m_maxWaitTask.cancel();
    m_pendingSelectionTimeout.cancel();
    m_searchCommitTask.cancel();
    m_clusterContentInputsTask.cancel();
}

// The old value is copied before assign() overwrites it. The handler runs after the signal and
// also when the filter stayed the same.
void FeedViewModel::setActiveFilter(std::optional<ScreenshotOrigin> filter)
{
    const auto previous = m_activeFilter;
    assign(m_activeFilter, filter, &FeedViewModel::activeFilterChanged);
    handleFilterChange(previous);
}

void FeedViewModel::setSearchQuery(const QString &text)
{
    const QString previous = m_searchQuery;
    assign(m_searchQuery, text, &FeedViewModel::searchQueryChanged);
    handleSearchChange(previous);
}

void FeedViewModel::setIsQueryTransitioning(bool value)
{
    assign(m_isQueryTransitioning, value, &FeedViewModel::isQueryTransitioningChanged);
}

void FeedViewModel::setFeedPosition(FeedPosition position)
{
    assign(m_feedPosition, std::move(position), &FeedViewModel::feedPositionChanged);
}

// Writes the field directly, because assign() would send no signal when the position already
// equals the default.
void FeedViewModel::scrollToNewest()
{
    m_feedPosition = FeedPosition {};
    Q_EMIT feedPositionChanged();
}

void FeedViewModel::setIsAtNewest(bool value)
{
    assign(m_isAtNewest, value, &FeedViewModel::isAtNewestChanged);
}

// Search text of any kind, even a single space, makes this false, whatever the filter. With no
// text, no filter or the filter for this computer gives true.
bool FeedViewModel::showsNewCaptures() const
{
    return m_searchQuery.isEmpty() && (!m_activeFilter || *m_activeFilter == ScreenshotOrigin::thisComputer);
}

void FeedViewModel::setCaptureInFlight(bool value)
{
    assign(m_captureInFlight, value, &FeedViewModel::captureInFlightChanged);
}

void FeedViewModel::setPreviewShot(std::optional<Screenshot> shot)
{
    assign(m_previewShot, std::move(shot), &FeedViewModel::previewShotChanged);
}

// ---- notifications -------------------------------------------------------------------------

void FeedViewModel::onNotification(const QString &name, const QVariantMap &userInfo)
{
    if (name == QLatin1String(ScreenshotStore::newScreenshotNotification)) {
        const QVariant value = userInfo.value(QLatin1String(ScreenshotStore::newScreenshotIDKey));
        // An id that is missing, unconvertible or null becomes nullopt; the new screenshot is
        // still handled, but without a prompt.
        std::optional<QUuid> id;
        if (value.canConvert<QUuid>() && !value.value<QUuid>().isNull())
            id = value.value<QUuid>();
        handleNewScreenshot(id);
    } else if (name == QLatin1String("tessaly.captureImageReady")) {
        setCaptureInFlight(true);
    } else if (name == QLatin1String("tessaly.captureFailed")) {
        setCaptureInFlight(false);
    } else if (name == QLatin1String("tessaly.panelWillReveal")) {
        scrollToNewest();
    }
}

void FeedViewModel::handleNewScreenshot(const std::optional<QUuid> &id)
{
    setCaptureInFlight(false);
    clearMultiSelection();
    setPendingSelection(id);
    if (id && !showsNewCaptures())
        promptIfHidden(*id);
}

// The prompt is only worth raising when the filter or the search really hides the new
// screenshot: a capture that matches them shows up in the feed by itself.
QCoro::Task<> FeedViewModel::promptIfHidden(QUuid id)
{
    QPointer<FeedViewModel> self(this);
    ScreenshotStore *store = &m_store;
    auto read = store->screenshot(id);
    const std::optional<Screenshot> shot = co_await read;
    // The user may have cleared the filter or search during the read, so the need for a prompt is
    // checked again.
    if (!self || !shot || self->showsNewCaptures())
        co_return;
    bool matches = !self->m_activeFilter || originOf(*shot) == *self->m_activeFilter;
    if (matches && !store->searchQuery().isEmpty()) {
        // The store's own search over the rows from the new screenshot's time backwards.
        const ScreenshotStore::WindowSearchFilter filter = store->windowSearchFilter();
        // The bound lies one millisecond after the screenshot's own time, so that a page of
        // strictly older rows still includes it: created at 12:00:00.000, it is searched from
        // 12:00:00.001.
        auto page
            = store->database().screenshotsPage(shot->createdAt.addMSecs(1), std::nullopt, filter.origin,
                filter.text, filter.createdFrom, filter.createdTo, store->effectiveLibraryCap(), 50);
        std::vector<Screenshot> rows;
        // A failed query leaves the rows empty, so the screenshot counts as hidden and the prompt
        // is raised.
        try {
            rows = co_await page;
        } catch (...) {
        }
        if (!self)
            co_return;
        matches = std::any_of(rows.begin(), rows.end(), [&](const Screenshot &row) { return row.id() == id; });
    }
    if (matches)
        co_return;
    self->assign(self->m_pendingFilterResetPrompt,
        std::optional<FeedFilterResetPrompt>(FeedFilterResetPrompt { id }),
        &FeedViewModel::pendingFilterResetPromptChanged);
}

// The prompt is cleared for either answer, and before the filter and search change, so that code
// reacting to those changes no longer finds it pending.
void FeedViewModel::resolveFilterResetPrompt(bool reset)
{
    assign(m_pendingFilterResetPrompt, std::optional<FeedFilterResetPrompt>(),
        &FeedViewModel::pendingFilterResetPromptChanged);
    if (!reset)
        return;
    setActiveFilter(std::nullopt);
    setSearchQuery(QString());
    commitSearch(QString());
}

// ---- edits -------------------------------------------------------------------------------------

QCoro::Task<ScreenshotStore::AnnotationSaveResult> FeedViewModel::saveAnnotations(
    QUuid id, std::vector<Stroke> strokes, bool sealConfirmed, std::optional<QString> stagedBase)
{
    // Taken before the first wait, so that nothing after it reads the view model; the store itself
    // must outlast the whole save.
    ScreenshotStore *store = &m_store;
    auto read = store->screenshot(id);
    const std::optional<Screenshot> current = co_await read;
    if (!current) {
        // With no screenshot to save to, the staged file never reaches the store, so it is
        // discarded here. Otherwise it is handed on with the save.
        if (stagedBase)
            EditedBaseFile::discard(*stagedBase);
        co_return ScreenshotStore::AnnotationSaveResult::failed();
    }
    // The store applies the seal rule: a shared row with strokes needs confirmation first.
    auto save = store->saveAnnotations(id, std::move(strokes), true, sealConfirmed, std::move(stagedBase));
    co_return co_await save;
}

void FeedViewModel::loadMoreIfNeeded()
{
    if (int64_t(m_store.allLoadedIDs().size()) >= m_store.totalCount() || m_isLoadingMore)
        return;
    // Set before the load starts, since the coroutine runs at once and may clear the flag without
    // ever suspending. Until it is cleared, further calls return early, as they do when 200 of 200
    // rows are loaded.
    assign(m_isLoadingMore, true, &FeedViewModel::isLoadingMoreChanged);
    loadNextPage();
}

QCoro::Task<> FeedViewModel::loadNextPage()
{
    QPointer<FeedViewModel> self(this);
    auto page = m_store.loadNextPage();
    co_await page;
    if (self)
        self->assign(self->m_isLoadingMore, false, &FeedViewModel::isLoadingMoreChanged);
}

void FeedViewModel::trashScreenshot(const Screenshot &shot)
{
    // The returned task is dropped on purpose: a QCoro task has already started and runs on
    // without its handle.
    trashScreenshotAwaitable(shot);
}

QCoro::Task<> FeedViewModel::trashScreenshotAwaitable(Screenshot shot)
{
    QPointer<FeedViewModel> self(this);
    auto trash = m_store.trash(shot.id(), QStringLiteral("mac_grid"), true);
    const bool trashed = co_await trash;
    if (!self)
        co_return;
    if (trashed) {
        // The id leaves the selection before the pass starts, so the new feed is not computed
        // while a trashed screenshot is still selected.
        self->pruneSelection({ shot.id() });
        self->runRefreshPass(false, false);
        co_return;
    }
    // The report gets this fixed text and the toast a translated one, so reports read the same in
    // every language.
    const QString reason = QStringLiteral("Couldn't delete screenshot");
    ActionFailureReporter::report(QStringLiteral("mac_grid_single_trash"), reason);
    ToastHUD &toasts = self->m_services.toasts ? *self->m_services.toasts : ToastHUD::shared();
    toasts.show(ToastKind::failed(QObject::tr("Couldn't delete screenshot")));
}

} // namespace tessaly
