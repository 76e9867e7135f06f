#include "Platform/Cloud/CloudSyncEngine.h"

#include "Core/Logging.h"
#include "Core/NextSignal.h"
#include "Platform/Cloud/CloudService.h"

#include <QMetaObject>

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

TESSALY_LOGGING_CATEGORY(lcCloudSync, "cloud.sync")

namespace tessaly {

using namespace CloudSyncEvents;

struct CloudSyncEngine::PassOutcome {
    CloudSyncContext context;
    std::optional<CloudResult<void>> result;
};

namespace {

CloudError cancelledError()
{
    return CloudError::make(CloudErrorCode::operationCancelled, QStringLiteral("sync pass cancelled"));
}

CloudSyncContext automaticContext(const char *group)
{
    return CloudSyncContext { CloudSyncReason::scheduled, CloudSyncOptions { QString::fromLatin1(group) } };
}

// The pending changes a batch carries, saves then deletes.
std::vector<CloudPendingRecordZoneChange> changesOf(const CloudRecordZoneChangeBatch &batch)
{
    std::vector<CloudPendingRecordZoneChange> changes;
    for (const CloudRecord &record : batch.recordsToSave)
        changes.push_back(CloudPendingRecordZoneChange::saveRecord(record.recordID()));
    for (const CloudRecordID &id : batch.recordIDsToDelete)
        changes.push_back(CloudPendingRecordZoneChange::deleteRecord(id));
    return changes;
}


// The sent event of a batch whose request failed as a whole with per-item errors: every item
// failed, with its own error where the answer names one.
SentRecordZoneChanges everyItemFailed(const CloudRecordZoneChangeBatch &batch, const CloudError &error)
{
    const CloudError unnamed = CloudError::make(CloudErrorCode::batchRequestFailed, error.message);
    SentRecordZoneChanges sent;
    for (const CloudRecord &record : batch.recordsToSave) {
        const CloudError *own = error.errorFor(record.recordID());
        sent.failedRecordSaves.push_back({ record, own ? *own : unnamed });
    }
    for (const CloudRecordID &id : batch.recordIDsToDelete) {
        const CloudError *own = error.errorFor(id);
        sent.failedRecordDeletes.push_back({ id, own ? *own : unnamed });
    }
    return sent;
}

SentRecordZoneChanges sentFrom(const CloudRecordZoneChangeBatch &batch, CloudModifyResults results)
{
    SentRecordZoneChanges sent;
    for (auto &[id, result] : results.saveResults) {
        if (result.ok()) {
            sent.savedRecords.push_back(std::move(result).value());
            continue;
        }
        const auto asked = std::find_if(batch.recordsToSave.begin(), batch.recordsToSave.end(),
            [&id](const CloudRecord &record) { return record.recordID() == id; });
        sent.failedRecordSaves.push_back(
            { asked != batch.recordsToSave.end() ? *asked : CloudRecord({}, id), result.error() });
    }
    for (auto &[id, result] : results.deleteResults) {
        if (result.ok())
            sent.deletedRecordIDs.push_back(id);
        else
            sent.failedRecordDeletes.push_back({ id, result.error() });
    }
    return sent;
}

} // namespace

// One request handed to the database, until its answer was reported: its changes count as in
// flight for as long as it lives.
struct CloudSyncEngine::SendRequest {
    QPointer<CloudSyncEngine> engine;
    CloudRecordZoneChangeBatch batch;
    std::vector<CloudPendingRecordZoneChange> carried;
    // The pending entries as they were when it went: one added again meanwhile is a newer
    // change and stays.
    std::vector<CloudSyncEngineState::TrackedChange> entries;
    std::optional<QCoro::Task<CloudResult<CloudModifyResults>>> modifying;
    // The database's answer, once awaited.
    std::optional<CloudResult<CloudModifyResults>> answer;

