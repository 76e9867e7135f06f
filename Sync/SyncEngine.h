#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Persistence/ScreenshotIndexSync.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Platform/Cloud/CloudRecordZoneChangeBatch.h"
#include "Platform/Cloud/CloudSyncEvent.h"
#include "Sync/SyncEngineCallbacks.h"
#include "Sync/SyncError.h"
#include "Sync/SyncErrorCategory.h"
#include "Sync/SyncFailureDetail.h"
#include "Sync/SyncPauseReason.h"
#include "Sync/SyncTrigger.h"
#include "Sync/SyncUploadWindow.h"
#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

class AppDatabase;
class CloudDatabase;
class CloudService;
class NetworkPathSource;
class PowerStateSource;
class ThermalStateSource;
class CloudSyncEngine;
class BulkUploadLane;
class DelegateBridge;
class SyncActivityReporter;
struct PreparedItemsMerge;
class SqlConnection;
class SyncLogStore;
class SyncStageTelemetry;

// Tests reach the engine's private state through their own specialisation (one tag per test
// file), which the engine befriends.
template<class Tag>
struct SyncEngineTestProbe;

// The private database's sync engine: it owns the cloud sync engine of the private database,
// starts and stops it with the account, keeps its state across launches, decides when
// screenshots go up and come down, and reports what it does.
//
// An actor: all state below is touched only on the engine's own executor (a thread of its
// own), and every operation is a task that runs there. State may change at every co_await, so
// work that outlives one call captures the start generation (and, where it works on the cloud
// engine, that engine) and ends quietly after any await where either changed. The two
// exceptions are the configuration task (its own lock) and the upload window (its own lock),
// which other threads read.
//
// Record names are the upper-case UUID text of a screenshot's id, always in the zone
// "Screenshots".
//
// Implementation files, one per area: SyncEngine.cpp (state, wiring, error properties, mapping
// helpers), SyncEngineStart.cpp (start, stop, account status), DelegateBridge.cpp (events and
// batch requests from the cloud engine), SyncEngineStatePersistence.cpp, SyncEngineAccounts.cpp
// (account changes, zone recreation, reset, the library's account), SyncEnginePendingDeletes.cpp,
// SyncEnginePrivateWithdrawal.cpp (screenshots made private after their upload),
// SyncEngineWave.cpp, SyncEngineRecordReading.cpp, SyncEngineEvents.cpp,
// SyncEngineFetchedChanges.cpp, SyncEngineFetchScheduling.cpp, SyncEngineHeartbeat.cpp,
// SyncEngineErrors.cpp, SyncEngineBatches.cpp, SyncEngineEnqueue.cpp, SyncEngineRequeue.cpp,
// SyncEngineSend.cpp; the record, result and merge operations: ScreenshotRecordBuilder.cpp (the
// record), SyncIndexPayloads.cpp (index payloads), SyncEngineSaveResults.cpp (saved records),
// SyncEngineFailedSaves.cpp (failed saves), SyncEngineFailedAttempts.cpp (attempts, re-pending,
// local deletes), SyncEnginePrepareUpsert.cpp and SyncEnginePersistencePolicy.cpp (fetched
// records), SyncEngineMerge.cpp (the merge), SyncEngineOriginals.cpp (originals on demand),
// SyncEnginePrefetch.cpp (the prefetch of the newest), SyncEngineHiThumbs.cpp (hi-thumb backfill, originals
// cache).
class SyncEngine {
public:
    // ---- Types ----------------------------------------------------------------------------

    using Callbacks = SyncEngineCallbacks;

    // A name re-added to the cloud engine without an acknowledgement.
    struct StrandedStrike {
        int count = 0;
        int batchRequestSerial = 0;
        QDateTime firstStruckAt;
        friend bool operator==(const StrandedStrike &, const StrandedStrike &) = default;
    };

    // The five scalar fields every "Screenshot" record carries.
    struct RecordScalars {
        Screenshot::Source source = Screenshot::Source::unknown;
        QByteArray sha256;
        QDateTime createdAt;
        int64_t width = 0;
        int64_t height = 0;
        // Absent when any of the five is missing or of the wrong type.
        static std::optional<RecordScalars> make(const CloudRecord &record);
    };

    // Live rows read by record name, and the names whose read failed (neither: no live row).
    // Callers that want only the rows use it as the map.
    struct ScreenshotsByName : QHash<QString, Screenshot> {
        QSet<QString> failedNames;
    };

    // The index payload prepared for one outgoing record; passed through unchanged.
    struct OutgoingIndexPayload {
        int64_t contentKey = 0;
        int64_t computedAt = 0;
        int version = 0;
        int64_t quality = 0;
        std::optional<QByteArray> inlineData;
        std::optional<QString> assetFilePath;
    };

    // A conflicting save whose two edits hold different redactions: the server's copy and
    // whether the local edit is the later one (else the server's is). The row takes the later
    // edit with the redactions of both (RedactionUnion) and goes up again.
    struct RedactionConflict {
        CloudRecord server;
        bool localEditWins = false;
    };

    // One fetched record prepared for the batch upsert.
    struct PreparedUpsertItem {
        struct IncomingIndex {
            int64_t contentKey = 0;
            int64_t computedAt = 0;
            int64_t version = 0;
            int64_t quality = 0;
            QByteArray payload;
        };
        QString name;
        Screenshot newShot;
        QByteArray sha256;
        std::optional<QString> originalFilename;
        std::optional<QString> hiFilename;
        std::optional<QDateTime> remoteEditedAt;
        std::optional<QString> remoteAnnotationsJSON;
        std::optional<QString> remoteAISummary;
        int64_t remoteAISummaryRevision = 0;
        std::optional<QString> remoteGeneratedName;
        int64_t remoteGeneratedNameRevision = 0;
        bool recordHasOriginalAsset = false;
        QByteArray systemFields;
        bool recordIsShared = false;
        std::optional<IncomingIndex> incomingIndex;
        // The hi-thumb is made after the merge, from the file the row itself will hold (its
        // thumbnail, or its original when annotated): the row is listed without waiting for it.
        bool hiThumbLater = false;
        // The newest-first query's copy (thumbnail and metadata only): it only ever adds a row.
        // A row that exists is the fetch's to merge, which delivers every change of the record in
        // order, where this copy may be older than what the fetch merged already.
        bool onlyAsNewRow = false;
        // Downloaded files waiting under staging names: the merge moves each onto its final
        // name only when it adopts the remote content, and deletes the rest.
        struct StagedFile {
            QString stagingPath;
            QString finalPath;
            // The file flushed to disk under the staging name, after which its folder was
            // flushed too: the merge flushes the name again unless it still finds that file
            // there, unchanged since (its status change time included, so that a new file on a
            // reused inode number is not taken for it).
            struct FlushedFile {
                uint64_t device = 0;
                uint64_t inode = 0;
                int64_t changedSeconds = 0;
                int64_t changedNanoseconds = 0;
                bool operator==(const FlushedFile &) const = default;
            };
            std::optional<FlushedFile> flushedAs;
            // Another name of a file whose bytes the back-end flushed already: only the new name
            // is flushed, with its folder.
            bool bytesOnDisk = false;
        };
        std::vector<StagedFile> stagedFiles;
    };

