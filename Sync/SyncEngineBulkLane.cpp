// The engine's side of the bulk lane: a new lane per engine start, the hand-off of large
// backlogs, and the bridge through which the lane reaches the engine's pending saves and rows.
#include "Sync/BulkUploadLane.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncIndexPayloads.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncMerge.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"

#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudSyncEngine.h"

#include <QSettings>

namespace tessaly {

namespace {
constexpr int kHandOffMinimum = 51;
constexpr int kPromoteAllMinimum = 1;
} // namespace

// Both sides the lane needs of the engine, each call run on the engine's executor (the cloud
// engine and the row helpers are the engine's own state). Lives as long as the lane holds it; a
// call after the engine's generation moved on does nothing.
class SyncEngine::BulkLaneBridge final : public BulkLaneEngine, public BulkLaneStore {
public:
    BulkLaneBridge(SyncEngine &engine, int generation)
        : m_engine(engine)
        , m_generation(generation)
    {
    }

    void removePendingSaves(const QStringList &names) override
    {
        SyncEngine *e = &m_engine;
        const int generation = m_generation;
        e->m_executor.post([e, generation, names] {
            if (e->m_startGeneration != generation || !e->m_engine)
                return;
            e->m_engine->state().removePendingRecordZoneChanges(e->pendingSaves(names));
        });
    }
    void addPendingSaves(const QStringList &names) override
    {
        SyncEngine *e = &m_engine;
        const int generation = m_generation;
        // Counted here, on the lane's executor, in the same task that stopped owning the names.
        e->m_savesReturningFromBulkLane.fetch_add(1);
        e->m_executor.post([e, generation, names] {
            struct Arrived {
                SyncEngine *engine;
                ~Arrived() { engine->m_savesReturningFromBulkLane.fetch_sub(1); }
            } arrived { e };
            if (e->m_startGeneration != generation)
                return;
            e->m_uploadWindow.admit(QSet<QString>(names.begin(), names.end()));
            // A save still pending is left as it is: added again it would count as changed since
            // a send that may be carrying it now, which would then not clear it, and the same
            // record would go up a second time.
            QStringList missing = names;
            if (e->m_engine) {
                const QSet<QString> pending = e->pendingSaveNames(*e->m_engine);
                missing.removeIf([&pending](const QString &name) { return pending.contains(name); });
            }
            e->addSavesAndSend(missing);
        });
    }

    QCoro::Task<Rows> fetchScreenshots(QStringList names) override
    {
        SyncEngine *e = &m_engine;
        auto reading = e->m_executor.run([e, names]() -> QCoro::Task<Rows> {
            Rows rows;
            try {
                ScreenshotsByName read = co_await e->fetchScreenshots(names);
                rows.unreadable = read.failedNames;
                rows.rows = read;
            } catch (...) {
                rows.unreadable = QSet<QString>(names.begin(), names.end());
            }
            co_return rows;
        });
        co_return co_await reading;
    }

    QCoro::Task<BuiltRecords> makeRecords(std::vector<RecordRequest> requests) override
    {
        SyncEngine *e = &m_engine;
        auto building = e->m_executor.run([e, requests = std::move(requests)]() -> QCoro::Task<BuiltRecords> {
            QHash<QString, Screenshot> rows;
            for (const RecordRequest &request : requests)
                rows.insert(SyncEngine::recordName(request.row.id()), request.row);
            auto payloadsTask = SyncBatchQueries::buildOutgoingIndexPayloads(rows, e->m_database);
            BuiltRecords built;
            built.payloads = co_await payloadsTask;
            const auto stashes = SyncBatchQueries::fetchIndexStashStates(rows.keys(), *e->m_database);
            built.records.reserve(requests.size());
            for (const RecordRequest &request : requests) {
                const QString name = SyncEngine::recordName(request.row.id());
                const auto payload = built.payloads.constFind(name);
                const auto stash = stashes.constFind(name);
                const std::optional<OutgoingIndexPayload> outgoing
                    = payload == built.payloads.constEnd() ? std::nullopt : std::optional(*payload);
                const std::optional<ScreenshotIndexSync::State> state
                    = stash == stashes.constEnd() ? std::nullopt : std::optional(stash->first);
                const int64_t key = stash == stashes.constEnd() ? 0 : stash->second;
                if (e->m_recordOperations.makeRecord)
                    built.records.push_back(e->m_recordOperations.makeRecord(
                        request.row, e->m_zoneID, request.includeOriginal, outgoing, state, key));
                else
                    built.records.push_back(
                        makeRecord(request.row, e->m_zoneID, request.includeOriginal, outgoing, state, key));
            }
            co_return built;
        });
        co_return co_await building;
    }

