#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Platform/Cloud/CloudRecordZoneChangeBatch.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Platform/Cloud/CloudSyncEvent.h"
#include "Sharing/SharedUpsert.h"
#include "Sync/SyncError.h"
#include "Sync/SyncFailureDetail.h"
#include "Sync/SyncTrigger.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class AppDatabase;
class CloudService;

template<class Tag>
struct SharedSyncEngineTestProbe;

// The second sync engine: it keeps the screenshots other people share with this user in the
// library. It drives a cloud sync engine over the shared database, writes each fetched screenshot
// as a row marked shared (editable when the share grants this user read-write), removes rows whose
// records went, and sends the user's edits of editable shared rows back to the owner's zone.
//
// An actor like the private engine: all state is touched only on its own executor, and state may
// change at every co_await, so work that outlives one call captures the start generation (and the
// cloud engine it works on) and gives up after any await where either changed. Every delay runs
// on the injected clock.
//
// Files: SharedSyncEngine.cpp (state, lifecycle, events, account changes, errors),
// SharedSyncEngineFetched.cpp (fetched changes into items), SharedSyncEngineApply.cpp (the
// library writes), SharedSyncEngineSend.cpp (edits going up); SharedUpsert.cpp holds the guarded
// row writes.
class SharedSyncEngine {
public:
    using SharedUpsertItem = tessaly::SharedUpsertItem;
    using FetchCompleted = std::function<void(QHash<QString, QString>)>;
    using SyncFailed = std::function<void(SyncFailureDetail)>;

    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        // Null while no cloud is configured: the engine then never starts.
        CloudService *container = nullptr;
        Clock &clock;
        // Whether the cloud engine fetches on pushes and sends new pending changes by itself
        // (the program); tests that drive every pass by hand turn it off.
        bool automaticallySync = true;
    };

    // The delay that gathers a burst of edits into one send.
    static constexpr std::chrono::milliseconds kSendDelay { 400 };
    // The wait after quotaExceeded or notAuthenticated when the error names none.
    static constexpr double kAccountOrQuotaBackoffSeconds = 3600;

    // Settings keys: the cloud engine's saved state, the account it was made for, and the edit
    // permission of each share.
    static QString stateKey(); // "ck.sync.state.shared"
    static QString userKey(); // "ck.sync.user.shared"
    static QString permissionsKey(); // "ck.sync.sharePermissions.shared"
    // The stored permissions; empty when absent or when any value is not a Boolean.
    static QHash<QString, bool> loadSharePermissions();

    explicit SharedSyncEngine(Dependencies dependencies);
    ~SharedSyncEngine();
    SharedSyncEngine(const SharedSyncEngine &) = delete;
    SharedSyncEngine &operator=(const SharedSyncEngine &) = delete;

    QCoro::Task<> setCallbacks(FetchCompleted onFetchCompleted, SyncFailed onSyncFailed);

    // Creates the cloud engine from the saved state and fetches; returns when that fetch ended.
    // Nothing without a container or while running.
    QCoro::Task<> start();
    void stop(); // any thread; runs on the actor
    QCoro::Task<> stopAndWait();
    // Stops and forgets the saved state and the share permissions (not the stored account).
    QCoro::Task<> resetState();
    // One fetch, coalesced with a running one; the rows inserted plus deletions received after a
    // completed fetch, else 0.
    QCoro::Task<int64_t> fetchChanges(SyncTrigger trigger);
    // Queues the edited rows that are shared, editable and know their server record.
    QCoro::Task<> enqueue(std::vector<QUuid> ids);
    QCoro::Task<> sendNow(SyncTrigger trigger);

    // From the cloud engine, through the bridge.
    QCoro::Task<> handleEvent(CloudSyncEvent event);
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextBatch(
        CloudSyncContext context, CloudSyncEngine *engine);

    // What tests and diagnostics may look at.
    struct Snapshot {
        bool running = false;
        int startGeneration = 0;
        bool discardStateUpdates = false;
        QHash<QString, bool> sharePermissions;
        std::optional<QDateTime> pendingSendDeadline;
        std::optional<QDateTime> sendNotBefore;
        bool waitingForAccount = false;
        int retryableNoiseCount = 0;
        std::vector<CloudPendingRecordZoneChange> pendingRecordZoneChanges;
    };
    QCoro::Task<Snapshot> snapshot();
    SerialExecutor &executor() { return m_executor; }

