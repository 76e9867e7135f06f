#pragma once

#include "Core/Clock.h"
#include "Core/ThreadContext.h"
#include "Intelligence/SmartTextEnvironment.h"
#include "Persistence/AppDatabase.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Sharing/ShareManager.h"
#include "tessaly/Services/AppDelegatePlatform.h"
#include "tessaly/Services/IndexingServices.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Shell/WidgetActionPerformer.h"
#include "tessaly/Store/LibraryWipeServices.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class AppDelegate;
class AppSettings;
class CloudKeysWipe;
class CloudAccountStatusSource;
class CloudContainer;
class CloudService;
class FeedSemanticSearch;
class CloudKeyValueStore;
class FileStore;
class AppGroupInbox;
class GroupNamingService;
class ImportAssembly;
class InProcessNotificationCenter;
class OCRContentNotifier;
class OpenedFilesImporter;
class OriginalFetchBuffer;
class ScreenshotStore;
class SettingsDomainWipe;
class SentenceEmbeddingEngine;
class SearchIndexService;
class PrivateSyncEngine;
class SharedDatabaseSyncEngine;
class SharedSyncEngine;
class SharedSyncEngineControl;
class NetworkPathSource;
class PowerStateSource;
class ThermalStateSource;
class FeedOriginalFetcher;
class SyncActivityReporter;
class SyncEngine;
class SyncEngineControl;
class SyncLogStore;
class WidgetActionDrain;
class WidgetSnapshotProducer;
class WidgetSnapshotWipe;

// The composition root: opens the library database, builds every service once, wires the
// store's hooks and the sync callbacks, and runs the start sequence. Services of subsystems
// that do not exist yet arrive through Dependencies as narrow interfaces and are simply not
// wired while absent.
//
// Main thread only. Construct, co_await start(), later stop(): stop() releases the services in
// reverse order and closes the database.
class AppServices : public QObject, private WidgetActionPerformer {
    Q_OBJECT
public:
    struct Dependencies {
        Clock *clock = nullptr; // Clock::system() when null
        AppSettings *settings = nullptr; // AppSettings::shared() when null
        // Where "tessaly.sqlite" lives; AppFileLocations::libraryDirectory() when empty.
        QString libraryFolder;
        // The cloud container's folder; CloudContainer::defaultLocation() when empty. No
        // container is opened under a test host.
        QString cloudContainerFolder;
        bool isTestHost = false;
        // Tells the user something they must know (title, text); logged in any case.
        std::function<void(const QString &, const QString &)> tellUser;
        // Ends the program after a fault that leaves no database at all; qFatal when unset.
        std::function<void(const QString &)> fatal;
        FileStore *fileStore = nullptr; // FileStore::shared() when null
        InProcessNotificationCenter *notificationCenter = nullptr;
        SyncActivityReporter *syncActivity = nullptr;
        OCRContentNotifier *ocrContentNotifier = nullptr;
        // Steps of the library wipe; the settings and cloud-key steps are filled in over the
        // program's own settings and the cloud container's key-value store when left null.
        LibraryWipeServices wipeServices;
        // Later subsystems; null = not wired.
        SyncEngineService *syncEngine = nullptr;
        SharedSyncEngineService *sharedSyncEngine = nullptr;
        SyncProgressModelService *progressModel = nullptr;
        VisionIndexerService *visionIndexer = nullptr;
        // Makes the indexer over the store once it exists (used when visionIndexer is null), with
        // what its naming runs on and the search index it donates to (null under a test host);
        // the services own it.
        std::function<std::unique_ptr<VisionIndexerService>(ScreenshotStore &, std::shared_ptr<AppDatabase>,
            const SmartTextEnvironment &, SearchIndexService *)>
            makeVisionIndexer;
        ImportCoordinatorService *importCoordinator = nullptr;
        // Makes the import of the desktop's screenshots over the store once it exists (used when
        // importCoordinator is null); the services own it and start it at launch once onboarding
        // is done.
        std::function<std::unique_ptr<ImportAssembly>(ScreenshotStore &, FileStore &)> makeImportCoordinator;
        SyncNotifierService *syncNotifier = nullptr;
        CrossDeviceNotifierService *crossDeviceNotifier = nullptr;
        ActivityCenterService *activityCenter = nullptr;
        SyncTelemetryAggregators *syncTelemetry = nullptr;
        SyncLogStoreService *syncLogStore = nullptr;
        // The sync log the private engine writes its errors to; null: none.
        SyncLogStore *syncLog = nullptr;
        NetworkReachabilityMonitoring *networkMonitor = nullptr;
        // What the sync engine's prefetch of originals waits for (main thread, outliving the
        // services); null: a free path, normal power, a cool machine.
        NetworkPathSource *networkPath = nullptr;
        PowerStateSource *power = nullptr;
        ThermalStateSource *thermal = nullptr;
        // Makes the delegate's capture service over the store; unset = no capture service.
        std::function<std::unique_ptr<CaptureServiceClient>(ScreenshotStore &)> makeCaptureService;
        // Removes a folder of the private temporary base ("TessalyDragExports", ...).
        std::function<void(const QString &)> removeTemporaryFolder;
        // Starts a scrolling capture when the widget asks for one; unset = the request is logged.
        std::function<void()> startScrollingCapture;
    };