    QCoro::Task<Result<void>> setThumbnailSynced(QStringList names) override
    {
        auto writing = m_engine.m_database->dbWriter().write(
            [names = std::vector<QString>(names.begin(), names.end())](
                SqlConnection &db) { SyncBatchQueries::writeThumbnailsSynced(db, names); });
        co_return co_await written(std::move(writing));
    }

    QCoro::Task<bool> markUploaded(QStringList names) override
    {
        try {
            auto writing = SyncBatchQueries::applySyncState(
                names, Screenshot::SyncState::uploaded, false, false, m_engine.m_database);
            const SyncBatchQueries::StateWrite written = co_await writing;
            co_return written.complete;
        } catch (...) {
            qCCritical(lcSync, "bulk lane: sync state write failed: %s",
                qPrintable(describeError(std::current_exception())));
            co_return false;
        }
    }

    QCoro::Task<> confirmOriginals(std::vector<CloudRecord> saved) override
    {
        auto confirming = SyncEngine::confirmOriginals(std::move(saved), m_engine.m_database);
        co_await confirming;
    }

    QCoro::Task<Result<void>> persistSystemFields(std::vector<CloudRecord> saved) override
    {
        auto writing = m_engine.m_database->dbWriter().write(
            [archives = SyncBatchQueries::systemFieldsOf(saved)](SqlConnection &db) {
                SyncBatchQueries::writeSystemFields(db, archives);
                QStringList names;
                for (const auto &[name, fields] : archives)
                    names.append(name);
                return privateNamesAmong(db, names);
            });
        QStringList madePrivate;
        try {
            madePrivate = co_await writing;
        } catch (...) {
            co_return makeError(describeError(std::current_exception()));
        }
        if (!madePrivate.isEmpty()) {
            // Made private while its operation was on its way: the record goes off the cloud again.
            SyncEngine *e = &m_engine;
            const int generation = m_generation;
            auto withdrawing = e->m_executor.run([e, generation, madePrivate]() -> QCoro::Task<> {
                if (e->m_startGeneration != generation)
                    co_return; // the next start finds the row
                auto handing = e->enqueuePrivateWithdrawalNow(madePrivate);
                co_await handing;
            });
            co_await withdrawing;
        }
        co_return Result<void>();
    }

    QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord> saved) override
    {
        auto confirming = tessaly::confirmIndexPayloads(std::move(saved), m_engine.m_database);
        co_await confirming;
    }

    QCoro::Task<Result<QSet<QUuid>>> mergeServerWins(std::vector<ConflictMergeEntry> entries) override
    {
        auto writing
            = m_engine.m_database->dbWriter().write([entries = std::move(entries)](SqlConnection &db) {
                  QStringList names;
                  for (const ConflictMergeEntry &entry : entries)
                      names.append(entry.name);
                  QHash<QString, Screenshot> rows;
                  for (Screenshot &shot : screenshotsNamed(db, names))
                      rows.insert(SyncEngine::recordName(shot.id()), std::move(shot));
                  ConflictMergeEntry::Rules rules;
                  rules.clearsStaleSummary = true;
                  std::pair<QSet<QUuid>, QSet<QUuid>> stashedAndChanged;
                  auto &[stashed, changed] = stashedAndChanged;
                  for (const ConflictMergeEntry &entry : entries) {
                      const auto row = rows.constFind(entry.name);
                      const ConflictMergeEntry::Outcome outcome
                          = entry.mergeIntoRow(db, row == rows.cend() ? nullptr : &*row, std::nullopt, rules);
                      if (outcome.stashError)
                          qCCritical(lcBulk, "conflict re-save: stashIncomingIndex failed for %s: %s",
                              qPrintable(entry.name.left(8)), qPrintable(*outcome.stashError));
                      if (outcome.stashed && row != rows.cend())
                          stashed.insert(row->id());
                      if (outcome.annotationsChanged && row != rows.cend())
                          changed.insert(row->id());
                  }
                  return stashedAndChanged;
              });
        std::pair<QSet<QUuid>, QSet<QUuid>> merged;
        try {
            merged = co_await writing;
        } catch (...) {
            co_return makeError(describeError(std::current_exception()));
        }
        // The row's pictures show the strokes it had; the server's edit came without them.
        SyncEngine *e = &m_engine;
        auto remaking = e->m_executor.run(
            [e, changed = merged.second]() -> QCoro::Task<> { co_await e->remakeDisplayPictures(changed); });
        co_await remaking;
        co_return merged.first;
    }

