#pragma once

#include "tessaly/Services/SyncServices.h"

#include <QObject>

namespace tessaly {

class NetworkPathSource;

// Makes the sync engines catch up as soon as the network returns: on every change from no
// network to network it re-enqueues pending uploads (back-off kept) and fetches changes on the
// private, then the shared database, each step after the previous one. Losing the network is
// only logged, once. The first path after start() counts as a return when online.
// Main thread.
class NetworkReachabilityMonitor : public QObject, public NetworkReachabilityMonitoring {
    Q_OBJECT
public:
    // `source` must outlive the monitor.
    explicit NetworkReachabilityMonitor(NetworkPathSource &source, QObject *parent = nullptr);

    // Once per process; the engines must stay until stop() or the monitor's end. Without a
    // private engine nothing starts.
    void start(SyncEngineService *syncEngine, SharedSyncEngineService *sharedSyncEngine) override;
    void stop() override;

private:
    void pathChanged(bool satisfied, const QStringList &interfaces, const QString &status);
    QCoro::Task<> catchUp(SyncEngineService *engine, SharedSyncEngineService *shared);

    NetworkPathSource &m_source;
    SyncEngineService *m_syncEngine = nullptr;
    SharedSyncEngineService *m_sharedSyncEngine = nullptr;
    bool m_previouslyUnsatisfied = true;
    bool m_started = false;
};

} // namespace tessaly
