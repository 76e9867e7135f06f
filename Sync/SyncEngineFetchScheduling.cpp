#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Logging.h"
#include "Core/Uuid.h"
#include "Core/ThreadContext.h"
#include "Core/ThreadHop.h"
#include "Platform/Cloud/CloudService.h"
#include "Persistence/AppDatabase.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncStageTelemetry.h"

#include <QPointer>

#include <coroutine>
#include <exception>

// Fetch scheduling: bursts of fetch requests (pushes, the heartbeat, the app coming to the
// foreground, the network returning, retries, the engine start, fetches between send batches)
// fold into one running pass plus at most one follow-up; a pass the cloud engine cancelled is
// tried again a few times; and while the session's first download has not finished, the hot
// lane brings the newest records straight away.

namespace tessaly {

namespace {

// Cancelled passes rescheduled per start generation; the next cancellation is left to the next
// trigger.
constexpr int kCancelledFetchRetryCap = 3;
constexpr std::chrono::milliseconds kCancelledFetchRetryDelay { 500 };
// Between two interleave fetches while uploads keep asking for them.
constexpr std::chrono::milliseconds kInterleaveFetchSpacing { 5000 };

// The hot lane: the newest records, metadata and thumbnail only, in one query.
constexpr int kHotLaneResultLimit = 50;
const QStringList &hotLaneDesiredKeys()
{
    static const QStringList keys { QStringLiteral("source"), QStringLiteral("sha256"),
        QStringLiteral("createdAt"), QStringLiteral("width"), QStringLiteral("height"),
        QStringLiteral("thumbnail"), QStringLiteral("sourceLocalId"), QStringLiteral("deviceMetadataJSON"),
        QStringLiteral("editedAt"), QStringLiteral("annotationsJSON") };
    return keys;
}

} // namespace

// ---- The reporter's thread ----------------------------------------------------------------

QCoro::Task<bool> SyncEngine::onReporterThread(
    std::function<bool(SyncActivityReporter &)> work, bool fallback)
{
    if (!m_reporter)
        co_return fallback;
    // The hop may run after the engine and its reporter are gone.
    auto hop = hopAndReturn<bool>(hopToThreadOf(m_reporter),
        [reporter = QPointer<SyncActivityReporter>(m_reporter), work = std::move(work), fallback] {
            return reporter ? work(*reporter) : fallback;
        });
    const std::optional<bool> answer = co_await hop;
    co_return answer.value_or(fallback);
}

void SyncEngine::postToReporter(std::function<void(SyncActivityReporter &)> work)
{
    if (!m_reporter)
        return;
    hopToThreadOf(m_reporter)([reporter = QPointer<SyncActivityReporter>(m_reporter), work = std::move(work)] {
        if (reporter)
            work(*reporter);
    });
}

// ---- Fetch passes -------------------------------------------------------------------------

QCoro::Task<> SyncEngine::fetchChanges(SyncTrigger trigger)
{
    return m_executor.run([this, trigger]() -> QCoro::Task<> {
        auto fetching = fetchChangesNow(trigger);
        co_await fetching;
    });
}

QCoro::Task<int> SyncEngine::fetchChangesNow(SyncTrigger trigger)
{
    if (!m_engine)
        co_return 0;
    if (m_fetchInFlight) {
        // Folded into one follow-up pass that carries the last request's trigger; the caller
        // does not wait for it.
        m_fetchAgain = true;
        m_queuedFetchTrigger = trigger;
        co_return 0;
    }
    m_fetchInFlight = true;
    m_currentFetchTrigger = trigger;
    CloudSyncEngine *const engine = m_engine.get();
    const int generation = m_startGeneration;
    const QString triggerText = rawValue(trigger);
    const auto reportEnded = [this, generation](bool succeeded) {
        postToReporter([generation, succeeded](SyncActivityReporter &reporter) {
            reporter.reportFetchEnded(generation, succeeded);
        });
    };

    auto requested = onReporterThread(
        [generation](SyncActivityReporter &reporter) {
            reporter.reportFetchRequested(generation);
            return true;
        },
        true);
    co_await requested;
    if (m_startGeneration != generation || m_engine.get() != engine) {
        reportEnded(false);
        finishFetchPass();
        co_return 0;
    }

    startHotLane();

    std::optional<CloudError> failure;
    try {
        auto fetching = engine->fetchChanges(CloudSyncOptions { privateOperationGroup(trigger) });
        const CloudResult<void> result = co_await fetching;
        if (!result.ok())
            failure = result.error();
    } catch (const std::exception &error) {
        failure = CloudError::make(CloudErrorCode::internalError, QString::fromUtf8(error.what()));
    }

    if (!failure) {
        m_consecutiveCancelledFetchRetries = 0;
        qCInfo(lcSync).noquote() << QStringLiteral("fetchChanges completed (trigger=%1)").arg(triggerText);
        if (trigger == SyncTrigger::launch || trigger == SyncTrigger::foreground)
            schedulePrefetchNewestOriginals();
        reportEnded(true);
        finishFetchPass();
        co_return m_fetchChangeCount;
    }

    if (failure->is(CloudErrorCode::operationCancelled)) {
        ++m_fetchCancelledSinceLastSettle;
        qCInfo(lcSync).noquote() << QStringLiteral("fetchChanges cancelled (trigger=%1)").arg(triggerText);
        if (m_startGeneration == generation && m_engine.get() == engine) {
            qCInfo(lcSync).noquote()
                << QStringLiteral("[off-by-one] rescheduling cancelled fetch (trigger=%1)").arg(triggerText);
            rescheduleCancelledFetch(trigger);
        }
    } else {
        // Not the engine's last error and not retried here: the next trigger recovers.
        qCWarning(lcSync).noquote() << QStringLiteral("fetchChanges failed: %1").arg(failure->description());
    }
    m_fetchWaveInFlight = false;
    if (m_napAssertionHeld && !m_pendingSendTask.isPending() && !m_sendInFlight)
        endSyncWaveActivity();
    resumeHeldHiThumbs();
    reportEnded(false);
    finishFetchPass();
    co_return 0;
}

void SyncEngine::finishFetchPass()
{
    m_fetchInFlight = false;
    if (!m_fetchAgain)
        return;
    m_fetchAgain = false;
    // The trigger as it is now; later requests queue their own follow-up behind the new pass.
    const SyncTrigger trigger = m_queuedFetchTrigger;
    m_executor.post([this, trigger]() -> QCoro::Task<> {
        auto fetching = fetchChangesNow(trigger);
        co_await fetching;
    });
}

void SyncEngine::rescheduleCancelledFetch(SyncTrigger trigger)
{
    if (!m_engine)
        return;
    if (m_consecutiveCancelledFetchRetryGeneration != m_startGeneration) {
        m_consecutiveCancelledFetchRetryGeneration = m_startGeneration;
        m_consecutiveCancelledFetchRetries = 0;
    }
    ++m_consecutiveCancelledFetchRetries;
    if (m_consecutiveCancelledFetchRetries > kCancelledFetchRetryCap) {
        // The count stays above the cap until a pass succeeds or the generation changes, so
        // every later cancellation of this generation is left alone too.
        const QString line
            = QStringLiteral("[off-by-one] cancelled-fetch retry cap (%1) reached — not "
                             "rescheduling (trigger=%2); push/foreground/heartbeat will recover")
                  .arg(kCancelledFetchRetryCap)
                  .arg(rawValue(trigger));
        qCInfo(lcSync).noquote() << line;
        return;
    }
    // Not cancelled by anything: the generation check makes a retry after a restart harmless.
    const int generation = m_startGeneration;
    m_cancelledFetchRetry
        = m_clock.scheduleAfter(kCancelledFetchRetryDelay, m_executor.context(), [this, generation, trigger] {
              m_executor.post([this, generation, trigger]() -> QCoro::Task<> {
                  if (m_startGeneration != generation || !m_engine)
                      co_return;
                  if (trigger == SyncTrigger::interleave) {
                      requestInterleaveFetch();
                      co_return;
                  }
                  auto fetching = fetchChangesNow(trigger);
                  co_await fetching;
              });
          });
}

// ---- Interleave fetches between send batches ----------------------------------------------

void SyncEngine::requestInterleaveFetch()
{
    if (!m_engine)
        return;
    if (m_interleaveFetchRunning) {
        m_pendingInterleaveFetch = true;
        qCDebug(lcSync) << "interleave fetch in flight; coalescing request";
        return;
    }
    m_interleaveFetchRunning = true;
    const uint64_t serial = ++m_interleaveTaskSerial;
    const int generation = m_startGeneration;
    m_executor.post([this, generation, serial]() -> QCoro::Task<> {
        auto running = runInterleaveFetch(generation, serial);
        co_await running;
    });
}

QCoro::Task<> SyncEngine::runInterleaveFetch(int generation, uint64_t serial)
{
    // A stop, or a newer task stored in its place, ends this one without touching the task
    // field: its owner now is the newer start or task.
    const auto superseded = [this, generation, serial] {
        return m_startGeneration != generation || m_interleaveTaskSerial != serial;
    };
    if (superseded())
        co_return;
    while (m_engine) {
        m_pendingInterleaveFetch = false;
        auto fetching = fetchChangesNow(SyncTrigger::interleave);
        co_await fetching;
        if (superseded())
            co_return;
        if (!m_engine || !m_pendingInterleaveFetch)
            break;
        co_await m_clock.sleep(kInterleaveFetchSpacing);
        if (superseded())
            co_return;
    }
    endInterleaveTask(serial);
}

void SyncEngine::startLaunchFetch()
{
    m_interleaveFetchTask.cancel();
    m_interleaveFetchRunning = true;
    const uint64_t serial = ++m_interleaveTaskSerial;
    m_executor.post([this, serial]() -> QCoro::Task<> {
        auto fetching = fetchChangesNow(SyncTrigger::launch);
        co_await fetching;
        endInterleaveTask(serial);
    });
}

void SyncEngine::endInterleaveTask(uint64_t serial)
{
    if (m_interleaveTaskSerial == serial)
        m_interleaveFetchRunning = false;
}

// ---- Pushes ---------------------------------------------------------------------------------

QCoro::Task<> SyncEngine::handlePush()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        qCInfo(lcSync) << "handlePush → fetchChanges";
        resetHeartbeatIntervalNow();
        auto fetching = fetchChangesNow(SyncTrigger::push);
        co_await fetching;
    });
}

