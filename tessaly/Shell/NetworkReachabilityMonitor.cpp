/*
 * Turns the path source's reports into sync work by comparing each report with the one before. A
 * change from unsatisfied to satisfied starts a coroutine that enqueues uploads first and fetches
 * afterwards. stop() leaves the source connected and only clears the engine pointers, which the
 * path handler and a suspended coroutine both check.
 */
#include "tessaly/Shell/NetworkReachabilityMonitor.h"

#include "Core/Logging.h"
#include "Platform/Network/NetworkPathSource.h"
#include "tessaly/Services/SyncServices.h"

#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcNetwork, "network")

NetworkReachabilityMonitor::NetworkReachabilityMonitor(NetworkPathSource &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
}

void NetworkReachabilityMonitor::start(SyncEngineService *syncEngine, SharedSyncEngineService *sharedSyncEngine)
{
    if (m_started || !syncEngine)
        return;
    // Stays set after stop(), so a later start() returns at the guard and the signal is connected
    // only once.
    m_started = true;
    m_syncEngine = syncEngine;
    m_sharedSyncEngine = sharedSyncEngine;
    // Connected before the source starts, so a path reported from within start() still arrives.
    connect(&m_source, &NetworkPathSource::pathChanged, this, &NetworkReachabilityMonitor::pathChanged);
    m_source.start();
}

void NetworkReachabilityMonitor::stop()
{
    m_syncEngine = nullptr;
    m_sharedSyncEngine = nullptr;
}

// Each step only while the engines it started with are still the monitor's: the program may quit
// during one of them.
QCoro::Task<> NetworkReachabilityMonitor::catchUp(SyncEngineService *engine, SharedSyncEngineService *shared)
{
    QPointer<NetworkReachabilityMonitor> self(this);
    // Tests `self` first, because the monitor may be deleted while a step is suspended.
    const auto stayed = [&] { return self && self->m_syncEngine == engine && self->m_sharedSyncEngine == shared; };
    QCoro::Task<> enqueueing = engine->enqueuePending(SyncTrigger::reachability, false);
    co_await std::move(enqueueing);
    if (!stayed())
        co_return;
    QCoro::Task<> fetching = engine->fetchChanges(SyncTrigger::reachability);
    co_await std::move(fetching);
    if (!shared || !stayed())
        co_return;
    QCoro::Task<int64_t> sharedFetching = shared->fetchChanges(SyncTrigger::reachability);
    co_await std::move(sharedFetching);
}

void NetworkReachabilityMonitor::pathChanged(bool satisfied, const QStringList &interfaces, const QString &status)
{
    if (satisfied && m_previouslyUnsatisfied) {
        qCInfo(lcNetwork).noquote() << QStringLiteral(
            "network restored (%1) — re-enqueuing pending uploads and fetching changes")
                                           .arg(interfaces.join(u','));
        // A QCoro task starts at once and runs on after its handle is dropped.
        if (m_syncEngine)
            [[maybe_unused]] QCoro::Task<> catchingUp = catchUp(m_syncEngine, m_sharedSyncEngine);
    } else if (!satisfied && !m_previouslyUnsatisfied) {
        qCDebug(lcNetwork).noquote() << QStringLiteral("network unavailable (status=%1)").arg(status);
    }
    // Starting from true, the reports online, online, offline, online catch up on the first and
    // the fourth.
    m_previouslyUnsatisfied = !satisfied;
}

} // namespace tessaly
