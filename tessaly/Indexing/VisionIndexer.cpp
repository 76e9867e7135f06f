// The indexer object: admission, the consumer and the throttles.

#include "tessaly/Indexing/VisionIndexer.h"

#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Platform/MemoryPressure/MemoryPressureSource.h"
#include "Platform/Thermal/ThermalStateSource.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <algorithm>

TESSALY_LOGGING_CATEGORY(lcIndex, "index")

namespace tessaly {

namespace {

QString shortID(const QUuid &id)
{
    // Without braces a UUID's text begins with its eight-digit group, so the log shows exactly
    // that group.
    return id.toString(QUuid::WithoutBraces).left(8);
}

} // namespace

const QLoggingCategory &VisionIndexer::logger()
{
    return lcIndex();
}

VisionIndexer::VisionIndexer(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
    , m_store(m_deps.store)
{
    // A lookup given by the caller wins; the engine only supplies the default. The lambda holds a
    // bare pointer, so the engine must live as long as the lookup may be called.
    if (!m_deps.currentEmbeddingRevision && m_deps.embeddings) {
        const SentenceEmbeddingEngine *engine = m_deps.embeddings;
        m_deps.currentEmbeddingRevision
            = [engine](const QString &language) { return engine->currentRevision(language); };
    }
}

VisionIndexer::~VisionIndexer()
{
    // Cancels the timers and signal connections. What stop() queues on this object is discarded by
    // Qt once the object is gone, so no consumer resumes from here.
    stop();
}

// ---- admission -------------------------------------------------------------------------------

VisionIndexer::Work VisionIndexer::makeWork(const Screenshot &shot) const
{
    Work work;
    work.shot = shot;
    std::lock_guard lock(m_queueMutex);
    // The stamp dates the work: after the generation rises from 3 to 4, items made earlier still
    // carry 3 and can be told from current ones.
    work.generation = m_workGeneration;
    return work;
}

void VisionIndexer::putPriority(Work work)
{
    // The stream's copy is only a fallback that usually turns out a duplicate: it never holds the
    // file's bytes, which would otherwise stay until the whole stream had been worked through.
    Work streamCopy = work;
    streamCopy.imageData.reset();
    {
        std::lock_guard lock(m_queueMutex);
        // Both puts happen under one lock, so takeNext() cannot see the stream copy before the
        // priority item it belongs to.
        m_priorityWork.push_back(std::move(work));
        m_stream.push_back(std::move(streamCopy));
    }
    wakeConsumer();
}

void VisionIndexer::putStream(Work work)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_stream.push_back(std::move(work));
    }
    wakeConsumer();
}

void VisionIndexer::enqueue(const Screenshot &screenshot, const QByteArray &imageBytes)
{
    qCDebug(lcIndex).noquote() << QStringLiteral("enqueue %1").arg(shortID(screenshot.id()));
    Work work = makeWork(screenshot);
    // The bytes at hand spare a read of the stored original, but a first import enqueues faster
    // than text recognition works: only the next few items keep them, the rest are read from the
    // library when their turn comes, so the queue holds rows, not images.
    if (!imageBytes.isEmpty() && queuedItemsWithBytes() < maxParallelItems)
        work.imageData = imageBytes;
    putPriority(std::move(work));
}

void VisionIndexer::enqueuePriority(const Screenshot &screenshot)
{
    putPriority(makeWork(screenshot));
}

void VisionIndexer::enqueueForSync(const Screenshot &screenshot)
{
    qCDebug(lcIndex).noquote() << QStringLiteral("enqueueForSync %1").arg(shortID(screenshot.id()));
    putStream(makeWork(screenshot));
}

void VisionIndexer::recompute(const Screenshot &screenshot)
{
    {
        std::lock_guard lock(m_queueMutex);
        if (m_forcedPendingIds.contains(screenshot.id()))
            return;
        // Test and insert share one lock, so of two simultaneous requests for the same id only one
        // is queued. The lock ends before makeWork() and putPriority(), which take it themselves.
        m_forcedPendingIds.insert(screenshot.id());
    }
    qCDebug(lcIndex).noquote() << QStringLiteral("recompute %1").arg(shortID(screenshot.id()));
    Work work = makeWork(screenshot);
    work.forceFresh = true;
    putPriority(std::move(work));
}

