#pragma once

#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlObservation.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/FileStore/IngestStore.h"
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
struct ScreenshotFeaturePrintRow;

// What the library store calls besides its database. Null members are not wired: the steps
// that need them are skipped. The settings and the clock are always present.
struct ScreenshotStoreServices {
    AppSettings *settings = nullptr; // AppSettings::shared() when null
    Clock *clock = nullptr; // Clock::system() when null
    FileStore *fileStore = nullptr;
    SpotlightIndex *spotlightIndex = nullptr;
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
    const std::shared_ptr<AppDatabase> &sharedDatabase() const { return m_database; }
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
    int64_t indexDone() const { return m_indexDone; }
    int64_t indexTotal() const { return m_indexTotal; }
    const std::vector<Screenshot> &trashedScreenshots() const { return m_trashedScreenshots; }
    const std::vector<Screenshot> &privateScreenshots() const { return m_privateScreenshots; }
    std::optional<Screenshot::Source> activeFilter() const { return m_activeFilter; }
    const QString &searchQuery() const { return m_searchQuery; }
    bool hasLoadedInitial() const { return m_hasLoadedInitial; }
    bool isFilterUpdating() const { return m_isFilterUpdating; }
    std::optional<bool> iCloudAvailable() const { return m_iCloudAvailable; }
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
    void setIndexDone(int64_t value);
    void setIndexTotal(int64_t value);
    void setTrashedScreenshots(std::vector<Screenshot> value);
    void setPrivateScreenshots(std::vector<Screenshot> value);
    void setActiveFilterValue(std::optional<Screenshot::Source> value);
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
    // The search inputs of the feed window: source, free text, dates, embedding.
    struct WindowSearchFilter {
        std::optional<Screenshot::Source> source;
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

    // =========================================================================================
    // Trash, private flag, queries, wipe, expiry, telemetry snapshot and export read
    // =========================================================================================

    // --- trash and queries section: further members go here ---

    // =========================================================================================
    // Edits: seal commits, dimensions, annotation saves, follow-ups, restore, photo library step
    // =========================================================================================

    // --- edits section: further members go here ---

    // =========================================================================================
    // Ingest, deletion, index results, bookkeeping, similarity, generated names
    // =========================================================================================
    QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) override;
    QCoro::Task<> restoreFromTrash(QUuid id) override;
    void replaceContent(SqlConnection &db, const ContentReplacement &replacement) override;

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
    // Whether the row belongs to the upload progress total (the "total" rule of the upload
    // counters, on a value in memory).
    static bool countsTowardUploadProgress(const Screenshot &screenshot);

    // -- Index result writers. Each writes only while the row still has the content revision the
    // result was computed from, and answers false otherwise (never an error).
    struct IndexResult {
        std::optional<QString> ocrText;
        std::vector<QString> tags;
        std::optional<std::vector<OCRLine>> ocrLines;
        std::optional<Rect> salientRect;
        std::optional<QString> tagsJSON;
        std::optional<QString> ocrLinesJSON;
        std::optional<QString> salientRectJSON;
        std::optional<double> aestheticsScore;
        bool clearFeaturePrint = false;
        std::optional<QByteArray> featurePrintData;
        std::optional<QByteArray> sentenceEmbeddingData;
        std::optional<QString> safeSearchText;
        std::optional<QString> safeTagsJSON;
        std::optional<QString> safeOcrLinesJSON;
        std::optional<QString> safeGeneratedName;
        std::optional<QByteArray> safeFeaturePrint;
        std::optional<QString> safeSalientRectJSON;
        std::optional<QByteArray> safeSentenceEmbedding;
        std::optional<QString> safeTablesJSON;
        std::optional<QString> safeBarcodesJSON;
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
    using GroupNamingCandidate = std::pair<QString, std::vector<Screenshot>>;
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
    int64_t m_indexDone = 0;
    int64_t m_indexTotal = 0;
    std::vector<Screenshot> m_trashedScreenshots;
    std::vector<Screenshot> m_privateScreenshots;
    std::optional<Screenshot::Source> m_activeFilter;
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

    // --- library limit state ---

    // --- trash and queries state ---

    // --- edits state ---

    // --- ingest state ---
    InProcessNotificationCenter *m_notificationCenter = nullptr;
    OCRContentNotifier *m_ocrContentNotifier = nullptr;
    // Puts a freshly upserted row at the top of the loaded feed (when no search text is set).
    void insertAtTopOfFeed(const Screenshot &row);
    // Whether loaded copies keep recognised lines: a search text is active.
    bool keepsOcrLinesInMemory() const;
};

} // namespace tessaly
