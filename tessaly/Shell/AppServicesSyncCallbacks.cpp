/*
 * Turns what the sync engines report into progress counts, store refreshes, notices and telemetry.
 * makeSyncEngineCallbacks() gathers the targets once and lets three helpers fill separate groups
 * of callbacks; the shared engine gets just a completion and a failure callback. The private
 * engine calls from its own thread, so work on the progress model, the store and the notifiers is
 * moved to the main thread, either posted and forgotten or awaited by the engine. Telemetry for
 * sends and failures is recorded right in the call. Synced rows go through a refresh and the
 * library cap before they reach the indexer.
 */
#include "tessaly/Shell/AppServices.h"

#include "Core/ThreadHop.h"
#include "tessaly/Shell/OriginalFetchBuffer.h"
#include "tessaly/Shell/ServicesMainThread.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QPointer>

#include <coroutine>

namespace tessaly {

namespace {

using ProgressRecord = void (SyncProgressModelService::*)(int64_t);

// An awaited counter callback: on the main thread, the progress model's record and the store's
// upload burst.
QCoro::Task<> recordOnMain(ServicesMainThread main, SyncProgressModelService *progress,
    QPointer<ScreenshotStore> store, ProgressRecord record, int64_t n)
{
    // The engine awaits this on its own thread and must go on there, not on the main thread.
    auto hop = hopAndReturn<bool>(hopToThread(main.handle), [live = main.live, progress, store, record, n] {
        // Tested on the main thread just before use, not when the engine calls: progress is a
        // plain pointer and is touched only while the token lives. The store has its own QPointer.
        if (live.expired())
            return false;
        if (progress)
            (progress->*record)(n);
        if (store)
            store->beginUploadBurst();
        return true;
    });
    co_await hop;
}

// After a sync download: waits until the store has re-read its feed window.
QCoro::Task<> refreshAfterSyncFetch(QPointer<ScreenshotStore> store)
{
    if (!store)
        co_return;
    ScreenshotStore::Continuation waiter;
    store->requestSyncFetchRefresh(waiter);
    co_await waiter;
}

QCoro::Task<> recordFetchCompletion(QPointer<ScreenshotStore> store, SyncTelemetryAggregators *telemetry,
    SyncCompletionSummary summary, QDateTime at)
{
    // The completion is recorded even when the store is gone. The library's total has to wait for
    // the refresh, or it would be the count from before the fetch.
    if (telemetry)
        telemetry->recordCompletion(std::move(summary), at);
    if (!store)
        co_return;
    QCoro::Task<> refreshing = refreshAfterSyncFetch(store);
    co_await std::move(refreshing);
    if (store && telemetry)
        telemetry->setLibraryTotal(store->totalSourceCount());
}

// The order matters: refresh the feed, enforce the cap, and only then ask which ids still exist.
// If five rows arrive and the cap removes two of them, three reach the indexer.
QCoro::Task<> handleSyncedScreenshots(
    QPointer<ScreenshotStore> store, VisionIndexerService *indexer, std::vector<Screenshot> list)
{
    if (!store)
        co_return;
    QCoro::Task<> refreshing = refreshAfterSyncFetch(store);
    co_await std::move(refreshing);
    if (!store)
        co_return;
    QCoro::Task<> enforcing = store->enforceLibraryCap();
    co_await std::move(enforcing);
    if (!store)
        co_return;
    std::vector<QUuid> ids;
    ids.reserve(list.size());
    for (const Screenshot &screenshot : list)
        ids.push_back(screenshot.id());
    QCoro::Task<QSet<QUuid>> checking = store->existingIDs(std::move(ids));
    const QSet<QUuid> existing = co_await std::move(checking);
    // Tested this late because the refresh and the cap are due without an indexer too.
    if (!indexer)
        co_return;
    for (const Screenshot &screenshot : list) {
        if (existing.contains(screenshot.id()))
            indexer->enqueueForSync(screenshot);
    }
}

// What the private engine's callbacks reach, taken once from the services.
struct CallbackTargets {
    SyncProgressModelService *progress;
    // Null once the store is gone; the callbacks and the tasks they post test it again when they
    // run.
    QPointer<ScreenshotStore> store;
    // Shared ownership: a callback that outlives the services still has a live buffer.
    std::shared_ptr<OriginalFetchBuffer> buffer;
    VisionIndexerService *indexer;
    SyncNotifierService *syncNotifier;
    CrossDeviceNotifierService *crossDevice;
    ActivityCenterService *activity;
    SyncTelemetryAggregators *telemetry;
    ServicesMainThread main;
    Clock *clock;
};

// Uploads: the progress model's counters, each followed by the store's upload burst.
void addUploadCallbacks(SyncEngineCallbacks &callbacks, const CallbackTargets &targets)
{
    SyncProgressModelService *progress = targets.progress;
    QPointer<ScreenshotStore> store = targets.store;
    const ServicesMainThread main = targets.main;

    // Counter changes of the progress model followed by the store's upload burst.
    auto countAndBurst = [progress, store](void (SyncProgressModelService::*record)(int64_t), int64_t n) {
        if (progress)
            (progress->*record)(n);
        if (store)
            store->beginUploadBurst();
    };
    // Builds a callback the engine can await, so it goes on only after the count was handled on
    // the main thread. The member pointer picks the counter.
    auto awaitedOnMain = [main, progress, store](ProgressRecord record) {
        return [main, progress, store, record](
                   int64_t n) { return recordOnMain(main, progress, store, record, n); };
    };

    // Posted, not awaited: the engine goes on at once, and the count follows when the main thread
    // gets to it.
    callbacks.onUploadEnqueued = [main, countAndBurst](int64_t n) {
        main.post([countAndBurst, n] { countAndBurst(&SyncProgressModelService::recordUploadEnqueued, n); });
    };
    callbacks.onUploadCompleted = awaitedOnMain(&SyncProgressModelService::recordUploadDone);
    callbacks.onUploadFailed = awaitedOnMain(&SyncProgressModelService::recordUploadFailed);
    callbacks.onUploadFailureResolved = [main, countAndBurst](int64_t n) {
        main.post(
            [countAndBurst, n] { countAndBurst(&SyncProgressModelService::recordUploadFailureResolved, n); });
    };
    callbacks.onUploadTerminallyFailed
        = awaitedOnMain(&SyncProgressModelService::recordUploadTerminallyFailed);
}

// Downloads: the counters, the arrivals' notices, the fetched originals and the rows landed.
void addDownloadCallbacks(SyncEngineCallbacks &callbacks, const CallbackTargets &targets)
{
    SyncProgressModelService *progress = targets.progress;
    QPointer<ScreenshotStore> store = targets.store;
    std::shared_ptr<OriginalFetchBuffer> buffer = targets.buffer;
    VisionIndexerService *indexer = targets.indexer;
    SyncNotifierService *syncNotifier = targets.syncNotifier;
    CrossDeviceNotifierService *crossDevice = targets.crossDevice;
    const ServicesMainThread main = targets.main;

    callbacks.onDownloadArrived = [main, progress](int64_t n) {
        main.post([progress, n] {
            if (progress)
                progress->recordDownload(n);
        });
    };
    callbacks.onDownloadArrivedScreenshots
        = [main, store, syncNotifier, crossDevice](std::vector<Screenshot> list) {
              // The list moves into the posted task, which runs after this callback has returned.
              // The ids enter the store before the notifiers hear of the arrivals.
              main.post([store, syncNotifier, crossDevice, list = std::move(list)] {
                  if (store) {
                      for (const Screenshot &screenshot : list)
                          store->downloadArrivedIDs.insert(screenshot.id());
                  }
                  if (syncNotifier)
                      syncNotifier->noteDownloadedScreenshots(list);
                  if (crossDevice)
                      crossDevice->noteArrivals(list);
              });
          };
    // Handed to the buffer right on the calling thread, without a post to the main thread; the
    // result of add() is not waited for.
    callbacks.onOriginalFetched
        = [buffer](QUuid id, QString originalPath, std::optional<QString> hiThumbPath) {
              [[maybe_unused]] auto adding = buffer->add(id, std::move(originalPath), std::move(hiThumbPath));
          };
    callbacks.onSyncedScreenshots = [main, store, indexer](std::vector<Screenshot> list) {
        // handleSyncedScreenshots() takes its list by value, so its frame has a copy of its own
        // when it suspends and the posted task is destroyed.
        main.post(
            [store, indexer, list = std::move(list)] { handleSyncedScreenshots(store, indexer, list); });
    };
    callbacks.onRowCommitted = [main, store] {
        main.post([store] {
            if (store)
                store->signalRowLanded();
        });
    };
}

// How the rounds end: telemetry, the quota notice, the originals cache and the next retry.
void addOutcomeCallbacks(SyncEngineCallbacks &callbacks, const CallbackTargets &targets)
{
    QPointer<ScreenshotStore> store = targets.store;
    SyncNotifierService *syncNotifier = targets.syncNotifier;
    ActivityCenterService *activity = targets.activity;
    SyncTelemetryAggregators *telemetry = targets.telemetry;
    const ServicesMainThread main = targets.main;
    Clock *clock = targets.clock;

    callbacks.onErrorCategoryChanged = [main, syncNotifier](SyncErrorCategory category) {
        // Other categories are dropped here, before the post, so only an exceeded quota reaches
        // the main thread.
        if (category.kind != SyncErrorCategory::Kind::quotaExceeded || !syncNotifier)
            return;
        main.post([syncNotifier] { syncNotifier->notifyQuotaExceeded(); });
    };
    callbacks.onFetchCompleted = [main, store, telemetry, clock](SyncCompletionSummary summary) {
        // The time is taken when the engine reports, not when the task runs; a busy main thread
        // would otherwise shift the completion.
        main.post([store, telemetry, summary = std::move(summary), at = clock->now()] {
            recordFetchCompletion(store, telemetry, summary, at);
        });
    };
    callbacks.onSendCompleted = [telemetry, clock](SyncCompletionSummary summary) {
        if (telemetry)
            telemetry->recordCompletion(std::move(summary), clock->now());
    };
    callbacks.onSyncFailed = [telemetry, clock](SyncFailureDetail detail) {
        if (telemetry)
            telemetry->recordFailure(std::move(detail), clock->now());
    };
    callbacks.onOriginalsCacheChanged = [main, activity](int64_t bytes) {
        main.post([activity, bytes] {
            // Compared on the main thread; the setter is called only for a size that differs.
            if (activity && activity->originalsCacheBytes() != bytes)
                activity->setOriginalsCacheBytes(bytes);
        });
    };
    callbacks.onRetryScheduled
        = [main, activity](std::optional<QDateTime> next, std::optional<SyncPauseReason> reason) {
              main.post([activity, next, reason] {
                  if (activity)
                      activity->updateNextRetryAt(next, reason);
              });
          };
}

} // namespace

SyncEngineCallbacks AppServices::makeSyncEngineCallbacks()
{
    // The services are read from m_deps at this moment. One that is wired or replaced later is not
    // seen by callbacks already made, so the dependencies have to be in place before this call.
    const CallbackTargets targets { m_deps.progressModel, QPointer<ScreenshotStore>(m_store.get()),
        m_originalFetchBuffer, m_deps.visionIndexer, m_deps.syncNotifier, m_deps.crossDeviceNotifier,
        m_deps.activityCenter, m_deps.syncTelemetry, ServicesMainThread { m_mainThread, m_callbacksLive },
        m_clock };
    SyncEngineCallbacks callbacks;
    addUploadCallbacks(callbacks, targets);
    addDownloadCallbacks(callbacks, targets);
    addOutcomeCallbacks(callbacks, targets);
    return callbacks;
}

void AppServices::installSharedEngineCallbacks()
{
    QPointer<ScreenshotStore> store(m_store.get());
    SyncTelemetryAggregators *telemetry = m_deps.syncTelemetry;
    ThreadContext::Handle main = m_mainThread;
    Clock *clock = m_clock;
    // The shared engine has to exist before this call. A fetch it completes takes the same path as
    // the private engine's, so the feed is re-read and the library's total updated.
    m_deps.sharedSyncEngine->setCallbacks(
        [main, store, telemetry, clock](SyncCompletionSummary summary) {
            main.post([store, telemetry, summary = std::move(summary), at = clock->now()] {
                recordFetchCompletion(store, telemetry, summary, at);
            });
        },
        [telemetry, clock](SyncFailureDetail detail) {
            if (telemetry)
                telemetry->recordFailure(std::move(detail), clock->now());
        });
}

} // namespace tessaly
