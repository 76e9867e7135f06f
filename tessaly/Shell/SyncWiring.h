#pragma once

#include "tessaly/Diagnostics/SyncTelemetryAggregatorService.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/Shell/ShareLinkOpener.h"

#include <memory>

namespace tessaly {

class Clock;
class OpenRequestHandler;
class PanelWiring;
class ShareAcceptorAdapter;
class SyncLogStore;
class SyncLogStoreBridge;
class SyncProgressModel;
class TrayApplication;
struct TrayParts;

// Sync and sharing as the root wires them: the open requests (links, files, share links), the
// acceptance of shares, the upload counts and the panel strip's overall progress, the sync
// telemetry and the one sync log store. Main thread.
class SyncWiring : private ShareLinkOpener::Host {
public:
    // `clock` is the one the overall progress and the sync telemetry coalesce on.
    SyncWiring(TrayApplication &app, TrayParts &parts, Clock &clock, PanelWiring &panels);
    ~SyncWiring() override;
    SyncWiring(const SyncWiring &) = delete;
    SyncWiring &operator=(const SyncWiring &) = delete;

    // The one sync log store, over the data folder's "logs/sync": started at launch before any
    // sync engine, read by the settings window's error list and log export, cleared by the wipe.
    SyncLogStore &startSyncLog();
    // The delegate's acceptance of the shares that links name, through the cloud of the services.
    ShareAcceptorAdapter &makeShareAcceptor();
    // Links and files handed to the program, share links among them.
    void startOpenRequests();
    // The upload counts read from the library the services open.
    void startProgress();

    // Each none until it is started.
    OpenRequestHandler *openRequests() const { return m_openRequests.get(); }
    ShareAcceptorAdapter *shareAcceptor() const { return m_shareAcceptor.get(); }
    SyncProgressModel *progress() const { return m_progress.get(); }
    OverallProgressModel &overallProgress() { return m_overallProgress; }
    SyncTelemetryAggregatorService &syncTelemetry() { return m_syncTelemetry; }
    SyncLogStore *syncLog() const { return m_syncLog.get(); }
    SyncLogStoreBridge *syncLogBridge() const { return m_syncLogBridge.get(); }

private:
    // What a share link reaches: the services' cloud, the delegate's acceptance, the toast.
    CloudService *cloud() override;
    void accept(ShareMetadata metadata) override;
    void showFailureToast(QString message) override;

    TrayApplication &m_app;
    TrayParts &m_parts;
    PanelWiring &m_panels;
    std::unique_ptr<OpenRequestHandler> m_openRequests;
    // Share links and the delegate's acceptance of the shares they name.
    std::unique_ptr<ShareAcceptorAdapter> m_shareAcceptor;
    std::unique_ptr<ShareLinkOpener> m_shareLinks;
    std::unique_ptr<SyncProgressModel> m_progress;
    // The panel strip's one progress session over all background work, coalesced to 0.5 s.
    OverallProgressModel m_overallProgress;
    // The sync engines' completions and failures, coalesced into telemetry on their own executor.
    SyncTelemetryAggregatorService m_syncTelemetry;
    std::unique_ptr<SyncLogStore> m_syncLog;
    std::unique_ptr<SyncLogStoreBridge> m_syncLogBridge;
};

} // namespace tessaly