    ~SendRequest() { release(); }
    // Whether the answer says the database saved or deleted any of it (a request that failed
    // as a whole wrote nothing).
    bool wroteAnything() const
    {
        return answer && (answer->ok() || answer->error().is(CloudErrorCode::partialFailure));
    }
    void release()
    {
        if (engine) {
            for (const CloudPendingRecordZoneChange &change : carried)
                engine->m_changesInFlight.remove(change);
        }
        engine.clear();
    }
};

CloudSyncEngine::CloudSyncEngine(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_database(configuration.database)
    , m_delegate(configuration.delegate)
    , m_clock(configuration.clock)
    , m_service(configuration.service)
    , m_automaticallySync(configuration.automaticallySync)
    , m_recordsPerBatch(configuration.recordsPerBatch)
    , m_overlapSends(configuration.overlapSends)
{
    if (configuration.stateSerialization) {
        Result<CloudSyncEngineState> restored
            = CloudSyncEngineState::deserialize(*configuration.stateSerialization);
        if (restored) {
            m_state = std::move(restored).value();
        } else {
            // Starting afresh fetches everything again and loses only pending changes, which
            // the owner re-adds from its own records; it is announced so the garbage is replaced.
            m_stateRestoreError = restored.error().message;
            qCWarning(lcCloudSync) << "starting without saved state:" << restored.error().message;
            stateChanged();
            QMetaObject::invokeMethod(
                this, [this] { deliverState(QPointer(this)); }, Qt::QueuedConnection);
        }
    }
    m_state.setOnPendingChange([this](bool added) { onPendingChange(added); });
    if (m_service) {
        connect(m_service, &CloudService::accountChanged, this, [this] { followAccount(QPointer(this)); });
        connect(m_service, &CloudService::remoteChangeNoticed, this, [this](CloudDatabaseScope scope) {
            if (m_automaticallySync && scope == m_database.scope())
                scheduleAutomaticFetch();
        });
        // After the constructor, so that the owner holds the engine before its first event.
        QMetaObject::invokeMethod(
            this, [this] { followAccount(QPointer(this)); }, Qt::QueuedConnection);
    }
    if (m_automaticallySync) {
        scheduleAutomaticFetch();
        if (!m_state.trackedChanges().empty() || !m_state.pendingDatabaseChanges().empty())
            scheduleAutomaticSend(std::chrono::milliseconds(0));
    }
}

CloudSyncEngine::~CloudSyncEngine()
{
    m_automaticSend.cancel();
    m_automaticFetch.cancel();
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::fetchChanges(CloudSyncOptions options)
{
    return runCoalesced(QPointer(this), &CloudSyncEngine::m_fetchLane, &CloudSyncEngine::fetchPass,
        CloudSyncContext { CloudSyncReason::manual, std::move(options) });
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::sendChanges(CloudSyncOptions options)
{
    return runCoalesced(QPointer(this), &CloudSyncEngine::m_sendLane, &CloudSyncEngine::sendPass,
        CloudSyncContext { CloudSyncReason::manual, std::move(options) });
}

void CloudSyncEngine::cancelOperations()
{
    ++m_cancelEpoch;
    m_automaticSend.cancel();
    m_automaticFetch.cancel();
    for (Lane *lane : { &m_fetchLane, &m_sendLane }) {
        if (lane->followUp)
            std::exchange(lane->followUp, {})->result = CloudResult<void>(cancelledError());
    }
    Q_EMIT passFinished();
}

bool CloudSyncEngine::stopped(const QPointer<CloudSyncEngine> &self, uint64_t epoch)
{
    return !self || self->m_cancelEpoch != epoch;
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::runCoalesced(
    QPointer<CloudSyncEngine> self, Lane CloudSyncEngine::*lane, Pass pass, CloudSyncContext context)
{
    std::shared_ptr<PassOutcome> mine;
    if ((self->*lane).running) {
        // Changes may have come after the running pass looked: one more pass follows it, shared
        // by everyone who asks meanwhile.
        if (!(self->*lane).followUp)
            (self->*lane).followUp = std::make_shared<PassOutcome>(PassOutcome { context, std::nullopt });
        mine = (self->*lane).followUp;
        do {
            co_await nextSignal(self.data(), &CloudSyncEngine::passFinished);
            if (mine->result)
                co_return *mine->result;
            if (!self)
                co_return cancelledError();
        } while ((self->*lane).running);
        if ((self->*lane).followUp == mine)
            (self->*lane).followUp.reset();
        context = mine->context;
    }
    (self->*lane).running = true;
    QCoro::Task<CloudResult<void>> running = pass(self, context, self->m_cancelEpoch);
    CloudResult<void> result = co_await std::move(running);
    if (mine)
        mine->result = result;
    if (self) {
        (self->*lane).running = false;
        Q_EMIT self->passFinished();
    }
    co_return result;
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::fetchPass(
    QPointer<CloudSyncEngine> self, CloudSyncContext context, uint64_t epoch)
{
    QCoro::Task<bool> starting = deliver(self, WillFetchChanges { context });
    if (!co_await std::move(starting) || stopped(self, epoch))
        co_return cancelledError();

    std::optional<CloudError> firstError;
    QCoro::Task<CloudResult<void>> databaseFetch = fetchDatabaseChanges(self, epoch);
    const CloudResult<void> database = co_await std::move(databaseFetch);
    if (stopped(self, epoch))
        co_return cancelledError();
    if (!database.ok())
        firstError = database.error();
    else {
        // Zones left from a pass that ended early come first, in the order they were reported.
        const std::vector<CloudZoneID> zones = self->m_state.zonesToFetch();
        for (const CloudZoneID &zone : zones) {
            QCoro::Task<CloudResult<void>> zoneFetch = fetchZone(self, zone, epoch);
            const CloudResult<void> fetched = co_await std::move(zoneFetch);
            if (stopped(self, epoch))
                co_return cancelledError();
            if (!fetched.ok() && !firstError)
                firstError = fetched.error();
        }
    }

    QCoro::Task<bool> ending = deliver(self, DidFetchChanges { context });
    if (!co_await std::move(ending))
        co_return cancelledError();
    if (firstError)
        co_return *firstError;
    co_return {};
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::fetchDatabaseChanges(
    QPointer<CloudSyncEngine> self, uint64_t epoch)
{
    bool restarted = false;
    while (true) {
        QCoro::Task<CloudResult<CloudDatabaseChanges>> asking
            = self->m_database.fetchDatabaseChanges(self->m_state.databaseToken());
        CloudResult<CloudDatabaseChanges> answer = co_await std::move(asking);
        if (stopped(self, epoch))
            co_return cancelledError();
        if (!answer.ok()) {
            if (answer.error().is(CloudErrorCode::changeTokenExpired) && !restarted) {
                // Too old for the back-end: every zone comes again from the start.
                restarted = true;
                self->m_state.setDatabaseToken(std::nullopt);
                self->stateChanged();
                continue;
            }
            co_return answer.error();
        }
        CloudDatabaseChanges changes = std::move(answer).value();
        if (!changes.changedZones.empty() || !changes.deletedZones.empty()) {
            QCoro::Task<bool> delivering
                = deliver(self, FetchedDatabaseChanges { changes.changedZones, changes.deletedZones });
            if (!co_await std::move(delivering))
                co_return cancelledError();
        }
        // The changed zones are remembered in the same state that moves the token past them, so
        // that a pass cut short still fetches them next time.
        self->m_state.addZonesToFetch(changes.changedZones);
        for (const CloudZoneID &zone : changes.deletedZones) {
            self->m_state.removeZoneToFetch(zone);
            self->m_state.setZoneToken(zone, std::nullopt);
        }
        self->m_state.setDatabaseToken(changes.token);
        self->stateChanged();
        QCoro::Task<bool> announcing = deliverState(self);
        if (!co_await std::move(announcing) || stopped(self, epoch))
            co_return cancelledError();
        if (!changes.moreComing)
            co_return {};
    }
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::fetchZone(
    QPointer<CloudSyncEngine> self, CloudZoneID zone, uint64_t epoch)
{
    QCoro::Task<bool> starting = deliver(self, WillFetchRecordZoneChanges { zone });
    if (!co_await std::move(starting) || stopped(self, epoch))
        co_return cancelledError();
    bool restarted = false;
    // The next page, asked for while the handler has this one, and the token it starts from.
    std::optional<QCoro::Task<CloudResult<CloudZoneChanges>>> ahead;
    std::optional<CloudChangeToken> aheadFrom;
    while (true) {
        // Taken only when it starts where the state stands now (nothing reset the zone meanwhile).
        const std::optional<CloudChangeToken> from = self->m_state.zoneToken(zone);
        std::optional<QCoro::Task<CloudResult<CloudZoneChanges>>> asked = std::exchange(ahead, std::nullopt);
        if (!asked || aheadFrom != from)
            asked = self->m_database.fetchZoneChanges(zone, from, self->m_recordsPerBatch);
        QCoro::Task<CloudResult<CloudZoneChanges>> asking = std::move(*asked);
        CloudResult<CloudZoneChanges> answer = co_await std::move(asking);
        if (stopped(self, epoch))
            co_return cancelledError();
        if (!answer.ok()) {
            const CloudError error = answer.error();
            if (error.is(CloudErrorCode::changeTokenExpired) && !restarted) {
                restarted = true;
                self->m_state.setZoneToken(zone, std::nullopt);
                self->stateChanged();
                continue;
            }
            if (error.is(CloudErrorCode::zoneNotFound) || error.is(CloudErrorCode::userDeletedZone)) {
                self->m_state.removeZoneToFetch(zone);
                self->m_state.setZoneToken(zone, std::nullopt);
                self->stateChanged();
            }
            qCInfo(lcCloudSync) << "fetching zone" << zone.zoneName << "failed:" << error.description();
            QCoro::Task<bool> ending = deliver(self, DidFetchRecordZoneChanges { zone, error });
            if (!co_await std::move(ending))
                co_return cancelledError();
            co_return error;
        }
        CloudZoneChanges changes = std::move(answer).value();
        if (changes.moreComing) {
            // The back-end reads the next page while the handler works on this one; its token
            // moves only after the handler returned, as before.
            aheadFrom = changes.token;
            ahead = self->m_database.fetchZoneChanges(zone, changes.token, self->m_recordsPerBatch);
        }
        if (!changes.changedRecords.empty() || !changes.deletedRecords.empty()) {
            FetchedRecordZoneChanges fetched { std::move(changes.changedRecords), {} };
            for (auto &[id, type] : changes.deletedRecords)
                fetched.deletions.push_back({ id, type });
            QCoro::Task<bool> delivering = deliver(self, std::move(fetched));
            if (!co_await std::move(delivering))
                co_return cancelledError();
        }
        // Only now that the handler has the changes does the token move past them.
        self->m_state.setZoneToken(zone, changes.token);
        if (!changes.moreComing)
            self->m_state.removeZoneToFetch(zone);
        self->stateChanged();
        QCoro::Task<bool> announcing = deliverState(self);
        if (!co_await std::move(announcing) || stopped(self, epoch))
            co_return cancelledError();
        if (!changes.moreComing)
            break;
    }
    QCoro::Task<bool> ending = deliver(self, DidFetchRecordZoneChanges { zone, std::nullopt });
    if (!co_await std::move(ending))
        co_return cancelledError();
    co_return {};
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::sendPass(
    QPointer<CloudSyncEngine> self, CloudSyncContext context, uint64_t epoch)
{
    QCoro::Task<bool> starting = deliver(self, WillSendChanges { context });
    if (!co_await std::move(starting) || stopped(self, epoch))
        co_return cancelledError();

    QCoro::Task<CloudResult<void>> zones = sendDatabaseChanges(self, epoch);
    const CloudResult<void> zonesSent = co_await std::move(zones);
    if (stopped(self, epoch))
        co_return cancelledError();
    std::optional<CloudError> firstError;
    if (!zonesSent.ok())
        firstError = zonesSent.error();

    // Changes this pass already offered: a batch of nothing else ends the pass, so that saves
    // that keep failing wait for the next pass instead of spinning.
    QSet<CloudPendingRecordZoneChange> tried;
    // The requests handed to the database and not yet reported, in request order: their events
    // come in that order.
    std::deque<std::shared_ptr<SendRequest>> handed;
    // Whether asking the delegate again may find a batch besides the changes in flight: not
    // after it offered nothing else, until an event was handled since.
    bool mayOfferMore = !firstError;
    // An overlapping engine keeps the next request with the database behind the one whose
    // answer is awaited and reported; its event still comes after that one's.
    const size_t wanted = self->m_overlapSends ? 2 : 1;
    while (true) {
        while (handed.size() < wanted && mayOfferMore) {
            QCoro::Task<std::shared_ptr<SendRequest>> starting = startBatch(self, context, &tried, epoch);
            std::shared_ptr<SendRequest> next = co_await std::move(starting);
            if (stopped(self, epoch))
                co_return cancelledError();
            if (next)
                handed.push_back(std::move(next));
            else
                mayOfferMore = false;
        }
        if (handed.empty())
            break;
        std::shared_ptr<SendRequest> current = std::move(handed.front());
        handed.pop_front();
        // Once this request is answered the database works on the next one, and the one after
        // it is made and handed over while this answer's event is handled: the database then
        // never waits on the event and the making of a batch, and the two share the time the
        // one spends waiting on the library's database.
        std::optional<QCoro::Task<std::shared_ptr<SendRequest>>> making;
        if (self->m_overlapSends && handed.size() == 1 && mayOfferMore) {
            QCoro::Task<bool> answering = awaitAnswer(self, current, epoch);
            if (!co_await std::move(answering))
                co_return cancelledError();
            if (current->wroteAnything())
                making.emplace(startBatch(self, context, &tried, epoch));
        }
        QCoro::Task<CloudResult<void>> finishing = finishBatch(self, std::move(current), epoch);
        const CloudResult<void> finished = co_await std::move(finishing);
        if (stopped(self, epoch))
            co_return cancelledError();
        if (making) {
            std::shared_ptr<SendRequest> made = co_await std::move(*making);
            if (stopped(self, epoch))
                co_return cancelledError();
            if (made)
                handed.push_back(std::move(made));
        }
        if (!finished.ok()) {
            firstError = finished.error();
            // What the requests behind it saved is on the server: their events must still come,
            // or their records would go again with the change tags they had before.
            for (std::shared_ptr<SendRequest> &behind : handed) {
                QCoro::Task<CloudResult<void>> draining = finishBatch(self, std::move(behind), epoch);
                co_await std::move(draining);
                if (stopped(self, epoch))
                    co_return cancelledError();
            }
            break;
        }
        // The event just handled may have made more pending.
        mayOfferMore = true;
    }

    QCoro::Task<bool> ending = deliver(self, DidSendChanges { context });
    if (!co_await std::move(ending))
        co_return cancelledError();
    if (firstError) {
        qCInfo(lcCloudSync) << "send pass failed:" << firstError->description();
        co_return *firstError;
    }
    co_return {};
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::sendDatabaseChanges(
    QPointer<CloudSyncEngine> self, uint64_t epoch)
{
    const std::vector<CloudPendingDatabaseChange> pending = self->m_state.pendingDatabaseChanges();
    if (pending.empty())
        co_return {};
    SentDatabaseChanges sent;
    std::vector<CloudPendingDatabaseChange> done;
    for (const CloudPendingDatabaseChange &change : pending) {
        const bool save = change.kind == CloudPendingDatabaseChange::Kind::saveZone;
        QCoro::Task<CloudResult<void>> asking
            = save ? self->m_database.saveZone(change.zoneID) : self->m_database.deleteZone(change.zoneID);
        const CloudResult<void> answer = co_await std::move(asking);
        if (stopped(self, epoch))
            co_return cancelledError();
        if (answer.ok()) {
            (save ? sent.savedZones : sent.deletedZoneIDs).push_back(change.zoneID);
            done.push_back(change);
        } else {
            (save ? sent.failedZoneSaves : sent.failedZoneDeletes)
                .push_back({ change.zoneID, answer.error() });
        }
    }
    QCoro::Task<bool> delivering = deliver(self, std::move(sent));
    if (!co_await std::move(delivering))
        co_return cancelledError();
    self->m_state.removePendingDatabaseChanges(done);
    QCoro::Task<bool> announcing = deliverState(self);
    if (!co_await std::move(announcing))
        co_return cancelledError();
    co_return {};
}

QCoro::Task<std::shared_ptr<CloudSyncEngine::SendRequest>> CloudSyncEngine::startBatch(
    QPointer<CloudSyncEngine> self, CloudSyncContext context, QSet<CloudPendingRecordZoneChange> *tried,
    uint64_t epoch)
{
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> asking
        = self->m_delegate.nextRecordZoneChangeBatch(context, *self);
    std::optional<CloudRecordZoneChangeBatch> batch = co_await std::move(asking);
    if (stopped(self, epoch) || !batch)
        co_return std::shared_ptr<SendRequest>();
    if (!self->m_changesInFlight.isEmpty()) {
        // A change the database has under way goes once: the delegate should not have offered it.
        const auto inFlight = [&self](CloudPendingRecordZoneChange change) {
            return self->m_changesInFlight.contains(change);
        };
        std::erase_if(batch->recordsToSave, [&inFlight](const CloudRecord &record) {
            return inFlight(CloudPendingRecordZoneChange::saveRecord(record.recordID()));
        });
        std::erase_if(batch->recordIDsToDelete,
            [&inFlight](const CloudRecordID &id) { return inFlight(CloudPendingRecordZoneChange::deleteRecord(id)); });
    }
    if (batch->isEmpty())
        co_return std::shared_ptr<SendRequest>();
    std::vector<CloudPendingRecordZoneChange> carriedChanges = changesOf(*batch);
    // Looked up by hash: a pass over a large backlog asks about every pending entry per batch.
    const QSet<CloudPendingRecordZoneChange> carried(carriedChanges.begin(), carriedChanges.end());
    if (std::all_of(carried.begin(), carried.end(),
            [tried](const CloudPendingRecordZoneChange &change) { return tried->contains(change); }))
        co_return std::shared_ptr<SendRequest>();
    tried->unite(carried);

    auto request = std::make_shared<SendRequest>();
    for (const CloudSyncEngineState::TrackedChange &tracked : self->m_state.trackedChanges()) {
        if (carried.contains(tracked.change))
            request->entries.push_back(tracked);
    }
    CloudModifyRequest modify;
    // The records share their fields with the batch kept for the sent event (cheap copies).
    modify.recordsToSave = batch->recordsToSave;
    modify.recordIDsToDelete = batch->recordIDsToDelete;
    modify.atomic = batch->atomicByZone;
    modify.operationGroup = context.options.operationGroup;
    request->batch = std::move(*batch);
    request->carried = std::move(carriedChanges);
    request->engine = self;
    self->m_changesInFlight.unite(carried);
    request->modifying = self->m_database.modifyRecords(std::move(modify));
    co_return request;
}

QCoro::Task<bool> CloudSyncEngine::awaitAnswer(
    QPointer<CloudSyncEngine> self, std::shared_ptr<SendRequest> request, uint64_t epoch)
{
    if (!request->answer) {
        CloudResult<CloudModifyResults> answer = co_await std::move(*request->modifying);
        request->answer = std::move(answer);
    }
    co_return !stopped(self, epoch);
}

QCoro::Task<CloudResult<void>> CloudSyncEngine::finishBatch(
    QPointer<CloudSyncEngine> self, std::shared_ptr<SendRequest> request, uint64_t epoch)
{
    QCoro::Task<bool> answering = awaitAnswer(self, request, epoch);
    if (!co_await std::move(answering))
        co_return cancelledError();
    CloudResult<CloudModifyResults> answer = std::move(*request->answer);
    if (!answer.ok() && !answer.error().is(CloudErrorCode::partialFailure))
        co_return answer.error(); // nothing was written: every change stays pending

    const CloudRecordZoneChangeBatch &batch = request->batch;
    SentRecordZoneChanges sent
        = answer.ok() ? sentFrom(batch, std::move(answer).value()) : everyItemFailed(batch, answer.error());
    QSet<CloudPendingRecordZoneChange> acknowledged;
    for (const CloudRecord &record : sent.savedRecords)
        acknowledged.insert(CloudPendingRecordZoneChange::saveRecord(record.recordID()));
    for (const CloudRecordID &id : sent.deletedRecordIDs)
        acknowledged.insert(CloudPendingRecordZoneChange::deleteRecord(id));
    std::vector<CloudSyncEngineState::TrackedChange> done;
    for (const CloudSyncEngineState::TrackedChange &entry : request->entries) {
        if (acknowledged.contains(entry.change))
            done.push_back(entry);
    }
    QCoro::Task<bool> delivering = deliver(self, std::move(sent));
    if (!co_await std::move(delivering))
        co_return cancelledError();
    // Only now that the handler knows what was sent do those changes stop being pending.
    self->m_state.removeSentChanges(done);
    request->release();
    self->stateChanged();
    QCoro::Task<bool> announcing = deliverState(self);
    if (!co_await std::move(announcing) || stopped(self, epoch))
        co_return cancelledError();
    if (!answer.ok())
        co_return answer.error();
    co_return {};
}

QCoro::Task<bool> CloudSyncEngine::deliver(QPointer<CloudSyncEngine> self, CloudSyncEvent::Payload payload)
{
    while (self && self->m_delivering)
        co_await nextSignal(self.data(), &CloudSyncEngine::eventHandled);
    if (!self)
        co_return false;
    self->m_delivering = true;
    CloudSyncEvent event { self.data(), std::move(payload) };
    if (const auto *update = event.as<StateUpdate>(); update && update->stateSerialization.isEmpty()) {
        // A state update takes the state as it is when its turn comes.
        if (self->m_announcedStateVersion == self->m_stateVersion) {
            self->m_delivering = false;
            Q_EMIT self->eventHandled();
            co_return true;
        }
        self->m_announcedStateVersion = self->m_stateVersion;
        event.payload = StateUpdate { self->m_state.serialize() };
    }
    qCDebug(lcCloudSync) << "event:" << event.description();
    try {
        QCoro::Task<> handling = self->m_delegate.handleEvent(std::move(event));
        co_await std::move(handling);
    } catch (const std::exception &error) {
        qCWarning(lcCloudSync) << "sync event handler failed:" << error.what();
    }
    if (!self)
        co_return false;
    self->m_delivering = false;
    Q_EMIT self->eventHandled();
    co_return true;
}

QCoro::Task<bool> CloudSyncEngine::deliverState(QPointer<CloudSyncEngine> self)
{
    return deliver(std::move(self), StateUpdate {});
}

QCoro::Task<> CloudSyncEngine::followAccount(QPointer<CloudSyncEngine> self)
{
    if (!self || !self->m_service)
        co_return;
    QCoro::Task<CloudResult<QString>> asking = self->m_service->currentUserName();
    const CloudResult<QString> answer = co_await std::move(asking);
    if (!self)
        co_return;
    std::optional<QString> current;
    if (answer.ok())
        current = answer.value();
    else if (!answer.error().is(CloudErrorCode::notAuthenticated)) {
        qCInfo(lcCloudSync) << "account unknown for now:" << answer.error().description();
        co_return;
    }
    const std::optional<QString> previous = self->m_state.account();
    if (previous == current)
        co_return;
    const CloudAccountChangeType type = !previous ? CloudAccountChangeType::signIn
        : !current                                ? CloudAccountChangeType::signOut
                                                  : CloudAccountChangeType::switchAccounts;
    // Set before the event so that a second check meanwhile sees it; announced only after the
    // handler returned, so a process killed before then reports the change again.
    self->m_state.setAccount(current);
    QCoro::Task<bool> delivering = deliver(self, AccountChange { type, previous, current });
    if (!co_await std::move(delivering))
        co_return;
    if (type != CloudAccountChangeType::signIn) {
        // Passes still running belong to the old account: their tokens and sent changes must
        // not land in the new account's state.
        self->cancelOperations();
        self->m_state.resetSyncData();
    }
    self->stateChanged();
    QCoro::Task<bool> announcing = deliverState(self);
    co_await std::move(announcing);
}

void CloudSyncEngine::onPendingChange(bool added)
{
    stateChanged();
    deliverState(QPointer(this));
    if (added && m_automaticallySync)
        scheduleAutomaticSend(kAutomaticSendDelay);
}

void CloudSyncEngine::scheduleAutomaticSend(std::chrono::milliseconds delay)
{
    if (m_automaticSend.isPending())
        return;
    m_automaticSend = m_clock.scheduleAfter(delay, this, [this] {
        runCoalesced(QPointer(this), &CloudSyncEngine::m_sendLane, &CloudSyncEngine::sendPass,
            automaticContext("sync.automatic.send"));
    });
}

void CloudSyncEngine::scheduleAutomaticFetch()
{
    if (m_automaticFetch.isPending())
        return;
    m_automaticFetch = m_clock.scheduleAfter(std::chrono::milliseconds(0), this, [this] {
        runCoalesced(QPointer(this), &CloudSyncEngine::m_fetchLane, &CloudSyncEngine::fetchPass,
            automaticContext("sync.automatic.fetch"));
    });
}

} // namespace tessaly
