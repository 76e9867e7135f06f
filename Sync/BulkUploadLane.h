#pragma once

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Core/SerialExecutor.h"
#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Thermal/ThermalState.h"
#include "Sync/BulkLaneServices.h"
#include "Sync/BulkLaneTypes.h"
#include "Sync/SyncPauseReason.h"

#include <QDateTime>
#include <QSettings>
#include <QSet>
#include <QStringList>

#include <qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class ThermalStateSource;

TESSALY_DECLARE_LOGGING_CATEGORY(lcBulk)

// Uploads large backlogs of "Screenshot" records outside the cloud sync engine, with
// long-lived modify operations that outlive the process. The sync engine moves record names
// out of its pending saves into the lane ("ownership"); the lane uploads them in batches of at
// most 350, in two phases (the second carries the originals the first could not), and gives
// every name it cannot finish back to the engine. What must survive a relaunch lives in the
// settings: the owned names ("cs.bulk.ownedNames"), the submitted operations
// ("cs.bulk.inflight", written before each submit) and the thermal cooldown.
//
// An actor: all state is touched on the lane's own executor; every public operation is a task
// that runs there, and state may change at each suspension (the row reads, the waits, the cloud
// calls), which is why a phase claims its names before its first await and checks the allowed
// names twice. The cloud's callbacks touch only their operation's accumulator and the
// process-wide claim registry, and reach the lane through a weakly held handle.
//
// Implementation files: BulkUploadLane.cpp (state, persistence, ownership, control),
// BulkUploadLaneCooldowns.cpp (cooldowns and thermal deferral), BulkUploadLaneReattach.cpp
// (reattach at launch, stranded names), BulkUploadLanePhases.cpp (phases and operations),
// BulkUploadLaneResults.cpp (applying an operation's outcome, saved-record bookkeeping),
// BulkUploadLaneConflicts.cpp (merging conflicts and saving them again).
class BulkUploadLane {
public:
    using Engine = std::shared_ptr<BulkLaneEngine>;
    using CooldownCallback = std::function<void(std::optional<QDateTime>, std::optional<SyncPauseReason>)>;

    struct Configuration {
        // The container's private database; none: nothing is submitted or reattached.
        CloudDatabase *database = nullptr;
        BulkLaneStore &store;
        Clock &clock;
        // Null: the machine counts as nominal.
        ThermalStateSource *thermal = nullptr;
        // A settings file of its own (tests); none: the application's settings.
        std::optional<QString> settingsFile;
        // Whether onboarding paces background work now; unset: it never does.
        std::function<bool()> onboardingPacingEngaged;
    };

    struct Callbacks {
        std::function<void(int count)> onUploadCompleted;
        // Asks the engine to send its pending saves again, not before the delay (seconds).
        std::function<void(double seconds)> onRetryRequested;
        std::function<void()> onAccountUnavailable;
        std::function<void()> onRowCommitted;
        std::function<void(std::vector<Screenshot>)> onSyncedScreenshots;
    };

    // The lane's waits as they stand, for the engine's questions and for tests.
    struct Cooldowns {
        std::optional<QDateTime> accountOrQuotaBackoffUntil;
        std::optional<QDateTime> retryNotBefore;
        std::optional<QDateTime> thermalCooldownUntil;
        double thermalCooldownDuration = 60;
        std::optional<QDateTime> thermalNominalSince;
    };

    static constexpr int kBatchSize = 350;
    static constexpr double kDefaultRetrySeconds = 5;
    static constexpr double kAccountOrQuotaBackoffSeconds = 3600;
    static constexpr double kThermalInitialSeconds = 60;
    static constexpr double kThermalCapSeconds = 900;
    static constexpr double kThermalNominalSeconds = 60;
    static constexpr std::chrono::seconds kThermalWaitBudget { 50 };
    static constexpr std::chrono::seconds kThermalCheckInterval { 10 };
    static constexpr std::chrono::seconds kPacingCheckInterval { 2 };

