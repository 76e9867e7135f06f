#include "tessaly/Shell/NetworkReachabilityMonitor.h"

#include "Core/Logging.h"
#include "Platform/Network/NetworkPathSource.h"
#include "tessaly/Services/SyncServices.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcNetwork, "network")

namespace {
QCoro::Task<> catchUp(SyncEngineService *engine, SharedSyncEngineService *shared)
{
    co_await engine->enqueuePending(SyncTrigger::reachability, false);
    co_await engine->fetchChanges(SyncTrigger::reachability);
    if (shared)
        co_await shared->fetchChanges(SyncTrigger::reachability);
}
} // namespace

NetworkReachabilityMonitor::NetworkReachabilityMonitor(NetworkPathSource &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
}

void NetworkReachabilityMonitor::start(SyncEngineService *syncEngine, SharedSyncEngineService *sharedSyncEngine)
{
    if (m_started || !syncEngine)
        return;
    m_started = true;
    m_syncEngine = syncEngine;
    m_sharedSyncEngine = sharedSyncEngine;
    connect(&m_source, &NetworkPathSource::pathChanged, this, &NetworkReachabilityMonitor::pathChanged);
    m_source.start();
}

void NetworkReachabilityMonitor::pathChanged(bool satisfied, const QStringList &interfaces, const QString &status)
{
    if (satisfied && m_previouslyUnsatisfied) {
        qCInfo(lcNetwork).noquote() << QStringLiteral(
            "network restored (%1) — re-enqueuing pending uploads and fetching changes")
                                           .arg(interfaces.join(u','));
        if (m_syncEngine)
            catchUp(m_syncEngine, m_sharedSyncEngine);
    } else if (!satisfied && !m_previouslyUnsatisfied) {
        qCDebug(lcNetwork).noquote() << QStringLiteral("network unavailable (status=%1)").arg(status);
    }
    m_previouslyUnsatisfied = !satisfied;
}

} // namespace tessaly
