#include "tessaly/Shell/AppServices.h"

#include "Sync/SyncActivityReporter.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Logging.h"
#include "Intelligence/GroupNamingService.h"
#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Cloud/CloudBackendChoice.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Platform/Embeddings/LinuxSentenceEmbeddings.h"
#include "Platform/Embeddings/LocalServerSentenceEmbeddings.h"
#include "Platform/LanguageModel/ConfiguredLanguageModel.h"
#include "Sync/SyncActivityReporter.h"
#include "Telemetry/SystemUbiquitousKeyValueStore.h"
#include "Telemetry/TelemetryConsent.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Feed/LibrarySemanticSearch.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Import/AppGroupInbox.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/OriginalFetchBuffer.h"
#include "tessaly/Shell/ServicesMainThread.h"
#include "tessaly/Shell/WidgetSnapshotWipe.h"
#include "tessaly/Store/CloudConfigAccountStatus.h"
#include "tessaly/Store/CloudKeysWipe.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/SearchIndexService.h"
#include "tessaly/Store/SettingsDomainWipe.h"

#include <QPointer>

#include <coroutine>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

namespace {

// Reads the row (nothing when it is gone) and hands it to the indexer. The indexer is held
// weakly when it is a QObject: the program may stop while the read is in flight, and the indexer
// goes with it.
QCoro::Task<> readThenIndex(QPointer<ScreenshotStore> store, VisionIndexerService *indexer,
    void (VisionIndexerService::*index)(const Screenshot &), QUuid id)
{
    if (!store)
        co_return;
    QPointer<QObject> indexerObject = dynamic_cast<QObject *>(indexer);
    const bool guarded = indexerObject != nullptr;
    QCoro::Task<std::optional<Screenshot>> reading = store->screenshot(id);
    const std::optional<Screenshot> screenshot = co_await std::move(reading);
    if (screenshot && (!guarded || indexerObject))
        (indexer->*index)(*screenshot);
}

QCoro::Task<> resetForLimitChange(
    SyncEngineService *engine, ImportCoordinatorService *importer, std::optional<int64_t> cap, bool confirmed)
{
    // The coordinator is held weakly: the services may stop while the engine or the indexer is
    // still resetting, and the coordinator goes with them.
    QPointer<QObject> importerObject = dynamic_cast<QObject *>(importer);
    const bool guarded = importerObject != nullptr;
    const auto importerAlive = [&] { return importer && (!guarded || importerObject); };
    if (engine) {
        QCoro::Task<> resetting = engine->resetUploadWindow(cap, confirmed);
        co_await std::move(resetting);
    }
    if (!importerAlive())
        co_return;
    if (VisionIndexerService *coordinatorIndexer = importer->visionIndexer()) {
        QCoro::Task<> indexerReset = coordinatorIndexer->resetForLibraryLimitChange();
        co_await std::move(indexerReset);
        if (!importerAlive())
            co_return;
    }
    QCoro::Task<> restart = importer->requestRestart();
    co_await std::move(restart);
}

// Stops the screenshot's share; without a cloud the store learns that sharing is not configured
// instead of believing the share ended.
QCoro::Task<> stopSharingThrough(std::optional<ShareManager::Dependencies> dependencies, QUuid id)
{
    if (!dependencies)
        throw ShareManager::ShareError(ShareManager::ShareError::Kind::notConfigured);
    ShareManager manager(std::move(*dependencies));
    QCoro::Task<> stopping = manager.stopSharing(id);
    co_await stopping;
}

// The lexical embedding, or the user's local embeddings server when one is set and may be used.
std::shared_ptr<const SentenceEmbeddings> configuredEmbeddings(const QSettings &settings)
{
    const auto server = LocalServerSentenceEmbeddings::Configuration::fromSettings(settings);
    if (!server)
        return std::make_shared<LinuxSentenceEmbeddings>();
    if (const std::optional<QString> refusal = server->refusal()) {
        qCWarning(lcLaunch).noquote() << "buildServices: the embeddings server is not used:" << *refusal;
        return std::make_shared<LinuxSentenceEmbeddings>();
    }
    return std::make_shared<LocalServerSentenceEmbeddings>(*server);
}

} // namespace

void AppServices::postToMain(std::function<void()> job) const
{
    m_mainThread.post(std::move(job));
}

SmartTextEnvironment AppServices::smartTextEnvironment() const
{
    return { m_languageModel.get(), &LanguageModelGate::shared(), m_clock,
        &IntelligenceCapabilities::AvailabilityCache::shared(), &ThermalMonitor::shared() };
}