    // Which downloaded originals of one fetched batch stay on disk.
    struct PersistencePolicy {
        struct Row {
            bool hasLocalOriginal = false;
            // The local original file and whether it only stands in for the full picture.
            std::optional<QString> originalPath;
            bool originalIsPlaceholder = false;
            std::optional<QDateTime> lastAccessedAt;
            std::optional<QDateTime> localEditedAt;
            std::optional<QByteArray> sha256;
            std::optional<QString> thumbnailPath;
            std::optional<QString> hiThumbPath;
        };
        std::optional<QDateTime> cutoff30;
        std::optional<QDateTime> batchCutoff30;
        QHash<QString, Row> rows;
        bool initialSyncDownCompleted = false;
        // A row accessed this recently keeps its original (14 days).
        static constexpr int64_t keepOriginalRecentAccessWindowSeconds = 1'209'600;
        // Whether the record's downloaded original is kept in the originals folder.
        bool shouldPersistOriginal(const QString &name, const QDateTime &createdAt, const QDateTime &now) const;
    };

    // The outcome of reading the set of names the library limit lets upload.
    struct AllowedUploadNames {
        enum class Kind { noLimit, allowed, failed, keptChanging };
        Kind kind = Kind::noLimit;
        QSet<QString> names; // allowed only
        std::optional<SyncError> error; // failed only
    };

    // The record, result and merge operations of fetched and sent records. Tests script them;
    // an unset one takes the engine's own body.
    struct RecordOperations {
        std::function<QCoro::Task<>(SyncEngine &, std::vector<CloudRecord> saved)> markUploaded;
        std::function<QCoro::Task<>(SyncEngine &, std::vector<CloudSyncEvents::FailedRecordSave> failed,
            CloudSyncEngine *engine, int generation)>
            handleFailedSaves;
        std::function<QCoro::Task<std::optional<PreparedUpsertItem>>(SyncEngine &, CloudRecord record,
            bool reportLatency, PersistencePolicy policy, bool fullRecord)>
            prepareUpsertItem;
        std::function<QCoro::Task<PersistencePolicy>(SyncEngine &, QStringList names,
            std::vector<QDateTime> createdAts, bool initialSyncDownCompleted)>
            buildPersistencePolicy;
        std::function<QCoro::Task<>(SyncEngine &, std::vector<PreparedUpsertItem> items)> batchUpsert;
        std::function<QCoro::Task<>(SyncEngine &, QString name)> deleteLocal;
        std::function<CloudRecord(const Screenshot &shot, const CloudZoneID &zone, bool includeOriginal,
            const std::optional<OutgoingIndexPayload> &payload,
            std::optional<ScreenshotIndexSync::State> stashState, int64_t stashContentKey)>
            makeRecord;
    };

    // What the composition root hands in. The database, container, reporter and log store must
    // outlive the engine.
    struct Dependencies {
        std::shared_ptr<AppDatabase> database;
        // Null while no cloud is configured: the engine then never starts.
        CloudService *container = nullptr;
        Clock &clock;
        // Lives on the main thread; the engine posts its updates there. Null: none.
        SyncActivityReporter *reporter = nullptr;
        // Null: lines go nowhere but the log.
        SyncLogStore *logStore = nullptr;
        // The durable pending-deletes file; absent: <data>/Tessaly/pending-cloud-deletes.json.
        std::optional<QString> pendingDeletesPath;
        // The timeout of the account query at start (5 s in the program).
        std::chrono::milliseconds accountStatusTimeout { 5000 };
        // Whether the cloud engine fetches on pushes and sends new pending changes by itself
        // (the program); tests that drive every pass by hand turn it off.
        bool automaticallySync = true;
        // What the prefetch of originals waits for, all on the main thread and outliving the
        // engine: a satisfied path that is neither metered nor cellular (null: such a path), no
        // power-saver mode (null: normal power), heat below serious (null: nominal).
        NetworkPathSource *networkPath = nullptr;
        PowerStateSource *power = nullptr;
        ThermalStateSource *thermal = nullptr;
        // Whether onboarding paces background work now: the bulk lane's phases wait while it
        // does, as import and indexing do (unset: it never does).
        std::function<bool()> onboardingPacingEngaged;
    };

    // ---- Constants ------------------------------------------------------------------------

    static QString stateKey(); // CloudConfig::stateKey()
    // The names of rows edited while the bulk lane held them, stored at once (see noteLaneEdits).
    static QString laneEditedNamesKey() { return QStringLiteral("ck.sync.laneEditedNames"); }
    // unknownItem (11), zoneNotFound (26), userDeletedZone (28).
    static const QSet<int> &zoneGoneErrorCodes();
    // "indexPayload", "indexPayloadAsset", "indexContentKey", "indexComputedAt",
    // "indexPayloadVersion", "indexQuality".
    static const QStringList &indexRecordKeys();
    // The settings key of the account the library last synced with.
    static QString libraryAccountKey();

    // ---- Construction and wiring (state and wiring) ---------------------------------------

    explicit SyncEngine(Dependencies dependencies);
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    // Any thread, without waiting for the actor: runs `configuration` on the actor and keeps its
    // task; start() waits for it first.
    void configure(std::function<QCoro::Task<>(SyncEngine &)> configuration);
    QCoro::Task<> setCallbacks(Callbacks callbacks);
    // Tests only: replaces record operations before the first start.
    void setRecordOperations(RecordOperations operations);

    QCoro::Task<std::optional<QString>> lastError();
    QCoro::Task<std::optional<SyncErrorCategory>> lastErrorCategory();
    QCoro::Task<std::optional<SyncFailureDetail>> lastSyncFailureDetail();

    // Mapping helpers (pure).
    std::vector<CloudPendingRecordZoneChange> pendingSaves(const QStringList &recordNames) const;
    static std::vector<CloudPendingRecordZoneChange> pendingSaves(const QSet<QString> &names, const CloudZoneID &zone);
    std::vector<CloudRecordID> recordIDs(const QSet<QString> &names) const;
    static std::vector<CloudPendingRecordZoneChange> pendingDeletes(const std::vector<CloudRecordID> &ids);
    static QStringList recordNames(const std::vector<Screenshot> &shots);
    static std::vector<Screenshot> sharedScreenshots(const QHash<QString, Screenshot> &shots);
    static QStringList hexByteStrings(const QByteArray &bytes);
    static QString recordName(const QUuid &id); // upper-case UUID text without braces
    // The record names of the ids, each once, in the order of its first occurrence.
    static QStringList distinctRecordNames(const std::vector<QUuid> &ids);
    // A change of that kind for each name, in the zone.
    static std::vector<CloudPendingRecordZoneChange> pendingChanges(
        const QStringList &names, const CloudZoneID &zone, CloudPendingRecordZoneChange::Kind kind);

    // The record names whose originals the server now holds in their current edit state. Their
    // retired sealing backups that nothing needs any more are deleted before it returns.
    static QCoro::Task<QStringList> confirmOriginals(std::vector<CloudRecord> saved, std::shared_ptr<AppDatabase> database);

    // ---- Start, stop and account status ---------------------------------------------------

    QCoro::Task<> start();
    void stop(); // any thread; runs on the actor
    QCoro::Task<> stopAndWait();
    // Uses this library with the account now signed in, after a start or an account change
    // found another account than the one it last synced with.
    QCoro::Task<> adoptCurrentAccount();
    QCoro::Task<> handleNotAuthenticated(QString context, int generation);