// Empties only the priority list. Stream items stay queued with their older generation, which is
// what marks them as outdated.
void VisionIndexer::invalidateQueuedWork()
{
    std::lock_guard lock(m_queueMutex);
    ++m_workGeneration;
    m_priorityWork.clear();
}

int64_t VisionIndexer::workGeneration() const
{
    std::lock_guard lock(m_queueMutex);
    return m_workGeneration;
}

int VisionIndexer::queuedItemsWithBytes() const
{
    std::lock_guard lock(m_queueMutex);
    // Counting the priority list is enough, since putPriority() strips the bytes from each stream
    // copy.
    return int(std::count_if(m_priorityWork.cbegin(), m_priorityWork.cend(),
        [](const Work &work) { return work.imageData.has_value(); }));
}

size_t VisionIndexer::priorityCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_priorityWork.size();
}

// Counts the stream alone, which includes the copies of priority items, even of those already
// taken from the priority list.
size_t VisionIndexer::queuedCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_stream.size();
}

// A priority item also sits in the stream (it is put in both); taking it from the priority list
// first is what lets it overtake. Its stream copy then reaches process() as a duplicate, which the
// already-indexed test or the in-flight claim drops.
std::optional<std::pair<VisionIndexer::Work, bool>> VisionIndexer::takeNext()
{
    std::lock_guard lock(m_queueMutex);
    if (!m_priorityWork.empty()) {
        Work work = std::move(m_priorityWork.front());
        m_priorityWork.pop_front();
        // The flag records which list the item came from; giveBack() needs it if the consumer ends
        // before running the item.
        return std::pair { std::move(work), true };
    }
    if (!m_stream.empty()) {
        Work work = std::move(m_stream.front());
        m_stream.pop_front();
        return std::pair { std::move(work), false };
    }
    return std::nullopt;
}

void VisionIndexer::giveBack(Work work, bool wasPriority)
{
    if (!wasPriority)
        return;
    {
        std::lock_guard lock(m_queueMutex);
        // The front, not the back, so the item keeps its place ahead of those that were queued
        // behind it.
        m_priorityWork.push_front(std::move(work));
    }
    // A consumer of a later start() may already be waiting for work.
    wakeConsumer();
}

void VisionIndexer::wakeConsumer()
{
    // Queued, so the consumer resumes from the event loop of this object's thread and never inside
    // the caller, whichever thread that is on. Several wakes may pile up: the first takes the
    // handle and the others find none.
    QMetaObject::invokeMethod(
        this, [this] { resumeConsumer(); }, Qt::QueuedConnection);
}

void VisionIndexer::resumeConsumer()
{
    // The handle is taken out before resuming, because the consumer may reach its next wait and
    // store a new one before resume() returns. Clearing it afterwards would lose that new handle.
    if (std::coroutine_handle<> handle = std::exchange(m_wakeHandle, {}))
        handle.resume();
}

// ---- life cycle ------------------------------------------------------------------------------