void AppServices::buildServices(std::shared_ptr<AppDatabase> database)
{
    m_mainThread = ThreadContext::currentHandle();
    m_database = std::move(database);

    openLanguageModel();

    // What the sync engine is doing, as the store, the progress views and the settings follow it;
    // there whether or not a cloud is configured.
    if (!m_deps.syncActivity) {
        m_ownedSyncActivity = std::make_unique<SyncActivityReporter>();
        m_deps.syncActivity = m_ownedSyncActivity.get();
    }
    ScreenshotStore::Services storeServices;
    storeServices.groupNamingService = m_groupNamingService.get();
    storeServices.settings = m_appSettings;
    storeServices.clock = m_clock;
    storeServices.fileStore = m_deps.fileStore ? m_deps.fileStore : &FileStore::shared();
    storeServices.syncActivity = m_deps.syncActivity;
    // The activity centre takes the store's index counts through its intake.
    storeServices.activityCenter = dynamic_cast<ActivityCenterIntake *>(m_deps.activityCenter);
    m_embeddingEngine
        = std::make_unique<SentenceEmbeddingEngine>(configuredEmbeddings(m_appSettings->defaults()));
    storeServices.embeddingEngine = m_embeddingEngine.get();
    if (!m_deps.isTestHost) {
        // Beside the library it indexes.
        const QString folder
            = m_deps.libraryFolder.isEmpty() ? AppFileLocations::libraryDirectory() : m_deps.libraryFolder;
        m_spotlightIndex = SearchIndexService::open(SearchIndexService::pathInFolder(folder), *m_clock);
        storeServices.spotlightIndex = m_spotlightIndex.get();
    }
    // The cloud first: the store asks its account whether the library syncs.
    openCloud();
    storeServices.accountStatus = m_cloudAccountStatus.get();
    m_store = std::make_unique<ScreenshotStore>(m_database, storeServices);
    m_semanticSearch = std::make_unique<LibrarySemanticSearch>(*m_store, m_spotlightIndex.get());

    wireKeyValueStores();

    if (!m_deps.visionIndexer && m_deps.makeVisionIndexer) {
        m_ownedVisionIndexer
            = m_deps.makeVisionIndexer(*m_store, m_database, smartTextEnvironment(), m_spotlightIndex.get());
        m_deps.visionIndexer = m_ownedVisionIndexer.get();
    }
    buildImportCoordinator();

    wireStoreHooks();

    if (m_deps.importCoordinator && m_deps.visionIndexer)
        m_deps.importCoordinator->setVisionIndexer(m_deps.visionIndexer);
    if (m_deps.visionIndexer) {
        VisionIndexerService *indexer = m_deps.visionIndexer;
        storeServices.fileStore->onIngested
            = [indexer](const Screenshot &screenshot, const QByteArray &bytes) {
                  indexer->enqueue(screenshot, bytes);
              };
    }

    wireOriginalFetches();

    if (m_deps.syncEngine)
        m_deps.syncEngine->configure(makeSyncEngineCallbacks());
    if (m_deps.sharedSyncEngine)
        installSharedEngineCallbacks();

    m_isReady = true;
    Q_EMIT isReadyChanged();
}

// The language model the settings chose and the stacks' naming service over it; before the store,
// which names its groups with it.
void AppServices::openLanguageModel()
{
    ConfiguredLanguageModel languageModel
        = ConfiguredLanguageModel::fromSettings(m_appSettings->defaults(), *m_clock);
    if (languageModel.refusal)
        qCWarning(lcLaunch).noquote()
            << "buildServices: the language-model server is not used:" << *languageModel.refusal;
    m_languageModel = std::move(languageModel.model);
    m_groupNamingService = std::make_unique<GroupNamingService>(m_database, smartTextEnvironment());
}

// The configured cloud and its key-value container; none under a test host.
void AppServices::openCloud()
{
    if (m_deps.isTestHost)
        return;
    // Sync is the user's choice: only a configured cloud makes the container a cloud. The
    // key-value store opens in any case (at its default folder when nothing is configured).
    const CloudBackendChoice choice = CloudBackendChoice::fromSettings(m_appSettings->defaults());
    if (!choice.reason.isEmpty())
        refuseCloud(choice.reason);
    const bool embedded = choice.kind == CloudBackendChoice::Kind::embedded;
    QString folder = m_deps.cloudContainerFolder;
    if (folder.isEmpty())
        folder = embedded ? choice.containerPath : CloudContainer::defaultLocation();
    auto opened = CloudContainer::open(folder);
    if (opened)
        m_cloudContainer = std::move(*opened);
    else
        qCCritical(lcLaunch).noquote()
            << "buildServices: the cloud container could not be opened (" << opened.error().message
            << "); the library limit and telemetry identity stay on this machine";
    if (m_cloudContainer && embedded)
        startContainerCloud();
    else if (choice.kind == CloudBackendChoice::Kind::postgres)
        startServerCloud();
}