private:
    class Bridge;
    template<class Tag>
    friend struct SharedSyncEngineTestProbe;

    // Lifecycle and state (SharedSyncEngine.cpp).
    QCoro::Task<> startNow();
    void stopNow();
    void resetStateNow();
    QCoro::Task<int64_t> fetchNow(SyncTrigger trigger);
    void invalidateState();
    void persistState(const QByteArray &data);
    void endFetchPass();
    QCoro::Task<> handleAccountChange(CloudSyncEvents::AccountChange change);
    void noteSyncError(const SyncError &error, const QString &stage);

    // Fetched changes (SharedSyncEngineFetched.cpp).
    QCoro::Task<> handleFetchedRecordZoneChanges(
        CloudSyncEvents::FetchedRecordZoneChanges changes, CloudSyncEngine *engine);
    // Reads each share once per fetch pass and keeps whether this user may edit its screenshots.
    QCoro::Task<> learnSharePermissions(std::vector<CloudRecordID> shares, CloudSyncEngine *engine);
    // The owner changes a participant's permission on the share alone: no record changes, so a
    // fetch names no share. At the end of each pass the shares that cover rows of the library are
    // read again (those this pass read already are not).
    QCoro::Task<> refreshSharePermissions(CloudSyncEngine *engine);
    QCoro::Task<std::optional<QHash<QString, std::optional<QDateTime>>>> readLocalEditedAt(QStringList names);
    QCoro::Task<std::optional<SharedUpsertItem>> prepareItem(
        CloudRecord record, std::optional<QDateTime> localEditedAt);

    // Library writes (SharedSyncEngineApply.cpp).
    QCoro::Task<> batchUpsert(std::vector<SharedUpsertItem> items);
    QCoro::Task<> deleteLocal(QString recordName);
    // The rows whose permission changed.
    QCoro::Task<int64_t> applySharePermission(bool canEdit, CloudRecordID shareRecordID);
    QCoro::Task<> persistSystemFields(std::vector<CloudRecord> records);

    // Sending (SharedSyncEngineSend.cpp).
    QCoro::Task<> enqueueNow(std::vector<QUuid> ids);
    void scheduleSend();
    QCoro::Task<> runScheduledSend(int generation);
    QCoro::Task<> sendChanges(SyncTrigger trigger, int generation);
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextBatchNow(
        CloudSyncContext context, CloudSyncEngine *engine);
    QCoro::Task<> handleSentRecordZoneChanges(
        CloudSyncEvents::SentRecordZoneChanges sent, CloudSyncEngine *engine);
    QCoro::Task<std::optional<CloudRecordID>> handleFailedSave(CloudSyncEvents::FailedRecordSave failed);
    // Holds sends back after quotaExceeded or notAuthenticated.
    void backOff(const CloudError &error);
    bool isBackingOff() const;
    void endBackOff();

    const std::shared_ptr<AppDatabase> m_database;
    CloudService *const m_container;
    Clock &m_clock;
    const bool m_automaticallySync;

    QHash<QString, bool> m_sharePermissions;
    std::unique_ptr<CloudSyncEngine> m_engine;
    int m_startGeneration = 1;
    bool m_discardStateUpdates = false;

    Clock::Handle m_pendingSendTask;
    std::optional<QDateTime> m_pendingSendDeadline;
    bool m_sendInFlight = false;
    bool m_sendAgain = false;
    std::optional<QDateTime> m_sendNotBefore;
    bool m_waitingForAccount = false;
    Clock::Handle m_backOffEnd;

    bool m_fetchInFlight = false;
    bool m_fetchAgain = false;
    SyncTrigger m_queuedFetchTrigger = SyncTrigger::launch;
    std::optional<QDateTime> m_fetchPassStart;
    int64_t m_fetchChangeCount = 0;
    int64_t m_fetchInsertedCount = 0;
    int64_t m_fetchDeletedCount = 0;
    bool m_fetchTokenAdvanced = false;
    QSet<QString> m_sharesReadThisPass;
    int m_retryableNoiseCount = 0;

    FetchCompleted m_onFetchCompleted;
    SyncFailed m_onSyncFailed;

    // The cloud engine calls the bridge until the executor has torn the engine down: the bridge
    // goes after the executor.
    std::unique_ptr<Bridge> m_bridge;
    SerialExecutor m_executor; // last: destroyed first
};

} // namespace tessaly