void VisionIndexer::start()
{
    // Epoch 0 means stopped, so a second start() without a stop() between them changes nothing.
    if (m_consumerEpoch != 0)
        return;
    qCDebug(lcIndex) << "start: consumer task launched";
    if (m_deps.thermal) {
        // The signal tells only of later changes, so the present state is read here; a machine
        // that is already hot starts out paused.
        m_thermalState = m_deps.thermal->currentState();
        m_thermallyThrottled = m_thermalState >= ThermalState::serious;
        connect(m_deps.thermal, &ThermalStateSource::stateChanged, this, &VisionIndexer::onThermalChanged,
            Qt::UniqueConnection);
    }
    // stop() cancels the timer that would have lifted an earlier memory pressure, so a flag left
    // over from the last run has to be cleared here.
    m_memoryThrottled = false;
    // What the process holds before this run's workers load their engines.
    if (const std::optional<double> size = footprintMiB(); size && !m_footprintBaselineMiB)
        m_footprintBaselineMiB = *size;
    if (m_deps.memoryPressure) {
        // Once per start: stop() disconnects it (Qt refuses a unique connection to a lambda).
        connect(m_deps.memoryPressure, &MemoryPressureSource::pressureRaised, this,
            [this](MemoryPressureSource::Level level) { onMemoryPressure(int(level)); });
    }
    // Epochs are not reused: if one run has epoch 1, stop() sets 0 and the next run gets 2, so the
    // loop of epoch 1 can't mistake the new run for its own.
    m_consumerEpoch = ++m_nextEpoch;
    // A consumer of an earlier start() still waiting sees the new epoch and ends.
    resumeConsumer();
    // Starts only after the old consumer's handle was taken, as there is room for one handle. The
    // coroutine runs at once up to its first suspension, and dropping the task object does not end
    // it.
    QCoro::Task<> loop = consumerLoop(m_consumerEpoch);
    Q_UNUSED(loop) // runs on; the epoch ends it
}

void VisionIndexer::stop()
{
    if (m_consumerEpoch == 0)
        return;
    // No loop has epoch 0, so a consumer ends at its next epoch check. Items already running are
    // not interrupted.
    m_consumerEpoch = 0;
    if (m_deps.thermal)
        disconnect(m_deps.thermal, nullptr, this, nullptr);
    if (m_deps.memoryPressure)
        disconnect(m_deps.memoryPressure, nullptr, this, nullptr);
    m_memoryQuiet.cancel();
    for (Clock::Handle &handle : m_lateRetries)
        handle.cancel();
    m_lateRetries.clear();
    {
        std::lock_guard lock(m_queueMutex);
        m_priorityWork.clear();
    }
    m_queuedReplacementWork.clear();
    m_outstandingBackfillWork = 0;
    // Lets a consumer waiting for work or for a slot see that it has ended; queued, so that it
    // never resumes inside the destructor.
    wakeConsumer();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT indexingReset(); }, Qt::QueuedConnection);
}

QCoro::Task<> VisionIndexer::resetForLibraryLimitChange()
{
    {
        std::lock_guard lock(m_queueMutex);
        // The rise comes before the backfill, so rows it queues carry the new generation. The
        // priority list is kept here, unlike in invalidateQueuedWork(), but its items now count as
        // older.
        ++m_workGeneration;
    }
    m_queuedReplacementWork.clear();
    m_outstandingBackfillWork = 0;
    Q_EMIT indexingReset();
    co_await backfill(true);
}

// ---- throttles -------------------------------------------------------------------------------

void VisionIndexer::onThermalChanged()
{
    if (!m_deps.thermal)
        return;
    const ThermalState state = m_deps.thermal->currentState();
    applyThermalState(state >= ThermalState::serious, state);
}

void VisionIndexer::onMemoryPressure(int level)
{
    // The number only appears in the log: 4 for critical, 2 for any other level, 1 when the
    // pressure is lifted.
    const unsigned long mask = level == int(MemoryPressureSource::Level::critical) ? 4 : 2;
    applyMemoryPressure(true, mask);
    // Each notice starts the quiet time anew. If a second one comes halfway through, the pause
    // ends one and a half quiet times after the first.
    m_memoryQuiet.cancel();
    QPointer<VisionIndexer> self(this);
    m_memoryQuiet = m_clock.scheduleAfter(memoryPressureQuiet, this, [self] {
        if (self)
            self->applyMemoryPressure(false, 1);
    });
}

std::optional<double> VisionIndexer::footprintMiB() const
{
    if (!m_deps.footprintBytes)
        return std::nullopt;
    const std::optional<uint64_t> footprint = m_deps.footprintBytes();
    if (!footprint)
        return std::nullopt;
    // Bytes to MiB: 524288000 bytes give 500.0.
    return double(*footprint) / 1048576.0;
}

