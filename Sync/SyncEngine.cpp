/*
 * Builds the sync engine, wires it up and releases it, and holds its error setters, mapping
 * helpers, the confirmation of uploaded originals and the diagnostic snapshot. State is read and
 * changed on the engine's executor: public calls post or run a lambda there, while the private
 * setters expect to be on it already. Construction fills the fields and creates the delegate
 * bridge; destruction goes the other way, closing the bridge before it posts the teardown. The
 * mapping helpers turn ids and names into the record names and pending changes that the cloud
 * engine takes. confirmOriginals() uses no engine state and works on the database it is given.
 */
#include "Sync/SyncEngine.h"

#include "Sync/BulkUploadLane.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/ScreenshotSealing.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncDeliveryStage.h"
#include "Sync/SyncEngineLatch.h"
#include "Sync/SyncEngineStateWrite.h"
#include "Sync/SyncLogStore.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncStageTelemetry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

namespace tessaly {

namespace {

// Serves as the write hook of the StateWriteLine. A QSettings made for the call shares no object
// between threads, so a background drain can call this without the engine.
void writeStateToSettings(const QString &key, const QByteArray &data)
{
    QSettings().setValue(key, data);
}

} // namespace

// ---- Constants ------------------------------------------------------------------------------

QString SyncEngine::stateKey()
{
    return CloudConfig::stateKey();
}

const QSet<int> &SyncEngine::zoneGoneErrorCodes()
{
    // Function-local statics are initialised once, thread-safely, on first use and live until the
    // program ends, so the returned reference stays valid. indexRecordKeys() relies on the same.
    static const QSet<int> codes { 11, 26, 28 };
    return codes;
}

const QStringList &SyncEngine::indexRecordKeys()
{
    static const QStringList keys { QStringLiteral("indexPayload"), QStringLiteral("indexPayloadAsset"),
        QStringLiteral("indexContentKey"), QStringLiteral("indexComputedAt"),
        QStringLiteral("indexPayloadVersion"), QStringLiteral("indexQuality") };
    return keys;
}

QString SyncEngine::libraryAccountKey()
{
    return QStringLiteral("ck.sync.account.private");
}

// ---- Construction and release ---------------------------------------------------------------

// Nothing is read from disk and nothing touches the cloud here: that waits for start().
SyncEngine::SyncEngine(Dependencies dependencies)
    : m_database(std::move(dependencies.database))
    , m_container(dependencies.container)
    , m_clock(dependencies.clock)
    , m_reporter(dependencies.reporter)
    , m_logStore(dependencies.logStore)
    , m_accountStatusTimeout(dependencies.accountStatusTimeout)
    , m_automaticallySync(dependencies.automaticallySync)
    , m_zoneID(CloudConfig::screenshotsZoneID())
    , m_pendingDeletesPath(dependencies.pendingDeletesPath.value_or(
          QDir(AppFileLocations::libraryDirectory()).filePath(QStringLiteral("pending-cloud-deletes.json"))))
    , m_withdrawalsPath(
          QFileInfo(m_pendingDeletesPath).dir().filePath(QStringLiteral("pending-cloud-withdrawals.json")))
{
    m_networkPath = dependencies.networkPath;
    m_power = dependencies.power;
    m_thermal = dependencies.thermal;
    m_onboardingPacingEngaged = std::move(dependencies.onboardingPacingEngaged);
    // The line is shared rather than owned outright because a background drain may still hold it
    // when the engine goes. What it needs from the engine is therefore limited to the clock
    // pointer, which the destructor clears.
    m_stateWriteLine = std::make_shared<StateWriteLine>();
    m_stateWriteLine->write = &writeStateToSettings;
    m_stateWriteLine->clock = &m_clock;
    // The callback is stored inside the line itself, so a strong pointer here would form a cycle
    // and the line would never be freed. It captures no engine pointer either, so calling it does
    // not depend on the engine being alive.
    m_stateWriteLine->recordWritten = [line = std::weak_ptr<StateWriteLine>(m_stateWriteLine)](
                                          const QDateTime &now) {
        if (const auto strong = line.lock()) {
            // The time is copied into the posted work, which may run after this call has returned.
            // Each write counts as one statePersist with the trigger launch, whatever caused it.
            strong->telemetryHome.post([now] {
                [[maybe_unused]] auto recorded = SyncStageTelemetry::shared().record(
                    SyncDeliveryStage::statePersist, QStringLiteral("private"), 1, SyncTrigger::launch, now);
            });
        }
    };
    // Last: from here on the cloud engine's events may reach this engine.
    m_delegateBridge = std::make_unique<DelegateBridge>(this);
}

// The release: first nothing reaches the engine any more (the delegate bridge, the state
// drains), then its timers are cancelled and the actor's own objects are torn down on the actor,
// which the executor runs before it stops (it is the first member destroyed).
SyncEngine::~SyncEngine()
{
    m_delegateBridge->release();
    m_stateWriteLine->ownerGone = true;
    // A drain still running reads the engine's clock only while the engine lives.
    {
        // Code that holds this mutex while it uses the clock finishes before the pointer becomes
        // null; whoever takes the mutex later finds null and must check for it.
        std::lock_guard lock(m_stateWriteLine->clockMutex);
        m_stateWriteLine->clock = nullptr;
    }
    // Capturing this is valid only because m_executor is the last member declared: members are
    // destroyed in reverse order, so the others still exist while this work runs. A field declared
    // after m_executor would already be gone.
    m_executor.post([this] { tearDownOnActor(); });
}

// Runs as the work posted by the destructor. The order matters: the lane goes before the bridge it
// calls through, the timers and the state stream follow, and the cloud engine goes last.
void SyncEngine::tearDownOnActor()
{
    // The lane reaches the engine's executor through its bridge: it goes while that still runs.
    m_bulkLane.reset();
    m_bulkLaneBridge.reset();
    m_interleaveFetchTask.cancel();
    m_cancelledFetchRetry.cancel();
    m_pendingSendTask.cancel();
    m_hiThumbBackfillTask.cancel();
    cancelOriginalsWork();
    if (m_stateWriteContinuation)
        m_stateWriteContinuation->finish(); // its drain ends after the element it holds
    m_stateWriteContinuation.reset();
    removeAccountChangeObserver();
    m_heartbeatTimer.cancel();
    m_napAssertionSafetyTask.cancel();
    m_strandedSweepTask.cancel();
    m_indexUploadFlushTask.cancel();
    // The cloud engine lives on this thread; its passes end quietly at their next step.
    m_engine.reset();
}

// ---- Wiring ---------------------------------------------------------------------------------

void SyncEngine::configure(std::function<QCoro::Task<>(SyncEngine &)> configuration)
{
    // Held by both the field and the posted work, so the latch survives if a second configure()
    // replaces the field before the first has run. Only the latest configuration is the one kept
    // for start().
    auto latch = std::make_shared<Latch>();
    {
        // The latch is published before the work is posted, so a start() that follows this call
        // finds it even if the configuration has not begun.
        std::lock_guard lock(m_configureLock);
        m_configureTask = latch;
    }
    m_executor.post([this, latch, configuration = std::move(configuration)]() -> QCoro::Task<> {
        try {
            QCoro::Task<> configuring = configuration(*this);
            co_await configuring;
        } catch (const SerialExecutor::Abandoned &) {
            // Rethrown so that the latch stays closed: the executor is giving up this work, and
            // code waiting on the configuration must not go on as if it had ended.
            throw;
        } catch (...) {
            // Any other failure is logged and swallowed, so the line after the handlers still
            // opens the latch. Otherwise one failed configuration would leave its waiters
            // suspended for good.
            qCWarning(lcSync) << "configure: the configuration failed:"
                              << describeError(std::current_exception());
        }
        latch->openNow();
    });
}

QCoro::Task<> SyncEngine::setCallbacks(Callbacks callbacks)
{
    // The whole set is replaced: a callback left unset in the new one no longer fires. The lambda
    // is mutable so that it can move out of its captured copy.
    return m_executor.run(
        [this, callbacks = std::move(callbacks)]() mutable { m_callbacks = std::move(callbacks); });
}

void SyncEngine::setRecordOperations(RecordOperations operations)
{
    // Assigned on the calling thread, not through the executor, so it must happen before any work
    // that reads the operations is under way.
    m_recordOperations = std::move(operations);
}

// ---- The error properties -------------------------------------------------------------------

QCoro::Task<std::optional<QString>> SyncEngine::lastError()
{
    // The copy is made on the actor, so a caller on another thread does not race setLastError().
    // The answer is the value at this call's turn in the queue and may be outdated once it
    // arrives. The next two getters work alike.
    return m_executor.run([this] { return m_lastError; });
}

QCoro::Task<std::optional<SyncErrorCategory>> SyncEngine::lastErrorCategory()
{
    return m_executor.run([this] { return m_lastErrorCategory; });
}

QCoro::Task<std::optional<SyncFailureDetail>> SyncEngine::lastSyncFailureDetail()
{
    return m_executor.run([this] { return m_lastSyncFailureDetail; });
}

// Every recorded error goes to the sync log, the same text again included: the log is the trail
// of what happened, not of what changed.
void SyncEngine::setLastError(std::optional<QString> text)
{
    m_lastError = std::move(text);
    // Clearing the error with no text writes no line. The result of the log write is ignored, so a
    // failed line does not disturb the sync.
    if (m_lastError && m_logStore) [[maybe_unused]]
        auto written = m_logStore->write(*m_lastError, SyncLogStore::Level::error);
}

void SyncEngine::setLastErrorCategory(std::optional<SyncErrorCategory> category)
{
    // The new value is stored before the callback runs. Only a change to a set category is
    // reported: A then A fires once, while A, none, A fires twice, because clearing is remembered
    // although it is silent.
    const std::optional<SyncErrorCategory> previous = std::exchange(m_lastErrorCategory, category);
    if (category && previous != category)
        fire(m_callbacks.onErrorCategoryChanged, *category);
}

void SyncEngine::setLastSyncFailureDetail(std::optional<SyncFailureDetail> detail)
{
    m_lastSyncFailureDetail = std::move(detail);
    // Unlike the category, the same detail set twice is reported twice; only clearing is silent.
    // The callback runs synchronously, here on the actor, so a slow one holds up the engine.
    if (m_lastSyncFailureDetail)
        fire(m_callbacks.onSyncFailed, *m_lastSyncFailureDetail);
}

// ---- Mapping helpers ------------------------------------------------------------------------

std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingSaves(const QStringList &recordNames) const
{
    std::vector<CloudPendingRecordZoneChange> changes;
    changes.reserve(size_t(recordNames.size()));
    // Order and duplicates of the list carry over to the changes. The overload below takes a QSet
    // instead, so its names are unique but come in no defined order.
    for (const QString &name : recordNames)
        changes.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, m_zoneID }));
    return changes;
}

