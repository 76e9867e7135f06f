#include "tessaly/Shell/ServicesWiring.h"

#include "Core/Debouncer.h"
#include "Core/Logging.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Notifications/CrossDeviceNotifier.h"
#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "tessaly/Notifications/SyncNotifier.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/CaptureWiring.h"
#include "tessaly/Shell/DesktopWiring.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/IntentsWiring.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/Shell/NotificationWiring.h"
#include "tessaly/Shell/SyncLogStoreBridge.h"
#include "tessaly/Shell/SyncWiring.h"
#include "tessaly/Shell/TemporaryExports.h"
#include "tessaly/Shell/TrayParts.h"

#include <QMessageBox>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)
TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

ServicesWiring::ServicesWiring(TrayApplication &app, TrayParts &parts, NotificationWiring &notices,
    DesktopWiring &desktop, SyncWiring &sync, IntentsWiring &intents, CaptureWiring &capture)
    : m_app(app)
    , m_parts(parts)
    , m_notices(notices)
    , m_desktop(desktop)
    , m_sync(sync)
    , m_intents(intents)
    , m_capture(capture)
{
}

ServicesWiring::~ServicesWiring() = default;

void ServicesWiring::start()
{
    TrayParts &p = m_parts;
    AppServices::Dependencies serviceDeps = makeDependencies();
    p.hooks.record(serviceDeps);
    p.services = std::make_unique<AppServices>(std::move(serviceDeps));
    p.delegate->services = p.services.get();
    // Every service the composition root makes, the import side included, exists once it is ready.
    QObject::connect(
        p.services.get(), &AppServices::isReadyChanged, p.delegate.get(), &AppDelegate::importServicesReady);
    QObject::connect(
        p.services.get(), &AppServices::isReadyChanged, &m_app, [this] { m_desktop.followImportInTray(); });
}

AppServices::Dependencies ServicesWiring::makeDependencies()
{
    QPointer<TrayApplication> self = &m_app;
    AppServices::Dependencies serviceDeps;
    serviceDeps.notificationCenter = &m_parts.notifications;
    serviceDeps.progressModel = m_sync.progress();
    // Indexing counts from the store, cache size and retry reports from the sync engine.
    serviceDeps.activityCenter = m_parts.env.activity;
    serviceDeps.ocrContentNotifier = m_notices.detectedData();
    serviceDeps.syncNotifier = m_notices.syncNotifier();
    serviceDeps.crossDeviceNotifier = m_notices.crossDevice();
    serviceDeps.networkMonitor = m_desktop.networkMonitor();
    serviceDeps.networkPath = &m_desktop.networkPath();
    m_power.start();
    serviceDeps.power = &m_power;
    serviceDeps.thermal = &m_thermal;
    serviceDeps.syncTelemetry = &m_sync.syncTelemetry();
    serviceDeps.syncLogStore = m_sync.syncLogBridge();
    serviceDeps.syncLog = m_sync.syncLog();
    serviceDeps.wipeServices.syncLogFiles = m_sync.syncLogBridge();
    serviceDeps.makeVisionIndexer = makeVisionIndexerFactory();
    serviceDeps.makeImportCoordinator = [this](ScreenshotStore &store, FileStore &fileStore) {
        ImportAssembly::Options options;
        options.power = &m_power;
        options.thermal = &m_thermal;
        return std::make_unique<ImportAssembly>(store, fileStore, *m_parts.env.clock, std::move(options));
    };
    serviceDeps.tellUser = [](const QString &title, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->show();
    };
    serviceDeps.makeCaptureService
        = [self, this](ScreenshotStore &store) -> std::unique_ptr<CaptureServiceClient> {
        if (!self)
            return nullptr;
        return m_capture.makeCaptureService(store);
    };
    // The start sequence calls it on the GUI thread; the file work goes to a worker.
    serviceDeps.removeTemporaryFolder = [](const QString &name) {
        [[maybe_unused]] auto removing
            = runDetached(TaskPriority::utility, [name] { TemporaryExports::removeTemporaryFolder(name); });
    };
    // The widget's "start_scrolling_capture", as the menu's item would (shown while the flag is on).
    serviceDeps.startScrollingCapture = [self, this] {
        if (!self || !m_parts.delegate)
            return;
        if (!m_parts.env.menuFeatureEnabled(QStringLiteral("scrolling_capture_enabled"))) {
            qCInfo(lcTray) << "widget action start_scrolling_capture: scrolling capture is turned off";
            return;
        }
        m_parts.delegate->performCapture(CaptureMode::scrolling, CaptureTrigger::panel);
    };
    return serviceDeps;
}

decltype(AppServices::Dependencies::makeVisionIndexer) ServicesWiring::makeVisionIndexerFactory()
{
    QPointer<TrayApplication> self = &m_app;
    return [self, this](ScreenshotStore &store, std::shared_ptr<AppDatabase> database,
               const SmartTextEnvironment &smartText, SearchIndexService *spotlight) {
        VisionIndexerAssembly::Parts parts;
        parts.smartText = smartText;
        parts.spotlight = spotlight;
        std::weak_ptr<SqlDatabasePool> library = database ? database->sharedDbWriter() : nullptr;
        auto assembly = std::make_unique<VisionIndexerAssembly>(
            store, std::move(database), *m_parts.env.clock, std::move(parts));
        // The recognition counts start over when the indexer stops or resets for a new limit.
        QObject::connect(&assembly->indexer(), &VisionIndexer::indexingReset, m_parts.env.activity,
            &ActivityCenter::resetIndexing);
        // The start benchmark waits for these lines: the launch's backfill with all its passes
        // ended, and what the launch's reads and sweeps freed handed back to the system.
        QObject::connect(
            &assembly->indexer(), &VisionIndexer::backfillIdle, &assembly->indexer(), [self, this, library] {
                qCInfo(lcLaunch) << "indexing: backfill idle";
                if (!self)
                    return;
                m_parts.restLibrary = library;
                m_parts.restRelease.trigger();
            });
        return assembly;
    };
}

QCoro::Task<> ServicesWiring::openLibrary(
    QList<QUrl> urls, QStringList refusals, std::function<void()> opened)
{
    // The root's guard: this unit stands as long as the root does.
    QPointer<TrayApplication> self = &m_app;
    if (!self)
        co_return;
    co_await m_parts.services->start(m_parts.delegate.get());
    if (!self)
        co_return;
    qCInfo(lcTray) << "launch: library opened";
    m_intents.libraryOpened(*m_parts.services);
    // Every window finds the library's objects from now on (sheets, settings, the panel).
    SceneObjects::setApplicationObjects(appSceneObjects(*m_parts.services, m_sync.progress()));
    m_sync.openRequests()->reportRefusals(refusals);
    m_sync.openRequests()->handleOpenURLs(urls);
    opened();
    // The library's own upkeep (observations, the trash purge, the library limit, sync and
    // indexing) runs once per launch; the panel and its anchor come once onboarding is done.
    AppServices *services = m_parts.services.get();
    services->installHistoryPanelBootstrap(m_parts.delegate.get());
    co_await services->runStartSequence();
    if (!self)
        co_return;
    // Every hook struct built at launch has passed by now, the capture service's included; the
    // preview's comes with its first use (the ledger test builds it and checks them all).
    for (const QString &problem : m_parts.hooks.problems(HookLedger::Scope::recordedStructsOnly))
        qCWarning(lcTray).noquote() << "launch: hook ledger:" << problem;
}

} // namespace tessaly