double VisionIndexer::footprintPauseThreshold() const
{
    const int workers = m_deps.engine ? m_deps.engine->workerCount() : 1;
    // What the process held before plus the workers' expected share, so that the engines' normal
    // size alone does not trip the gate. With a baseline of 300 MiB and two workers at, say, 400
    // MiB each, this is 1100; the fixed limit applies if it is larger.
    const double indexerShare = m_footprintBaselineMiB.value_or(0) + workers * workerFootprintMiB;
    return std::max(footprintPauseMiB, indexerShare);
}

double VisionIndexer::footprintResumeThreshold() const
{
    // Keeps the same gap below the pause threshold however many workers there are. If the fixed
    // limits were 1000 and 800, a pause threshold of 1100 would give a resume threshold of 900.
    return footprintPauseThreshold() - (footprintPauseMiB - footprintResumeMiB);
}

void VisionIndexer::updateMemoryBudgetThrottle()
{
    const std::optional<double> size = footprintMiB();
    // Without a reading the gate stays as it was, open or closed.
    if (!size)
        return;
    // Between the two thresholds neither branch applies, so a footprint hovering around one value
    // doesn't switch indexing on and off.
    if (!m_memoryBudgetThrottled && *size > footprintPauseThreshold()) {
        m_memoryBudgetThrottled = true;
        ++m_footprintPauses;
        qCInfo(lcIndex) << "memory budget → indexing paused (footprint gate)";
    } else if (m_memoryBudgetThrottled && *size <= footprintResumeThreshold()) {
        m_memoryBudgetThrottled = false;
        qCInfo(lcIndex) << "memory budget → indexing resumed (footprint gate)";
    }
}

QCoro::Task<> VisionIndexer::relieveFootprint()
{
    QPointer<VisionIndexer> self(this);
    if (m_deps.engine) {
        // Set across the wait so that the consumer loop does not ask for a second release while
        // this one is under way.
        m_relievingFootprint = true;
        QCoro::Task<bool> releasing = m_deps.engine->releaseIdleWorkers();
        const bool released = co_await std::move(releasing);
        if (!self)
            co_return;
        m_relievingFootprint = false;
        // A sweep's job still holds a worker: the next look tries again.
        if (!released)
            co_return;
    }
    const std::optional<double> size = footprintMiB();
    if (!size)
        co_return;
    // With the workers gone, this reading is what the rest of the process holds. As the new
    // baseline it shifts the thresholds, so memory that the indexer cannot free does not keep it
    // paused for good.
    m_footprintBaselineMiB = *size;
    qCInfo(lcIndex).noquote() << QStringLiteral(
        "memory budget → workers released, footprint %1 MiB (footprint gate)")
                                     .arg(*size, 0, 'f', 0);
    updateMemoryBudgetThrottle();
}

void VisionIndexer::applyThermalState(bool throttled, ThermalState state)
{
    const ThermalState previous = m_thermalState;
    // Stored even when the pause flag stays the same, because the fair state pauses nothing yet
    // still limits the consumer to one item and holds naming back.
    m_thermalState = state;
    if (throttled == m_thermallyThrottled) {
        if (state == ThermalState::fair && previous != ThermalState::fair)
            qCInfo(lcIndex) << "thermal state → fair: indexing limited to one item";
        return;
    }
    qCInfo(lcIndex).noquote() << QStringLiteral("thermal state → %1: indexing %2")
                                     .arg(thermalStateName(state),
                                         throttled ? QStringLiteral("paused") : QStringLiteral("resumed"));
    m_thermallyThrottled = throttled;
}

void VisionIndexer::applyMemoryPressure(bool throttled, unsigned long mask)
{
    if (throttled == m_memoryThrottled)
        return;
    qCInfo(lcIndex).noquote() << QStringLiteral("memory pressure → %1: indexing %2")
                                     .arg(mask)
                                     .arg(throttled ? QStringLiteral("paused") : QStringLiteral("resumed"));
    m_memoryThrottled = throttled;
}

bool VisionIndexer::anyThrottle() const
{
    // A fair thermal state is not among these; callers that care about it test m_thermalState
    // themselves.
    return m_thermallyThrottled || m_memoryThrottled || m_memoryBudgetThrottled;
}