    // How the database was opened.
    enum class DatabaseOrigin { file, fileAfterSettingAside, inMemory };

    explicit AppServices(Dependencies dependencies, QObject *parent = nullptr);
    ~AppServices() override;

    // "halvrn7.tessaly.launch".
    static const QLoggingCategory &launchLogger();

    // ---- observable state ---------------------------------------------------------------------
    bool isReady() const { return m_isReady; }
    const std::shared_ptr<AppDatabase> &database() const { return m_database; }
    ScreenshotStore *store() const { return m_store.get(); }
    AppSettings *appSettings() const { return m_appSettings; }
    SyncProgressModelService *progressModel() const { return m_deps.progressModel; }
    ImportCoordinatorService *importCoordinator() const { return m_deps.importCoordinator; }
    ActivityCenterService *activityCenter() const { return m_deps.activityCenter; }
    SyncActivityReporter *syncActivity() const { return m_deps.syncActivity; }
    // The private sync engine as the library wipe stops and resets it; null without a cloud.
    SyncEngineControl *syncEngineControl() const;
    // The shared-database engine when a cloud is configured; null otherwise.
    SharedSyncEngineControl *sharedSyncEngineControl() const;
    // Originals not on this machine, for the feed: the private engine's download; null without a
    // cloud.
    FeedOriginalFetcher *feedOriginalFetcher() const;
    // The import of files the user opens or drops; null until the services own an import.
    OpenedFilesImporter *openedFilesImporter() const;
    SyncEngineService *syncEngine() const { return m_deps.syncEngine; }
    SharedSyncEngineService *sharedSyncEngine() const { return m_deps.sharedSyncEngine; }
    VisionIndexerService *visionIndexer() const { return m_deps.visionIndexer; }
    CloudContainer *cloudContainer() const { return m_cloudContainer.get(); }
    // The cloud the user configured (a container folder, "cloud.containerPath", or a server,
    // "cloud.backend" = "postgres" with "cloud.postgres.*"), or null: then nothing syncs.
    CloudService *cloudService() const;
    // Why a cloud that was asked for is not there (a configuration refused before connecting),
    // for the sync settings; empty when there is one or none was asked for.
    const QString &cloudRefusal() const { return m_cloudRefusal; }
    // Whether the cloud is a sync server, which signs in with a password the user may keep in
    // the desktop keyring.
    bool usesServerCloud() const { return !m_serverPasswordKey.isEmpty(); }
    // Puts the server's password into the desktop keyring, off the main thread, and has the
    // cloud sign in again with it. Answers an empty text, or why it was not stored.
    QCoro::Task<QString> storeServerPassword(QString password);
    // What a ShareManager of this program works with; none without a cloud.
    std::optional<ShareManager::Dependencies> shareManagerDependencies() const;
    // The account status of that cloud for the store's and onboarding's questions; null without one.
    CloudAccountStatusSource *cloudAccountStatus() const { return m_cloudAccountStatus.get(); }
    SearchIndexService *spotlightIndex() const { return m_spotlightIndex.get(); }
    // What the store embeds search text with and the indexer stores vectors with; and the feed's
    // search by meaning over the library and the search index. Null before the services are built.
    const SentenceEmbeddingEngine *embeddingEngine() const { return m_embeddingEngine.get(); }
    FeedSemanticSearch *semanticSearch() const { return m_semanticSearch.get(); }
    AppDelegate *appDelegate() const;
    std::optional<DatabaseOrigin> databaseOrigin() const { return m_databaseOrigin; }
    const std::shared_ptr<OriginalFetchBuffer> &originalFetchBuffer() const { return m_originalFetchBuffer; }
    // The language model the settings chose (unavailable unless the user set a local model
    // server), what the text services run on, and the stacks' naming service; null before
    // the services are built.
    LanguageModel *languageModel() const { return m_languageModel.get(); }
    SmartTextEnvironment smartTextEnvironment() const;
    GroupNamingService *groupNamingService() const { return m_groupNamingService.get(); }
    // The widget's snapshot and the actions it queues; null before the services are built and
    // under a test host.
    WidgetSnapshotProducer *widgetSnapshots() const { return m_widgetSnapshots.get(); }
    WidgetActionDrain *widgetActions() const { return m_widgetActions.get(); }

