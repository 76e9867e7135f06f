#pragma once

#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlObservation.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/FileStore/IngestStore.h"
#include "tessaly/Store/LibraryWipeServices.h"
#include "Persistence/ScreenshotSealing.h"
#include "tessaly/Store/StoreServices.h"
#include "tessaly/Store/StoreTaskHandle.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessaly {

class AppSettings;
class FileStore;
class SentenceEmbeddingEngine;
class SyncActivityReporter;

// Types of the ingest area.
class InProcessNotificationCenter;
class OCRContentNotifier;
struct ScreenshotCluster;
class GridDisplayItem;
struct ScreenshotFeaturePrintRow;

// What the library store calls besides its database. Null members are not wired: the steps
// that need them are skipped. The settings and the clock are always present, and the file store
// is required: a store that deletes rows must delete their files with them.
struct ScreenshotStoreServices {
    AppSettings *settings = nullptr; // AppSettings::shared() when null
    Clock *clock = nullptr; // Clock::system() when null
    FileStore *fileStore = nullptr; // required: the constructor refuses a store without one
    SearchIndex *spotlightIndex = nullptr;
    SyncActivityReporter *syncActivity = nullptr;
    const SentenceEmbeddingEngine *embeddingEngine = nullptr;
    CloudAccountStatusSource *accountStatus = nullptr;
    GroupNamingService *groupNamingService = nullptr;
    ActivityCenterIntake *activityCenter = nullptr;
};

// The one library model of the application. Every window, view model and intent reads the
// library through it and changes the library through its operations.
//
// Lives on the main thread and touches its fields only there; database work runs on the
// database's own threads and resumes here. Observable properties notify through their
// `<name>Changed()` signal, and only when a write changes the value (the feed error is the
// exception: every write notifies). Tasks the store starts hold it through a QPointer and end
// without effect once it is gone.
//
// Reads never throw: a failed read is logged and answered with an empty or absent result.
// Permanent deletions log and rethrow.
class ScreenshotStore : public QObject, public IngestStore {
    Q_OBJECT
public:
    // ---- nested value types --------------------------------------------------------------

    struct LibraryCleanupProgress {
        enum class Phase { index, local, cloudKit };
        Phase phase = Phase::index;
        int64_t completed = 0;
        int64_t total = 0;
        friend bool operator==(const LibraryCleanupProgress &, const LibraryCleanupProgress &) = default;
    };

    struct PendingLibraryCapConfirmation {
        int64_t requestedCap = 0;
        // The live screenshot count when the confirmation was raised.
        int64_t totalCount = 0;
        friend bool operator==(const PendingLibraryCapConfirmation &, const PendingLibraryCapConfirmation &)
            = default;
    };

    struct LibraryCapCommitDecision {
        enum class Kind { confirmationRequired, applied, superseded };
        Kind kind = Kind::applied;
        // Payload of confirmationRequired.
        int64_t totalCount = 0;
        bool countMayGrow = false;

        static LibraryCapCommitDecision confirmationRequired(int64_t totalCount, bool countMayGrow)
        {
            return { Kind::confirmationRequired, totalCount, countMayGrow };
        }
        static LibraryCapCommitDecision applied() { return { Kind::applied, 0, false }; }
        static LibraryCapCommitDecision superseded() { return { Kind::superseded, 0, false }; }
        friend bool operator==(const LibraryCapCommitDecision &a, const LibraryCapCommitDecision &b)
        {
            if (a.kind != b.kind)
                return false;
            return a.kind != Kind::confirmationRequired
                || (a.totalCount == b.totalCount && a.countMayGrow == b.countMayGrow);
        }
    };

    // A limit pair: the limit (absent: keep everything) and whether the user confirmed it.
    struct LibraryCapPair {
        std::optional<int64_t> cap;
        bool confirmed = false;
        friend bool operator==(const LibraryCapPair &, const LibraryCapPair &) = default;
    };

    // Thrown by permanent deletions when the cloud hand-off recorded fewer deletions than asked.
    struct CloudDeleteHandoffFailed : std::exception {
        const char *what() const noexcept override { return "cloud delete handoff failed"; }
    };

    // ---- hooks ---------------------------------------------------------------------------
    // Set by the composition root after construction; an unset hook means the step is skipped.
    using IdHook = std::function<void(const QUuid &)>;
    struct Hooks {
        IdHook onInserted;
        IdHook onUpdated;
        IdHook onIndexPayloadReady;
        IdHook onNeedsReindex;
        IdHook onForceRecompute;
        // Ends the screenshot's cloud share; throws when it cannot be ended.
        std::function<QCoro::Task<>(QUuid)> stopSharing;
        // Records the cloud deletions of the ids; the number it recorded.
        std::function<QCoro::Task<int64_t>(std::vector<QUuid>)> onDeletedBatch;
        // The screenshot was just marked private: its record leaves the cloud (not awaited).
        IdHook onMarkedPrivate;
        // The screenshot just left the Private list: it goes up again.
        IdHook onRemovedFromPrivate;
        std::function<void(int64_t)> onBulkRemoval;
        std::function<void(int64_t)> onBulkRemovalDownloaded;
        std::function<QCoro::Task<>(std::optional<int64_t>, bool)> onLibraryCapChanged;
        std::function<QCoro::Task<>()> onLibraryCapTrimWillStart;
        std::function<QCoro::Task<>()> onLibraryCapTrimDidFinish;
        std::function<void()> onVisibleWindowRefreshed;
    };
    Hooks hooks;

    // What the store calls besides its database (see ScreenshotStoreServices).
    using Services = ScreenshotStoreServices;

    // Takes the database and its collaborators; reads nothing and starts no observation.
    // Throws std::invalid_argument when services.fileStore is null.
    explicit ScreenshotStore(
        std::shared_ptr<AppDatabase> database, Services services = {}, QObject *parent = nullptr);
    ~ScreenshotStore() override;

    // "halvrn7.tessaly.store".
    static const QLoggingCategory &logger();
    // The first 8 characters of the id's upper-case text, as log lines name a screenshot.
    static QString shortID(const QUuid &id);
    // The failure's description for log lines ("unknown error" when it carries none).
    static QString errorDescription(std::exception_ptr error);

    AppDatabase &database() override { return *m_database; }
    std::shared_ptr<AppDatabase> sharedDatabase() const override { return m_database; }
    QObject *lifetimeObject() override { return this; }
    Clock &clock() const { return *m_clock; }
    AppSettings &settings() const { return *m_settings; }
    const Services &services() const { return m_services; }