    QCoro::Task<QStringList> mergeKeepingRedactions(std::vector<RedactionConflict> conflicts) override
    {
        SyncEngine *e = &m_engine;
        auto merging
            = e->m_executor.run([e, conflicts = std::move(conflicts)]() mutable -> QCoro::Task<QStringList> {
                  co_return co_await e->mergeKeepingRedactions(std::move(conflicts));
              });
        co_return co_await merging;
    }

    QCoro::Task<std::vector<Screenshot>> readScreenshots(QSet<QUuid> ids) override
    {
        auto reading = m_engine.m_database->dbWriter().read(
            [ids = std::move(ids)](SqlConnection &db) { return screenshotsWithIDs(db, ids); });
        try {
            co_return co_await reading;
        } catch (...) {
            co_return std::vector<Screenshot>();
        }
    }

private:
    // A write's outcome as a value: the lane logs its own failures.
    template<class Write>
    static QCoro::Task<Result<void>> written(Write writing)
    {
        try {
            co_await std::move(writing);
            co_return Result<void>();
        } catch (...) {
            co_return makeError(describeError(std::current_exception()));
        }
    }

    // The names whose rows are private (and not received through a share), in one read inside
    // the caller's write.
    static QStringList privateNamesAmong(SqlConnection &db, const QStringList &names)
    {
        QStringList found;
        if (names.isEmpty())
            return found;
        SqlStatement select = db.prepare(
            QStringLiteral("SELECT id FROM screenshot WHERE isPrivate = 1 AND isShared = 0 AND id IN (%1)")
                .arg(SqlStatement::placeholders(int(names.size()))));
        select.bindRange(1, names);
        while (select.step())
            found.append(select.text(0));
        return found;
    }

    // The rows of the names (a trashed one included), in one read inside the caller's write.
    static std::vector<Screenshot> screenshotsNamed(SqlConnection &db, const QStringList &names)
    {
        if (names.isEmpty())
            return {};
        SqlStatement select = db.prepare(
            QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (%2)")
                .arg(ScreenshotRow::selectList(), SqlStatement::placeholders(int(names.size()))));
        select.bindRange(1, names);
        return ScreenshotRow::fetchAll(select);
    }

    SyncEngine &m_engine;
    const int m_generation;
};

QSet<QString> SyncEngine::bulkLaneNames() const
{
    QSet<QString> names = m_pendingLaneTransfer;
    if (m_bulkLane)
        names.unite(m_bulkLane->ownedNamesSnapshot());
    return names;
}

// The lane sends a row as it read it, so an edit of a row it holds goes up through the engine as a
// pending save of its own. That save is stored with the engine's state, which is written behind
// its changes, while the lane's ownership is stored at once: after a kill the start finds both and
// could not tell the edit's save from one the lane took over and already sent. The note, stored
// at once like the ownership, tells them apart.
void SyncEngine::noteLaneEdits(const QStringList &names)
{
    const QSet<QString> owned = m_bulkLane ? m_bulkLane->ownedNamesSnapshot() : BulkUploadLane::storedOwnedNames();
    if (owned.isEmpty() && m_pendingLaneTransfer.isEmpty())
        return;
    bool added = false;
    for (const QString &name : names) {
        if ((owned.contains(name) || m_pendingLaneTransfer.contains(name)) && !m_laneEditedNames.contains(name)) {
            m_laneEditedNames.insert(name);
            added = true;
        }
    }
    if (added)
        storeLaneEdits();
}

void SyncEngine::settleLaneEdits()
{
    if (m_laneEditedNames.isEmpty() || !m_engine)
        return;
    const QSet<QString> pending = pendingSaveNames(*m_engine);
    if (m_laneEditedNames.removeIf([&pending](const QString &name) { return !pending.contains(name); }) > 0)
        storeLaneEdits();
}