// The originals the sync engine fetches reach the store in batches, on the main thread.
void AppServices::wireOriginalFetches()
{
    QPointer<ScreenshotStore> store(m_store.get());
    ThreadContext::Handle mainThread = m_mainThread;
    m_originalFetchBuffer = std::make_shared<OriginalFetchBuffer>(
        [store, mainThread](OriginalFetchBuffer::Batch batch) {
            mainThread.post([store, batch = std::move(batch)] {
                if (!store)
                    return;
                QHash<QUuid, ScreenshotStore::FetchedOriginalPaths> updates;
                for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                    updates.insert(it.key(), { it->originalPath, it->hiThumbPath });
                store->applyOriginalFetches(updates);
            });
        },
        *m_clock);
}

void AppServices::startContainerCloud()
{
    auto service = std::make_unique<ContainerCloudService>(*m_cloudContainer, *m_clock);
    const QString configured
        = m_appSettings->defaults().value(ContainerCloudService::accountSettingKey()).toString();
    if (const Result<QString> account = service->signInAs(configured); !account)
        qCWarning(lcLaunch).noquote()
            << "startCloud: nobody is signed in to the cloud:" << account.error().message;
    startCloud(std::move(service), QStringLiteral("the container at ") + m_cloudContainer->folder());
}

void AppServices::startCloud(std::unique_ptr<CloudService> service, const QString &where)
{
    // Another library's writes reach the sync engines as pushes do, through the delegate.
    connect(service.get(), &CloudService::remoteChangeNoticed, this, [this](CloudDatabaseScope scope) {
        if (m_appDelegate)
            m_appDelegate->forwardRemoteNotification(cloudPushPayload(scope));
    });
    m_cloudService = std::move(service);
    setCloudRefusal(QString());
    m_cloudAccountStatus = std::make_unique<CloudConfigAccountStatus>();
    CloudConfig::setContainer(m_cloudService.get(), m_clock);
    qCInfo(lcLaunch).noquote() << "startCloud: syncing through" << where;
    buildSyncEngine();
}

void AppServices::refuseCloud(const QString &reason)
{
    qCWarning(lcLaunch).noquote() << "buildServices: no cloud sync:" << reason;
    setCloudRefusal(reason);
}

void AppServices::setCloudRefusal(const QString &reason)
{
    if (m_cloudRefusal == reason)
        return;
    m_cloudRefusal = reason;
    Q_EMIT cloudRefusalChanged(reason);
}

QVariantMap AppServices::cloudPushPayload(CloudDatabaseScope scope)
{
    const QVariantMap metadata { { QStringLiteral("dbs"), int(scope) } };
    const QVariantMap ck { { QStringLiteral("cid"), CloudConfig::containerIdentifier() },
        { QStringLiteral("met"), metadata } };
    return { { QStringLiteral("ck"), ck } };
}

void AppServices::wireKeyValueStores()
{
    m_store->setNotificationCenter(m_deps.notificationCenter);
    m_store->setOCRContentNotifier(m_deps.ocrContentNotifier);
    LibraryWipeServices wipe = m_deps.wipeServices;
    if (!wipe.settingsDomain) {
        m_settingsWipe = std::make_unique<SettingsDomainWipe>(m_appSettings->defaults());
        wipe.settingsDomain = m_settingsWipe.get();
    }
    if (!wipe.cloudKeys && m_cloudContainer) {
        m_cloudKeysWipe = std::make_unique<CloudKeysWipe>(m_cloudContainer->keyValueStore());
        wipe.cloudKeys = m_cloudKeysWipe.get();
    }
    if (!wipe.sharedInbox && !m_deps.isTestHost) {
        m_sharedInbox = std::make_unique<AppGroupInbox>();
        wipe.sharedInbox = m_sharedInbox.get();
    }
    if (!wipe.widgetSnapshot && !m_deps.isTestHost) {
        m_widgetWipe = std::make_unique<WidgetSnapshotWipe>();
        wipe.widgetSnapshot = m_widgetWipe.get();
    }
    m_store->setWipeServices(wipe);
    if (!m_cloudContainer)
        return;
    CloudKeyValueStore *keyValueStore = &m_cloudContainer->keyValueStore();
    m_appSettings->setKeyValueStore(keyValueStore);
    m_store->setKeyValueStore(keyValueStore);
    TelemetryConsent::setKeyValueStore(std::make_shared<SystemUbiquitousKeyValueStore>(keyValueStore));
}