bool VisionIndexer::pacingEngaged() const
{
    return m_deps.onboardingPacingEngaged && m_deps.onboardingPacingEngaged();
}

QCoro::Task<bool> VisionIndexer::waitStep(std::chrono::milliseconds deadline)
{
    QPointer<VisionIndexer> self(this);
    // The deadline is a point on the clock's elapsed() scale, not a duration. With 2500 ms left,
    // successive calls sleep 1000, 1000 and 500 ms, and the next returns false.
    const std::chrono::milliseconds remaining = deadline - m_clock.elapsed();
    if (remaining.count() <= 0)
        co_return false;
    co_await m_clock.sleep(std::min(remaining, std::chrono::milliseconds(1000)));
    // False also when the indexer was destroyed during the sleep, so a caller that gets false must
    // return without touching a member.
    co_return !self.isNull();
}

QCoro::Task<bool> VisionIndexer::waitUntilUnthrottled(std::chrono::milliseconds longest)
{
    const std::chrono::milliseconds deadline = m_clock.elapsed() + longest;
    while (true) {
        // Looked at before the deadline is, so even a wait of zero length succeeds when nothing
        // holds indexing back.
        updateMemoryBudgetThrottle();
        if (!anyThrottle() && !pacingEngaged())
            co_return true;
        const bool more = co_await waitStep(deadline);
        if (!more)
            co_return false;
    }
}

QCoro::Task<bool> VisionIndexer::waitForNamingSlot(std::chrono::milliseconds longest)
{
    if (m_thermalState != ThermalState::fair) {
        updateMemoryBudgetThrottle();
        if (!anyThrottle() && !pacingEngaged())
            co_return true;
    }
    updateMemoryBudgetThrottle();
    if (!anyThrottle() && !pacingEngaged())
        co_return false; // warm is the only obstacle: naming is refused without waiting
    // Something besides warmth is in the way, so waiting may help. From here on the warmth has to
    // pass too: if it alone remains, the loop keeps waiting until the deadline.
    const std::chrono::milliseconds deadline = m_clock.elapsed() + longest;
    while (true) {
        updateMemoryBudgetThrottle();
        if (m_thermalState != ThermalState::fair && !anyThrottle() && !pacingEngaged())
            co_return true;
        const bool more = co_await waitStep(deadline);
        if (!more)
            co_return false;
    }
}

// ---- consumer --------------------------------------------------------------------------------

QCoro::Task<> VisionIndexer::consumerLoop(uint64_t epoch)
{
    QPointer<VisionIndexer> self(this);
    while (self && m_consumerEpoch == epoch) {
        std::optional<std::pair<Work, bool>> next = takeNext();
        if (!next) {
            // A wake promises nothing, since it may come from a freed slot or a stop, so the loop
            // checks its epoch and both lists again.
            co_await nextWake();
            continue;
        }
        auto &[work, wasPriority] = *next;
        // Hold back while a throttle or the onboarding pacing holds.
        bool ended = false;
        while (true) {
            if (!self)
                co_return;
            updateMemoryBudgetThrottle();
            // Tested in every round, because stop() or a new start() may have come during the
            // sleep, and the item in hand must not run under an ended epoch.
            if (m_consumerEpoch != epoch) {
                giveBack(std::move(work), wasPriority);
                ended = true;
                break;
            }
            if (!anyThrottle() && !pacingEngaged())
                break;
            // Once the items in flight have finished, the gate can free what the workers hold.
            if (m_memoryBudgetThrottled && m_running == 0 && !m_relievingFootprint) {
                // Runs only when no item is in flight. If it lifts the gate, the round starts
                // over, so the epoch and the other throttles are checked afresh before the item
                // goes on.
                co_await relieveFootprint();
                if (!self)
                    co_return;
                if (!m_memoryBudgetThrottled)
                    continue;
            }
            // The footprint and the onboarding pacing are asked for rather than signalled, so this
            // wait polls instead of using nextWake().
            co_await m_clock.sleep(holdBackRecheck);
        }
        if (ended)
            co_return;
        // One item at a time while the machine is warm, and while an import fills the library:
        // the import's files come first, and each item started holds a picture.
        const auto limit = [this] {
            const bool importing = m_store && m_store->isCoalescing();
            return m_thermalState == ThermalState::fair || importing ? 1 : parallelItemLimit();
        };
        // self is tested first, as limit() reads members. The limit is worked out anew after each
        // wake because warmth or an import may have begun or ended meanwhile.
        while (self && m_running >= limit() && m_consumerEpoch == epoch)
            co_await nextWake();
        if (!self)
            co_return;
        if (m_consumerEpoch != epoch) {
            giveBack(std::move(work), wasPriority);
            co_return;
        }
        // Counted before the call, since runItem() starts running at once and could take the slot
        // back off before returning.
        ++m_running;
        QCoro::Task<> item = runItem(std::move(work));
        Q_UNUSED(item) // runs on; it frees its slot when it ends
    }
}