void SyncEngine::storeLaneEdits() const
{
    QSettings settings;
    if (m_laneEditedNames.isEmpty()) {
        settings.remove(laneEditedNamesKey());
        return;
    }
    QStringList names(m_laneEditedNames.begin(), m_laneEditedNames.end());
    names.sort();
    settings.setValue(laneEditedNamesKey(), names);
}

QSet<QString> SyncEngine::storedLaneEdits()
{
    const QStringList names = QSettings().value(laneEditedNamesKey()).toStringList();
    return QSet<QString>(names.begin(), names.end());
}

std::unique_ptr<BulkUploadLane> SyncEngine::makeBulkLane(CloudDatabase &database)
{
    return std::make_unique<BulkUploadLane>(BulkUploadLane::Configuration {
        &database, *m_bulkLaneBridge, m_clock, m_thermal, std::nullopt, m_onboardingPacingEngaged });
}

QCoro::Task<> SyncEngine::startBulkLane()
{
    if (!m_container || !m_engine)
        co_return;
    const int generation = m_startGeneration;
    // The previous lane's operations stay known to the process-wide registry; this lane
    // reattaches what is still running.
    m_bulkLane.reset();
    m_bulkLaneBridge = std::make_shared<BulkLaneBridge>(*this, generation);
    m_bulkLane = makeBulkLane(m_bulkLaneDatabase ? *m_bulkLaneDatabase : m_container->privateDatabase());
    BulkUploadLane::Callbacks callbacks;
    callbacks.onUploadCompleted = [this, generation](int count) {
        m_executor.post([this, generation, count]() -> QCoro::Task<> {
            if (m_startGeneration != generation || count <= 0)
                co_return;
            if (m_callbacks.onUploadCompleted)
                co_await m_callbacks.onUploadCompleted(count);
        });
    };
    // The engine's own sends wait as long as the lane asked for: what it gave back goes up no
    // sooner than the lane would have sent it.
    callbacks.onRetryRequested = [this, generation](double seconds) {
        m_executor.post([this, generation, seconds] {
            if (m_startGeneration != generation)
                return;
            if (seconds > 0)
                deferSends(seconds);
            else
                scheduleThrottledSend();
        });
    };
    // The account is gone: the engine stops as its own sends would stop it, and waits for the
    // account to change.
    callbacks.onAccountUnavailable = [this, generation] {
        [[maybe_unused]] QCoro::Task<> stopping
            = handleNotAuthenticated(QStringLiteral("bulkLane"), generation);
    };
    callbacks.onSyncedScreenshots = [this, generation](std::vector<Screenshot> shots) {
        m_executor.post([this, generation, shots = std::move(shots)] {
            if (m_startGeneration == generation && m_callbacks.onSyncedScreenshots)
                m_callbacks.onSyncedScreenshots(shots);
        });
    };
    callbacks.onRowCommitted = [this, generation] {
        m_executor.post([this, generation] {
            if (m_startGeneration == generation && m_callbacks.onRowCommitted)
                m_callbacks.onRowCommitted();
        });
    };
    BulkUploadLane *lane = m_bulkLane.get();
    auto configuring = lane->configure(std::move(callbacks));
    co_await configuring;
    // The lane's waits (thermal, retry back-off, account or quota) are the engine's retry report.
    auto reporting = lane->setOnCooldownChanged(
        [this, generation](std::optional<QDateTime> until, std::optional<SyncPauseReason> reason) {
            m_executor.post([this, generation, until, reason] {
                if (m_startGeneration == generation)
                    fire(m_callbacks.onRetryScheduled, until, reason);
            });
        });
    co_await reporting;
    auto foreground = lane->setForegroundHint(m_bulkLaneForeground);
    co_await foreground;
    if (m_startGeneration != generation || m_bulkLane.get() != lane)
        co_return;
    BulkUploadLane::Engine engine = m_bulkLaneBridge;
    auto reattaching = lane->reattachInFlightOperations(engine);
    co_await reattaching;
}