std::optional<ShareManager::Dependencies> AppServices::shareManagerDependencies() const
{
    if (!m_cloudService || !m_database)
        return std::nullopt;
    ShareManager::Dependencies deps;
    deps.container = m_cloudService.get();
    deps.database = m_database;
    deps.clock = m_clock;
    if (SyncEngineService *engine = m_deps.syncEngine)
        deps.enqueuePriority = [engine](QUuid id) { engine->enqueuePriority({ id }, false); };
    // The store's coalescing window hears of each share write, on the main thread.
    QPointer<ScreenshotStore> store(m_store.get());
    const ServicesMainThread main { m_mainThread, m_callbacksLive };
    deps.onRowCommitted = [main, store] {
        main.post([store] {
            if (store)
                store->signalRowLanded();
        });
    };
    return deps;
}

void AppServices::wireStoreHooks()
{
    ScreenshotStore::Hooks &hooks = m_store->hooks;
    SyncEngineService *engine = m_deps.syncEngine;
    SharedSyncEngineService *shared = m_deps.sharedSyncEngine;
    SyncProgressModelService *progress = m_deps.progressModel;
    ImportCoordinatorService *importer = m_deps.importCoordinator;
    VisionIndexerService *indexer = m_deps.visionIndexer;
    QPointer<ScreenshotStore> store(m_store.get());
    QPointer<AppServices> self(this);

    if (engine || shared) {
        auto enqueue = [engine, shared](const QUuid &id, bool notify) {
            if (engine)
                engine->enqueuePriority({ id }, notify);
            if (shared)
                shared->enqueue({ id });
        };
        hooks.onInserted = [enqueue](const QUuid &id) { enqueue(id, true); };
        hooks.onUpdated = [enqueue](const QUuid &id) { enqueue(id, false); };
    }
    if (engine) {
        hooks.onIndexPayloadReady = [engine](const QUuid &id) { engine->enqueueIndexUpload({ id }); };
        // A private screenshot stays on this machine: its record leaves the cloud, and comes
        // back as a new one when it leaves the Private list.
        hooks.onMarkedPrivate = [engine](const QUuid &id) { engine->enqueuePrivateWithdrawal({ id }); };
        hooks.onRemovedFromPrivate = [engine](const QUuid &id) { engine->enqueueReturnFromPrivate({ id }); };
    }
    hooks.stopSharing = [self](QUuid id) {
        return stopSharingThrough(self ? self->shareManagerDependencies() : std::nullopt, id);
    };
    // Without a sync engine there is no cloud copy to hand deletions to, so each one counts as
    // handed over at once. Left unset, the library limit's trim (which insists on a complete
    // hand-off) would never remove anything and would fail every time.
    if (engine) {
        hooks.onDeletedBatch
            = [engine](std::vector<QUuid> ids) { return engine->enqueueDelete(std::move(ids)); };
    } else {
        hooks.onDeletedBatch
            = [](std::vector<QUuid> ids) -> QCoro::Task<int64_t> { co_return int64_t(ids.size()); };
    }
    if (progress) {
        hooks.onBulkRemoval = [self, progress](int64_t n) {
            if (self)
                self->postToMain([progress, n] { progress->recordBulkRemoval(n); });
        };
        hooks.onBulkRemovalDownloaded = [self, progress](int64_t n) {
            if (self)
                self->postToMain([progress, n] { progress->recordDownloadBulkRemoval(n); });
        };
    }
    if (engine || importer) {
        hooks.onLibraryCapChanged = [engine, importer](std::optional<int64_t> cap, bool confirmed) {
            return resetForLimitChange(engine, importer, cap, confirmed);
        };
    }
    if (engine) {
        hooks.onLibraryCapTrimWillStart = [engine] { return engine->pauseUploads(); };
        hooks.onLibraryCapTrimDidFinish = [engine] { return engine->resumeUploads(); };
    }
    if (indexer) {
        hooks.onNeedsReindex = [store, indexer](const QUuid &id) {
            readThenIndex(store, indexer, &VisionIndexerService::enqueuePriority, id);
        };
        hooks.onForceRecompute = [store, indexer](const QUuid &id) {
            readThenIndex(store, indexer, &VisionIndexerService::recompute, id);
        };
    }
}

} // namespace tessaly