    // ---- observable properties -----------------------------------------------------------
    const std::vector<Screenshot> &screenshots() const { return m_screenshots; }
    const std::optional<QString> &feedError() const { return m_feedError; }
    const std::vector<Screenshot> &loadedPageItems() const { return m_loadedPageItems; }
    const std::vector<Screenshot> &allLoaded() const { return m_allLoaded; }
    const QSet<QUuid> &allLoadedIDs() const { return m_allLoadedIDs; }
    const std::vector<QUuid> &allLoadedIDList() const { return m_allLoadedIDList; }
    int64_t allLoadedRevision() const { return m_allLoadedRevision; }
    int64_t structuralVersion() const { return m_structuralVersion; }
    int64_t totalCount() const { return m_totalCount; }
    const std::map<Screenshot::Source, int64_t> &sourceCounts() const { return m_sourceCounts; }
    // Visible rows per origin, for the feed's filter; started with the source counts.
    const AppDatabase::OriginCounts &originCounts() const { return m_originCounts; }
    int64_t indexDone() const { return m_indexDone; }
    int64_t indexTotal() const { return m_indexTotal; }
    const std::vector<Screenshot> &trashedScreenshots() const { return m_trashedScreenshots; }
    const std::vector<Screenshot> &privateScreenshots() const { return m_privateScreenshots; }
    std::optional<ScreenshotOrigin> activeFilter() const { return m_activeFilter; }
    const QString &searchQuery() const { return m_searchQuery; }
    bool hasLoadedInitial() const { return m_hasLoadedInitial; }
    bool isFilterUpdating() const { return m_isFilterUpdating; }
    std::optional<bool> iCloudAvailable() const { return m_iCloudAvailable; }
    // Whether the library syncs with a cloud at all: only then can a screenshot wait for an
    // upload or fail one. The cloud is reached only through its account status, so a store
    // given no account-status source has no cloud configured.
    bool isCloudConfigured() const { return m_services.accountStatus != nullptr; }
    std::optional<int64_t> libraryCap() const { return m_libraryCap; }
    bool libraryCapConfirmed() const { return m_libraryCapConfirmed; }
    const std::optional<LibraryCleanupProgress> &libraryCleanupProgress() const
    {
        return m_libraryCleanupProgress;
    }
    const QHash<QString, QString> &groupNames() const { return m_groupNames; }
    const std::optional<PendingLibraryCapConfirmation> &pendingLibraryCapConfirmation() const
    {
        return m_pendingLibraryCapConfirmation;
    }
    bool didLogUnconfirmedCapSkip() const { return m_didLogUnconfirmedCapSkip; }
    // The effective limit: the limit when confirmed, otherwise none.
    std::optional<int64_t> effectiveLibraryCap() const
    {
        return m_libraryCapConfirmed ? m_libraryCap : std::nullopt;
    }

    // Raw setters: store the value, notify only on change. The feed error always notifies.
    void setScreenshots(std::vector<Screenshot> value);
    void setFeedError(std::optional<QString> value);
    void setLoadedPageItems(std::vector<Screenshot> value);
    void setAllLoaded(std::vector<Screenshot> value);
    void setAllLoadedIDs(QSet<QUuid> value);
    void setAllLoadedRevision(int64_t value);
    void setStructuralVersion(int64_t value);
    void setTotalCount(int64_t value);
    void setSourceCounts(std::map<Screenshot::Source, int64_t> value);
    void setOriginCounts(AppDatabase::OriginCounts value);
    void setIndexDone(int64_t value);
    void setIndexTotal(int64_t value);
    void setTrashedScreenshots(std::vector<Screenshot> value);
    void setPrivateScreenshots(std::vector<Screenshot> value);
    void setActiveFilterValue(std::optional<ScreenshotOrigin> value);
    void setSearchQueryValue(QString value);
    void setHasLoadedInitial(bool value);
    void setIsFilterUpdating(bool value);
    void setICloudAvailable(std::optional<bool> value);
    void setLibraryCapValue(std::optional<int64_t> value);
    void setLibraryCapConfirmedValue(bool value);
    void setLibraryCleanupProgress(std::optional<LibraryCleanupProgress> value);
    void setGroupNames(QHash<QString, QString> value);
    // After a change, calls onPendingLibraryCapConfirmationChanged with the new value.
    void setPendingLibraryCapConfirmation(std::optional<PendingLibraryCapConfirmation> value);
    void setDidLogUnconfirmedCapSkip(bool value);

    // Presents the limit confirmation (set by the application delegate). Stored without notice.
    std::function<void(const std::optional<PendingLibraryCapConfirmation> &)>
        onPendingLibraryCapConfirmationChanged;

    // ---- in-memory patchers and the loaded-list merge ---------------------------------------
    // Applies the mutation to the first copy with the id in `screenshots`, `loadedPageItems` and
    // `allLoaded`, each as a notified change; bumps allLoadedRevision once when allLoaded had it.
    void mutateLoadedScreenshot(const QUuid &id, const std::function<void(Screenshot &)> &mutation) override;
    // allLoaded = screenshots then loadedPageItems, duplicate ids dropped (first kept); sets the
    // id list and set and bumps allLoadedRevision.
    void rebuildAllLoaded();

    // ---- single reads (never throw) --------------------------------------------------------
    // The row within the confirmed limit, whatever its trash or private state; absent when
    // missing, outside the limit, or unreadable.
    QCoro::Task<std::optional<Screenshot>> screenshot(QUuid id) override;

    // ---- hooks as the file store's ingest sees them -----------------------------------------
    std::function<void(const QUuid &)> onNeedsReindex() const override { return hooks.onNeedsReindex; }
    std::function<void(const QUuid &)> onUpdated() const override { return hooks.onUpdated; }

    // ---- cloud hand-off and system-search donation ---------------------------------------------
    // Passes the ids to onDeletedBatch; true when every deletion was recorded (and when there is
    // no hook or no id). A shortfall or a failing hook logs and answers false. Never throws.
    QCoro::Task<bool> handOffCloudDeletes(std::vector<QUuid> ids);
    // Donates one screenshot's redaction-safe text and tags to the system search index; a private
    // or trashed row is never donated (its entry is deleted instead).
    void donateScreenshotToSpotlight(const Screenshot &screenshot);
    // At launch, before anything donates: removes every system-search entry whose screenshot is
    // private, in the Trash or gone. Such an entry goes right after the row write that hides the
    // screenshot, so a crash between the two would leave it for good. The index's identifiers
    // are read once and the rows in chunks, both off the main thread; the number of entries
    // removed. Never throws; a failure is logged and removes nothing.
    QCoro::Task<int> reconcileSearchIndex();