    // ---- composition root and database opening -------------------------------------------
    QCoro::Task<> start(AppDelegate *delegate);
    // Opens and migrates the database at path. A corrupt file (or one that is not a database)
    // is renamed aside with its companions and a new one is made; any other failure leaves the
    // files alone and the library lives in memory. Either is logged and told to the user.
    QCoro::Task<std::shared_ptr<AppDatabase>> openDatabase(QString path);
    // The migration already ran when the database was opened; kept for the start sequence.
    QCoro::Task<> migrateDatabaseAtLaunch();
    QCoro::Task<> awaitReady();
    // Releases every service in reverse order and closes the database. Idempotent.
    void stop();
    // stop() once the file store's background work (trimmed files' deletes, hi-thumbnail writes,
    // ingests under way) has ended, so none of it runs against a released store. Waits without
    // blocking the event loop, which that work resumes through; logs when the wait passes
    // backgroundWorkNotice and stops anyway once it passes backgroundWorkLimit. beforeStop runs
    // right before the stop, when this object still stands.
    QCoro::Task<> stopAfterBackgroundWork(std::function<void()> beforeStop = {});
    static constexpr std::chrono::seconds backgroundWorkNotice { 2 };
    static constexpr std::chrono::seconds backgroundWorkLimit { 10 };
    // The path a corrupt database is renamed to (companions add "-wal" and "-shm").
    static QString setAsidePath(const QString &databasePath, const QDateTime &when);
    // SQLite's "corrupt" and "not a database" answers.
    static bool isCorruptDatabaseError(int sqliteCode);

    // ---- service construction and hooks ----------------------------------------------------
    void buildServices(std::shared_ptr<AppDatabase> database);
    SyncEngineCallbacks makeSyncEngineCallbacks();
    void installSharedEngineCallbacks();

    // ---- sync start and bootstrap ---------------------------------------------------------
    QCoro::Task<> startSync();
    QCoro::Task<> runHistoryPanelBootstrap();
    void installHistoryPanelBootstrap(AppDelegate *delegate);
    QCoro::Task<> awaitDesktopOnboardingDone();
    // Returns once the onboarding is finished or its window was closed (AppDelegate::onboardingPutAway()).
    QCoro::Task<> awaitOnboardingPutAway();