QCoro::Task<> VisionIndexer::runItem(Work work)
{
    QPointer<VisionIndexer> self(this);
    co_await process(std::move(work));
    if (!self)
        co_return;
    // Gives back the slot that consumerLoop() counted; the wake then lets a consumer waiting at
    // its limit test again.
    --m_running;
    wakeConsumer();
}

int VisionIndexer::parallelItemsFor(int workers)
{
    // One item more than there are workers, within bounds: 0 workers still give 1, and a large
    // number gives maxParallelItems.
    return std::clamp(workers + 1, 1, maxParallelItems);
}

int VisionIndexer::parallelItemLimit() const
{
    // Without an engine the clamp brings maxParallelItems + 1 back to maxParallelItems.
    return parallelItemsFor(m_deps.engine ? m_deps.engine->workerCount() : maxParallelItems);
}

// ---- in-flight claims ------------------------------------------------------------------------

bool VisionIndexer::claimInFlight(const Work &work)
{
    const QUuid id = work.shot.id();
    if (!m_inFlightIds.contains(id)) {
        m_inFlightIds.insert(id);
        m_inFlightRevisions.insert(id, work.shot.contentRevision);
        return true;
    }
    // A newer revision arrived while an older one runs: keep the newest to run afterwards.
    if (work.shot.contentRevision > m_inFlightRevisions.value(id, INT64_MIN)) {
        // One replacement is kept per id. While revision 5 runs, 6 is stored, 7 takes its place,
        // and a late 6 is dropped; another 5 never gets this far.
        const auto waiting = m_queuedReplacementWork.constFind(id);
        if (waiting == m_queuedReplacementWork.cend()
            || waiting->shot.contentRevision < work.shot.contentRevision)
            m_queuedReplacementWork.insert(id, work);
    }
    return false;
}

void VisionIndexer::finishInFlight(const QUuid &id)
{
    // The claim goes before the replacement is queued; otherwise the replacement would find its
    // own id still claimed.
    m_inFlightIds.remove(id);
    m_inFlightRevisions.remove(id);
    const auto waiting = m_queuedReplacementWork.find(id);
    if (waiting == m_queuedReplacementWork.end())
        return;
    Work replacement = *waiting;
    m_queuedReplacementWork.erase(waiting);
    {
        std::lock_guard lock(m_queueMutex);
        // The replacement was stamped when it arrived, and the generation may have risen while it
        // waited, so it gets the current one.
        replacement.generation = m_workGeneration;
    }
    putPriority(std::move(replacement));
}

void VisionIndexer::requeueHeldBack(Work work)
{
    // The claim must be released first, or the item would be turned away as a duplicate of itself
    // when it comes round again.
    finishInFlight(work.shot.id());
    {
        std::lock_guard lock(m_queueMutex);
        // A forced item keeps its force when it comes round again.
        if (work.forceFresh)
            m_forcedPendingIds.insert(work.shot.id());
        m_priorityWork.push_front(std::move(work));
    }
    wakeConsumer();
}