    // =========================================================================================
    // Feed window, observations, coalescing, paging and search
    // =========================================================================================
    void startObserving();
    void startWindowObservation();
    void resetWindow();
    void flushPendingWindow();
    void startPrivateObservation();
    void startSourceCountsObservation();
    void startIndexCountsObservation();
    void applySourceCounts(std::map<Screenshot::Source, int64_t> counts);
    void applyIndexCounts(int64_t done, int64_t total);
    // The search inputs of the feed window: origin, free text, dates, embedding.
    struct WindowSearchFilter {
        std::optional<ScreenshotOrigin> origin;
        std::optional<QString> text;
        std::optional<QDateTime> createdFrom;
        std::optional<QDateTime> createdTo;
        std::optional<QByteArray> embedding;
    };
    WindowSearchFilter windowSearchFilter() const;
    // Tells an open coalescing session that a row landed; nothing when no session is open.
    void signalRowLanded();
    bool isCoalescing() const { return m_activeCoalescingSessions > 0; }
    int activeCoalescingSessions() const { return m_activeCoalescingSessions; }
    int64_t windowLimit() const { return m_windowLimit; }

    // --- feed window section: further members go here ---

    // What a caller waiting on the store gets when the store is destroyed before its wait ends.
    class Cancelled : public std::runtime_error {
    public:
        Cancelled()
            : std::runtime_error("the screenshot store was destroyed while the call waited")
        {
        }
    };

    // A one-shot continuation without a result. co_await suspends until resume() or cancel()
    // was called once (at once when it already was); the awaiting coroutine is resumed from its
    // thread's event loop, never inside resume(). After cancel() the await throws Cancelled.
    // Copies share the continuation.
    class Continuation {
    public:
        Continuation();
        void resume() const;
        void cancel() const;
        bool isResumed() const;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> awaiting) const;
        void await_resume() const;