QCoro::Task<> SyncEngine::transferBacklogToBulkLane(int minimum, const char *reason, bool atLaunch)
{
    if (!m_bulkLane || !m_engine)
        co_return;
    const int generation = m_startGeneration;
    BulkUploadLane *lane = m_bulkLane.get();
    BulkUploadLane::Engine engine = m_bulkLaneBridge;
    const auto current = [&] { return m_startGeneration == generation && m_bulkLane.get() == lane; };

    // At launch the reattach has just given back every owned name no operation covers.
    if (!atLaunch) {
        auto reclaiming = lane->reclaimStrandedOwned(engine);
        co_await reclaiming;
        if (!current())
            co_return;
        auto asking = lane->isCoolingDown(m_clock.now());
        if (co_await asking) {
            qCInfo(lcSync, "%s: bulk lane cooling down / throttled — leaving the backlog with CKSyncEngine",
                reason);
            co_return;
        }
    }
    auto owning = lane->ownedNames();
    const QSet<QString> owned = co_await owning;
    if (!current())
        co_return;
    auto reading = fetchBulkBacklogNames(owned);
    QStringList names = co_await reading;
    if (!current())
        co_return;
    // A record goes up by one path only: the saves the engine's send carries (with the cloud, or
    // chosen for a batch not yet handed over) stay the engine's. Those of them that fail stay its
    // pending saves and go up with its next batch.
    QSet<QString> sending = m_lastBatchNames;
    for (const CloudPendingRecordZoneChange &change : m_engine->changesInFlight()) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
            sending.insert(change.recordID.recordName);
    }
    if (!sending.isEmpty())
        names.removeIf([&sending](const QString &name) { return sending.contains(name); });
    if (names.size() < minimum) {
        releaseBatchesHeldForHandOff();
        co_return;
    }
    m_pendingLaneTransfer.unite(QSet<QString>(names.begin(), names.end()));
    // From here on a batch leaves these names out.
    releaseBatchesHeldForHandOff();
    qCInfo(lcSync, "%s: promoting %lld records to bulk lane", reason, qlonglong(names.size()));
    auto taking = lane->takeOwnership(names, engine);
    co_await taking;
    for (const QString &name : names)
        m_pendingLaneTransfer.remove(name);
    if (!current())
        co_return;
    auto submitting = lane->submitInBatches(names, engine);
    co_await submitting;
}

QCoro::Task<> SyncEngine::setBulkLaneAllowedNames(std::optional<QSet<QString>> allowed)
{
    if (!m_bulkLane || !m_engine)
        co_return;
    BulkUploadLane::Engine engine = m_bulkLaneBridge;
    auto narrowing = m_bulkLane->setAllowedNames(std::move(allowed), engine);
    co_await narrowing;
}

QCoro::Task<> SyncEngine::pauseBulkLane()
{
    if (!m_bulkLane || !m_engine)
        co_return;
    BulkUploadLane::Engine engine = m_bulkLaneBridge;
    auto pausing = m_bulkLane->pause(engine);
    co_await pausing;
}

QCoro::Task<> SyncEngine::resumeBulkLane()
{
    if (!m_bulkLane)
        co_return;
    auto resuming = m_bulkLane->resume();
    co_await resuming;
}

QCoro::Task<> SyncEngine::resetBulkLaneCooldowns()
{
    if (!m_bulkLane)
        co_return;
    auto resetting = m_bulkLane->resetCooldowns();
    co_await resetting;
}

void SyncEngine::releaseBatchesHeldForHandOff()
{
    if (m_batchesHeldForHandOff == m_startGeneration) {
        m_batchesHeldForHandOff.reset();
        // A send asked for meanwhile got no batch: the pending saves go now.
        if (m_engine && !m_engine->state().pendingRecordZoneChanges().empty())
            scheduleThrottledSend();
    }
}

QCoro::Task<> SyncEngine::handBacklogToBulkLane()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        co_await transferBacklogToBulkLane(kHandOffMinimum, "handBacklogToBulkLane");
    });
}

QCoro::Task<> SyncEngine::promoteAllPendingToBulkLane()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        co_await transferBacklogToBulkLane(kPromoteAllMinimum, "promoteAllPendingToBulkLane");
    });
}

void SyncEngine::setBulkLaneForegroundHint(bool foreground)
{
    m_executor.post([this, foreground]() -> QCoro::Task<> {
        m_bulkLaneForeground = foreground;
        if (!m_bulkLane)
            co_return;
        auto hinting = m_bulkLane->setForegroundHint(foreground);
        co_await hinting;
    });
}

} // namespace tessaly
