#pragma once

#include "Sync/SyncEngineCallbacks.h"
#include "Sync/SyncErrorCategory.h"
#include "Sync/SyncPauseReason.h"
#include "Sync/SyncFailureDetail.h"
#include "Sync/SyncTrigger.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// What the application shell asks of the sync side (engines, progress model, notifiers,
// activity centre, sync telemetry). Each is a narrow interface shaped by what the shell calls;
// the sync subsystems implement them once they exist and the composition root hands them in.
// A service that is not handed in is not wired: every step that needs it is skipped.

// The private-database sync engine.
class SyncEngineService {
public:
    virtual ~SyncEngineService() = default;
    // Installs the callbacks inside the engine's own context; returns at once. start() waits
    // for the installation.
    virtual void configure(SyncEngineCallbacks callbacks) = 0;
    virtual void enqueuePriority(std::vector<QUuid> ids, bool notify) = 0;
    virtual void enqueueIndexUpload(std::vector<QUuid> ids) = 0;
    // Records the cloud deletions; the number recorded.
    virtual QCoro::Task<int64_t> enqueueDelete(std::vector<QUuid> ids) = 0;
    // Takes the records of screenshots just marked private off the cloud, keeping them here;
    // returns at once (the hand-over is durable once made, and the next start finds one that
    // was not).
    virtual void enqueuePrivateWithdrawal(std::vector<QUuid> ids) = 0;
    // Screenshots just taken out of the Private list go up again; returns at once.
    virtual void enqueueReturnFromPrivate(std::vector<QUuid> ids) = 0;
    // An unconfirmed or absent limit is unlimited; a confirmed limit below 201 becomes 200.
    virtual QCoro::Task<> resetUploadWindow(std::optional<int64_t> cap, bool confirmed) = 0;
    virtual QCoro::Task<> pauseUploads() = 0;
    virtual QCoro::Task<> resumeUploads() = 0;
    // Throws when the engine cannot start.
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> handlePush() = 0;
    // Re-queues unsent records and sends; clearBackoff drops the send back-off first.
    virtual QCoro::Task<> enqueuePending(SyncTrigger trigger, bool clearBackoff) = 0;
    virtual QCoro::Task<> fetchChanges(SyncTrigger trigger) = 0;
    virtual void resetHeartbeatInterval() = 0;
    virtual void setPanelVisible(bool visible) = 0;
    // Uses this library with the account now signed in (after another account signed in than the
    // one it syncs with): its screenshots go up to that account.
    virtual QCoro::Task<> adoptCurrentAccount() = 0;
    // Removes the local originals the cloud holds for sure (not placeholders); the newest come
    // back by the prefetch. Reports the cache's new size through the callbacks.
    virtual QCoro::Task<> purgeOriginalsCache() = 0;
    // The size in bytes of the originals folder, measured now.
    virtual QCoro::Task<int64_t> originalsCacheSize() = 0;
};

// The shared-database sync engine.
class SharedSyncEngineService {
public:
    virtual ~SharedSyncEngineService() = default;
    virtual void setCallbacks(std::function<void(SyncCompletionSummary)> onFetchCompleted,
        std::function<void(SyncFailureDetail)> onSyncFailed)
        = 0;
    virtual void enqueue(std::vector<QUuid> ids) = 0;
    virtual QCoro::Task<> start() = 0;
    // The number of records fetched.
    virtual QCoro::Task<int64_t> fetchChanges(SyncTrigger trigger) = 0;
};

// Upload counters: equal when all four are equal.
struct SyncProgress {
    int64_t total = 0;
    int64_t uploaded = 0;
    int64_t pending = 0;
    int64_t failed = 0;
    friend bool operator==(const SyncProgress &, const SyncProgress &) = default;
};

// The sync progress model (main thread).
class SyncProgressModelService {
public:
    virtual ~SyncProgressModelService() = default;
    virtual SyncProgress progress() const = 0;
    // Called with every new progress value (not the initial one).
    virtual void setProgressObserver(std::function<void(SyncProgress)> observer) = 0;
    virtual void recordUploadEnqueued(int64_t n) = 0;
    virtual void recordUploadDone(int64_t n) = 0;
    virtual void recordDownload(int64_t n) = 0;
    virtual void recordUploadFailed(int64_t n) = 0;
    virtual void recordUploadFailureResolved(int64_t n) = 0;
    virtual void recordUploadTerminallyFailed(int64_t n) = 0;
    virtual void recordBulkRemoval(int64_t n) = 0;
    virtual void recordDownloadBulkRemoval(int64_t n) = 0;
    virtual void seed(int64_t uploaded, int64_t total, int64_t failed, int64_t terminalFailed) = 0;
    virtual QCoro::Task<> reconcileFromDatabase() = 0;
};

// The sync notifications (main thread).
class SyncNotifierService {
public:
    virtual ~SyncNotifierService() = default;
    virtual void noteFailedCount(int64_t failed) = 0;
    // `library` is the library store's current list; the notice names the newest screenshot of
    // it that the pass uploaded.
    virtual void noteUploadProgress(int64_t total, int64_t uploaded, int64_t pending, int64_t failed,
        const std::vector<Screenshot> &library)
        = 0;
    virtual void noteDownloadedScreenshots(std::vector<Screenshot> screenshots) = 0;
    virtual void notifyQuotaExceeded() = 0;
};

// The "New Screenshot" notice for screenshots from other devices (main thread).
class CrossDeviceNotifierService {
public:
    virtual ~CrossDeviceNotifierService() = default;
    virtual void noteArrivals(std::vector<Screenshot> screenshots) = 0;
};

// The activity centre's sync fields (main thread).
class ActivityCenterService {
public:
    virtual ~ActivityCenterService() = default;
    virtual int64_t originalsCacheBytes() const = 0;
    virtual void setOriginalsCacheBytes(int64_t bytes) = 0;
    // The next automatic retry and why sync waits until then; no date clears the reason.
    virtual void updateNextRetryAt(std::optional<QDateTime> next, std::optional<SyncPauseReason> reason) = 0;
};

// The sync completion and failure aggregators (their own contexts).
class SyncTelemetryAggregators {
public:
    virtual ~SyncTelemetryAggregators() = default;
    virtual void recordCompletion(SyncCompletionSummary summary, QDateTime at) = 0;
    virtual void setLibraryTotal(int64_t total) = 0;
    virtual void markSyncClockStartIfNeeded(QDateTime now) = 0;
    virtual void recordFailure(SyncFailureDetail detail, QDateTime at) = 0;
};

// The sync log store: readies its folder and recent errors for writing.
class SyncLogStoreService {
public:
    virtual ~SyncLogStoreService() = default;
    virtual QCoro::Task<> close() = 0;
};

// Starts following the network path once sync runs.
class NetworkReachabilityMonitoring {
public:
    virtual ~NetworkReachabilityMonitoring() = default;
    virtual void start(SyncEngineService *syncEngine, SharedSyncEngineService *sharedSyncEngine) = 0;
    // Forgets the engines before they go: a catch-up under way takes no further step.
    virtual void stop() = 0;
};

} // namespace tessaly