    private:
        struct State;
        std::shared_ptr<State> m_state;
    };

    // What the composition root's original-fetch buffer reports for one screenshot.
    struct FetchedOriginalPaths {
        QString originalPath;
        std::optional<QString> hiThumbPath;
    };

    // The name the write half of the store uses for resetWindow().
    void resetFeedWindow() { resetWindow(); }
    void startTrashObservation();
    // Follows the sync activity's download state; parked values are released when it ends.
    void startSyncDownWatch();

    // Delivery of the feed window: publishing, coalescing and the page waiter.
    void applyWindow(const AppDatabase::ScreenshotWindow &window);
    void windowObservationDelivered(const AppDatabase::ScreenshotWindow &window);
    void windowObservationFailed(std::exception_ptr error);
    void receiveWindow(const AppDatabase::ScreenshotWindow &window);
    void receiveSourceCounts(std::map<Screenshot::Source, int64_t> counts);
    void receiveIndexCounts(int64_t done, int64_t total);
    void registerWindowWaiter(Continuation waiter, int64_t generation);
    void resumeWindowWaiter();
    // A sync-down, a coalescing session or a library clean-up is running.
    bool isBusy() const;

    // Import scans: the live window observation pauses and row-landed signals re-read it.
    void beginCoalescingSession();
    void endCoalescingSession();

    // Re-reads the feed window after a sync fetch; returns once a read that began after the call
    // has finished (also when it failed).
    QCoro::Task<> refreshAfterSyncFetch();
    void requestSyncFetchRefresh(Continuation waiter);

    // Paging, origin filter and search text.
    QCoro::Task<> loadNextPage();
    void setActiveFilter(std::optional<ScreenshotOrigin> origin);
    void setSearchQuery(const QString &text);
    const std::optional<QByteArray> &searchEmbeddingData() const { return m_searchEmbeddingData; }

    // Downloaded originals (and hi thumbs), already written to the database, patched into the
    // loaded lists.
    void applyFetchedOriginalPaths(const QHash<QUuid, FetchedOriginalPaths> &updates);
    void applyOriginalFetches(const QHash<QUuid, FetchedOriginalPaths> &updates)
    {
        applyFetchedOriginalPaths(updates);
    }
    // The given ids that have a row (within the confirmed limit); empty when the read fails.
    QCoro::Task<QSet<QUuid>> existingIDs(std::vector<QUuid> ids);
    // The live, non-private rows of the ids, in the order of the ids; empty when the read fails.
    QCoro::Task<std::vector<Screenshot>> fetchLiveScreenshots(
        std::vector<QUuid> ids, std::optional<ScreenshotOrigin> origin);

    // The first list, then the screenshots of the second whose id is new.
    static std::vector<Screenshot> mergeByID(
        const std::vector<Screenshot> &first, const std::vector<Screenshot> &second);
    // The first screenshot of each id, oldest first unless the list is already in order.
    static std::vector<Screenshot> uniqueByID(std::vector<Screenshot> list, bool presorted);

    // In-memory patches that follow a database write (through mutateLoadedScreenshot).
    void clearIndexResults(const QUuid &id);
    void patchPrivateFlag(const QUuid &id, bool isPrivate);
    void patchAISummary(const QUuid &id, std::optional<QString> summary, int64_t revision);
    void patchAestheticsScore(const QUuid &id, double score);
    // Recognised text (or an index result): tags (absent when empty), lines only while a search
    // text is active, the salient rectangle and aesthetics score only when given. ocrText stays.
    void patchRecognisedText(const QUuid &id, const std::vector<QString> &tags, std::vector<OCRLine> ocrLines,
        std::optional<Rect> salientRect, bool hasRecognisedText,
        std::optional<double> aestheticsScore = std::nullopt);
    void patchContentRevision(const QUuid &id, int64_t contentRevision);
    void clearPlaceholderFlagInMemory(const QUuid &id);
    void patchGeneratedName(const QUuid &id, std::optional<QString> name, int64_t revision);

    // Window bookkeeping, read by the other half of the store and by tests.
    int64_t windowGeneration() const { return m_windowGeneration; }
    int64_t observingWindowGeneration() const { return m_observingWindowGeneration; }
    int64_t appliedWindowGeneration() const { return m_appliedWindowGeneration; }
    uint64_t windowSerial() const { return m_windowSerial; }
    std::optional<std::chrono::milliseconds> lastWindowFlushAt() const { return m_lastWindowFlushAt; }
    bool hasPendingWindow() const { return m_pendingWindow.has_value(); }
    bool isObservingWindow() const { return bool(m_windowTask); }
    bool isLoadingPage() const { return m_isLoadingPage; }
    const std::optional<std::map<Screenshot::Source, int64_t>> &pendingSourceCounts() const
    {
        return m_pendingSourceCounts;
    }
    const std::optional<std::pair<int64_t, int64_t>> &pendingIndexCounts() const
    {
        return m_pendingIndexCounts;
    }

    // =========================================================================================
    // Library limit: enforcement trigger, key-value store, confirmation, clean-up and trim
    // =========================================================================================
    QCoro::Task<> enforceLibraryCap();
    void setLibraryCap(std::optional<int64_t> cap, bool confirmed);
    // Live, non-private rows; 0 when the read fails.
    QCoro::Task<int64_t> liveScreenshotCount();
    QCoro::Task<bool> runLibraryCleanup(int64_t cap);
    bool isCleaningLibrary() const { return m_isCleaningLibrary; }
    bool capEnforcementDeferred() const { return m_capEnforcementDeferred; }
    void setCapEnforcementDeferred(bool value) { m_capEnforcementDeferred = value; }

    // --- library limit section: further members go here ---
    // The cloud key-value store that mirrors the limit across machines (set by the composition
    // root before startObserving); null = the limit is not observed there.
    void setKeyValueStore(class CloudKeyValueStore *store) { m_keyValueStore = store; }
    // Screenshots that arrived by download in this run (filled by the sync wiring); a trim
    // removes the ones it deletes and reports how many there were.
    QSet<QUuid> downloadArrivedIDs;

    // Upload burst: the store counts as busy until one second after the last call; then what was
    // parked is applied unless another busy state holds it.
    void beginUploadBurst();
    bool isUploadBursting() const { return m_isUploadBursting; }

    // Copies the settings' limit into the store, follows external changes of the key-value store
    // and reconciles with it once. Installs once; later calls change nothing.
    void observeUbiquitousStore();
    bool isObservingUbiquitousStore() const { return m_ubiquitousStoreObserverInstalled; }
    // Reads the account's limit pair, writes it into the settings and the store, enforces it.
    QCoro::Task<> applyRemoteLibraryLimit();

    // Decides whether a requested limit (absent: unlimited) applies now or needs confirmation.
    QCoro::Task<LibraryCapCommitDecision> commitLibraryCap(std::optional<int64_t> cap);
    // Applies a limit the user confirmed and trims to it; the trim's result.
    QCoro::Task<bool> confirmLibraryCap(int64_t cap);
    // Abandons a pending confirmation and restores the pair in force before it.
    QCoro::Task<> cancelLibraryCapConfirmation();
    // An unconfirmed limit waiting for the first complete download (set by the launch wiring).
    bool pendingCapSyncCompletionCheck() const { return m_pendingCapSyncCompletionCheck; }
    void setPendingCapSyncCompletionCheck(bool value) { m_pendingCapSyncCompletionCheck = value; }
    // Confirms the unconfirmed limit when it removes nothing, else raises the confirmation; true
    // when it did either.
    QCoro::Task<bool> resolveCapSyncCompletionCheck();
    // The live count, or nothing when the read failed.
    QCoro::Task<std::optional<int64_t>> readLiveScreenshotCount();
    // The creation date of the cap-th newest live screenshot (cap raised to 200); absent when
    // there are fewer or the read fails.
    QCoro::Task<std::optional<QDateTime>> libraryCapCutoffDate(int64_t cap);
    bool isResolvingUnconfirmedLibraryCap() const { return m_isResolvingUnconfirmedLibraryCap; }
    std::optional<LibraryCapPair> confirmedLibraryCapBeforeDeferral() const
    {
        return m_confirmedLibraryCapBeforeDeferral;
    }
    std::optional<int64_t> dismissedUnconfirmedLibraryCap() const { return m_dismissedUnconfirmedLibraryCap; }
    int64_t libraryCapCommitGeneration() const { return m_libraryCapCommitGeneration; }
    bool hasLibraryCapCommitTask() const;
    bool hasLibraryCleanupTask() const;

    // One trim to the newest `cap` live screenshots; runs only inside the clean-up task.
    QCoro::Task<bool> trimLibrary(int64_t cap);
    // Ends a clean-up: clears its state and applies what the observations parked meanwhile.
    void finishLibraryCleanup();

    // =========================================================================================
    // Trash, private flag, queries, wipe, expiry, telemetry snapshot and export read
    // =========================================================================================

    // --- trash and queries section: further members go here ---

    // Single reads and selection.
    // The row to open from outside the feed (links, notifications, other windows): the read of
    // screenshot(id), but never a private or trashed screenshot.
    QCoro::Task<std::optional<Screenshot>> fetchScreenshotForOpening(QUuid id);
    // The screenshots of `from` (in its order) whose id is in `ids` and that the user may act on:
    // everything except screenshots shared with the user for viewing only.
    static std::vector<Screenshot> actionableSelection(
        const QSet<QUuid> &ids, const std::vector<Screenshot> &from);
    static std::vector<Screenshot> actionableSelectionForTrash(
        const QSet<QUuid> &ids, const std::vector<Screenshot> &from);
    // Asks the cloud account status (5 s) and publishes whether it is available: no answer in
    // time, and no cloud configured to ask, count as not available. After the first refresh the
    // flag always has a value.
    QCoro::Task<> refreshICloudAvailability();

    // Trash, restore and the private flag.
    // Moves a screenshot the user may edit to the Trash; true when a row changed.
    QCoro::Task<bool> trash(QUuid id, QString sourceLabel, bool trackEvent = true);
    // Takes the screenshot out of the Trash and donates it again (never a private one); true
    // when a row left the Trash (an id no longer in it changes nothing). Throws the database
    // error.
    QCoro::Task<bool> restoreFromTrash(QUuid id, QString sourceLabel, bool trackEvent);
    // Sets the private flag; a private screenshot leaves the system search index. False when
    // the write failed (nothing changed, logged), so that the caller can say so.
    QCoro::Task<bool> markPrivate(QUuid id, bool isPrivate, bool trackEvent = true);
    static void trackTrashed(int64_t count, const QString &sourceLabel);
    static void trackRestored(int64_t count, const QString &sourceLabel);
    static void trackPrivateToggled(int64_t count, bool hidden);
    // "1", "2-5", "6-20", "21+" (counts of at least 1).
    static QString trashCountBucket(int64_t count);

    // Library queries and single-screenshot writes (never throw).
    // The published per-source counts, summed.
    int64_t totalSourceCount() const;
    QCoro::Task<std::vector<Screenshot>> fetchSafeToDelete();
    QCoro::Task<bool> hasUnscoredAesthetics();
    QCoro::Task<bool> hasUnscoredScreenshots() { return hasUnscoredAesthetics(); }
    QCoro::Task<std::vector<Screenshot>> fetchAllForJunkTriage();
    QCoro::Task<> markAccessed(QUuid id);
    QCoro::Task<bool> applyAISummary(QUuid id, int64_t contentRevision, QString summary, int64_t revision);
    QCoro::Task<> retryFailedSync(QUuid id);

    // Statements of the store, run inside the caller's read or write; they throw SqlError.
    enum class DateColumn { lastAccessedAt, editedAt };
    static std::vector<Screenshot> expiredTrashRows(SqlConnection &db, const QDateTime &before);
    // Deletes the rows of the ids (upper-case texts); the number deleted.
    static int64_t deleteRows(SqlConnection &db, const std::vector<QString> &ids);
    // Deletes only those rows of the ids that are still in the Trash (and, with a date, were
    // trashed before it); the ids deleted.
    static std::vector<QString> deleteTrashedRows(
        SqlConnection &db, const std::vector<QString> &ids, const std::optional<QDateTime> &trashedBefore);
    static int64_t setDate(
        SqlConnection &db, const std::optional<QDateTime> &date, DateColumn column, const QUuid &id);
    static int64_t resetFailedSync(SqlConnection &db, const QUuid &id);
    static std::vector<Screenshot> safeToDeleteRows(SqlConnection &db);
    static std::vector<Screenshot> liveRows(SqlConnection &db);
    static bool hasUnscoredLiveRows(SqlConnection &db);
    // Moving to and out of the Trash; the rows changed.
    static int64_t moveToTrash(SqlConnection &db, const QUuid &id, const QDateTime &now);
    static int64_t moveOutOfTrash(SqlConnection &db, const QUuid &id);
    // Live, non-private rows created at or after the date.
    static int64_t recentLiveRowCount(SqlConnection &db, const QDateTime &from);
    // Puts the rows of the ids back in the upload queue (their cloud records were handed over
    // for deletion); the ids changed.
    static std::vector<QString> requeueUploads(SqlConnection &db, const std::vector<QString> &ids);

    // Wiping the library (developer and tester builds only).
    void setWipeServices(LibraryWipeServices services) { m_wipeServices = services; }
    const LibraryWipeServices &wipeServices() const { return m_wipeServices; }
    QCoro::Task<bool> wipeAllData(SyncEngineControl *syncEngine, SharedSyncEngineControl *sharedSyncEngine,
        ImportCoordinatorControl *importCoordinator, VisionIndexerControl *visionIndexer);
    // Re-creates the thumbs and originals folders empty and removes the export folders of our
    // private temporary folder. Errors are ignored.
    QCoro::Task<> wipeLocalFiles();

    // Trash expiry and emptying the Trash. Both hand the ids to the sync layer first and touch
    // nothing locally when that fails (CloudDeleteHandoffFailed); they delete only rows still in
    // the Trash, and files and index entries only of the rows deleted.
    static constexpr std::chrono::seconds trashRetention { 2'592'000 };
    QCoro::Task<> autoPurgeExpiredTrash();
    QCoro::Task<> emptyTrash();

    // Library snapshot telemetry.
    static QString librarySnapshotDateKey();
    // Once per local calendar day: library size, captures of the last 7 days, cloud account.
    QCoro::Task<> reportLibrarySnapshotIfNeeded(QDateTime now);
    // Live, non-private rows created in the last `days` days; 0 when the read fails.
    QCoro::Task<int64_t> countRecentCaptures(int days);
    QCoro::Task<int64_t> recentLiveScreenshotCount(int days) { return countRecentCaptures(days); }

    // Export read.
    struct ExportSelection {
        std::vector<Screenshot> screenshots;
        // Screenshots shared with the user for viewing only, left out.
        int64_t skippedViewOnlyShared = 0;
    };
    // Thrown by the export read when its caller was cancelled before it started.
    struct ExportCancelled : std::exception {
        const char *what() const noexcept override { return "export cancelled"; }
    };
    // Every screenshot oldest first, trashed and private ones included, except view-only shared
    // ones. Throws the database error, or ExportCancelled.
    QCoro::Task<ExportSelection> fetchAllForExport(
        std::optional<StoreTaskHandle> cancellation = std::nullopt);
    static ExportSelection readAllForExport(SqlConnection &db);

    // =========================================================================================
    // Edits: seal commits, dimensions, annotation saves, follow-ups, restore, photo library step
    // =========================================================================================

    // --- edits section: further members go here ---
    // What a save of annotation strokes came to.
    struct AnnotationSaveResult {
        enum class Kind { needsSealConfirmation, saved, failed };
        Kind kind = Kind::failed;
        // For needsSealConfirmation: true when the screenshot was shared with the user, false
        // when the user shares it out.
        bool isParticipant = false;

        static AnnotationSaveResult needsSealConfirmation(bool isParticipant)
        {
            return { Kind::needsSealConfirmation, isParticipant };
        }
        static AnnotationSaveResult saved() { return { Kind::saved, false }; }
        static AnnotationSaveResult failed() { return { Kind::failed, false }; }
        friend bool operator==(const AnnotationSaveResult &a, const AnnotationSaveResult &b)
        {
            return a.kind == b.kind
                && (a.kind != Kind::needsSealConfirmation || a.isParticipant == b.isParticipant);
        }
    };
    // What Restore Original came to; the caller turns it into a toast.
    enum class RestoreOriginalSummary {
        restored,
        restoredInTessalyOnly,
        revertAttemptFailed,
        localRestoreFailed,
        nothingRestored,
        offlineOrSharingFailed,
    };
    // What the photo-library edit step did. There is no photo library on this system, so an
    // eligible edit that renders comes to `unavailable` and stays in this library only.
    enum class PhotoLibraryEditOutcome { skipped, keptInTessalyOnly, unavailable };

    // Writes a rendered seal to disk and records it in the row (annotations cleared, derived
    // data reset, revision bumped); true when both happened. A missing or read-only shared row
    // is refused before anything is written.
    QCoro::Task<bool> commitSeal(ScreenshotSealing::RenderedSeal seal, bool applyToPhotos);
    // Records a new pixel size and resets the derived data.
    QCoro::Task<> updateDimensions(QUuid id, int64_t width, int64_t height, bool applyToPhotos);
    // The store's save entry: plain write for an empty list or an unshared row, a sealed save
    // for a shared row once confirmed, otherwise needsSealConfirmation. Never throws.
    // `stagedBase` is the editor's staged edited base (EditedBaseFile::stage) of this edit: it goes
    // in place of the edited base only once the row holds the strokes, and the thumbnails are then
    // rebuilt from it with the strokes flattened on. A failed save removes it; on
    // needsSealConfirmation it stays for the confirmed save (or the editor's removal).
    QCoro::Task<AnnotationSaveResult> saveAnnotations(QUuid id, std::vector<Stroke> strokes,
        bool applyToPhotos, bool sealConfirmed, std::optional<QString> stagedBase = std::nullopt);
    // Restore Original's entry. Never throws.
    QCoro::Task<RestoreOriginalSummary> restoreOriginal(QUuid id);
    // The sealed save: renders the seal (one retry after 0.3 s) and commits it; a seal with
    // nothing to burn in falls back to the plain write. A read-only shared row is refused
    // before rendering.
    QCoro::Task<bool> updateAnnotations(
        QUuid id, Screenshot screenshot, std::vector<Stroke> strokes, bool applyToPhotos);
    // The plain write: strokes as JSON in the row (NULL for none); the original stays.
    // Unchanged strokes write nothing and answer true. The thumbnail and hi thumb for the new
    // strokes (burnt in when they redact) are made before the row is written and go in place
    // inside its write; a staged base goes in place after it. Both are journalled first, so an
    // interruption anywhere is settled at the next open (FileStore::tidyAfterOpen) as the row
    // decides: a row never shows, uploads or keeps pictures of annotations it does not hold.
    QCoro::Task<bool> writeAnnotations(QUuid id, std::vector<Stroke> strokes, bool applyToPhotos,
        std::optional<QString> stagedBase = std::nullopt);
    // Rebuilds the thumbnails from the original with the row's annotations flattened on (every
    // redaction burnt in), then moves editedAt forward.
    QCoro::Task<> regenerateThumbnailsAfterAnnotationEdit(Screenshot screenshot);
    // Queues the photo-library edit step for a screenshot that came from a photo library.
    QCoro::Task<> applyEditToPhotosIfEligible(QUuid id);
    // The photo-library edit step; changes nothing in the library.
    QCoro::Task<PhotoLibraryEditOutcome> applyEditToPhotos(QUuid id);
    // Writes or clears the photo-library edit marker, in the row and the loaded copies.
    QCoro::Task<> setPhotosEditAppliedAt(QUuid id, std::optional<QDateTime> date);
    // Shows the "kept in Tessaly only" notice (set by the composition root); unset: none shown.
    std::function<void()> onEditKeptInTessalyOnly;

    // =========================================================================================
    // Ingest, deletion, index results, bookkeeping, similarity, generated names
    // =========================================================================================
    QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) override;
    QCoro::Task<> restoreFromTrash(QUuid id) override;
    QCoro::Task<> commitContentReplacement(ContentReplacement replacement) override;

    // --- ingest section: further members go here ---

    // -- Collaborators of this area; null means the step is skipped.
    // Where "tessaly.newScreenshot" is posted.
    void setNotificationCenter(InProcessNotificationCenter *center) { m_notificationCenter = center; }
    InProcessNotificationCenter *notificationCenter() const { return m_notificationCenter; }
    // Announces detected data in the redaction-safe text of each recorded index result.
    void setOCRContentNotifier(OCRContentNotifier *notifier) { m_ocrContentNotifier = notifier; }

    // -- Batch upsert.
    static constexpr const char *newScreenshotNotification = "tessaly.newScreenshot";
    static constexpr const char *newScreenshotIDKey = "newScreenshotID";
    // A row created less than this long before the upsert counts as a fresh capture.
    static constexpr std::chrono::seconds recentInsertWindow { 20 };

    // -- Content replacement.
    // The store's own entry: the content replacement write in one transaction, then the loaded
    // copies lose their index results and onNeedsReindex runs. Rethrows the database error.
    QCoro::Task<> replaceContent(ContentReplacement replacement);
    // The derived index results of a loaded copy, removed.
    static void clearIndexResults(Screenshot &screenshot);

    // -- Permanent deletion of one screenshot. The row goes only after the cloud hand-off
    // recorded its deletion; a failed pre-read or a short hand-off leaves everything in place.
    // Throws CloudDeleteHandoffFailed, or the database error of the pre-read or the delete.
    QCoro::Task<> deleteScreenshot(QUuid id);

    // -- Index result writers. Each writes only while the row still has the content revision the
    // result was computed from, and answers false otherwise (never an error).
    // The database's write value (text, JSON, score, print and safe fields) plus what the store
    // keeps in memory and the index-sync stash.
    struct IndexResult : AppDatabase::IndexResultWrite {
        std::vector<QString> tags;
        std::optional<std::vector<OCRLine>> ocrLines;
        std::optional<Rect> salientRect;
        std::optional<AppDatabase::LocalIndexStash> localIndex;

        // The database's write value: ocrText and the JSON, score, print and safe fields.
        AppDatabase::IndexResultWrite databaseWrite() const;
    };
    QCoro::Task<bool> applyIndexResult(QUuid id, int64_t contentRevision, IndexResult result);
    QCoro::Task<bool> setAestheticsScoreIfMissing(QUuid id, int64_t contentRevision, double score);
    QCoro::Task<bool> setOCR(QUuid id, std::optional<QString> ocrText, std::vector<QString> tags,
        std::optional<std::vector<OCRLine>> ocrLines, std::optional<Rect> salientRect,
        int64_t contentRevision, bool ignoresRevision);
    // The in-memory side of an index result: tags (absent when empty), lines only while a search
    // text is active, rectangle and score when given, ocrIndexed.
    void applyIndexResultToLoaded(const IndexResult &result, Screenshot &screenshot) const;

    // -- Upload and original bookkeeping (failures are logged, never thrown).
    QCoro::Task<std::vector<Screenshot>> fetchAllUploaded();
    QCoro::Task<> bumpOriginalUpgradeAttempts(QUuid id);
    QCoro::Task<> clearOriginalPlaceholderFlag(QUuid id);

    // -- Similarity scan over the redaction-safe feature prints, within the confirmed limit.
    using RankedID = std::pair<float, QUuid>;
    static constexpr int64_t similarityPageSize = 2000;
    // Up to limit screenshots nearest to the reference, nearest first, without the reference.
    QCoro::Task<std::vector<Screenshot>> findSimilar(QUuid to, int64_t limit);
    // The ids of the limit nearest prints, nearest first.
    QCoro::Task<std::vector<QUuid>> scanSimilar(
        QByteArray featurePrint, std::optional<QUuid> excluding, int64_t limit);
    // The same scan with the distances.
    QCoro::Task<std::vector<RankedID>> similarScreenshotIDs(
        QByteArray featurePrint, std::optional<QUuid> excluding, int64_t limit);
    // The rows of the ids in the given order; missing ids are skipped.
    QCoro::Task<std::vector<Screenshot>> fetchScreenshots(std::vector<QUuid> orderedAs);
    QCoro::Task<std::vector<Screenshot>> screenshotsForRanked(std::vector<RankedID> ranked);
    // Inside a read: the reference's usable safe feature print, within the newest libraryCap live
    // rows when a limit is given.
    static std::optional<QByteArray> referenceFeaturePrint(
        SqlConnection &db, const QUuid &id, std::optional<int64_t> libraryCap);
    // Inside a read: the next keyset page of usable safe feature prints after the id text cursor;
    // lastIDText receives the stored id text of the page's last row (the next cursor).
    static std::vector<ScreenshotFeaturePrintRow> featurePrintPage(SqlConnection &db, const QString &cursor,
        std::optional<int64_t> libraryCap, int64_t pageSize, QString *lastIDText = nullptr);
    // Inserts the pair after every pair of an equal distance, keeping at most limit pairs.
    static void insertRanked(std::vector<RankedID> &list, RankedID pair, int64_t limit);

    // -- Generated names and language-model resets.
    // Stores the name while the row still has contentRevision (no guard when absent).
    QCoro::Task<bool> setGeneratedName(
        QUuid id, std::optional<QString> name, int64_t revision, std::optional<int64_t> contentRevision);
    // Raises a live row's content revision and clears its generated name and summary.
    QCoro::Task<bool> recomputeAI(QUuid id);
    QCoro::Task<> clearGeneratedNames(QSet<QUuid> ids);
    static constexpr size_t clearGeneratedNamesChunk = 500;
    // Asks the naming service for names of the stacks that have none yet; returns at once.
    void requestGroupNames(const std::vector<ScreenshotCluster> &clusters);
    // The same for the stacks among feed items; copies only the stacks it asks about.
    void requestGroupNames(const std::vector<GridDisplayItem> &items);
    // The naming request's body: names the candidates and merges the answer into groupNames.
    static QCoro::Task<> runGroupNaming(GroupNamingService *service,
        std::vector<GroupNamingCandidate> candidates, QPointer<ScreenshotStore> store);

