#pragma once

#include "Core/Clock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlObservation.h"
#include "VisionTypes/Screenshot.h"
#include "tessaly/FileStore/IngestStore.h"
#include "tessaly/Store/ScreenshotSealing.h"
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
    QCoro::Task<AnnotationSaveResult> saveAnnotations(
        QUuid id, std::vector<Stroke> strokes, bool applyToPhotos, bool sealConfirmed);
    // Restore Original's entry. Never throws.
    QCoro::Task<RestoreOriginalSummary> restoreOriginal(QUuid id);
    // The sealed save: renders the seal (one retry after 0.3 s) and commits it; a seal with
    // nothing to burn in falls back to the plain write. A read-only shared row is refused
    // before rendering.
    QCoro::Task<bool> updateAnnotations(
        QUuid id, Screenshot screenshot, std::vector<Stroke> strokes, bool applyToPhotos);
    // The plain write: strokes as JSON in the row (NULL for none); the image files stay.
    // Unchanged strokes write nothing and answer true.
    QCoro::Task<bool> writeAnnotations(QUuid id, std::vector<Stroke> strokes, bool applyToPhotos);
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
    void replaceContent(SqlConnection &db, const ContentReplacement &replacement) override;

    // --- ingest section: further members go here ---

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
};

} // namespace tessaly