    // Restores the owned names and the in-flight table (a corrupt table is logged and read as
    // empty; the owned names it covered are released at reattach).
    explicit BulkUploadLane(Configuration configuration);
    ~BulkUploadLane();
    BulkUploadLane(const BulkUploadLane &) = delete;
    BulkUploadLane &operator=(const BulkUploadLane &) = delete;

    // Replaces the callbacks, restores the thermal cooldown and starts following the thermal
    // state. Once per lane, before anything else.
    QCoro::Task<> configure(Callbacks callbacks);
    QCoro::Task<> setOnCooldownChanged(CooldownCallback callback);

    // ---- ownership and control ---------------------------------------------------------------
    QCoro::Task<QSet<QString>> ownedNames();
    // The owned names as last stored, readable from any thread without waiting for the lane: the
    // engine's requeue leaves them alone. Names are listed here before their saves leave the
    // engine's pending changes.
    QSet<QString> ownedNamesSnapshot() const;
    QCoro::Task<> setForegroundHint(bool foreground);
    // Takes the names (those allowed) out of the engine's pending saves and owns them. Starts
    // nothing: submitInBatches() follows.
    QCoro::Task<> takeOwnership(QStringList names, Engine engine);
    // Gives names back as pending saves (dropping those outside the allowed names); with a retry
    // request the engine is asked to send again after the delay (5 s when none).
    QCoro::Task<> returnOwnership(
        QStringList names, Engine engine, bool requestRetry, std::optional<double> retryAfter = std::nullopt);
    QCoro::Task<> setAllowedNames(std::optional<QSet<QString>> allowed, Engine engine);
    QCoro::Task<> pause(Engine engine);
    QCoro::Task<> resume();
    // Runs the first phase over the names in consecutive batches of at most 350. Answers once
    // the first batch is submitted; the later ones follow as the lane's own work, in order.
    QCoro::Task<> submitInBatches(QStringList names, Engine engine);

    // ---- reattach ----------------------------------------------------------------------------
    QCoro::Task<> reattachInFlightOperations(Engine engine);
    QCoro::Task<> reclaimStrandedOwned(Engine engine);

    // ---- cooldowns ---------------------------------------------------------------------------
    QCoro::Task<bool> isCoolingDown(QDateTime at);
    QCoro::Task<std::optional<double>> cooldownRemaining(QDateTime now);
    QCoro::Task<> extendRetryNotBefore(QDateTime now, double seconds);
    QCoro::Task<> resetCooldowns();
    QCoro::Task<ThermalWaitOutcome> deferIfHot();
    QCoro::Task<> handleThermalChange(ThermalState state, QDateTime now);
    QCoro::Task<> resetThermalBackoffIfNominal();

    // ---- inspection --------------------------------------------------------------------------
    QCoro::Task<BulkInflightTable> inflight();
    QCoro::Task<Cooldowns> cooldowns();
    // Operations submitted or reattached by this lane and not yet handled.
    QCoro::Task<QSet<QString>> activeOperations();
    // What the lane still has in hand: the names it owns (on their way up, waiting for a phase, a
    // retry or a cooldown, or kept from before a relaunch until reattach decides), and the
    // operations of the in-flight table or of this lane whose results are not yet applied. The
    // lane is done with its work only when both are none.
    struct Activity {
        qsizetype ownedNames = 0;
        qsizetype operations = 0;
        bool busy() const { return ownedNames > 0 || operations > 0; }
    };
    QCoro::Task<Activity> activity();

    // The owned names as stored in the lane's settings (its own file, or `settingsFile`), for the
    // engine's start before any lane of it exists.
    static QSet<QString> storedOwnedNames(const std::optional<QString> &settingsFile = std::nullopt);