Q_SIGNALS:
    void screenshotsChanged();
    void feedErrorChanged();
    void loadedPageItemsChanged();
    void allLoadedChanged();
    void allLoadedIDsChanged();
    void allLoadedRevisionChanged();
    void structuralVersionChanged();
    void totalCountChanged();
    void sourceCountsChanged();
    void originCountsChanged();
    void indexDoneChanged();
    void indexTotalChanged();
    void trashedScreenshotsChanged();
    void privateScreenshotsChanged();
    void activeFilterChanged();
    void searchQueryChanged();
    void hasLoadedInitialChanged();
    void isFilterUpdatingChanged();
    void iCloudAvailableChanged();
    void libraryCapChanged();
    void libraryCapConfirmedChanged();
    void libraryCleanupProgressChanged();
    void groupNamesChanged();
    void pendingLibraryCapConfirmationChanged();
    void didLogUnconfirmedCapSkipChanged();

private:
    // Observable state.
    std::vector<Screenshot> m_screenshots;
    std::optional<QString> m_feedError;
    std::vector<Screenshot> m_loadedPageItems;
    std::vector<Screenshot> m_allLoaded;
    QSet<QUuid> m_allLoadedIDs;
    std::vector<QUuid> m_allLoadedIDList;
    int64_t m_allLoadedRevision = 0;
    int64_t m_structuralVersion = 0;
    int64_t m_totalCount = 0;
    std::map<Screenshot::Source, int64_t> m_sourceCounts;
    AppDatabase::OriginCounts m_originCounts;
    int64_t m_indexDone = 0;
    int64_t m_indexTotal = 0;
    std::vector<Screenshot> m_trashedScreenshots;
    std::vector<Screenshot> m_privateScreenshots;
    std::optional<ScreenshotOrigin> m_activeFilter;
    QString m_searchQuery;
    bool m_hasLoadedInitial = false;
    bool m_isFilterUpdating = false;
    std::optional<bool> m_iCloudAvailable;
    std::optional<int64_t> m_libraryCap;
    bool m_libraryCapConfirmed = false;
    std::optional<LibraryCleanupProgress> m_libraryCleanupProgress;
    QHash<QString, QString> m_groupNames;
    std::optional<PendingLibraryCapConfirmation> m_pendingLibraryCapConfirmation;
    bool m_didLogUnconfirmedCapSkip = false;

    // Ends the tasks of each area when the store goes away.
    void cancelAllTasks()
    {
        cancelWindowTasks();
        cancelLimitTasks();
    }
    void cancelWindowTasks();
    void cancelLimitTasks();

    // Collaborators.
    std::shared_ptr<AppDatabase> m_database;
    Services m_services;
    Clock *m_clock = nullptr;
    AppSettings *m_settings = nullptr;

    // Shared by several areas.
    int m_activeCoalescingSessions = 0;
    int64_t m_windowLimit = 200;
    bool m_capEnforcementDeferred = false;
    bool m_isCleaningLibrary = false;

    // --- feed window state ---
    // A timer the store started; cancel() stops it, and a timer that fires checks its task.
    struct StoreTimer {
        StoreTaskHandle task;
        Clock::Handle clockCall;
        void cancel()
        {
            task.cancel();
            clockCall.cancel();
        }
    };
    StoreTimer startStoreTimer(
        std::chrono::milliseconds delay, std::function<void(const StoreTaskHandle &)> fire);
    // The window query's inputs as they are now.
    struct WindowInputs {
        WindowSearchFilter filter;
        std::optional<int64_t> libraryCap;
        int64_t limit = 200;
    };
    WindowInputs currentWindowInputs() const;
    QCoro::Task<AppDatabase::ScreenshotWindow> fetchWindow(WindowInputs inputs);
    bool isSyncingDown() const;
    void applyParkedSourceCounts();
    void applyParkedIndexCounts();
    void syncActivityChanged();
    QCoro::Task<> recheckSyncDown();
    QCoro::Task<> runSyncFetchRefreshLoop(int64_t generation, StoreTaskHandle task);
    QCoro::Task<> refreshWindowAfterSyncFetch();
    void applyRefreshedWindow(const AppDatabase::ScreenshotWindow &window);
    void startRowLandedPolling();
    QCoro::Task<> pollRowLanded(std::shared_ptr<class RowLandedStream> stream, StoreTaskHandle task);
    QCoro::Task<> keepReadSpacing();
    QCoro::Task<> refreshWindowAfterRowLanded(StoreTaskHandle task);
    void runDeferredCapEnforcement();
    QCoro::Task<> computeSearchEmbedding(QString text, QString query, StoreTaskHandle task);

    std::shared_ptr<class RestartingObservation> m_windowTask;
    std::shared_ptr<class RestartingObservation> m_trashObservationTask;
    std::shared_ptr<class RestartingObservation> m_privateObservationTask;
    std::shared_ptr<class RestartingObservation> m_sourceCountsTask;
    std::shared_ptr<class RestartingObservation> m_originCountsTask;
    std::shared_ptr<class RestartingObservation> m_indexCountsTask;
    std::shared_ptr<class RowLandedStream> m_rowLandedContinuation;
    StoreTaskHandle m_importPollTask;
    QMetaObject::Connection m_syncDownWatch;
    QMetaObject::Connection m_initialSyncDownWatch;
    bool m_syncDownRecheckQueued = false;
    StoreTaskHandle m_syncFetchRefreshTask;
    bool m_syncFetchRefreshAgain = false;
    std::vector<Continuation> m_syncFetchRefreshWaiters;
    int64_t m_syncFetchRefreshGeneration = 0;
    std::optional<QByteArray> m_searchEmbeddingData;
    StoreTaskHandle m_searchEmbeddingTask;
    std::optional<AppDatabase::ScreenshotWindow> m_pendingWindow;
    std::optional<StoreTimer> m_windowCoalesceTask;
    uint64_t m_windowSerial = 0;
    std::optional<std::chrono::milliseconds> m_lastWindowFlushAt;
    int64_t m_windowGeneration = 0;
    int64_t m_observingWindowGeneration = 0;
    int64_t m_appliedWindowGeneration = -1;
    std::optional<Continuation> m_windowWaiter;
    int64_t m_windowWaiterGeneration = 0;
    std::optional<std::map<Screenshot::Source, int64_t>> m_pendingSourceCounts;
    std::optional<StoreTimer> m_sourceCountsCoalesceTask;
    std::optional<std::pair<int64_t, int64_t>> m_pendingIndexCounts;
    std::optional<StoreTimer> m_indexCountsCoalesceTask;
    bool m_isLoadingPage = false;

    // --- library limit state ---
    class CloudKeyValueStore *m_keyValueStore = nullptr;
    bool m_ubiquitousStoreObserverInstalled = false;
    QMetaObject::Connection m_ubiquitousStoreObserver;
    bool m_isUploadBursting = false;
    StoreTaskHandle m_uploadBurstClearTask;
    std::optional<int64_t> m_pendingCleanupCap;
    int64_t m_libraryCapCommitGeneration = 0;
    std::optional<LibraryCapPair> m_confirmedLibraryCapBeforeDeferral;
    std::optional<int64_t> m_quietEdgeParkedLibraryCap;
    std::optional<int64_t> m_dismissedUnconfirmedLibraryCap;
    bool m_isResolvingUnconfirmedLibraryCap = false;
    bool m_pendingCapSyncCompletionCheck = false;
    // The running clean-up and limit commit: results that several callers await (defined with the
    // limit code).
    struct LibraryCleanupSlot;
    struct LibraryCapCommitSlot;
    std::shared_ptr<LibraryCleanupSlot> m_libraryCleanupTask;
    StoreTaskHandle m_libraryCleanupHandle;
    std::shared_ptr<LibraryCapCommitSlot> m_libraryCapCommitTask;
    bool isSyncQuietForLibraryCap() const;
    bool mayEnforceLibraryCapNow() const;
    QCoro::Task<> enforceUnconfirmedLibraryCap();
    QCoro::Task<bool> runLibraryCleanupTask();
    QCoro::Task<LibraryCapCommitDecision> runLibraryCapCommit(
        std::shared_ptr<LibraryCapCommitSlot> previous, int64_t generation, std::optional<int64_t> cap);
    QCoro::Task<> applyCommittedLibraryCap(std::optional<int64_t> cap);
    QCoro::Task<bool> handOffTrimChunks(
        const std::vector<Screenshot> &list, StoreTaskHandle handle, int64_t *handedOff);
    QCoro::Task<int64_t> removeTrimChunksLocally(const std::vector<Screenshot> &list, StoreTaskHandle handle);
    void startUbiquitousStoreReconciliation();

    // --- trash and queries state ---
    LibraryWipeServices m_wipeServices;
    // The shared second half of both purges: hand-off, guarded delete, files and index entries
    // of the rows deleted, and a new upload for rows restored meanwhile.
    QCoro::Task<> purgeTrashed(
        std::vector<Screenshot> rows, std::optional<QDateTime> trashedBefore, QString deleteFailurePrefix);
    void removeDeletedFiles(const std::vector<Screenshot> &fetched, const std::vector<QString> &deleted);
    void removeFromLoadedAfterTrash(const QUuid &id);

    // --- edits state ---
    QCoro::Task<RestoreOriginalSummary> performRestoreOriginal(QUuid id);
    QCoro::Task<bool> finishRestoreFromBackup(Screenshot screenshot);
    QCoro::Task<bool> restoreWithoutBackup(Screenshot screenshot);
    // Starts the photo-library follow-up on its own; it ends when the store is gone.
    void startPhotosFollowUp(const QUuid &id);
    // After a recorded content change: onUpdated, then onNeedsReindex, then (when asked) the
    // photo-library follow-up.
    void announceContentChange(const QUuid &id, bool applyToPhotos);
    // Replaces the search entry's text with nothing until indexing donates anew; never for a
    // private screenshot.
    void donateBlankSearchEntry(const QUuid &id, std::optional<int64_t> contentRevision, bool isPrivate);
    // Whether a seal for the id could be recorded: the row exists and the user may edit it.
    QCoro::Task<bool> sealCanBeRecorded(QUuid id);

    // --- ingest state ---
    InProcessNotificationCenter *m_notificationCenter = nullptr;
    OCRContentNotifier *m_ocrContentNotifier = nullptr;
    // Puts a freshly upserted row at the top of the loaded feed (when no search text is set).
    void insertAtTopOfFeed(const Screenshot &row);
    // Whether loaded copies keep recognised lines: a search text is active.
    bool keepsOcrLinesInMemory() const;
};

} // namespace tessaly