    // ---- start sequence and scene lifecycle ----------------------------------------------
    enum class ScenePhase { background, inactive, active };
    QCoro::Task<> runStartSequence();
    // Starts the indexer, its delayed backfill and the search-index re-donation. Runs once the
    // services exist, whether or not a sync engine or the panel's start sequence ever runs, so
    // new screenshots are recognised in any case. Idempotent.
    void startIndexing();
    void handleScenePhase(ScenePhase phase);
    bool didTrackSyncStarted() const { return m_didTrackSyncStarted; }
    std::optional<QDateTime> lastBackgroundedAt() const { return m_lastBackgroundedAt; }

    // ---- sync progress throttle ------------------------------------------------------------
    static constexpr std::chrono::milliseconds syncProgressWindow { 750 };
    void receiveSyncProgress(SyncProgress value);
    void applySyncProgress(SyncProgress value);
    void flushPendingSyncProgress();
    std::optional<SyncProgress> lastAppliedSyncProgress() const { return m_lastAppliedSyncProgress; }

    // Duration buckets of "launch_timing" and "session_ended".
    static QString launchTimingBucket(double seconds);
    static QString sessionBucket(double seconds);

Q_SIGNALS:
    void isReadyChanged();
    // Why the configured cloud is not used changed (a login the server refused, or one it took
    // again after a new password); empty once it is used.
    void cloudRefusalChanged(const QString &reason);

private:
    // One open and migration of the file; never throws.
    struct OpenAttempt {
        std::shared_ptr<AppDatabase> database;
        std::exception_ptr failure;
        bool duringMigration = false;
    };
    QCoro::Task<OpenAttempt> openAndMigrate(QString path);
    void stopProgram(const QString &logLine, const QString &message);
    std::shared_ptr<AppDatabase> openInMemoryOrStop();
    void setAside(const QString &path);
    void tellUser(const QString &title, const QString &text);
    // What the file store's open-time clean-up moved aside (or could not), told to the user.
    void tellAboutSetAsideFiles(int setAside, int notSetAside, const QString &folder);
    // Steps of buildServices() (AppServicesBuild.cpp).
    void openLanguageModel();
    void openCloud();
    void wireOriginalFetches();
    void wireStoreHooks();
    void wireKeyValueStores();
    // Makes the configured container the program's cloud (signed in as its account), or the
    // configured server's (AppServicesServerCloud.cpp); then startCloud(service) installs it
    // for CloudConfig, turns its change notices into pushes and builds the sync engine over it.
    void startContainerCloud();
    void startServerCloud();
    void startCloud(std::unique_ptr<CloudService> service, const QString &where);
    // A cloud was asked for and cannot be made: one line in the log, the same text in settings.
    void refuseCloud(const QString &reason);
    void setCloudRefusal(const QString &reason);
    // The private sync engine over the cloud service, unless one was handed in.
    void buildSyncEngine();
    void buildSharedSyncEngine();
    static QVariantMap cloudPushPayload(CloudDatabaseScope scope);
    void handOverToDelegate();
    // The parts of runStartSequence() (AppServicesStart.cpp).
    void handOverServicesAtStart(AppDelegate *delegate);
    QCoro::Task<> seedSyncProgress();
    void handOverLibraryServices(AppDelegate *delegate);
    void handOverSettingsAndIndexer(AppDelegate *delegate);
    void ensureCaptureService(AppDelegate *delegate);
    // The import made through makeImportCoordinator, its start at launch and its release.
    void buildImportCoordinator();
    QCoro::Task<> startImportAtLaunch();
    void releaseImportCoordinator();
    // The widget's side of the app group: the snapshot kept in step and the queued actions
    // performed (AppServicesWidget.cpp).
    void startWidgetExchange();
    void importScreenshots() override;
    bool canStartScrollingCapture() const override;
    void startScrollingCapture() override;
    void postToMain(std::function<void()> job) const;