    // ---- Account changes, zone recreation and reset ---------------------------------------

    QCoro::Task<> handleAccountChange(CloudSyncEvents::AccountChange change, CloudSyncEngine *engine, int generation);
    QCoro::Task<std::optional<SyncError>> recreateZoneAndRequeue(CloudSyncEngine *engine, int generation);
    // Stops, forgets the saved engine state and starts again; deletions the server has not
    // acknowledged are kept and sent after the restart. Throws SyncException (the restart).
    QCoro::Task<> resetSyncState();

    // ---- Events (from the delegate bridge) ------------------------------------------------

    QCoro::Task<> handleEvent(CloudSyncEvent event);
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextBatch(CloudSyncContext context, CloudSyncEngine *engine);

    // ---- Reading fetched records ----------------------------------------------------------

    static Screenshot screenshotFromRecord(const CloudRecord &record, const RecordScalars &scalars,
        std::optional<QString> thumbnailPath, std::optional<QString> originalPath, std::optional<QString> hiThumbPath,
        std::optional<QByteArray> systemFields, bool readsOriginalAsset);

    // ---- Fetch scheduling, pushes, heartbeat ----------------------------------------------

    QCoro::Task<> fetchChanges(SyncTrigger trigger);
    QCoro::Task<> handlePush();
    void resetHeartbeatInterval(); // any thread
    void setPanelVisible(bool visible); // any thread

    // ---- Enqueueing and the upload window -------------------------------------------------

    QCoro::Task<> enqueue(std::vector<QUuid> ids, bool notify);
    QCoro::Task<> enqueuePriority(std::vector<QUuid> ids, bool notify);
    QCoro::Task<int64_t> enqueueDelete(std::vector<QUuid> ids);
    QCoro::Task<> enqueueIndexUpload(std::vector<QUuid> ids);
    QCoro::Task<> flushIndexUploads();
    QCoro::Task<> resetUploadWindow(std::optional<int64_t> limit, bool confirmed);
    QCoro::Task<> pauseUploads();
    QCoro::Task<> resumeUploads();
    QCoro::Task<> enqueuePending(SyncTrigger trigger, bool resetBackoff);

    // ---- Screenshots made private after their upload (SyncEnginePrivateWithdrawal.cpp) ----

    // Takes the records of screenshots marked private off the cloud as a deletion does, through
    // the durable pending-deletes queue, while their rows and files stay here: when the
    // confirmation comes, the row forgets its upload (it would go up as a new record). A row's
    // original is made local first (downloaded when only the cloud holds it); one that cannot be
    // had now keeps its record on the cloud until a later pass takes it. Rows that are no longer
    // private, came through another user's share, or were never uploaded are left alone. The
    // number of withdrawals handed over.
    QCoro::Task<int64_t> enqueuePrivateWithdrawal(std::vector<QUuid> ids);
    // Screenshots just taken out of the Private list go up again: a withdrawal not yet sent is
    // taken back (the record stays as it is), one the cloud may be carrying out already is left
    // to end, after which the row goes up as a new record.
    QCoro::Task<> enqueueReturnFromPrivate(std::vector<QUuid> ids);

    // ---- Send -----------------------------------------------------------------------------

    QCoro::Task<> sendNow(QString reason, SyncTrigger trigger, bool resetBackoff);

    // ---- Originals on demand and the originals cache --------------------------------------

    // The local path of the screenshot's original: the file on disk, else the downloaded one
    // (a running download of it is joined). None when none exists and none could be fetched.
    QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot shot);
    QCoro::Task<int64_t> originalsCacheSize();
    QCoro::Task<> purgeOriginalsCache();
    // Writes a JPEG thumbnail (at most 800 px, quality 85) of the image at `sourcePath`; any
    // thread, touches no engine state. False when the source cannot be read or the file written.
    // With a redaction among the screenshot's annotations (`strokes`, or text that could not be
    // read) the picture is the library's display picture (DisplayPicture): every stroke burnt in
    // at the source's full size, or no thumbnail at all when they cannot be trusted.
    static bool makeHiThumb(const QString &sourcePath, const QString &destination,
        const std::optional<std::vector<Stroke>> &strokes = std::nullopt, bool annotationsUnreadable = false);
    // The JPEG bytes of that thumbnail, for a caller that writes them itself; none when the
    // source cannot be read.
    static std::optional<QByteArray> encodeHiThumb(const QString &sourcePath,
        const std::optional<std::vector<Stroke>> &strokes = std::nullopt, bool annotationsUnreadable = false);
    // The same at the display thumbnail's size (at most 1200 px, quality 70): for a row whose
    // thumbnail went with annotations it no longer holds.
    static std::optional<QByteArray> encodeThumbnail(const QString &sourcePath,
        const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable);
    // Either of the two: at most maxSide pixels on the longer side, JPEG of that quality.
    static std::optional<QByteArray> encodePicture(const QString &sourcePath, int maxSide, int quality,
        const std::optional<std::vector<Stroke>> &strokes, bool annotationsUnreadable);
    // How many records of a fetched batch are prepared at once (at most 4 of them render a
    // hi-thumb, holding a decoded picture, at a time).
    static int preparationWidth();
    // Puts the downloaded file at `destination` (skipped when an identical file is there): as
    // another name of the same file where that is safe (see FileLink), else as a copy. The
    // destination's path, or none after a logged failure.
    // `linked`, when given, tells whether the destination is another name of the source's file.
    static std::optional<QString> copyAsset(const QString &source, const QString &destination, bool *linked = nullptr);
    // makeHiThumb on a pool of 4 threads, so image work never holds up the actor and only a few
    // pictures are decoded at once; the awaiting code resumes on its own thread (an abandoned
    // executor item is not resumed).
    static QCoro::Task<bool> renderHiThumb(QString sourcePath, QString destination,
        std::optional<std::vector<Stroke>> strokes = std::nullopt, bool annotationsUnreadable = false);

    // ---- The record -----------------------------------------------------------------------

    // The index payload a fetched record carries; none when it carries none or it is malformed.
    static std::optional<PreparedUpsertItem::IncomingIndex> incomingIndex(const CloudRecord &record);
    // The server's record with the local row's fields and index payload applied onto it (a
    // local-wins conflict keeps the server's change tag).
    static QCoro::Task<CloudRecord> makeRecordWithIndexPayload(
        Screenshot row, CloudRecord serverRecord, std::shared_ptr<AppDatabase> database);

    // ---- Errors ---------------------------------------------------------------------------

    // Records the error as the last error (and sync-log line), its category and, when `report`
    // is set and it is not transient noise, its failure detail; returns the one-line text.
    QString noteSyncError(const SyncError &error, const QString &context, bool report);

    // ---- Observation for tests and the diagnostics ----------------------------------------

    struct Snapshot {
        int startGeneration = 0;
        bool engineRunning = false;
        bool accountMismatch = false;
        QSet<QString> pendingDeleteNames;
        QSet<QString> priorityNames;
        std::optional<QDateTime> sendNotBefore;
        int consecutiveSendFailures = 0;
        std::optional<std::chrono::milliseconds> heartbeatInterval;
        std::optional<int64_t> libraryLimit;
        bool uploadsPaused = false;
        // A send or fetch pass of the engine is under way.
        bool sendInFlight = false;
        bool fetchInFlight = false;
        std::vector<CloudPendingRecordZoneChange> pendingRecordZoneChanges;
        // The bulk lane's share of the work: the names it owns, its operations whose results are
        // not yet applied, and the names on their way between it and the pending saves above.
        qsizetype bulkLaneOwnedNames = 0;
        qsizetype bulkLaneOperations = 0;
        qsizetype namesInTransitWithBulkLane = 0;
        // Withdrawals of private screenshots being prepared (their originals made local), not yet
        // in the pending-deletes queue.
        int privateWithdrawalsInProgress = 0;
        // Nothing left to send by either path (saves, deletes, the lane's names and operations)
        // and no pass under way.
        bool idle() const
        {
            return pendingRecordZoneChanges.empty() && pendingDeleteNames.isEmpty() && !sendInFlight
                && !fetchInFlight && bulkLaneOwnedNames == 0 && bulkLaneOperations == 0
                && namesInTransitWithBulkLane == 0 && privateWithdrawalsInProgress == 0;
        }
    };
    QCoro::Task<Snapshot> snapshot();
    // The cloud engine while started (on the actor only).
    CloudSyncEngine *cloudEngine() const { return m_engine.get(); }
    SerialExecutor &executor() { return m_executor; }
    SyncUploadWindow &uploadWindow() { return m_uploadWindow; }

    // ---- Bulk-lane hand-off (SyncEngineBulkLane.cpp) ---------------------------------------

    // Moves a backlog of at least 51 pending saves to the bulk lane (none while the lane cools
    // down); promoteAll moves any backlog.
    QCoro::Task<> handBacklogToBulkLane();
    QCoro::Task<> promoteAllPendingToBulkLane();
    void setBulkLaneForegroundHint(bool foreground); // any thread
    // The lane of the running engine, for tests; null while stopped.
    BulkUploadLane *bulkLane() const { return m_bulkLane.get(); }