    // The lane's settings: `settingsFile`, or by default a file of its own beside the
    // application's settings ("BulkUploads.json"). The keys hold every owned name and are
    // rewritten before each operation, so they stay out of the application's file (which every
    // other setting's write rewrites whole) and use a format that writes them quickly
    // (jsonSettingsFormat). Opening the default file first moves keys an older version left in
    // the application's settings.
    static std::unique_ptr<QSettings> openSettingsFile(const std::optional<QString> &settingsFile = std::nullopt);
    static QString defaultSettingsFile();

    // The settings keys.
    static QString ownedNamesKey() { return QStringLiteral("cs.bulk.ownedNames"); }
    static QString inflightKey() { return QStringLiteral("cs.bulk.inflight"); }
    static QString thermalCooldownUntilKey() { return QStringLiteral("cs.bulk.thermalCooldownUntil"); }
    static QString thermalCooldownDurationKey() { return QStringLiteral("cs.bulk.thermalCooldownDuration"); }

private:
    struct Life {
        BulkUploadLane *lane = nullptr;
    };

    // ---- on the executor: state and ownership (BulkUploadLane.cpp) ----
    std::unique_ptr<QSettings> openSettings() const;
    void restoreState();
    void addOwned(const QStringList &names);
    void removeOwned(const QStringList &names);
    // Releases names the lane is done with (their rows are marked uploaded, or their operation
    // was cancelled and they went back) without a settings write of their own: the release
    // reaches the disk with the next one, at the latest with the in-flight table's write when
    // their operation leaves it. A kill before that finds them owned still, as a kill just
    // before the release always did, and the reclaim at the next launch sorts them out.
    void releaseOwned(const QStringList &names);
    void persistOwned();
    void writeOwned(QSettings &settings);
    // Writes the in-flight table (and releases not yet written); false when it did not reach the
    // file.
    bool persistInflight();
    void takeOwnershipNow(const QStringList &names, const Engine &engine);
    void returnOwnershipNow(
        const QStringList &names, const Engine &engine, bool requestRetry, std::optional<double> retryAfter);
    void setAllowedNamesNow(std::optional<QSet<QString>> allowed, const Engine &engine);
    void pauseNow(const Engine &engine);
    QCoro::Task<> submitInBatchesNow(QStringList names, Engine engine);
    // Registers the operation in the claim registry unless known, then submits it. Answers
    // whether it was added, and the submit's refusal when the cloud refused it.
    QCoro::Task<std::pair<bool, std::optional<CloudError>>> addOperationOnce(
        QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks);
    void cancelOperation(const QString &operationID);
    void cancelOperationsAndGiveBack(const std::function<bool(const BulkOperationInfo &)> &cancels,
                                     const std::function<bool(const QString &)> &giveBack,
                                     const Engine &engine);
    static bool isAccountUnavailable(
        const std::map<QString, std::optional<CloudError>> &failures, const std::optional<CloudError> &operationError);
    static bool hitsAccountOrQuota(
        const std::map<QString, std::optional<CloudError>> &failures, const std::optional<CloudError> &operationError);

    // ---- cooldowns (BulkUploadLaneCooldowns.cpp) ----
    void restoreThermalCooldown();
    void startThermalObserver();
    bool isCoolingDownNow(const QDateTime &at) const;
    std::optional<double> cooldownRemainingNow(const QDateTime &now) const;
    void extendRetryNotBeforeNow(const QDateTime &now, double seconds);
    void notifyCooldownChanged(const QDateTime &now);
    void resetCooldownsNow();
    void thermalWaitExhausted(ThermalState state, const QDateTime &now);
    void resetThermalBackoffIfNominalNow();
    QCoro::Task<> handleThermalChangeNow(ThermalState state, QDateTime now);
    QCoro::Task<ThermalWaitOutcome> deferIfHotNow();
    QCoro::Task<> waitBeforeNextPhase();
    void armAccountBackoff();
    bool cancelled() const { return m_closing.load(); }
    ThermalState thermalState() const;

    // ---- reattach (BulkUploadLaneReattach.cpp) ----
    QCoro::Task<> reattachNow(Engine engine);
    void releaseOrphans(const Engine &engine);
    QCoro::Task<> reclaimStrandedOwnedNow(Engine engine);