// ---- The hot lane -----------------------------------------------------------------------------

void SyncEngine::startHotLane()
{
    if (m_hotLaneRunning || !m_container)
        return;
    m_hotLaneRunning = true;
    const int generation = m_startGeneration;
    m_executor.post([this, generation]() -> QCoro::Task<> {
        auto reading = onReporterThread(
            [](SyncActivityReporter &reporter) { return reporter.hasCompletedInitialSyncDown(); }, false);
        const bool initialSyncDownCompleted = co_await reading;
        if (!initialSyncDownCompleted) {
            auto running = runHotLane(generation);
            co_await running;
        }
        m_hotLaneRunning = false;
    });
}

QCoro::Task<> SyncEngine::runHotLane(int generation)
{
    if (m_startGeneration != generation || !m_container)
        co_return;
    auto began = onReporterThread(
        [generation](SyncActivityReporter &reporter) {
            reporter.reportFetchActivityBegan(generation);
            return true;
        },
        true);
    co_await began;
    // Every ending from here reports the activity ended, so the hot lane counts as fetch
    // activity while it runs.
    const auto reportEnded = [this, generation] {
        postToReporter(
            [generation](SyncActivityReporter &reporter) { reporter.reportFetchActivityEnded(generation); });
    };

    // Every record with a creation date, newest first.
    CloudQuery query;
    query.recordType = CloudConfig::recordType();
    query.zoneID = m_zoneID;
    query.sortKey = QStringLiteral("createdAt");
    query.ascending = false;
    query.limit = kHotLaneResultLimit;
    query.desiredKeys = hotLaneDesiredKeys();
    auto querying = m_container->privateDatabase().performQuery(query);
    const CloudResult<std::vector<CloudRecord>> found = co_await querying;
    if (!found.ok()) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("hotLane: CKQuery failed: %1").arg(found.error().description());
        reportEnded();
        co_return;
    }
    if (m_startGeneration != generation) {
        reportEnded();
        co_return;
    }

    // Records the library has a row for already are left to the fetch (onlyAsNewRow), and are not
    // even prepared: the fetch that runs beside this query has often merged them by now.
    std::vector<CloudRecord> records;
    {
        std::vector<QUuid> ids;
        for (const CloudRecord &record : found.value()) {
            if (const std::optional<QUuid> id = parseUuid(record.recordID().recordName))
                ids.push_back(*id);
        }
        QSet<QUuid> existing;
        auto checking = m_database->existingIDs(std::move(ids), std::nullopt);
        try {
            existing = co_await checking;
        } catch (...) {
            existing.clear(); // the merge itself still leaves existing rows alone
        }
        for (const CloudRecord &record : found.value()) {
            const std::optional<QUuid> id = parseUuid(record.recordID().recordName);
            if (!id || !existing.contains(*id))
                records.push_back(record);
        }
    }
    if (m_startGeneration != generation || records.empty()) {
        reportEnded();
        co_return;
    }

    auto reading = onReporterThread(
        [](SyncActivityReporter &reporter) { return reporter.hasCompletedInitialSyncDown(); }, false);
    const bool initialSyncDownCompleted = co_await reading;
    // No 30-day cut-offs and no local rows: the newest records are kept as the upsert decides.
    PersistencePolicy policy;
    policy.initialSyncDownCompleted = false;

    auto preparing = prepareUpsertItems(std::move(records), [this, initialSyncDownCompleted, &policy](const CloudRecord &record) {
        return runPrepareUpsertItem(record, initialSyncDownCompleted, policy, false);
    });
    std::vector<PreparedUpsertItem> items = co_await preparing;
    for (PreparedUpsertItem &item : items)
        item.onlyAsNewRow = true;

    if (m_startGeneration == generation && !items.empty()) {
        const int64_t count = int64_t(items.size());
        qCInfo(lcSync).noquote() << QStringLiteral("hotLane: upserting %1 newest records").arg(count);
        auto upserting = runBatchUpsert(std::move(items));
        co_await upserting;
        auto recording = SyncStageTelemetry::shared().record(
            SyncDeliveryStage::hotLane, QStringLiteral("private"), count, SyncTrigger::launch, m_clock.now());
        co_await recording;
    } else {
        discardStagedFiles(items); // never merged: their downloads stay unused
    }
    reportEnded();
}

} // namespace tessaly