private:
    friend class DelegateBridge;
    template<class Tag>
    friend struct SyncEngineTestProbe;

    // ---- Private operations, by area ------------------------------------------------------
    // Each area may add the private helpers it needs inside its own block below.

    // state and wiring (SyncEngine.cpp)
    void setLastError(std::optional<QString> text);
    void setLastErrorCategory(std::optional<SyncErrorCategory> category);
    void setLastSyncFailureDetail(std::optional<SyncFailureDetail> detail);
    // Runs a callback on no particular thread; unset callbacks do nothing.
    template<class F, class... Args>
    void fire(const F &callback, Args &&...args) const
    {
        if (callback)
            callback(std::forward<Args>(args)...);
    }
    // [state and wiring: more private helpers here]
    // A one-shot completion that tasks on the actor await (the configuration, a running start).
    struct Latch;
    void tearDownOnActor();

    // start, stop and account status (SyncEngineStart.cpp)
    QCoro::Task<> startEngine(int generation);
    void stopNow();
    void observeAccountChanges();
    void accountChangedStartFailed(const SyncError &error);
    // [start: more private helpers here]
    QCoro::Task<> startNow();
    QCoro::Task<> restartAfterAccountChange();
    void removeAccountChangeObserver();

    // account changes, zone recreation, reset, the library's account (SyncEngineAccounts.cpp)
    // Whether the signed-in account may sync this library; records it when the library never
    // synced. A mismatch sets m_accountMismatch and reports the pause.
    QCoro::Task<bool> checkLibraryAccount(int generation);
    // [accounts: more private helpers here]
    // Whether `engine` is the current cloud engine and `generation` the current start.
    bool isCurrentEngine(CloudSyncEngine *engine, int generation) const;
    // The account signed in now; none when nobody is or the cloud cannot say.
    QCoro::Task<std::optional<QString>> currentAccountName();
    static std::optional<QString> storedLibraryAccount();
    static void storeLibraryAccount(const QString &account);
    // Sets or clears the mismatch and reports it (reporter flag, pause callback) when it changed.
    void setAccountMismatch(bool mismatch);
    // Another account than the library's is signed in: forget the engine's state, stop, and
    // wait for the library's account or adoptCurrentAccount().
    void stopForOtherAccount(const QString &context);
    void removeStoredEngineState();

    // state persistence (SyncEngineStatePersistence.cpp)
    void persistStateSerialization(QByteArray data);
    void discardPendingStateWrite();
    std::optional<QByteArray> loadStateSerialization() const;
    // [state persistence: more private helpers here]
    struct StateWriteStream;
    struct StateWriteLine;
    // Stores the state under the key now and ends the write epoch (stop()).
    void writeStateNow(const QByteArray &data);

    // pending deletes (SyncEnginePendingDeletes.cpp)
    static QSet<QString> loadPendingDeletes(const QString &path);
    std::optional<SyncError> savePendingDeletes();
    void restorePendingDeletes();
    QCoro::Task<> handleDeleteResults(
        std::vector<CloudRecordID> deleted, std::vector<CloudSyncEvents::FailedRecordDelete> failed);
    // [pending deletes: more private helpers here]
    // Merges the pending-deletes file into m_pendingDeleteNames, once per engine.
    void mergePendingDeletesFromDisk();
    // Drops pending deletions of the cloud engine's state whose names the queue no longer holds
    // (taken back while the state was written behind): the queue decides what is deleted.
    void dropUnqueuedDeletes();

    // private withdrawal (SyncEnginePrivateWithdrawal.cpp)
    QCoro::Task<int64_t> enqueuePrivateWithdrawalNow(QStringList names);
    QCoro::Task<> enqueueReturnFromPrivateNow(QStringList names);
    // Writes m_withdrawnNames to its file; a failure is noted and logged.
    std::optional<SyncError> saveWithdrawals();
    // Hands over the withdrawals of every private row whose record may still be on the cloud and
    // whose withdrawal is not queued (marked private by a run that ended before its hand-over, or
    // whose original could not be had then): at the start and at every requeue.
    QCoro::Task<> withdrawStrandedPrivateRecords();
    // After the cloud confirmed deletions, inside the write that deletes the rows of the others:
    // the rows this machine keeps forget their upload. The withdrawn ones, and rows of names no
    // longer queued (withdrawals taken back while the cloud carried them out) that still hold an
    // upload. Those of them that are not private, which go up again as new records.
    static QStringList forgetWithdrawnUploads(
        SqlConnection &db, const QStringList &withdrawn, const QStringList &released);

    // sync-wave activity (SyncEngineWave.cpp)
    void beginSyncWaveActivity();
    void endSyncWaveActivity();
    void armSyncWaveSafetyRelease(int epoch);
    void releaseSyncWaveActivityIfStale(int epoch);
    // [wave: more private helpers here]

    // events and fetched changes (SyncEngineEvents.cpp, SyncEngineFetchedChanges.cpp)
    QCoro::Task<> handleEventNow(CloudSyncEvent event);
    QCoro::Task<> handleFetchedRecordZoneChanges(
        CloudSyncEvents::FetchedRecordZoneChanges changes, CloudSyncEngine *engine, int generation);
    QCoro::Task<> handleWillFetchChanges(CloudSyncEngine *engine, int generation);
    QCoro::Task<> handleDidFetchChanges(CloudSyncEngine *engine, int generation);
    // [events: more private helpers here]
    // The record operations a test scripted, else the engine's own.
    QCoro::Task<> runMarkUploaded(std::vector<CloudRecord> saved);
    QCoro::Task<> runHandleFailedSaves(
        std::vector<CloudSyncEvents::FailedRecordSave> failed, CloudSyncEngine *engine, int generation);
    QCoro::Task<PersistencePolicy> runBuildPersistencePolicy(
        QStringList names, std::vector<QDateTime> createdAts, bool initialSyncDownCompleted);
    // fullRecord: the record came with all its fields (the fetch), not the newest-first query's.
    QCoro::Task<std::optional<PreparedUpsertItem>> runPrepareUpsertItem(
        CloudRecord record, bool initialSyncDownCompleted, PersistencePolicy policy, bool fullRecord);
    QCoro::Task<> runBatchUpsert(std::vector<PreparedUpsertItem> items);
    QCoro::Task<> runDeleteLocal(QString name);
    QCoro::Task<> handleSentRecordZoneChanges(
        CloudSyncEvents::SentRecordZoneChanges changes, CloudSyncEngine *engine, int generation);
    void handleStateUpdate(const CloudSyncEvents::StateUpdate &update);
    // Why a fetched "Screenshot" record cannot be read ("missing sha256", "mistyped width",
    // "undecodable scalars"); none when it can.
    static std::optional<QString> unreadableReason(const CloudRecord &record);
    // Awaited hops to the activity reporter's thread; without a reporter they do nothing
    // (and the initial download reads as not completed).
    QCoro::Task<> reportFetchActivity(bool began, int generation);
    QCoro::Task<bool> readHasCompletedInitialSyncDown();
    SyncStageTelemetry &stageTelemetry();

    // fetch scheduling, pushes, hot lane (SyncEngineFetchScheduling.cpp)
    // The changes the pass brought (fetchChangeCount) when it succeeded; 0 on every other exit.
    QCoro::Task<int> fetchChangesNow(SyncTrigger trigger);
    void finishFetchPass();
    void requestInterleaveFetch();
    QCoro::Task<> runInterleaveFetch(int generation, uint64_t serial);
    void rescheduleCancelledFetch(SyncTrigger trigger);
    void startHotLane();
    QCoro::Task<> runHotLane(int generation);
    // [fetch scheduling: more private helpers here]
    // The engine start's launch fetch, held as the interleave task: interleave requests made
    // while it runs coalesce into one interleave fetch after it.
    void startLaunchFetch();
    void endInterleaveTask(uint64_t serial);
    // Runs `work` on the reporter's thread and resumes here with its answer once it ran;
    // `fallback` without a reporter (or when the reporter went first).
    QCoro::Task<bool> onReporterThread(std::function<bool(SyncActivityReporter &)> work, bool fallback);
    // Hands `work` to the reporter's thread without waiting for it.
    void postToReporter(std::function<void(SyncActivityReporter &)> work);

    // heartbeat (SyncEngineHeartbeat.cpp)
    void startHeartbeat(std::chrono::milliseconds interval);
    QCoro::Task<bool> hasPendingUploads();
    void updateHeartbeatInterval(bool fetchedChanges);
    void resetHeartbeatIntervalNow();
    void noteOriginalsCacheChanged();
    // [heartbeat: more private helpers here]
    void invalidateHeartbeat();
    void scheduleHeartbeatFiring();
    QCoro::Task<> fireHeartbeat(uint64_t serial);
    // Measures the originals folder now and reports its size.
    void measureOriginalsCache();

    // errors (SyncEngineErrors.cpp)
    // [errors: more private helpers here]

    // batches and the record provider (SyncEngineBatches.cpp)
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextBatchNow(CloudSyncContext context, CloudSyncEngine *engine);
    QCoro::Task<std::optional<QSet<QString>>> readAllowedUploadNamesOnce(); // nullopt: the limit changed
    QCoro::Task<AllowedUploadNames> readAllowedUploadNames();
    // [batches: more private helpers here]
    // The candidates of one batch request, from its selection to its assembly.
    struct BatchCandidates;
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> assembleBatch(
        std::shared_ptr<BatchCandidates> candidates, CloudSyncEngine *engine);
    // The request's engine is gone, replaced, or restarted since the request was accepted.
    bool batchRequestIsStale(const CloudSyncEngine *engine, int generation) const;
    // Removes the saves of the names from the engine state, in one call.
    void removePendingSaves(CloudSyncEngine *engine, const QStringList &names) const;
    // The names with a save pending in the engine state, in this engine's zone.
    QSet<QString> pendingSaveNames(const CloudSyncEngine &engine) const;
    // The next batch's rows, read while the batch before it is on its way (the writer is idle
    // while the container works), and given to the next request only if it asks for exactly
    // those names and nothing was written since but the saved batch's own rows.
    struct BatchReadAhead;
    void startBatchReadAhead(QStringList priority, QStringList backlog, QSet<QString> taken, int generation);
    // The saved batch's write, which began after `writesBefore` writer jobs, changed the named
    // rows only.
    void noteSavedBatchWrite(const QStringList &names, uint64_t writesBefore);
    // Forgets names that left the upload: priority, lane transfer, conflict-resolved records.
    void forgetUploadNames(const QStringList &names, bool priorityAndLane);

    // enqueueing and the upload window (SyncEngineEnqueue.cpp)
    QCoro::Task<> requeuePendingIndexUploads();
    QCoro::Task<> applyLibraryLimit(int64_t limit, int generation);
    // [enqueue: more private helpers here]
    // The bodies of the public operations, for callers already on the actor.
    QCoro::Task<> enqueueNow(std::vector<QUuid> ids, bool notify);
    QCoro::Task<> enqueuePriorityNow(std::vector<QUuid> ids, bool notify);
    QCoro::Task<int64_t> enqueueDeleteNow(std::vector<QUuid> ids);
    QCoro::Task<> enqueueIndexUploadNow(std::vector<QUuid> ids);
    QCoro::Task<> flushIndexUploadsNow();
    QCoro::Task<> resetUploadWindowNow(std::optional<int64_t> limit, bool confirmed);
    QCoro::Task<> pauseUploadsNow();
    QCoro::Task<> resumeUploadsNow();
    QCoro::Task<> enqueuePendingNow(SyncTrigger trigger, bool resetBackoff);

    // requeue of unsent records (SyncEngineRequeue.cpp)
    struct RequeueOptions {
        bool includeFailed = false;
        bool resetAttempts = false;
        int passBudget = 1;
    };
    // Throws SyncException with the first read or write error.
    QCoro::Task<> requeueUnsentRecords(CloudSyncEngine *engine, int generation, RequeueOptions options);
    QCoro::Task<> rescueHotLaneOriginalFailures();
    void scheduleStrandedSweep();
    // [requeue: more private helpers here]
    QCoro::Task<> sweepStrandedPending(CloudSyncEngine *engine, int generation);
    // One requeue pass of that engine start, its failure logged with the line's opening words.
    QCoro::Task<> requeueOnce(CloudSyncEngine *engine, int generation, const char *failureLine);
    // A requeue pass of that engine and generation 5 s from now (the library limit could not be
    // read, or kept changing); at most one waits.
    void scheduleRequeueRetry(CloudSyncEngine *engine, int generation);
    // The names of the sendable rows in the given sync state, newest first.
    QCoro::Task<QStringList> fetchBacklogRowNames(QString syncState);

    // send scheduling and back-off (SyncEngineSend.cpp)
    void scheduleThrottledSend();
    void deferSends(double seconds);
    void scheduleSend(double afterSeconds);
    QCoro::Task<> flushSend(int generation);
    QCoro::Task<> sendChanges(QString reason, SyncTrigger trigger, int generation);
    void finishSend(int generation);
    void recordSendTelemetry(const QDateTime &startedAt);
    QCoro::Task<> handleSendFailure(SyncError error, CloudSyncEngine *engine, int generation);
    void scheduleSendRetryBackoff(double minimumDelaySeconds);
    // [send: more private helpers here]
    // A send is scheduled: its timer is pending, or it fired and its flush has not run yet.
    bool hasScheduledSend() const;
    // Uploads are paused or the signed-in account is not the library's: no send is scheduled.
    bool sendsHeldBack() const;

    // record, result and merge operations (see the file list at the top)
    QCoro::Task<> markUploaded(std::vector<CloudRecord> saved);
    QCoro::Task<> markMissingOriginalFailed(QStringList names);
    QCoro::Task<> handleFailedSaves(
        std::vector<CloudSyncEvents::FailedRecordSave> failed, CloudSyncEngine *engine, int generation);
    // fullRecord: the record came with all its fields (the fetch), not the newest-first query's.
    QCoro::Task<std::optional<PreparedUpsertItem>> prepareUpsertItem(
        CloudRecord record, bool reportLatency, PersistencePolicy policy, bool fullRecord);
    // The items of `records` in their order, each from `prepare`, preparationWidth() at once.
    QCoro::Task<std::vector<PreparedUpsertItem>> prepareUpsertItems(std::vector<CloudRecord> records,
        std::function<QCoro::Task<std::optional<PreparedUpsertItem>>(const CloudRecord &)> prepare);
    QCoro::Task<PersistencePolicy> buildPersistencePolicy(
        QStringList names, std::vector<QDateTime> createdAts, bool initialSyncDownCompleted);
    QCoro::Task<> batchUpsert(std::vector<PreparedUpsertItem> items);
    // A batch whose rows are committed, with what its remaining steps need.
    struct CommittedBatch {
        std::shared_ptr<std::vector<PreparedUpsertItem>> items;
        std::shared_ptr<PreparedItemsMerge> merged;
    };
    // batchUpsert() up to its commit: the pending-delete filter, the downloads' flush and the
    // write. None when nothing was written (nothing to write, or a failure, handled here).
    QCoro::Task<std::optional<CommittedBatch>> writeBatch(std::vector<PreparedUpsertItem> items);
    // The rest of batchUpsert(), after the commit: the file steps, then the duplicate
    // convergence, the counters and the callbacks.
    QCoro::Task<> finishBatch(CommittedBatch batch);
    // finishBatch() once `previous` (the finishing of the batch written before) has ended.
    QCoro::Task<> finishBatchAfter(std::optional<QCoro::Task<>> previous, CommittedBatch batch);
    // A part of a fetched event written: writeBatch(), or the scripted batch upsert whole.
    QCoro::Task<std::optional<CommittedBatch>> writeFetchedPart(std::vector<PreparedUpsertItem> items);
    QCoro::Task<> deleteLocal(QString name);
    // Sets every row pending again. With an engine and without force, only while that engine
    // and generation are current.
    QCoro::Task<> markAllPending(CloudSyncEngine *engine, int generation, bool force);
    QCoro::Task<> recordFailedAttempts(QStringList names);
    QCoro::Task<ScreenshotsByName> fetchScreenshots(QStringList names);
    // Stops before its next row once `cancel` is cancelled.
    QCoro::Task<> backfillHiThumbs(std::shared_ptr<Clock::Handle::Token> cancel);
    // Makes the missing hi-thumbs of `rows` a few at a time at low priority, each put in place
    // and recorded in one write while its row still wants it; how many were recorded. Stops
    // before its next few once `cancel` is cancelled.
    QCoro::Task<int> completeHiThumbs(std::vector<Screenshot> rows, std::shared_ptr<Clock::Handle::Token> cancel);
    // The rows of a merged batch that wait for their hi-thumb: made one after another after
    // the merge, off its way.
    void queueHiThumbs(const std::vector<QUuid> &ids);
    // Starts the hi-thumbs held while a fetch pass merged (after the pass ended).
    void resumeHeldHiThumbs();
    QCoro::Task<> completeQueuedHiThumbs();
    // Once per engine, before its first fetch: the downloads a previous run staged and never
    // moved (it ended between a batch's commit and its file steps) go into place or away.
    QCoro::Task<> recoverStagedDownloads();
    void schedulePrefetchNewestOriginals();
    // [record operations: more private helpers here]
    // [record: more private helpers here]
    // [index payloads: more private helpers here]
    // [save results: more private helpers here]
    // Marks the rows' thumbnails as on the server; the names whose chunk was written.
    QCoro::Task<QStringList> setThumbnailSynced(QStringList names);
    // The pending rows the bulk lane may take, newest first: none it owns already, and none
    // outside the library limit. Never fails (a failed read gives an empty backlog).
    QCoro::Task<QStringList> fetchBulkBacklogNames(QSet<QString> excluding);
    // Gives the names back to the cloud engine as saves (while it runs) and asks for a send.
    void addSavesAndSend(const QStringList &names);
    // [failed saves: more private helpers here]
    // The working values of one call (Sync/FailedSaveTriage.h); the triage of each save
    // (SyncEngineFailedSaves.cpp) and the second phase (SyncEngineReconcile.cpp).
    struct FailedSaveWork;
    // False when the save stopped the call (not authenticated).
    QCoro::Task<bool> triageFailedSave(CloudSyncEvents::FailedRecordSave save,
        std::shared_ptr<FailedSaveWork> work, std::shared_ptr<const QHash<QString, Screenshot>> localRows,
        int generation);
    QCoro::Task<> resolveConflict(CloudSyncEvents::FailedRecordSave save, std::shared_ptr<FailedSaveWork> work,
        std::shared_ptr<const QHash<QString, Screenshot>> localRows);
    QCoro::Task<> reconcileFailedSaves(std::shared_ptr<FailedSaveWork> work, CloudSyncEngine *engine, int generation);
    QCoro::Task<> reconcileAlreadyExists(std::shared_ptr<FailedSaveWork> work);
    // True when the reset committed.
    QCoro::Task<bool> resetStaleTags(QStringList names);
    // True when a chunk committed.
    QCoro::Task<bool> mergeServerWins(std::shared_ptr<FailedSaveWork> work);
    // redaction merges (SyncEngineKeptRedactions.cpp)
    // The conflicts' rows take the later edit with every redaction of both sides and the
    // server's system fields, in one write, and their display pictures are made again from it.
    // The names whose rows were written (a name without a live row, or a failed write, has
    // none); the callers send those again.
    QCoro::Task<QStringList> mergeKeepingRedactions(std::vector<RedactionConflict> conflicts);
    // The display pictures of the rows, read afresh, made again with their strokes
    // (DisplayPictures), off the actor.
    QCoro::Task<> remakeDisplayPictures(QSet<QUuid> ids);
    // The full outgoing record of a row, original included, without index payload.
    CloudRecord buildRecordForReconcile(const Screenshot &row) const;
    // [failed attempts: more private helpers here]
    struct AttemptPartition {
        QStringList terminal;
        QStringList retryable;
    };
    // Which failing names use up their attempts with this failure (attempts + 1 >= limit); a
    // name without an entry counts as 0 attempts. Both lists keep the input order.
    static AttemptPartition partitionByAttemptLimit(
        const QStringList &names, const QHash<QString, int64_t> &attempts, int64_t limit);
    // [fetched records: more private helpers here]
    // The 30th newest of the dates; none for 30 dates or fewer.
    static std::optional<QDateTime> batchCutoff30(std::vector<QDateTime> dates);
    // One cached original to evict: its record name and its stored original path (the base
    // file, never the background-edited variant).
    struct EvictionEntry {
        QString name;
        QString path;
    };
    // Forgets the originals in the database, then deletes their files (and background-edited
    // variants) inside the originals folder; the names evicted, none when the write failed.
    QCoro::Task<QStringList> evictCachedOriginals(std::vector<EvictionEntry> chunk);
    // Deletes the staged downloads of items that will never reach the merge.
    static void discardStagedFiles(const std::vector<PreparedUpsertItem> &items);
    // [merge: more private helpers here]
    // Folds rows of one image that several devices inserted into one live row; returns the
    // inserted rows that stay (SyncEngineDuplicates.cpp).
    QCoro::Task<std::vector<Screenshot>> convergeCrossDeviceDuplicates(std::vector<Screenshot> inserted);
    QCoro::Task<> resolveCrossDeviceDuplicate(Screenshot survivor, Screenshot loser);
    // A fetched batch could not be written: the next start fetches the zone again.
    void invalidateFetchStateAfterFailedBatch(qsizetype count);
    // [originals: more private helpers here]
    // One download in progress; its callers other than the first wait for `done`.
    struct OriginalFetch;
    // What the main-thread path and power sources last reported, waiting for the next pass.
    struct PrefetchInbox;
    QCoro::Task<std::optional<QString>> fetchOriginalIfNeededNow(Screenshot shot);
    QCoro::Task<std::optional<QString>> fetchOriginalCore(Screenshot shot, std::shared_ptr<OriginalFetch> fetch);
    // Reports a fetched (or healed) original through onOriginalFetched.
    void reportOriginalFetched(const QUuid &id, const QString &originalPath, const std::optional<QString> &hiThumbPath);
    void startPrefetchPathMonitor();
    // Applies the path and power reports that arrived since the last pass, in order.
    void applyPrefetchReports();
    QCoro::Task<> prefetchNewestOriginals(int generation);
    QCoro::Task<> purgeOriginalsCacheNow();
    // Teardown: running downloads end at their next step, the path and power reports stop.
    void cancelOriginalsWork();

    // ---- State (the actor's fields) -------------------------------------------------------

    // stranded strikes and batch requests
    QHash<QString, StrandedStrike> m_strandedStrikes;
    int m_batchRequestSerial = 0;
    Clock::Handle m_strandedSweepTask;
    std::shared_ptr<BatchReadAhead> m_batchReadAhead;

    std::shared_ptr<AppDatabase> m_database;
    CloudService *m_container = nullptr;
    Clock &m_clock;
    SyncActivityReporter *m_reporter = nullptr;
    SyncLogStore *m_logStore = nullptr;
    std::chrono::milliseconds m_accountStatusTimeout;
    bool m_automaticallySync = true;
    // The cloud engine while started; created and destroyed on the actor.
    std::unique_ptr<CloudSyncEngine> m_engine;

    // fetch pass
    int m_fetchChangeCount = 0;
    int m_fetchInsertedCount = 0;
    int m_fetchMergedCount = 0;
    int m_fetchDeletedCount = 0;
    bool m_fetchTokenAdvanced = false;
    int m_fetchCancelledSinceLastSettle = 0;
    bool m_fetchInFlight = false;
    bool m_fetchAgain = false;
    SyncTrigger m_queuedFetchTrigger = SyncTrigger::launch;
    std::optional<QDateTime> m_lastOriginalsSizeWalk;
    bool m_originalsPersistedSinceLastWalk = false;
    int m_consecutiveCancelledFetchRetries = 0;
    int m_consecutiveCancelledFetchRetryGeneration = 0;
    std::optional<QDateTime> m_fetchPassStart;
    SyncTrigger m_currentFetchTrigger = SyncTrigger::launch;

    // send counters
    int m_sendRecordCount = 0;
    int m_retryableNoiseCount = 0;

    CloudZoneID m_zoneID;
    std::unique_ptr<DelegateBridge> m_delegateBridge;

    // interleave fetch and hot lane
    bool m_interleaveFetchRunning = false;
    Clock::Handle m_interleaveFetchTask;
    bool m_pendingInterleaveFetch = false;
    std::optional<QDateTime> m_lastInterleaveFetchAt;
    bool m_hotLaneRunning = false;
    Clock::Handle m_cancelledFetchRetry;

    // state persistence
    std::shared_ptr<StateWriteStream> m_stateWriteContinuation;
    std::optional<int> m_stateWriteGeneration;
    int m_stateWriteEpoch = 0;
    std::optional<QByteArray> m_pendingStateData;
    bool m_discardStateUpdates = false;

    // send scheduling
    Clock::Handle m_pendingSendTask;
    bool m_accountChangeObserverInstalled = false;

    // library limit and upload window
    std::optional<int64_t> m_libraryLimit;
    int m_libraryLimitGeneration = 0;
    bool m_uploadsPaused = false;
    SyncUploadWindow m_uploadWindow;

    // pending deletes
    QString m_pendingDeletesPath;
    QSet<QString> m_pendingDeleteNames;
    // The queued deletions that take only a record off the cloud and keep its row (screenshots
    // made private), mirrored in "pending-cloud-withdrawals.json" beside the queue's file; always
    // among the queued names.
    QString m_withdrawalsPath;
    QSet<QString> m_withdrawnNames;
    bool m_didLoadPendingDeletesFromDisk = false;
    bool m_didRecoverStagedDownloads = false;

    // heartbeat
    Clock::Handle m_heartbeatTimer;
    std::optional<std::chrono::milliseconds> m_heartbeatInterval;
    std::optional<int64_t> m_lastHeartbeatPendingCount;
    bool m_isPanelVisible = false;

    Clock::Handle m_hiThumbBackfillTask;
    // Rows whose hi-thumb a merged batch left to be made, in merge order.
    std::deque<QUuid> m_hiThumbQueue;
    QSet<QUuid> m_hiThumbQueued;
    bool m_hiThumbQueueRunning = false;
    std::optional<QDateTime> m_pendingSendDeadline;
    std::optional<QDateTime> m_sendNotBefore;
    int m_sendFloorEpoch = 0;
    bool m_sendInFlight = false;
    std::optional<int> m_sendInFlightGeneration;
    bool m_sendAgain = false;

    // sync-wave activity (no process activity to hold on Linux; the epochs still decide)
    bool m_fetchWaveInFlight = false;
    bool m_napAssertionHeld = false;
    int m_napAssertionEpoch = 0;
    Clock::Handle m_napAssertionSafetyTask;

    std::optional<QDateTime> m_throttledSendScheduledAt;
    int m_consecutiveSendFailures = 0;
    bool m_pendingFailedRetryPromotion = false;
    std::optional<int> m_recreateZoneInFlightGeneration;
    std::optional<QDateTime> m_lastZoneRecreateAt;

    // errors
    std::optional<QString> m_lastError;
    std::optional<SyncErrorCategory> m_lastErrorCategory;
    std::optional<SyncFailureDetail> m_lastSyncFailureDetail;

    QSet<QString> m_priorityNames;
    QSet<QString> m_pendingLaneTransfer;
    // The saves of the last batch this engine made for its cloud engine: from the moment they are
    // chosen until the cloud engine counts them in flight, only these name them as the engine's
    // (the hand-off to the bulk lane leaves them alone). Replaced by the next batch.
    QSet<QString> m_lastBatchNames;
    // The start (of this generation) that has not yet handed its backlog to the bulk lane: until
    // it has, the cloud engine gets no batch, so that a record the lane is about to take is not
    // on its way through the engine too. The start sends what the lane left right after.
    std::optional<int> m_batchesHeldForHandOff;
    QSet<QString> m_laneEditedNames;
    QHash<QString, CloudRecord> m_conflictResolvedRecords;

    Callbacks m_callbacks;
    RecordOperations m_recordOperations;

    // the configuration task (any thread, under its lock)
    std::mutex m_configureLock;
    std::shared_ptr<Latch> m_configureTask;

    int m_startGeneration = 1;
    // The generation of the start in progress, if one runs (its waiters: [fields: start]).
    std::optional<int> m_startTaskGeneration;

    // index uploads waiting to be enqueued
    QSet<QUuid> m_pendingIndexUploadIDs;
    Clock::Handle m_indexUploadFlushTask;

    // the library's account: the account this library last synced with, and whether the
    // signed-in one differs (then nothing is uploaded or fetched until adoptCurrentAccount())
    bool m_accountMismatch = false;

    // [fields: each area may add the fields it needs below, in its own block]
    // [fields: private withdrawal]
    int m_privateWithdrawalsInProgress = 0;

    // [fields: start]
    std::shared_ptr<Latch> m_startTask;
    QMetaObject::Connection m_accountChangeObserver;

    // [fields: accounts]

    // [fields: state persistence]
    // Shared with the background drains, which outlive neither their epoch nor the engine.
    std::shared_ptr<StateWriteLine> m_stateWriteLine;

    // [fields: events]
    // Where stage counts go; null: SyncStageTelemetry::shared() (tests install their own).
    SyncStageTelemetry *m_stageTelemetry = nullptr;

    // [fields: fetch scheduling]
    // Which interleave task is the stored one (a stale task never clears a newer one's flag).
    uint64_t m_interleaveTaskSerial = 0;

    // [fields: heartbeat]
    // Which heartbeat is the running one: a firing of a replaced or stopped heartbeat does not
    // schedule another.
    uint64_t m_heartbeatSerial = 0;
    // Heartbeats that found uploads waiting and re-enqueued them (diagnostics and tests).
    int m_heartbeatEnqueueRequests = 0;

    // [fields: errors]

    // [fields: batches]

    // [fields: enqueue]

    // [fields: requeue]
    Clock::Handle m_requeueRetryTask;

    // [fields: send]
    // The scheduled send fired and its flush waits its turn on the executor.
    bool m_sendFlushQueued = false;

    // [fields: record operations]
    // [fields: record]
    // The stranded sweep's timer fired and its sweep waits its turn on the executor: still the
    // one scheduled sweep, so no second one starts before it ran.
    bool m_strandedSweepQueued = false;
    // [fields: index payloads]
    // [fields: save results]
    // [fields: failed saves]
    // [fields: failed attempts]
    // [fields: fetched records]
    // [fields: merge]
    // [fields: originals]
    QHash<QString, std::shared_ptr<OriginalFetch>> m_fetchTasks;
    bool m_prefetchOriginalsScheduled = false;
    // Until the first path report arrives the path counts as expensive.
    bool m_isPrefetchPathExpensive = true;
    bool m_lastPrefetchPathSatisfied = false;
    bool m_prefetchPathMonitorStarted = false;
    std::shared_ptr<PrefetchInbox> m_prefetchInbox;
    QHash<QUuid, QDateTime> m_prefetchFailedUntil;
    NetworkPathSource *m_networkPath = nullptr;
    PowerStateSource *m_power = nullptr;
    ThermalStateSource *m_thermal = nullptr;

    // bulk lane (SyncEngineBulkLane.cpp)
    class BulkLaneBridge;
    // At launch (`atLaunch`) any backlog of at least `minimum` moves whatever the lane's waits:
    // the lane's own phases then hand back what it may not send yet.
    QCoro::Task<> transferBacklogToBulkLane(int minimum, const char *reason, bool atLaunch = false);
    // The lane follows the engine: its allowed names the upload window (none: every name), its
    // pause the uploads' pause, and a user retry ends its waits. Each does nothing without a lane
    // (the pause and allowed names also without a running cloud engine).
    QCoro::Task<> setBulkLaneAllowedNames(std::optional<QSet<QString>> allowed);
    QCoro::Task<> pauseBulkLane();
    QCoro::Task<> resumeBulkLane();
    QCoro::Task<> resetBulkLaneCooldowns();
    // The start's hand-off has decided (or will not come): batches go to the cloud engine again.
    void releaseBatchesHeldForHandOff();
    // A new lane for the engine just started: configured, then its operations reattached.
    QCoro::Task<> startBulkLane();
    // A lane over `database` reaching this engine through the current bridge, not yet configured.
    std::unique_ptr<BulkUploadLane> makeBulkLane(CloudDatabase &database);
    // The lane's owned names and the names in transit to it, which the requeue leaves alone.
    QSet<QString> bulkLaneNames() const;
    // Notes, and stores at once, the names among `names` that the lane holds or is being handed:
    // their new pending saves carry edits the lane's upload does not, and the start must keep them.
    void noteLaneEdits(const QStringList &names);
    // Forgets the noted names whose save is no longer pending: it went up, or left for good.
    void settleLaneEdits();
    void storeLaneEdits() const;
    static QSet<QString> storedLaneEdits();
    std::shared_ptr<BulkLaneBridge> m_bulkLaneBridge;
    std::unique_ptr<BulkUploadLane> m_bulkLane;
    bool m_bulkLaneForeground = false;
    std::function<bool()> m_onboardingPacingEngaged;
    // Where the lane's operations go: the container's private database, unless a test put another
    // in front of it.
    CloudDatabase *m_bulkLaneDatabase = nullptr;
    // Names the lane has given back (no longer owned) whose saves are not yet pending again: the
    // lane counts them before its hand-back task ends, the engine once it has added them, so that
    // a snapshot never finds them on neither side.
    std::atomic<int> m_savesReturningFromBulkLane { 0 };


    SerialExecutor m_executor { QStringLiteral("SyncEngine") }; // last: destroyed first
};

// What the engine throws where an operation "may fail".
class SyncException : public std::exception {
public:
    explicit SyncException(SyncError error)
        : m_error(std::move(error))
    {
    }
    const SyncError &error() const { return m_error; }
    const char *what() const noexcept override { return "sync error"; }

private:
    SyncError m_error;
};

} // namespace tessaly