    // ---- phases (BulkUploadLanePhases.cpp) ----
    QCoro::Task<> runPhase(BulkPhase phase, QStringList names, Engine engine);
    CloudLongLivedCallbacks makeOperationCallbacks(
        const QString &operationID, const QStringList &names, BulkPhase phase, const Engine &engine);
    bool missesOriginal(const Screenshot &row) const;
    bool includesOriginal(const Screenshot &row, BulkPhase phase) const;
    void releaseClaim(const QStringList &names);

    // ---- results (BulkUploadLaneResults.cpp) ----
    QCoro::Task<> handleOperationResult(QString operationID, QStringList names, PerRecordAccumulator::Snapshot outcome,
        std::optional<CloudError> operationError, BulkPhase phase, Engine engine);
    QCoro::Task<bool> splitAndRetry(std::optional<CloudError> error, QStringList names, BulkPhase phase,
        Engine engine, QString operationLabel);
    QCoro::Task<> completeSavedPhase1(std::vector<CloudRecord> saved, Engine engine);
    QCoro::Task<> completeSavedPhase2(std::vector<CloudRecord> saved, Engine engine);
    QCoro::Task<> markUploadedOrGiveBack(
        QStringList names, const std::vector<CloudRecord> *savedWithOriginals, Engine engine);
    void finishOperation(const QString &operationID);
    // Failed records go back with a retry request after the longest delay asked for (5 s at
    // least); an account or quota error stops the lane for an hour.
    void handBackFailures(const std::map<QString, std::optional<CloudError>> &failures,
        const std::optional<CloudError> &operationError, const Engine &engine);
    // The saved records' system fields onto their rows; the owner hears of the commit.
    QCoro::Task<> persistSystemFields(std::vector<CloudRecord> saved);
    // True when the marks were written (or there were none to write).
    QCoro::Task<bool> setThumbnailSynced(QStringList names);

    // ---- conflicts (BulkUploadLaneConflicts.cpp) ----
    QCoro::Task<> mergeConflictRecords(
        std::map<QString, CloudError> conflicts, BulkPhase phase, Engine engine);
    QCoro::Task<> resaveConflicts(std::vector<CloudRecord> records, QStringList names,
        std::vector<ConflictMergeEntry> merges, BulkPhase phase, Engine engine);

    // ---- fields (the actor's state) ----
    CloudDatabase *m_database;
    BulkLaneStore &m_store;
    Clock &m_clock;
    ThermalStateSource *m_thermal;
    std::optional<QString> m_settingsFile;
    std::function<bool()> m_pacingEngaged;

    QSet<QString> m_ownedNames;
    // Names released from m_ownedNames since the owned names were last written.
    bool m_ownedUnwritten = false;
    BulkInflightTable m_inflight;
    QSet<QString> m_activeOperations;
    std::optional<QSet<QString>> m_allowedNames;
    bool m_paused = false;
    QSet<QString> m_claiming;
    std::optional<QDateTime> m_accountOrQuotaBackoffUntil;
    std::optional<QDateTime> m_retryNotBefore;
    bool m_thermalObserverStarted = false;
    std::weak_ptr<BulkLaneEngine> m_engine;
    std::optional<QDateTime> m_thermalCooldownUntil;
    double m_thermalCooldownDuration = kThermalInitialSeconds;
    std::optional<QDateTime> m_thermalNominalSince;
    bool m_foregroundHint = false;
    Callbacks m_callbacks;
    CooldownCallback m_onCooldownChanged;

    mutable std::mutex m_ownedSnapshotMutex;
    QSet<QString> m_ownedSnapshot;
    std::atomic<bool> m_closing { false };
    std::shared_ptr<Life> m_life;
    SerialExecutor m_executor { QStringLiteral("BulkUploadLane") }; // last: destroyed first
};

} // namespace tessaly
