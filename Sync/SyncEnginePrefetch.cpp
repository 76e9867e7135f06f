// The prefetch of the newest originals: downloads in the background, only over a free path, with
// normal power and a cool machine.

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Network/NetworkPathSource.h"
#include "Platform/Power/PowerStateSource.h"
#include "Platform/Thermal/ThermalStateSource.h"
#include "Sync/SyncEngineOriginalsState.h"
#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"

#include <deque>
#include <mutex>

namespace tessaly {

namespace {
// Caps the rows read in one pass, before held ones are skipped: with 5 of the 30 on hold, a pass
// tries 25 and does not reach further down the list.
constexpr int kPrefetchLimit = 30;
constexpr int kPrefetchHoldSeconds = 900;
} // namespace

// Calls made while a pass is queued or running are dropped, since the flag is cleared only after
// the pass ends. The generation is taken now, not when the task runs, so a pass left over from an
// earlier start ends without work.
void SyncEngine::schedulePrefetchNewestOriginals()
{
    if (m_prefetchOriginalsScheduled)
        return;
    startPrefetchPathMonitor();
    const int generation = m_startGeneration;
    m_prefetchOriginalsScheduled = true;
    m_executor.post([this, generation]() -> QCoro::Task<> {
        QCoro::Task<> prefetching = prefetchNewestOriginals(generation);
        co_await prefetching;
        m_prefetchOriginalsScheduled = false;
    });
}

void SyncEngine::startPrefetchPathMonitor()
{
    if (m_prefetchPathMonitorStarted)
        return;
    m_prefetchPathMonitorStarted = true;
    m_prefetchInbox = std::make_shared<PrefetchInbox>();
    // The handlers below capture this shared pointer and not the engine: they write only to the
    // inbox, and their copy keeps it alive whatever happens to the engine's own.
    const std::shared_ptr<PrefetchInbox> inbox = m_prefetchInbox;

    if (!m_networkPath) {
        // Nobody watches the path: take it as a good one.
        inbox->notePath(NetworkPath { true, {}, QStringLiteral("unknown"), false, false });
    } else {
        NetworkPathSource *source = m_networkPath;
        inbox->pathConnection = QObject::connect(source, &NetworkPathSource::pathChanged, source, [inbox, source] {
            if (source->lastPath())
                inbox->notePath(*source->lastPath());
        });
        // Every start() reports the current path, also to a listener that comes late.
        QMetaObject::invokeMethod(source, [source] { source->start(); }, Qt::QueuedConnection);
    }

    if (m_power) {
        PowerStateSource *power = m_power;
        inbox->powerConnection = QObject::connect(power, &PowerStateSource::stateChanged, power,
            [inbox, power] { inbox->notePower(power->currentState()); });
        // stateChanged tells of changes only, so the present state is read once as well.
        // Connecting first means that a change between the two steps is not lost.
        QMetaObject::invokeMethod(
            power, [inbox, power] { inbox->notePower(power->currentState()); }, Qt::QueuedConnection);
    }
}

// Brings the queued path reports into the engine's own fields. They are replayed in order, not
// reduced to the newest: for satisfied, unsatisfied, satisfied the third one clears the holds,
// which the last report alone would not show.
void SyncEngine::applyPrefetchReports()
{
    if (!m_prefetchInbox)
        return;
    std::deque<PrefetchInbox::PathReport> paths;
    {
        std::lock_guard lock(m_prefetchInbox->mutex);
        // Swapping empties the inbox in one short step, so the lock is not held while the reports
        // are worked through.
        paths.swap(m_prefetchInbox->paths);
    }
    for (const PrefetchInbox::PathReport &path : paths) {
        m_isPrefetchPathExpensive = path.isBlocked;
        // Back on the network: screenshots held after failures get another chance at once.
        if (path.isSatisfied && !m_lastPrefetchPathSatisfied)
            m_prefetchFailedUntil.clear();
        m_lastPrefetchPathSatisfied = path.isSatisfied;
    }
}

QCoro::Task<> SyncEngine::prefetchNewestOriginals(int generation)
{
    if (generation != m_startGeneration)
        co_return;
    applyPrefetchReports();
    bool lowPower = false;
    if (m_prefetchInbox) {
        std::lock_guard lock(m_prefetchInbox->mutex);
        // Until a first power report has come in, power counts as normal.
        lowPower = m_prefetchInbox->power && m_prefetchInbox->power->isLowPowerMode();
    }
    // Without a thermal source the machine counts as cool. The test below relies on ThermalState's
    // values being ordered from cool to hot.
    const ThermalState heat = m_thermal ? m_thermal->currentState() : ThermalState::nominal;
    if (lowPower || heat >= ThermalState::serious)
        co_return;
    if (m_isPrefetchPathExpensive)
        co_return;

    std::vector<Screenshot> candidates;
    try {
        auto reading = m_database->dbWriter().read([](SqlConnection &db) {
            SqlStatement statement = db.query(QStringLiteral("SELECT %1 FROM screenshot WHERE trashedAt IS NULL AND "
                                                             "originalPath IS NULL AND originalConfirmedOnServer = 1 "
                                                             "ORDER BY createdAt DESC LIMIT %2")
                                                  .arg(ScreenshotRow::selectList())
                                                  .arg(kPrefetchLimit));
            return ScreenshotRow::fetchAll(statement);
        });
        candidates = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "prefetchNewestOriginals: DB read failed: %s",
            qPrintable(describeError(std::current_exception())));
        co_return;
    }
    if (candidates.empty())
        co_return;

    // Read once for the whole pass, so holds count from its start: in a pass begun at 12:00, a
    // download that fails at 12:04 is held until 12:15, not 12:19. At 12:15 exactly it may be
    // tried again.
    const QDateTime now = m_clock.now();
    long fetched = 0;
    for (const Screenshot &candidate : candidates) {
        // Checked again before each candidate, because the engine may have moved to another
        // generation while the previous download was awaited.
        if (generation != m_startGeneration)
            co_return;
        const auto held = m_prefetchFailedUntil.constFind(candidate.id());
        if (held != m_prefetchFailedUntil.constEnd() && held.value() > now)
            continue;
        QCoro::Task<std::optional<QString>> fetching = fetchOriginalIfNeededNow(candidate);
        const std::optional<QString> path = co_await fetching;
        if (!path) {
            m_prefetchFailedUntil.insert(candidate.id(), now.addSecs(kPrefetchHoldSeconds));
        } else {
            ++fetched;
            m_prefetchFailedUntil.remove(candidate.id());
        }
    }
    // The cache size is measured and reported once per pass, and not at all when no original was
    // obtained.
    if (fetched >= 1) {
        qCDebug(lcSync, "prefetchNewestOriginals: fetched %ld of %ld candidates", fetched, long(candidates.size()));
        fire(m_callbacks.onOriginalsCacheChanged, directorySize(AppFileLocations::originalsDirectory()));
    }
}

void SyncEngine::cancelOriginalsWork()
{
    // This only sets a flag on each fetch; the entries stay in m_fetchTasks.
    for (const std::shared_ptr<OriginalFetch> &fetch : std::as_const(m_fetchTasks))
        fetch->cancelled = true;
    if (m_prefetchInbox) {
        // If a source was absent, its connection is a default one, and disconnecting that does
        // nothing.
        QObject::disconnect(m_prefetchInbox->pathConnection);
        QObject::disconnect(m_prefetchInbox->powerConnection);
    }
}

} // namespace tessaly