std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingSaves(
    const QSet<QString> &names, const CloudZoneID &zone)
{
    std::vector<CloudPendingRecordZoneChange> changes;
    changes.reserve(size_t(names.size()));
    for (const QString &name : names)
        changes.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, zone }));
    return changes;
}

std::vector<CloudRecordID> SyncEngine::recordIDs(const QSet<QString> &names) const
{
    std::vector<CloudRecordID> ids;
    ids.reserve(size_t(names.size()));
    for (const QString &name : names)
        ids.push_back(CloudRecordID { name, m_zoneID });
    return ids;
}

std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingDeletes(const std::vector<CloudRecordID> &ids)
{
    std::vector<CloudPendingRecordZoneChange> changes;
    changes.reserve(ids.size());
    // Each id keeps its own zone; m_zoneID is not applied here, unlike in recordIDs().
    for (const CloudRecordID &id : ids)
        changes.push_back(CloudPendingRecordZoneChange::deleteRecord(id));
    return changes;
}

QStringList SyncEngine::recordNames(const std::vector<Screenshot> &shots)
{
    QStringList names;
    names.reserve(qsizetype(shots.size()));
    for (const Screenshot &shot : shots)
        names.append(recordName(shot.id()));
    return names;
}

std::vector<Screenshot> SyncEngine::sharedScreenshots(const QHash<QString, Screenshot> &shots)
{
    std::vector<Screenshot> shared;
    // A QHash has no defined iteration order, so callers must not rely on the order of the result.
    // The rows are copied.
    for (const Screenshot &shot : shots) {
        if (shot.isShared)
            shared.push_back(shot);
    }
    return shared;
}