    Dependencies m_deps;
    Clock *m_clock;
    AppSettings *m_appSettings = nullptr;
    bool m_isReady = false;
    std::optional<DatabaseOrigin> m_databaseOrigin;
    std::shared_ptr<AppDatabase> m_database;
    std::unique_ptr<CloudContainer> m_cloudContainer;
    // On the container above when it is the cloud: destroyed before it.
    std::unique_ptr<CloudService> m_cloudService;
    QString m_cloudRefusal;
    // The keyring entry of the server's password while the cloud is a server; empty otherwise.
    QString m_serverPasswordKey;
    std::unique_ptr<CloudAccountStatusSource> m_cloudAccountStatus;
    // The sync activity reporter when none was handed in: before the store, which reads it.
    std::unique_ptr<SyncActivityReporter> m_ownedSyncActivity;
    // On the cloud service, the database and the reporter: destroyed before them, after the store
    // whose hooks call it.
    std::unique_ptr<SyncEngine> m_syncEngine;
    std::unique_ptr<PrivateSyncEngine> m_privateSyncEngine;
    std::unique_ptr<SharedSyncEngine> m_sharedSyncEngine;
    std::unique_ptr<SharedDatabaseSyncEngine> m_sharedDatabaseSyncEngine;
    // The wipe steps built here; they outlive the store that holds pointers to them.
    std::unique_ptr<SettingsDomainWipe> m_settingsWipe;
    std::unique_ptr<CloudKeysWipe> m_cloudKeysWipe;
    std::unique_ptr<AppGroupInbox> m_sharedInbox;
    std::unique_ptr<WidgetSnapshotWipe> m_widgetWipe;
    // The system-search index; outlives the store that holds a pointer to it.
    std::unique_ptr<SearchIndexService> m_spotlightIndex;
    // Before the store, which holds the naming service: destroyed after it.
    std::unique_ptr<LanguageModel> m_languageModel;
    std::unique_ptr<GroupNamingService> m_groupNamingService;
    // Before the store and the indexer, which embed with it: destroyed after them.
    std::unique_ptr<SentenceEmbeddingEngine> m_embeddingEngine;
    std::unique_ptr<ScreenshotStore> m_store;
    // Reads the store: destroyed before it.
    std::unique_ptr<FeedSemanticSearch> m_semanticSearch;
    std::unique_ptr<VisionIndexerService> m_ownedVisionIndexer;
    std::unique_ptr<ImportAssembly> m_importAssembly;
    std::shared_ptr<OriginalFetchBuffer> m_originalFetchBuffer;
    // Read the database and the import: released before them.
    std::unique_ptr<WidgetSnapshotProducer> m_widgetSnapshots;
    std::unique_ptr<WidgetActionDrain> m_widgetActions;
    // Where "main-thread tasks" of callbacks held by other services are posted.
    ThreadContext::Handle m_mainThread;
    // Alive as long as the services: the sync engine's callbacks posted to the main thread run only
    // while it is (the models and notifiers they reach go with the services' owner).
    std::shared_ptr<void> m_callbacksLive = std::make_shared<int>(0);
    QPointer<AppDelegate> m_appDelegate;
    bool m_historyPanelBootstrapStarted = false;
    bool m_didTrackSyncStarted = false;
    bool m_indexingStarted = false;
    Clock::Handle m_indexerBackfill;
    std::optional<QDateTime> m_lastBackgroundedAt;
    // Sync progress throttle.
    Clock::Handle m_syncProgressThrottleTask;
    std::optional<SyncProgress> m_pendingSyncProgress;
    std::optional<SyncProgress> m_lastAppliedSyncProgress;
};

} // namespace tessaly
