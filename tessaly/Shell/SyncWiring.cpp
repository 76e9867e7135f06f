/*
 * Creates the sync and sharing objects and ties them to the rest of the program through callbacks.
 * The callbacks look up the services in m_parts when they are called, not when they are made, so
 * the wiring can be set up before the services exist. Share links run in a circle: the request
 * handler passes a link to ShareLinkOpener, which comes back to this object, as its Host, for the
 * cloud, the acceptance and the failure toast.
 */
#include "tessaly/Shell/SyncWiring.h"

#include "Persistence/AppDatabase.h"
#include "Sync/SyncLogStore.h"
#include "Telemetry/ActionFailureReporter.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/PanelWindowHost.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/ShareAcceptorAdapter.h"
#include "tessaly/Shell/ShareLinkOpener.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/SyncLogStoreBridge.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/UIKit/ToastKind.h"

namespace tessaly {

SyncWiring::SyncWiring(TrayApplication &app, TrayParts &parts, Clock &clock, PanelWiring &panels)
    : m_app(app)
    , m_parts(parts)
    , m_panels(panels)
    , m_overallProgress(clock, std::chrono::milliseconds(500))
    , m_syncTelemetry(clock)
{
}

// Defaulted here because several types held by the unique_ptr members are only forward declared in
// the header.
SyncWiring::~SyncWiring() = default;

// Call once: the bridge and the returned reference both point at the store that m_syncLog owns,
// and a second call would replace it. The bridge is declared after the store, so it is destroyed
// first.
SyncLogStore &SyncWiring::startSyncLog()
{
    m_syncLog = std::make_unique<SyncLogStore>(SyncLogStore::defaultFolder());
    m_syncLogBridge = std::make_unique<SyncLogStoreBridge>(*m_syncLog);
    return *m_syncLog;
}

// The environment's clock must be set before this call, as it is dereferenced here; the services
// may still be missing.
ShareAcceptorAdapter &SyncWiring::makeShareAcceptor()
{
    QPointer<TrayApplication> self = &m_app;
    m_shareAcceptor = std::make_unique<ShareAcceptorAdapter>(
        [self, this]() -> CloudService * {
            // self turns null once the application object is destroyed, so it is tested before
            // m_parts is touched.
            return self && m_parts.services ? m_parts.services->cloudService() : nullptr;
        },
        *m_parts.env.clock);
    return *m_shareAcceptor;
}

void SyncWiring::startOpenRequests()
{
    QPointer<TrayApplication> self = &m_app;
    OpenRequestHandler::Dependencies openDeps;
    openDeps.notificationCenter = &m_parts.notifications;
    openDeps.reportFailure
        = [](QString operation, QString reason) { ActionFailureReporter::report(operation, reason); };
    openDeps.importer = [self, this]() -> OpenedFilesImporter * {
        return self && m_parts.services ? m_parts.services->openedFilesImporter() : nullptr;
    };
    openDeps.presentHistoryPanel = [self, this](bool pinned, bool continuingDrag) {
        if (self)
            m_panels.presenter()->presentHistoryPanel(pinned, continuingDrag);
    };
    openDeps.showImportedToast
        = [](int newCount, int scanned) { showShellToast(ToastKind::imported(newCount, scanned)); };
    openDeps.showFailureToast = showShellFailureToast;
    openDeps.clock = m_parts.env.clock;
    openDeps.openable = [self, this](QUuid id) {
        return TrayPanelWiring::openableInLibrary(
            self && m_parts.services ? m_parts.services->store() : nullptr, id);
    };
    // The Host base is private, so the conversion has to be made inside this class; make_unique
    // could not do it.
    m_shareLinks = std::make_unique<ShareLinkOpener>(static_cast<ShareLinkOpener::Host &>(*this));
    openDeps.openShareLink = [self, this](QUrl link) {
        if (self && m_shareLinks)
            m_shareLinks->open(std::move(link));
    };
    // Must come before the next line, which moves openDeps away.
    m_parts.hooks.record(openDeps);
    m_openRequests = std::make_unique<OpenRequestHandler>(std::move(openDeps));
}

void SyncWiring::startProgress()
{
    QPointer<TrayApplication> self = &m_app;
    m_progress = std::make_unique<SyncProgressModel>(
        [self, this](std::optional<int64_t> cap) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
            // This shared_ptr keeps the database alive across the wait below, even if the services
            // let go of it meanwhile. The captures are used only before that wait.
            std::shared_ptr<AppDatabase> database
                = self && m_parts.services ? m_parts.services->database() : nullptr;
            if (!database)
                co_return std::nullopt;
            try {
                QCoro::Task<AppDatabaseUploadCounts> reading = database->uploadCounts(cap);
                co_return co_await std::move(reading);
            } catch (...) {
                // To the model a failed read looks the same as no open library: no counts.
                co_return std::nullopt;
            }
        });
    m_progress->setProgressObserver([self, this](SyncProgress value) {
        if (self && m_parts.services)
            m_parts.services->receiveSyncProgress(value);
    });
    // The counts may settle while there is no panel, or a panel without its wrapper; the call is
    // then skipped.
    m_progress->onSettled = [self, this] {
        if (self && m_panels.historyPanel() && m_panels.historyPanel()->wrapper())
            m_panels.historyPanel()->wrapper()->libraryReadinessMayHaveChanged();
    };
}

CloudService *SyncWiring::cloud()
{
    return m_parts.services ? m_parts.services->cloudService() : nullptr;
}

void SyncWiring::accept(ShareMetadata metadata)
{
    // Without a delegate the share is dropped silently.
    if (m_parts.delegate)
        m_parts.delegate->acceptCloudKitShare(std::move(metadata));
}

void SyncWiring::showFailureToast(QString message)
{
    showShellFailureToast(std::move(message));
}

} // namespace tessaly