void VisionIndexer::countFinishedBackfillItem(const Work &work)
{
    if (!work.fromBackfill)
        return;
    // stop() and resetForLibraryLimitChange() zero the count while items may still be running; the
    // test keeps their late finish from taking it below zero.
    if (m_outstandingBackfillWork > 0)
        --m_outstandingBackfillWork;
    ++m_backfillProcessedCount;
    if (m_backfillProcessedCount % memoryBreadcrumbInterval == 0)
        recordMemoryBreadcrumb(QStringLiteral("progress"), m_backfillProcessedCount);
}

void VisionIndexer::recordMemoryBreadcrumb(const QString &phase, int64_t processed)
{
    TelemetryService::addBreadcrumb(QStringLiteral("phase=%1 processed=%2 footprintMB=%3 availableMB=unknown")
                                        .arg(phase)
                                        .arg(processed)
                                        .arg(MemoryFootprint::formattedMegabytes()),
        QStringLiteral("memory"), TelemetryLevel::info);
}

void VisionIndexer::finishItem(const Work &work, Finish finish)
{
    // An item that never got the claim must finish with another value, or it would release the
    // claim of the item still running for the same id.
    if (finish == Finish::releaseAndCount)
        finishInFlight(work.shot.id());
    countFinishedBackfillItem(work);
    Q_EMIT itemFinished(work.shot.id());
}

// ---- naming retries --------------------------------------------------------------------------

void VisionIndexer::requeueForNaming(
    const Screenshot &shot, bool priority, int64_t attempts, int64_t lateRound)
{
    // With three attempts per round, attempts 0 to 2 queue again at once and 3 moves on to the
    // next late round; after round lateNamingRounds the shot keeps the name it has.
    if (attempts >= namingAttemptsPerRound) {
        // The immediate retries of this round are used up: try again in a later round.
        if (lateRound + 1 <= lateNamingRounds)
            scheduleLateNamingRetry(shot, lateRound + 1);
        return;
    }
    Work work = makeWork(shot);
    work.nameOnly = true;
    work.namingAttempts = attempts;
    work.lateRetryRound = lateRound;
    if (priority) {
        putPriority(std::move(work));
    } else {
        work.fromBackfill = true;
        // Raised before queueing and lowered by countFinishedBackfillItem(), which goes by
        // fromBackfill; the flag and the count must be set together.
        ++m_outstandingBackfillWork;
        putStream(std::move(work));
    }
}

void VisionIndexer::scheduleLateNamingRetry(const Screenshot &shot, int64_t round)
{
    QPointer<VisionIndexer> self(this);
    const QUuid id = shot.id();
    // Only the id is kept for the delay, because the row may be renamed or trashed by then. The
    // handle stays in m_lateRetries so that stop() can cancel the timer.
    m_lateRetries.push_back(m_clock.scheduleAfter(lateNamingDelay, this, [self, id, round] {
        if (!self || !self->isRunning())
            return;
        // Captures nothing and takes parameters instead: a coroutine copies its parameters into
        // its own frame, while captures would die with the lambda at the end of the timer
        // callback.
        auto retry = [](QPointer<VisionIndexer> indexer, QUuid id, int64_t round) -> QCoro::Task<> {
            std::optional<Screenshot> row;
            try {
                row = co_await indexer->m_deps.database->screenshot(id, std::nullopt);
            } catch (...) {
                // A failed read ends the retry quietly, and no further round is scheduled from
                // here.
                co_return;
            }
            // The indexer is tested first, since it may have gone during the read. A row that was
            // deleted, trashed or named in the meantime needs no retry.
            if (!indexer || !row || row->trashedAt || (row->generatedName && !row->generatedName->isEmpty()))
                co_return;
            qCInfo(lcIndex).noquote() << QStringLiteral("retryNamingIfStillUnnamed %1: late retry round %2")
                                             .arg(shortID(id))
                                             .arg(round);
            Work work = indexer->makeWork(*row);
            work.nameOnly = true;
            work.fromBackfill = true;
            work.lateRetryRound = round;
            ++indexer->m_outstandingBackfillWork;
            indexer->putStream(std::move(work));
        };
        QCoro::Task<> task = retry(self, id, round);
        Q_UNUSED(task)
    }));
}

} // namespace tessaly