QStringList SyncEngine::hexByteStrings(const QByteArray &bytes)
{
    QStringList strings;
    strings.reserve(bytes.size());
    // The cast matters where char is signed: byte 0xE9 gives "e9", while a negative value would be
    // widened to far more than two digits. Byte 0x0A gives "0a", thanks to the zero padding.
    for (const char byte : bytes)
        strings.append(QStringLiteral("%1").arg(uint8_t(byte), 2, 16, QLatin1Char('0')));
    return strings;
}

QString SyncEngine::recordName(const QUuid &id)
{
    // QUuid prints lower-case text, but record names are matched as exact strings in sets, hashes
    // and SQL, so a name built without toUpper() would match nothing.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QStringList SyncEngine::distinctRecordNames(const std::vector<QUuid> &ids)
{
    QStringList names;
    QSet<QUuid> seen;
    for (const QUuid &id : ids) {
        // The set answers whether an id was seen, and the list alone keeps the order: ids a, b, a
        // give the names of a and b.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        names.append(recordName(id));
    }
    return names;
}

std::vector<CloudPendingRecordZoneChange> SyncEngine::pendingChanges(
    const QStringList &names, const CloudZoneID &zone, CloudPendingRecordZoneChange::Kind kind)
{
    std::vector<CloudPendingRecordZoneChange> changes;
    changes.reserve(size_t(names.size()));
    for (const QString &name : names)
        changes.push_back({ kind, CloudRecordID { name, zone } });
    return changes;
}

// ---- Original confirmation ------------------------------------------------------------------

// A row's original counts as confirmed only when the saved record carried the row's current
// edit: both without an edit date, or both with dates less than a millisecond apart.
QCoro::Task<QStringList> SyncEngine::confirmOriginals(
    std::vector<CloudRecord> saved, std::shared_ptr<AppDatabase> database)
{
    std::vector<std::pair<QString, std::optional<QDateTime>>> pairs;
    for (const CloudRecord &record : saved) {
        // A record saved without its original asset says nothing about whether the server holds
        // the original, so its row is left as it is.
        if (!record.valueAs<CloudAsset>(QStringLiteral("original")))
            continue;
        // Stays empty when the record has no edit date. That is distinct from any real date and is
        // compared as such below.
        std::optional<QDateTime> editedAt;
        if (const auto date = record.valueAs<CloudDate>(QStringLiteral("editedAt")))
            editedAt = QDateTime::fromMSecsSinceEpoch(date->msSinceEpoch, Qt::UTC);
        pairs.emplace_back(record.recordID().recordName, editedAt);
    }
    if (pairs.empty())
        co_return QStringList();
    // Counted now because the pairs are moved into the write, and the failure line still needs the
    // number.
    const qsizetype pairCount = qsizetype(pairs.size());
    QStringList confirmed;
    try {
        // The comparison and the update share one write callback, so the edit date tested belongs
        // to the row that is flagged.
        auto write = database->dbWriter().write([pairs = std::move(pairs)](SqlConnection &db) {
            QStringList names;
            for (const auto &[name, recordEditedAt] : pairs) {
                SqlStatement row
                    = db.query(QStringLiteral("SELECT editedAt FROM screenshot WHERE id = ?"), name);
                // No row has this name here any more, for example after a local deletion, so there
                // is nothing to confirm.
                if (!row.step())
                    continue;
                const std::optional<QDateTime> rowEditedAt = ScreenshotRow::dateFromValue(row.value(0));
                // Exactly one side has an edit date, so the server holds another state of the
                // picture. Passing this test also guarantees that recordEditedAt is set wherever
                // rowEditedAt is, which the next test dereferences.
                if (rowEditedAt.has_value() != recordEditedAt.has_value())
                    continue;
                // msecsTo() counts whole milliseconds and is negative when the record is older,
                // hence the absolute value. Dates ending in .123 on both sides give 0 and confirm;
                // .123 against .124 gives 1 and the row is skipped.
                if (rowEditedAt && std::llabs(rowEditedAt->msecsTo(*recordEditedAt)) >= 1)
                    continue;
                db.execute(
                    QStringLiteral("UPDATE screenshot SET originalConfirmedOnServer = 1 WHERE id = ?"), name);
                names.append(name);
            }
            return names;
        });
        confirmed = co_await write;
    } catch (...) {
        // A failed write confirms nothing: the caller gets an empty list, and no backup is
        // discarded.
        qCCritical(lcSync, "confirmOriginals %lld records failed: %s", static_cast<long long>(pairCount),
            qPrintable(describeError(std::current_exception())));
        co_return QStringList();
    }
    // A restored screenshot's retired backup was kept until the server held its unsealed
    // original; now that it does, the backup can go.
    auto discarding = ScreenshotSealing::discardRestoredBackups(confirmed, database);
    co_await discarding;
    co_return QStringList(confirmed);
}

// ---- Observation ----------------------------------------------------------------------------

QCoro::Task<SyncEngine::Snapshot> SyncEngine::snapshot()
{
    return m_executor.run([this]() -> QCoro::Task<Snapshot> {
        Snapshot snapshot;
        // The lane first: names it gives back after this answer are counted as returning before
        // the engine reads its own state below, so no name is missed between the two.
        if (BulkUploadLane *lane = m_bulkLane.get()) {
            // This await lets other work on the actor change the engine's state, so the fields are
            // copied only after it. No further await follows, which makes them one consistent
            // view.
            auto asking = lane->activity();
            const BulkUploadLane::Activity activity = co_await asking;
            snapshot.bulkLaneOwnedNames = activity.ownedNames;
            snapshot.bulkLaneOperations = activity.operations;
        }
        // Sums both directions: 3 names on their way to the lane and 2 coming back give 5, which
        // keeps idle() false although neither side lists them. The returning count is atomic
        // because the lane changes it too.
        snapshot.namesInTransitWithBulkLane
            = m_pendingLaneTransfer.size() + m_savesReturningFromBulkLane.load();
        snapshot.startGeneration = m_startGeneration;
        snapshot.engineRunning = m_engine != nullptr;
        snapshot.accountMismatch = m_accountMismatch;
        snapshot.pendingDeleteNames = m_pendingDeleteNames;
        snapshot.priorityNames = m_priorityNames;
        snapshot.sendNotBefore = m_sendNotBefore;
        snapshot.consecutiveSendFailures = m_consecutiveSendFailures;
        snapshot.heartbeatInterval = m_heartbeatInterval;
        snapshot.libraryLimit = m_libraryLimit;
        snapshot.uploadsPaused = m_uploadsPaused;
        snapshot.sendInFlight = m_sendInFlight;
        snapshot.fetchInFlight = m_fetchInFlight;
        snapshot.privateWithdrawalsInProgress = m_privateWithdrawalsInProgress;
        // While the engine is stopped the list stays empty, so an empty list alone does not mean
        // that everything was sent; engineRunning tells the two apart.
        if (m_engine)
            snapshot.pendingRecordZoneChanges = m_engine->state().pendingRecordZoneChanges();
        co_return snapshot;
    });
}

} // namespace tessaly
