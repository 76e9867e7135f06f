#include "Platform/Cloud/CloudSyncEngine.h"
#include "Core/Json.h"
#include "Core/ManualClock.h"
#include "Core/NextSignal.h"
#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/CloudService.h"
#include "tests/Cloud/EmbeddedCloudBackend.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

using namespace tessaly;
using namespace tessaly::CloudSyncEvents;

namespace {

// Has the default owner. A participant sees the same zone under its owner's name, which is a
// different id, so the shared-scope test builds its own.
const CloudZoneID kZone { QStringLiteral("Screenshots") };

CloudRecordID idOf(const QString &name)
{
    return CloudRecordID { name, kZone };
}

// Leaves source among the changed keys, as a record about to be sent has it; ScriptedDatabase::put
// clears them for its stored copy.
CloudRecord screenshot(const QString &name)
{
    CloudRecord record(QStringLiteral("Screenshot"), idOf(name));
    record.setValue(QStringLiteral("source"), QStringLiteral("test"));
    return record;
}

// Answers for the calls that give no value. An engine that came to use one of them would get an
// internalError instead of a silent success.
QCoro::Task<CloudResult<void>> unscripted()
{
    co_return CloudError::make(CloudErrorCode::internalError, QStringLiteral("not scripted"));
}

// A database in memory with a change log per zone: tokens are log sequence numbers, each save
// gets a new change tag, deletions stay as tombstones. Answers at once.
class ScriptedDatabase : public CloudDatabase {
public:
    // A write by another device.
    void put(CloudRecord record)
    {
        // append raises the sequence right after this, so the tag gets the number of its own log
        // entry: with m_sequence at 4 the record is tagged t5 and logged as 5.
        record.setRecordChangeTag(QStringLiteral("t%1").arg(m_sequence + 1));
        record.clearChangedKeys();
        append(record.recordID(), record, record.recordType());
    }
    void remove(const CloudRecordID &id, const QString &type) { append(id, std::nullopt, type); }
    // Adding a zone takes a sequence number too. After addZone, the records A, B and C are logged
    // as 2, 3 and 4, and the zone is listed as changed even while it has no records.
    void addZone(const CloudZoneID &zone) { m_zoneChanged[zone.zoneName] = ++m_sequence; }

    // Tokens older than this answer changeTokenExpired, as after a compaction of the log.
    uint64_t compactedBefore = 0;
    // Keyed by record name. An entry stays after use, so the save fails in each request that
    // carries it, while the other records of that request are saved.
    std::map<QString, CloudError> failingSaves;
    // Used up by the first request that meets it; the request after it goes through.
    std::optional<CloudError> failNextModify;
    // Requests that fail as a whole, by their number (the first is 1).
    std::map<size_t, CloudError> failingModifies;
    // Holds the requests that failed as well, so tests can count what was handed over apart from
    // what was saved.
    std::vector<CloudModifyRequest> modifyRequests;
    int zoneFetches = 0;

    CloudDatabaseScope scope() const override { return CloudDatabaseScope::privateScope; }
    QCoro::Task<CloudResult<void>> saveZone(CloudZoneID zone) override
    {
        addZone(zone);
        co_return {};
    }
    QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID) override { return unscripted(); }
    QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(CloudRecordID, QStringList) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetchRecords(
        std::vector<CloudRecordID>, QStringList) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }

    // Fails as a whole, before anything is written, or answers record by record. Change tags and
    // the save policy are not compared here, so a conflict has to be scripted through
    // failingSaves.
    QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) override
    {
        // Must come before the checks below: the size after this push is the number of this
        // request, which is what failingModifies is keyed by.
        modifyRequests.push_back(request);
        if (failNextModify)
            co_return *std::exchange(failNextModify, std::nullopt);
        if (const auto failing = failingModifies.find(modifyRequests.size()); failing != failingModifies.end())
            co_return failing->second;
        CloudModifyResults results;
        for (const CloudRecord &record : request.recordsToSave) {
            const auto failure = failingSaves.find(record.recordID().recordName);
            if (failure != failingSaves.end()) {
                results.saveResults.push_back({ record.recordID(), failure->second });
                continue;
            }
            put(record);
            // put has just appended this entry, so the back of the log is the stored copy with its
            // new tag, not the record as it was sent.
            results.saveResults.push_back({ record.recordID(), *m_log.back().record });
        }
        for (const CloudRecordID &id : request.recordIDsToDelete) {
            // A delete request carries ids without types, so the tombstone gets the one type these
            // tests use.
            remove(id, QStringLiteral("Screenshot"));
            results.deleteResults.push_back({ id, CloudResult<void>() });
        }
        co_return results;
    }

    // Reads the log after the given token, in log order, up to limit entries, with saves and
    // deletions counted together.
    QCoro::Task<CloudResult<CloudZoneChanges>> fetchZoneChanges(
        CloudZoneID zone, std::optional<CloudChangeToken> since, int limit) override
    {
        ++zoneFetches;
        // Sequence numbers start at 1, so 0 stands before the whole log and a fetch without a
        // token gets everything.
        const uint64_t after = since ? since->data.toULongLong() : 0;
        // A fetch without a token cannot expire. That gives the engine its way out when the token
        // it holds is refused.
        if (since && after < compactedBefore)
            co_return CloudError::make(CloudErrorCode::changeTokenExpired);
        CloudZoneChanges changes;
        uint64_t last = after;
        for (const Entry &entry : m_log) {
            if (entry.id.zoneID != zone || entry.sequence <= after)
                continue;
            // Checked before an entry is added, so moreComing is set only when a further entry
            // really exists. With entries 2, 3 and 4 and a limit of 2, entry 4 finds the page
            // full; with a limit of 3 the loop simply ends.
            if (int(changes.changedRecords.size() + changes.deletedRecords.size()) == limit) {
                changes.moreComing = true;
                break;
            }
            if (entry.record)
                changes.changedRecords.push_back(*entry.record);
            else
                changes.deletedRecords.push_back({ entry.id, entry.type });
            last = entry.sequence;
        }
        // A page cut short may move the token only as far as its last entry, or the rest would be
        // skipped: 3 in the example above. The final page moves it to the end of the whole log,
        // past entries of other zones.
        changes.token
            = CloudChangeToken { QByteArray::number(changes.moreComing ? last : std::max(last, m_sequence)) };
        co_return changes;
    }

    QCoro::Task<CloudResult<CloudDatabaseChanges>> fetchDatabaseChanges(
        std::optional<CloudChangeToken> since) override
    {
        const uint64_t after = since ? since->data.toULongLong() : 0;
        CloudDatabaseChanges changes;
        // One number per zone is enough, because a zone counts as changed when its newest entry
        // lies after the token. Zones are rebuilt from their names, so they come back with the
        // default owner.
        for (const auto &[zone, sequence] : m_zoneChanged) {
            if (sequence > after)
                changes.changedZones.push_back(CloudZoneID { zone });
        }
        changes.token = CloudChangeToken { QByteArray::number(m_sequence) };
        co_return changes;
    }

    QCoro::Task<CloudResult<std::vector<CloudRecord>>> performQuery(CloudQuery) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<CloudShare>> createShare(CloudRecordID, QString, CloudSharePermission) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<CloudShare>> saveShare(CloudShare) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<void>> deleteShare(CloudRecordID) override { return unscripted(); }
    QCoro::Task<CloudResult<CloudShare>> fetchShare(CloudRecordID) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<void>> submitLongLivedModify(
        QString, CloudModifyRequest, CloudLongLivedCallbacks) override
    {
        return unscripted();
    }
    QCoro::Task<CloudResult<QStringList>> fetchAllLongLivedOperationIDs() override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<void>> reattachLongLivedOperation(QString, CloudLongLivedCallbacks) override
    {
        return unscripted();
    }
    QCoro::Task<CloudResult<void>> cancelLongLivedOperation(QString) override { return unscripted(); }

private:
    // An entry without a record is a tombstone. The type is kept beside it because a deletion has
    // to report the type and has no record left to read it from.
    struct Entry {
        uint64_t sequence;
        CloudRecordID id;
        std::optional<CloudRecord> record;
        QString type;
    };
    // Adds to the end and leaves earlier entries alone, so the log stays sorted by sequence, which
    // the paging relies on. It also marks the zone as changed; without that the engine would not
    // be told to fetch it.
    void append(const CloudRecordID &id, std::optional<CloudRecord> record, const QString &type)
    {
        m_log.push_back({ ++m_sequence, id, std::move(record), type });
        m_zoneChanged[id.zoneID.zoneName] = m_sequence;
    }

    std::vector<Entry> m_log;
    std::map<QString, uint64_t> m_zoneChanged;
    uint64_t m_sequence = 0;
};

// Lets the service hand out an asset store without one being scripted; both of its calls fail.
class NoAssets : public CloudAssetStore {
public:
    QCoro::Task<CloudResult<CloudAsset>> put(QString) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<CloudAsset>> open(QByteArray) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
};

// The account and the pushes of a back-end; the test signs in and out by hand.
class ScriptedService : public CloudService {
public:
    // Keeps a reference, so the database must outlive the service.
    explicit ScriptedService(ScriptedDatabase &database)
        : m_database(database)
    {
    }
    // No value means signed out. Setting it tells the engine nothing; a test has to emit
    // accountChanged afterwards.
    std::optional<QString> user;

    QString containerIdentifier() const override { return QStringLiteral("iCloud.halvrn7.tessaly"); }
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override
    {
        co_return user ? CloudAccountState::available : CloudAccountState::noAccount;
    }
    QCoro::Task<CloudResult<QString>> currentUserName() override
    {
        if (!user)
            co_return CloudError::make(CloudErrorCode::notAuthenticated);
        co_return CloudResult<QString>(*user);
    }
    CloudDatabase &privateDatabase() override { return m_database; }
    // Both scopes give the same object, and that object calls itself private, which is what a push
    // for the shared scope is checked against.
    CloudDatabase &sharedDatabase() override { return m_database; }
    CloudAssetStore &assetStore() override { return m_assets; }
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata) override
    {
        co_return CloudError::make(CloudErrorCode::internalError);
    }

private:
    ScriptedDatabase &m_database;
    NoAssets m_assets;
};

// Holds a handler until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // The flag is set before the signal goes out and is not taken back, so those already waiting
    // are released and those who come later pass straight through.
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return m_open; }
Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// The flag has to be looked at first: a signal sent before this call would not be seen, and the
// wait would not end.
QCoro::Task<> passThrough(Gate *gate)
{
    if (!gate->isOpen())
        co_await nextSignal(gate, &Gate::opened);
}

// Takes its arguments by value, so they live in the coroutine's frame and not in the caller's.
// Giving no record tells the batch maker to leave this save out.
QCoro::Task<std::optional<CloudRecord>> provideRecord(CloudRecordID id, std::set<QString> skipped)
{
    if (skipped.count(id.recordName))
        co_return std::nullopt;
    co_return screenshot(id.recordName);
}

// The first word of the event's description serves as its name, so the expected event lists can be
// written as plain strings.
QString kindOf(const CloudSyncEvent &event)
{
    return event.description().section(QLatin1Char(' '), 0, 0);
}

// Keeps every event; an optional hook runs inside the handler. Batches come from the engine's
// pending changes, with the records the provider makes.
class RecordingDelegate : public CloudSyncEngineDelegate {
public:
    // In the order of arrival. Tests that want just a later part clear it or note its size first.
    std::vector<CloudSyncEvent> events;
    // The captures of a coroutine lambda live in the function object and not in its frame, so a
    // hook must not be replaced while one of its calls is still suspended.
    std::function<QCoro::Task<>(const CloudSyncEvent &)> hook;
    std::set<QString> skipped;
    // Leaves the changes the engine has in flight out of its batches, as an overlapping
    // engine's delegate does.
    bool leaveOutInFlight = false;

    QCoro::Task<> handleEvent(CloudSyncEvent event) override
    {
        // Stored before the hook runs, so a hook can find the current event here. The conditions
        // on a first event, such as a count of 1, depend on this.
        events.push_back(event);
        if (hook) {
            QCoro::Task<> hooked = hook(event);
            co_await std::move(hooked);
        }
    }

    // Offers the engine's whole pending list and lets the batch maker cut it to size. Changes
    // already sent in this pass are not remembered here; keeping them from going twice is left to
    // the engine.
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &, CloudSyncEngine &engine) override
    {
        // A copy, which the provider below carries with it, so the skipped names do not change
        // under a batch that is being made.
        const std::set<QString> skip = skipped;
        std::vector<CloudPendingRecordZoneChange> pending = engine.state().pendingRecordZoneChanges();
        if (leaveOutInFlight)
            std::erase_if(pending, [&engine](const CloudPendingRecordZoneChange &change) {
                // With this filter the next batch starts behind the changes already handed over.
                // Without it, a batch of two would be made from the same two leading changes
                // again.
                return engine.changesInFlight().contains(change);
            });
        QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> making = CloudRecordZoneChangeBatch::make(
            std::move(pending),
            [skip](CloudRecordID id) { return provideRecord(std::move(id), skip); },
            engine.recordsPerBatch());
        co_return co_await std::move(making);
    }

    QStringList kinds() const
    {
        QStringList names;
        for (const CloudSyncEvent &event : events)
            names << kindOf(event);
        return names;
    }
    // Gives copies in the order of arrival. The result is a temporary, so callers copy the element
    // they want to keep rather than hold a reference into it.
    template<class T>
    std::vector<T> all() const
    {
        std::vector<T> found;
        for (const CloudSyncEvent &event : events) {
            if (const T *typed = event.as<T>())
                found.push_back(*typed);
        }
        return found;
    }
    // What an app would have on disk at this moment. Comparing it with the live state inside a
    // handler shows whether a crash there would lose anything; it is empty until a state was
    // announced.
    QByteArray lastState() const
    {
        const auto states = all<StateUpdate>();
        return states.empty() ? QByteArray() : states.back().stateSerialization;
    }
};

QStringList namesOf(const std::vector<CloudRecord> &records)
{
    QStringList names;
    for (const CloudRecord &record : records)
        names << record.recordID().recordName;
    return names;
}

// Joins the pages in order. Deletions are not included, and a record that was delivered twice is
// listed twice.
QStringList fetchedNames(const RecordingDelegate &delegate)
{
    QStringList names;
    for (const auto &page : delegate.all<FetchedRecordZoneChanges>())
        names += namesOf(page.modifications);
    return names;
}

// Puts the kind before the name, since a save and a delete of one record may be pending together.
QStringList pendingNames(const CloudSyncEngineState &state)
{
    QStringList names;
    for (const CloudPendingRecordZoneChange &change : state.pendingRecordZoneChanges())
        names << (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord ? QStringLiteral("save ")
                                                                                : QStringLiteral("delete "))
                + change.recordID.recordName;
    return names;
}

class CloudSyncEngineTest : public ::testing::Test {
protected:
    // No service and no automatic syncing: the engine gets no account to report, and passes run
    // when the test asks for one. The number limits fetched pages as well as sent batches.
    std::unique_ptr<CloudSyncEngine> makeEngine(
        std::optional<QByteArray> state = std::nullopt, int perBatch = 400)
    {
        return std::make_unique<CloudSyncEngine>(CloudSyncEngine::Configuration {
            database, std::move(state), delegate, clock, nullptr, false, perBatch });
    }

    // Two changes a request, each request handed over while the one before is reported, with
    // these saves pending.
    std::unique_ptr<CloudSyncEngine> makeOverlappingEngine(
        CloudDatabase &db, RecordingDelegate &recording, const QStringList &saves)
    {
        // The nullptr and false switch off the account service and automatic syncing, as in
        // makeEngine; the 2 is the number of changes in a batch.
        CloudSyncEngine::Configuration configuration { db, std::nullopt, recording, clock, nullptr, false, 2 };
        configuration.overlapSends = true;
        auto engine = std::make_unique<CloudSyncEngine>(configuration);
        std::vector<CloudPendingRecordZoneChange> changes;
        for (const QString &name : saves)
            changes.push_back(CloudPendingRecordZoneChange::saveRecord(idOf(name)));
        // Queued in the order of the names, so the batches are known in advance: A to E gives A
        // and B, then C and D, then E.
        engine->state().addPendingRecordZoneChanges(changes);
        return engine;
    }

    // The engine is given references to these. Tests keep their engine in a local variable, which
    // is gone before the fixture's members are.
    ScriptedDatabase database;
    RecordingDelegate delegate;
    ManualClock clock;
};

TEST_F(CloudSyncEngineTest, AFetchedPageMovesTheTokenOnlyAfterItsHandlerReturned)
{
    database.addZone(kZone);
    for (const char *name : { "A", "B", "C" })
        database.put(screenshot(QString::fromLatin1(name)));
    std::vector<std::optional<CloudChangeToken>> tokensInHandler;
    std::vector<int> zoneFetchesInHandler;
    // Two records a page, so that A, B and C need two pages and the first of them says that more
    // is coming.
    std::unique_ptr<CloudSyncEngine> engine = makeEngine(std::nullopt, 2);
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        if (event.as<FetchedRecordZoneChanges>()) {
            // Read inside the handler on purpose. Once the pass has ended, the token would look
            // the same whether it had moved before or after the handler.
            tokensInHandler.push_back(event.engine->state().zoneToken(kZone));
            zoneFetchesInHandler.push_back(database.zoneFetches);
        }
        co_return;
    };

    const CloudResult<void> fetched
        = test::wait(engine->fetchChanges({ QStringLiteral("sync.private.manual") }));
    ASSERT_TRUE(fetched.ok()) << fetched.error().description().toStdString();

    // Three states are announced: one after the list of changed zones and one after each of the
    // two pages. Each follows the event whose result it contains.
    EXPECT_EQ(delegate.kinds(),
        (QStringList { "willFetchChanges", "fetchedDatabaseChanges", "stateUpdate",
            "willFetchRecordZoneChanges", "fetchedRecordZoneChanges", "stateUpdate",
            "fetchedRecordZoneChanges", "stateUpdate", "didFetchRecordZoneChanges", "didFetchChanges" }));
    const auto will = delegate.all<WillFetchChanges>();
    EXPECT_EQ(will.at(0).context.options.operationGroup, QStringLiteral("sync.private.manual"));
    EXPECT_EQ(will.at(0).context.reason, CloudSyncReason::manual);
    const auto pages = delegate.all<FetchedRecordZoneChanges>();
    EXPECT_EQ(namesOf(pages.at(0).modifications), (QStringList { "A", "B" }));
    EXPECT_EQ(namesOf(pages.at(1).modifications), (QStringList { "C" }));
    // While a page's handler runs, the token still stands before that page.
    ASSERT_EQ(tokensInHandler.size(), 2u);
    EXPECT_FALSE(tokensInHandler[0]);
    ASSERT_TRUE(tokensInHandler[1]);
    // The next page was asked for while the handler had the one before, and only once.
    EXPECT_EQ(zoneFetchesInHandler, (std::vector<int> { 2, 2 }));

    // Each announced state, given to a new engine, fetches exactly what was not yet handled.
    const auto states = delegate.all<StateUpdate>();
    ASSERT_EQ(states.size(), 3u);
    // The first state dates from before any page was handled, so all three records come again; the
    // second has A and B behind it; the third has nothing left.
    const std::vector<QStringList> expectedAfter { { "A", "B", "C" }, { "C" }, {} };
    for (size_t i = 0; i < states.size(); ++i) {
        RecordingDelegate again;
        // A separate delegate for each restored engine keeps its events apart from those of the
        // first engine, whose states are still being read.
        CloudSyncEngine restored(CloudSyncEngine::Configuration {
            database, states[i].stateSerialization, again, clock, nullptr, false });
        ASSERT_TRUE(test::wait(restored.fetchChanges()).ok());
        EXPECT_EQ(fetchedNames(again), expectedAfter[i]) << "state " << i;
    }
}

TEST_F(CloudSyncEngineTest, DeletionsComeWithTheirTypeAndLaterChangesInTheNextPass)
{
    database.addZone(kZone);
    database.put(screenshot(QStringLiteral("A")));
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    ASSERT_TRUE(test::wait(engine->fetchChanges()).ok());
    delegate.events.clear();

    // Logged as 3 and B as 4, while the first pass ended at 2. The second pass therefore gets both
    // in a single page, one as a deletion and one as a change.
    database.remove(idOf(QStringLiteral("A")), QStringLiteral("Screenshot"));
    database.put(screenshot(QStringLiteral("B")));
    ASSERT_TRUE(test::wait(engine->fetchChanges()).ok());
    const auto pages = delegate.all<FetchedRecordZoneChanges>();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(namesOf(pages[0].modifications), (QStringList { "B" }));
    ASSERT_EQ(pages[0].deletions.size(), 1u);
    EXPECT_EQ(pages[0].deletions[0].recordID, idOf(QStringLiteral("A")));
    EXPECT_EQ(pages[0].deletions[0].recordType, QStringLiteral("Screenshot"));
}

TEST_F(CloudSyncEngineTest, AnExpiredZoneTokenFetchesTheZoneAgainFromTheStart)
{
    database.addZone(kZone);
    database.put(screenshot(QStringLiteral("A")));
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    ASSERT_TRUE(test::wait(engine->fetchChanges()).ok());
    delegate.events.clear();

    database.put(screenshot(QStringLiteral("B")));
    // Higher than any sequence number reached here, so whatever token the engine holds is refused
    // while a fetch without a token still works.
    database.compactedBefore = 1000;
    const CloudResult<void> fetched = test::wait(engine->fetchChanges());

    ASSERT_TRUE(fetched.ok()) << fetched.error().description().toStdString();
    // A comes a second time, since the fetch began again at the start of the log. A delegate has
    // to cope with records it already knows.
    EXPECT_EQ(fetchedNames(delegate), (QStringList { "A", "B" }));
    // The engine recovers from the expired token by itself, so the zone ends without an error and
    // the pass succeeds.
    EXPECT_FALSE(delegate.all<DidFetchRecordZoneChanges>().at(0).error);
}

TEST_F(CloudSyncEngineTest, ZoneChangesAreSentFirstAndLeaveThePendingStateAfterTheirHandler)
{
    const CloudZoneID presence { QStringLiteral("DevicePresence") };
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    engine->state().addPendingDatabaseChanges({ CloudPendingDatabaseChange::saveZone(presence) });
    // Queued after the zone but not in it. The expected order below thus shows that zones go first
    // as a rule and not because a record needed the new one.
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")) });
    // Events that came before the send, such as those from queuing the changes, are cut off with
    // this count.
    const qsizetype before = qsizetype(delegate.events.size());
    size_t pendingZonesInHandler = 0;
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        // Counted while the handler runs: the zone is still pending here although the database has
        // saved it already. Dropping it earlier would lose the report if the process died in the
        // handler.
        if (event.as<SentDatabaseChanges>())
            pendingZonesInHandler = event.engine->state().pendingDatabaseChanges().size();
        co_return;
    };

    ASSERT_TRUE(test::wait(engine->sendChanges()).ok());

    EXPECT_EQ(delegate.kinds().mid(before),
        (QStringList { "willSendChanges", "sentDatabaseChanges", "stateUpdate", "sentRecordZoneChanges",
            "stateUpdate", "didSendChanges" }));
    EXPECT_EQ(delegate.all<SentDatabaseChanges>().at(0).savedZones, (std::vector<CloudZoneID> { presence }));
    EXPECT_EQ(pendingZonesInHandler, 1u);
    EXPECT_TRUE(engine->state().pendingDatabaseChanges().empty());
}

TEST_F(CloudSyncEngineTest, SentChangesLeaveThePendingStateOnlyAfterTheirHandlerReturned)
{
    database.addZone(kZone);
    // Two changes a request, with saves and deletes counted together: A and B go first, then C
    // with the deletion of D.
    std::unique_ptr<CloudSyncEngine> engine = makeEngine(std::nullopt, 2);
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")),
        CloudPendingRecordZoneChange::saveRecord(idOf("B")),
        CloudPendingRecordZoneChange::saveRecord(idOf("C")),
        CloudPendingRecordZoneChange::deleteRecord(idOf("D")) });
    // The expected list has no stateUpdate ahead of the first sent event, so the state with the
    // four queued changes must have been announced by this point.
    const qsizetype before = qsizetype(delegate.events.size());
    std::vector<QStringList> pendingInHandler;
    std::vector<QStringList> announcedInHandler;
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        if (event.as<SentRecordZoneChanges>()) {
            // Looks at the live state and at the last announced one. Both must still hold the
            // batch that is being reported, or a restart from the announced state would forget it.
            pendingInHandler.push_back(pendingNames(event.engine->state()));
            const auto announced = CloudSyncEngineState::deserialize(delegate.lastState());
            announcedInHandler.push_back(announced ? pendingNames(*announced) : QStringList {});
        }
        co_return;
    };

    const CloudResult<void> sent
        = test::wait(engine->sendChanges({ QStringLiteral("sync.private.interleave") }));
    ASSERT_TRUE(sent.ok()) << sent.error().description().toStdString();

    EXPECT_EQ(delegate.kinds().mid(before),
        (QStringList { "willSendChanges", "sentRecordZoneChanges", "stateUpdate", "sentRecordZoneChanges",
            "stateUpdate", "didSendChanges" }));
    const auto batches = delegate.all<SentRecordZoneChanges>();
    EXPECT_EQ(namesOf(batches.at(0).savedRecords), (QStringList { "A", "B" }));
    EXPECT_EQ(namesOf(batches.at(1).savedRecords), (QStringList { "C" }));
    EXPECT_EQ(batches.at(1).deletedRecordIDs, (std::vector<CloudRecordID> { idOf("D") }));
    // The reported record is the copy the database answered with. Its change tag is what the owner
    // needs for the next save of that record.
    EXPECT_FALSE(batches.at(0).savedRecords.at(0).recordChangeTag().isEmpty());
    ASSERT_EQ(pendingInHandler.size(), 2u);
    EXPECT_EQ(pendingInHandler[0], (QStringList { "save A", "save B", "save C", "delete D" }));
    EXPECT_EQ(announcedInHandler[0], (QStringList { "save A", "save B", "save C", "delete D" }));
    // By the second handler the announced state has lost A and B but still has the batch now being
    // handled.
    EXPECT_EQ(announcedInHandler[1], (QStringList { "save C", "delete D" }));
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().empty());
    EXPECT_TRUE(pendingNames(*CloudSyncEngineState::deserialize(delegate.lastState())).isEmpty());
    ASSERT_EQ(database.modifyRequests.size(), 2u);
    // The group given to sendChanges reaches the requests themselves, not just the context of the
    // events.
    EXPECT_EQ(database.modifyRequests[0].operationGroup, QStringLiteral("sync.private.interleave"));
    EXPECT_EQ(database.modifyRequests[0].savePolicy, CloudSavePolicy::ifServerRecordUnchanged);
}

TEST_F(CloudSyncEngineTest, FailedSavesStayPendingAndAreReportedWithTheirError)
{
    database.addZone(kZone);
    CloudError stale = CloudError::make(CloudErrorCode::serverRecordChanged, QStringLiteral("stale tag"));
    // The database's own version travels with the conflict, and the checks below make sure that it
    // reaches the handler for merging.
    stale.serverRecord = std::make_shared<CloudRecord>(screenshot(QStringLiteral("B")));
    database.failingSaves.emplace(QStringLiteral("B"), stale);
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")),
        CloudPendingRecordZoneChange::saveRecord(idOf("B")) });

    // The pass succeeds although B failed. Errors of single records are found in the sent event
    // and not in the answer of the pass.
    ASSERT_TRUE(test::wait(engine->sendChanges()).ok());

    const auto sent = delegate.all<SentRecordZoneChanges>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(namesOf(sent[0].savedRecords), (QStringList { "A" }));
    ASSERT_EQ(sent[0].failedRecordSaves.size(), 1u);
    EXPECT_EQ(sent[0].failedRecordSaves[0].record.recordID(), idOf("B"));
    EXPECT_TRUE(sent[0].failedRecordSaves[0].error.is(CloudErrorCode::serverRecordChanged));
    ASSERT_TRUE(sent[0].failedRecordSaves[0].error.serverRecord);
    // A left the pending state with the same event that kept B in it, so a batch is settled record
    // by record.
    EXPECT_EQ(pendingNames(engine->state()), (QStringList { "save B" }));
    EXPECT_EQ(
        pendingNames(*CloudSyncEngineState::deserialize(delegate.lastState())), (QStringList { "save B" }));
    // The pass offered B once: a save that keeps failing waits for the next pass.
    EXPECT_EQ(database.modifyRequests.size(), 1u);
}

TEST_F(CloudSyncEngineTest, ARequestThatFailsAsAWholeKeepsEveryChangePendingAndAnswersItsError)
{
    database.addZone(kZone);
    // A transport error, with no results for single records. The engine cannot tell which changes
    // arrived, so it must keep them all.
    database.failNextModify = CloudError::transport(urlErrorDomain(), kUrlNotConnectedToInternet);
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")),
        CloudPendingRecordZoneChange::deleteRecord(idOf("B")) });

    const CloudResult<void> sent = test::wait(engine->sendChanges());

    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().code, kUrlNotConnectedToInternet);
    // Without results there is nothing to report as sent. The closing didSendChanges still comes,
    // so an owner that tracks a running pass sees it end.
    EXPECT_TRUE(delegate.all<SentRecordZoneChanges>().empty());
    EXPECT_EQ(delegate.kinds().last(), QStringLiteral("didSendChanges"));
    EXPECT_EQ(pendingNames(engine->state()), (QStringList { "save A", "delete B" }));
}

// An overlapping engine hands the next batch to the database before the event of the one before
// is handled; whether or not its delegate leaves the changes in flight out, each change goes
// once, the events come in the order of the requests, and a change leaves the pending state
// only with its own event.
TEST_F(CloudSyncEngineTest, OverlappedSendsHandEachChangeOverOnceAndReportInOrder)
{
    for (const bool leaveOut : { true, false }) {
        // Names the variant in any failure message, as both run through the same checks.
        SCOPED_TRACE(leaveOut ? "the delegate leaves the changes in flight out" : "the engine drops them");
        ScriptedDatabase db;
        db.addZone(kZone);
        RecordingDelegate recording;
        recording.leaveOutInFlight = leaveOut;
        std::unique_ptr<CloudSyncEngine> overlapping
            = makeOverlappingEngine(db, recording, { "A", "B", "C", "D" });
        CloudSyncEngine &engine = *overlapping;
        // Added after the four saves, so it forms the third batch alone and covers a deletion in
        // an overlapped request.
        engine.state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::deleteRecord(idOf("E")) });
        std::vector<size_t> requestsInHandler;
        std::vector<QStringList> pendingInHandler;
        std::vector<QStringList> announcedInHandler;
        recording.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
            if (event.as<SentRecordZoneChanges>()) {
                // The number of requests the database has received by the time this handler runs;
                // it tells overlapped sending from sending one by one.
                requestsInHandler.push_back(db.modifyRequests.size());
                pendingInHandler.push_back(pendingNames(event.engine->state()));
                const auto announced = CloudSyncEngineState::deserialize(recording.lastState());
                announcedInHandler.push_back(announced ? pendingNames(*announced) : QStringList {});
            }
            co_return;
        };

        const CloudResult<void> sent = test::wait(engine.sendChanges());
        ASSERT_TRUE(sent.ok()) << sent.error().description().toStdString();

        // Lists what the requests carried, whatever was reported later. A change sent twice would
        // show up here as a repeated name.
        QStringList handedOver;
        for (const CloudModifyRequest &request : db.modifyRequests) {
            handedOver += namesOf(request.recordsToSave);
            for (const CloudRecordID &id : request.recordIDsToDelete)
                handedOver << id.recordName;
        }
        EXPECT_EQ(handedOver, (QStringList { "A", "B", "C", "D", "E" }));
        const auto batches = recording.all<SentRecordZoneChanges>();
        ASSERT_EQ(batches.size(), 3u);
        EXPECT_EQ(namesOf(batches[0].savedRecords), (QStringList { "A", "B" }));
        EXPECT_EQ(namesOf(batches[1].savedRecords), (QStringList { "C", "D" }));
        EXPECT_EQ(batches[2].deletedRecordIDs, (std::vector<CloudRecordID> { idOf("E") }));
        // The two requests behind the first were with the database while its event was handled
        // (when the delegate offered only changes in flight, they waited for that event).
        EXPECT_EQ(requestsInHandler.at(0), leaveOut ? 3u : 1u);
        const QStringList everything { "save A", "save B", "save C", "save D", "delete E" };
        EXPECT_EQ(pendingInHandler.at(0), everything);
        EXPECT_EQ(announcedInHandler.at(0), everything);
        // Although later batches were with the database already, the state announced after the
        // first event drops A and B alone.
        EXPECT_EQ(announcedInHandler.at(1), (QStringList { "save C", "save D", "delete E" }));
        EXPECT_TRUE(engine.state().pendingRecordZoneChanges().empty());
        // An entry left in flight would keep its change out of later batches, so the set has to be
        // empty once the pass has ended.
        EXPECT_TRUE(engine.changesInFlight().isEmpty());
        EXPECT_EQ(recording.kinds().last(), QStringLiteral("didSendChanges"));
    }
}

// A request that fails as a whole while the next one is with the database: the next one's
// records are saved, so its event still comes; the failed request's changes stay pending, no
// request follows the failed one, and the pass answers its error.
TEST_F(CloudSyncEngineTest, AnOverlappedRequestIsReportedAfterTheOneBeforeFailedAsAWhole)
{
    struct Case {
        // Counted from 1, as failingModifies counts; the other members are what the test expects
        // for that failure.
        size_t failing;
        std::vector<QStringList> handedOver;
        std::vector<QStringList> reported;
        QStringList pending;
    };
    const std::vector<Case> cases {
        // The first one fails before the third is made.
        { 1, { { "A", "B" }, { "C", "D" } }, { { "C", "D" } }, { "save A", "save B", "save E" } },
        // The second one fails while the third is with the database.
        { 2, { { "A", "B" }, { "C", "D" }, { "E" } }, { { "A", "B" }, { "E" } }, { "save C", "save D" } },
    };
    for (const Case &scenario : cases) {
        SCOPED_TRACE(scenario.failing);
        ScriptedDatabase db;
        db.addZone(kZone);
        db.failingModifies.emplace(
            scenario.failing, CloudError::transport(urlErrorDomain(), kUrlNotConnectedToInternet));
        RecordingDelegate recording;
        recording.leaveOutInFlight = true;
        // Five saves at two a request make three batches, so there is a request before, during and
        // after the one that fails.
        std::unique_ptr<CloudSyncEngine> overlapping
            = makeOverlappingEngine(db, recording, { "A", "B", "C", "D", "E" });
        CloudSyncEngine &engine = *overlapping;

        const CloudResult<void> sent = test::wait(engine.sendChanges());

        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error().code, kUrlNotConnectedToInternet);
        std::vector<QStringList> handedOver;
        // Includes the failed request, because the database notes a request before it decides to
        // fail it.
        for (const CloudModifyRequest &request : db.modifyRequests)
            handedOver.push_back(namesOf(request.recordsToSave));
        EXPECT_EQ(handedOver, scenario.handedOver);
        std::vector<QStringList> reported;
        // One list for each sent event. The failed batch has none, so the reports may skip from A
        // and B straight to E.
        for (const SentRecordZoneChanges &batch : recording.all<SentRecordZoneChanges>())
            reported.push_back(namesOf(batch.savedRecords));
        EXPECT_EQ(reported, scenario.reported);
        EXPECT_EQ(recording.kinds().last(), QStringLiteral("didSendChanges"));
        EXPECT_EQ(pendingNames(engine.state()), scenario.pending);
        // The announced state has to match the live one even after a failed pass, or a restart
        // would send too much or too little.
        EXPECT_EQ(pendingNames(*CloudSyncEngineState::deserialize(recording.lastState())), scenario.pending);
        EXPECT_TRUE(engine.changesInFlight().isEmpty());
    }
}

TEST_F(CloudSyncEngineTest, AChangeAddedAgainWhileItWasSentStaysPending)
{
    database.addZone(kZone);
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")) });
    // The owner queues a second save of the same record from the sent handler (its second
    // phase); that newer save must not vanish with the first.
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        // The count includes the current event, which was stored before the hook ran. Queuing once
        // is enough, and a second sent event would not add the save again.
        if (event.as<SentRecordZoneChanges>() && delegate.all<SentRecordZoneChanges>().size() == 1)
            event.engine->state().addPendingRecordZoneChanges(
                { CloudPendingRecordZoneChange::saveRecord(idOf("A")) });
        co_return;
    };

    ASSERT_TRUE(test::wait(engine->sendChanges()).ok());

    // The two saves look equal, so comparing ids cannot tell them apart; the engine has to know
    // that one was queued later. It also waits for another pass and is not sent in this one.
    EXPECT_EQ(pendingNames(engine->state()), (QStringList { "save A" }));
    EXPECT_EQ(
        pendingNames(*CloudSyncEngineState::deserialize(delegate.lastState())), (QStringList { "save A" }));
}

TEST_F(CloudSyncEngineTest, ASaveTheProviderSkipsStaysPendingAndIsNotSent)
{
    database.addZone(kZone);
    delegate.skipped = { QStringLiteral("B") };
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")),
        CloudPendingRecordZoneChange::saveRecord(idOf("B")) });

    ASSERT_TRUE(test::wait(engine->sendChanges()).ok());

    // The skipped save neither fails nor leads to another request: the batch is made without it
    // and the pass ends.
    ASSERT_EQ(database.modifyRequests.size(), 1u);
    EXPECT_EQ(namesOf(database.modifyRequests[0].recordsToSave), (QStringList { "A" }));
    EXPECT_EQ(pendingNames(engine->state()), (QStringList { "save B" }));
}

TEST_F(CloudSyncEngineTest, PendingChangesAndTokensSurviveASerializeAndRestore)
{
    database.addZone(kZone);
    database.put(screenshot(QStringLiteral("A")));
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    ASSERT_TRUE(test::wait(engine->fetchChanges()).ok());
    // The same record is queued for deletion and for saving, so kinds and order have to survive as
    // well as names.
    engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::deleteRecord(idOf("Z")),
        CloudPendingRecordZoneChange::saveRecord(idOf("A")),
        CloudPendingRecordZoneChange::saveRecord(idOf("Z")) });
    engine->state().addPendingDatabaseChanges(
        { CloudPendingDatabaseChange::saveZone(CloudZoneID { "DevicePresence" }) });
    test::processEventsUntil([&] { return !delegate.lastState().isEmpty(); });

    const auto restored = CloudSyncEngineState::deserialize(delegate.lastState());
    ASSERT_TRUE(restored) << restored.error().message.toStdString();
    EXPECT_EQ(restored->pendingRecordZoneChanges(), engine->state().pendingRecordZoneChanges());
    EXPECT_EQ(restored->pendingDatabaseChanges(), engine->state().pendingDatabaseChanges());
    EXPECT_EQ(restored->zoneToken(kZone), engine->state().zoneToken(kZone));
    EXPECT_EQ(restored->databaseToken(), engine->state().databaseToken());
    // Equal bytes show that writing is repeatable: nothing depends on a container's order or on
    // how the state came about.
    EXPECT_EQ(restored->serialize(), engine->state().serialize());
}

// The state writes its JSON by hand: names that need escapes (quotes, backslashes, slashes,
// control characters, other scripts) come out as the JSON writer writes them and read back.
TEST(CloudSyncEngineStateText, NamesThatNeedEscapesAreWrittenAsTheJsonWriterWritesThem)
{
    const QStringList names { QStringLiteral("plain"), QStringLiteral("quote \" and \\ back"),
        QStringLiteral("a/b"), QStringLiteral("tab\tnew\nline\x01"), QStringLiteral("Zürich 東京 🙂") };
    CloudSyncEngineState state;
    state.setAccount(QStringLiteral("alice \"a\""));
    // These bytes are not valid UTF-8, so they cannot stand in JSON as they are. The token has to
    // be written in an encoding that brings back exactly the same bytes.
    state.setDatabaseToken(CloudChangeToken { QByteArray("\xff\xfe/+token") });
    const CloudZoneID odd { QStringLiteral("Shots/\"1\""), QStringLiteral("owner\\") };
    state.setZoneToken(odd, CloudChangeToken { QByteArray("z") });
    state.setZoneToken(CloudZoneID { QStringLiteral("A") }, CloudChangeToken { QByteArray("a") });
    state.addZonesToFetch({ odd });
    std::vector<CloudPendingRecordZoneChange> changes;
    for (const QString &name : names) {
        // Each name goes in as a save in the oddly named zone and as a deletion in the plain one,
        // so escapes are needed in record, zone and owner.
        changes.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, odd }));
        changes.push_back(CloudPendingRecordZoneChange::deleteRecord(CloudRecordID { name, kZone }));
    }
    state.addPendingRecordZoneChanges(changes);
    state.addPendingDatabaseChanges({ CloudPendingDatabaseChange::saveZone(odd),
        CloudPendingDatabaseChange::deleteZone(CloudZoneID { QStringLiteral("B") }) });

    const QByteArray bytes = state.serialize();
    const Result<JsonValue> parsed = parseJson(bytes);
    ASSERT_TRUE(parsed) << bytes.toStdString();
    // Parsing the text and writing it again must give the same bytes. That catches a wrong escape,
    // and also a different key order or spacing.
    EXPECT_EQ(writeJson(*parsed).valueOr(QByteArray()), bytes);
    const Result<CloudSyncEngineState> restored = CloudSyncEngineState::deserialize(bytes);
    ASSERT_TRUE(restored) << restored.error().message.toStdString();
    // Compared with the list built above and not with the state's own answer, so a name damaged on
    // its way into the state is noticed too.
    EXPECT_EQ(restored->pendingRecordZoneChanges(), changes);
    EXPECT_EQ(restored->pendingDatabaseChanges(), state.pendingDatabaseChanges());
    EXPECT_EQ(restored->account(), state.account());
    EXPECT_EQ(restored->databaseToken(), state.databaseToken());
    EXPECT_EQ(restored->zoneToken(odd), state.zoneToken(odd));
    EXPECT_EQ(restored->zonesToFetch(), state.zonesToFetch());
    EXPECT_EQ(restored->serialize(), bytes);
}

// Whether a change is pending is answered from an index beside the list: through every way the
// list changes (adding, adding again, removing, a send's removal, a reset, a restore) the answer
// for each change matches the list itself.
TEST(CloudSyncEngineStatePending, WhetherAChangeIsPendingFollowsTheListThroughEveryChange)
{
    const auto save = [](const char *name) {
        return CloudPendingRecordZoneChange::saveRecord(CloudRecordID { QString::fromLatin1(name), kZone });
    };
    const auto remove = [](const char *name) {
        return CloudPendingRecordZoneChange::deleteRecord(CloudRecordID { QString::fromLatin1(name), kZone });
    };
    // Saves and deletions of the same names, and an A in another zone: an index that left out the
    // kind or the zone would give a wrong answer for one of these.
    const std::vector<CloudPendingRecordZoneChange> everyChange { save("A"), save("B"), save("C"), remove("A"),
        remove("B"), CloudPendingRecordZoneChange::saveRecord(CloudRecordID { QStringLiteral("A"),
                         CloudZoneID { QStringLiteral("Other") } }) };
    // The list is taken as the truth and searched one by one. The step's name goes into the
    // message, since the same check runs after each change.
    const auto agrees = [&](const CloudSyncEngineState &state, const std::string &step) {
        const std::vector<CloudPendingRecordZoneChange> listed = state.pendingRecordZoneChanges();
        for (const CloudPendingRecordZoneChange &change : everyChange) {
            const bool inList = std::find(listed.begin(), listed.end(), change) != listed.end();
            EXPECT_EQ(state.hasPendingRecordZoneChange(change), inList)
                << step << ": " << change.recordID.recordName.toStdString();
        }
    };
    CloudSyncEngineState state;
    agrees(state, "empty");
    // A save and a deletion of A count as two changes, while the second save of A adds no entry:
    // four are given and three are pending.
    state.addPendingRecordZoneChanges({ save("A"), save("B"), remove("A"), save("A") });
    agrees(state, "added, one twice");
    EXPECT_EQ(state.pendingRecordZoneChanges().size(), 3u);
    // Removing C, which is not pending, changes nothing. The save of B and the deletion of A
    // remain.
    state.removePendingRecordZoneChanges({ save("A"), save("C") });
    agrees(state, "removed, one not pending");
    // Taken before B is queued again, as the engine notes what it hands over. The entries also
    // tell a change from a later, equal one.
    const std::vector<CloudSyncEngineState::TrackedChange> sent = state.trackedChanges();
    state.addPendingRecordZoneChanges({ save("B"), save("C") });
    // Takes away the deletion of A but keeps B, which was added again after the note was taken.
    // With the new C, that leaves B and C.
    state.removeSentChanges(sent);
    agrees(state, "sent, one added again meanwhile");
    EXPECT_EQ(state.pendingRecordZoneChanges(), (std::vector { save("B"), save("C") }));
    const Result<CloudSyncEngineState> restored = CloudSyncEngineState::deserialize(state.serialize());
    ASSERT_TRUE(restored);
    agrees(*restored, "restored");
    state.resetSyncData();
    agrees(state, "reset");
    // A reset must leave the index in working order and not only empty, so something is added
    // afterwards.
    state.addPendingRecordZoneChanges({ remove("B") });
    agrees(state, "added after the reset");
}

TEST_F(CloudSyncEngineTest, AnUnreadableStateStartsAfreshAndIsReportedAndReplaced)
{
    // A complete state with one pending save. The broken variants below are mostly made from it by
    // a single replacement.
    const QByteArray valid = R"({"version":1,"zoneTokens":[],"zonesToFetch":[],)"
                             R"("pendingRecordZoneChanges":[{"op":"save","record":"A","zone":"Screenshots",)"
                             R"("owner":"__defaultOwner__"}],"pendingDatabaseChanges":[]})";
    // Makes sure the starting text is readable, so a variant that fails does so because of its own
    // change.
    ASSERT_TRUE(CloudSyncEngineState::deserialize(valid));
    // Covers text that is no state at all and states with one wrong part. One bad entry makes the
    // whole state unreadable; it is not skipped while the rest is used.
    const std::vector<QByteArray> garbage {
        "",
        "not json",
        "[]",
        QByteArray(valid).replace(R"("version":1)", R"("version":2)"),
        QByteArray(valid).replace(R"("record":"A")", R"("record":"")"),
        QByteArray(valid).replace(R"("op":"save")", R"("op":"upsert")"),
        QByteArray(valid).replace(
            R"("zoneTokens":[])", R"("zoneTokens":[{"zone":"S","owner":"o","token":"%%"}])"),
        valid.left(valid.size() / 2),
    };
    for (const QByteArray &bytes : garbage) {
        RecordingDelegate fresh;
        CloudSyncEngine engine(
            CloudSyncEngine::Configuration { database, bytes, fresh, clock, nullptr, false });
        EXPECT_TRUE(engine.stateRestoreError()) << bytes.toStdString();
        EXPECT_TRUE(engine.state().pendingRecordZoneChanges().empty());
        // No pass is run here: the fresh state is announced from the event loop, so the unreadable
        // one gets replaced even if nothing is ever synced.
        EXPECT_TRUE(test::processEventsUntil([&] { return !fresh.lastState().isEmpty(); }))
            << bytes.toStdString();
        EXPECT_TRUE(CloudSyncEngineState::deserialize(fresh.lastState()));
    }
}

TEST_F(CloudSyncEngineTest, CallsDuringARunningPassShareOnePassAfterIt)
{
    database.addZone(kZone);
    Gate gate;
    std::unique_ptr<CloudSyncEngine> engine = makeEngine();
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        // Holds the first pass alone. The follow-up has to run through, and its handler would
        // otherwise reach the gate as well.
        if (event.as<WillFetchChanges>() && delegate.all<WillFetchChanges>().size() == 1)
            co_await passThrough(&gate);
    };
    // A QCoro task starts when it is called, so this pass is already waiting at the gate when the
    // next two calls are made.
    QCoro::Task<CloudResult<void>> first = engine->fetchChanges({ QStringLiteral("first") });
    QCoro::Task<CloudResult<void>> second = engine->fetchChanges({ QStringLiteral("second") });
    QCoro::Task<CloudResult<void>> third = engine->fetchChanges({ QStringLiteral("third") });
    database.put(screenshot(QStringLiteral("late")));
    gate.open();

    // Each caller gets an answer of its own, also the two that share a pass.
    EXPECT_TRUE(test::wait(first).ok());
    EXPECT_TRUE(test::wait(second).ok());
    EXPECT_TRUE(test::wait(third).ok());
    const auto passes = delegate.all<WillFetchChanges>();
    // Three calls make two passes: the one that was running, and one more for all who asked in the
    // meantime.
    ASSERT_EQ(passes.size(), 2u);
    // The shared pass runs with the options of the first caller that had to wait; the third
    // caller's group does not appear.
    EXPECT_EQ(passes[1].context.options.operationGroup, QStringLiteral("second"));
    // The change written while the first pass waited comes with the shared follow-up.
    EXPECT_EQ(fetchedNames(delegate), (QStringList { "late" }));
}

TEST_F(CloudSyncEngineTest, CancellingEndsAPassQuietlyAndKeepsWhatWasNotHandled)
{
    database.addZone(kZone);
    for (const char *name : { "A", "B" })
        database.put(screenshot(QString::fromLatin1(name)));
    Gate gate;
    // One record a page, so that the cancellation falls between the page with A and the one with
    // B.
    std::unique_ptr<CloudSyncEngine> engine = makeEngine(std::nullopt, 1);
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        if (event.as<FetchedRecordZoneChanges>())
            co_await passThrough(&gate);
    };
    QCoro::Task<CloudResult<void>> fetching = engine->fetchChanges();
    // The event is stored before the hook waits, so from here on the handler of the first page is
    // known to be held.
    test::processEventsUntil([&] { return !delegate.all<FetchedRecordZoneChanges>().empty(); });
    // Cancelled while the handler is still inside the gate. The gate opens afterwards, so the pass
    // can notice the cancellation only when the handler returns.
    engine->cancelOperations();
    gate.open();

    const CloudResult<void> fetched = test::wait(fetching);
    ASSERT_FALSE(fetched.ok());
    EXPECT_TRUE(fetched.error().is(CloudErrorCode::operationCancelled));
    // The page with B is not reported after the cancellation, and neither closing event comes. The
    // caller learns of the end from the error alone.
    EXPECT_EQ(delegate.all<FetchedRecordZoneChanges>().size(), 1u);
    EXPECT_TRUE(delegate.all<DidFetchRecordZoneChanges>().empty());
    EXPECT_TRUE(delegate.all<DidFetchChanges>().empty());

    // The next pass goes on after the handled page.
    delegate.events.clear();
    ASSERT_TRUE(test::wait(engine->fetchChanges()).ok());
    // A's handler did return, so its page counts as handled and the token has moved past it. The
    // next pass brings B and does not repeat A.
    EXPECT_EQ(fetchedNames(delegate), (QStringList { "B" }));
}

TEST_F(CloudSyncEngineTest, AutomaticSyncingSendsSoonAfterNewChangesAndFetchesOnAPush)
{
    database.addZone(kZone);
    ScriptedService service(database);
    service.user = QStringLiteral("alice");
    // The last argument turns automatic syncing on. From here on the test starts no pass itself;
    // it moves the clock and sends pushes.
    CloudSyncEngine engine(
        CloudSyncEngine::Configuration { database, std::nullopt, delegate, clock, &service, true });
    // Moving the clock by nothing still fires what is due at once, here the first scheduled fetch.
    clock.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(test::processEventsUntil([&] { return !delegate.all<DidFetchChanges>().empty(); }));
    EXPECT_EQ(delegate.all<WillFetchChanges>().at(0).context.reason, CloudSyncReason::scheduled);

    // Two additions in a row must end up in one request, which the check for a single request with
    // A and B confirms.
    engine.state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")) });
    engine.state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("B")) });
    // One millisecond short of the delay. Together with the next step this pins the moment of
    // sending from both sides.
    clock.advance(CloudSyncEngine::kAutomaticSendDelay - std::chrono::milliseconds(1));
    EXPECT_TRUE(database.modifyRequests.empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::processEventsUntil([&] { return !delegate.all<DidSendChanges>().empty(); }));
    ASSERT_EQ(database.modifyRequests.size(), 1u);
    EXPECT_EQ(namesOf(database.modifyRequests[0].recordsToSave), (QStringList { "A", "B" }));

    const size_t fetchesBefore = delegate.all<DidFetchChanges>().size();
    database.put(screenshot(QStringLiteral("remote")));
    // The database answers that it has the private scope, so this push concerns another engine and
    // must not start a fetch.
    Q_EMIT service.remoteChangeNoticed(CloudDatabaseScope::sharedScope);
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(delegate.all<DidFetchChanges>().size(), fetchesBefore);
    Q_EMIT service.remoteChangeNoticed(CloudDatabaseScope::privateScope);
    clock.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(
        test::processEventsUntil([&] { return delegate.all<DidFetchChanges>().size() > fetchesBefore; }));
    // Our own saves come back too, as they do from every back-end.
    EXPECT_EQ(namesOf(delegate.all<FetchedRecordZoneChanges>().back().modifications),
        (QStringList { "A", "B", "remote" }));
}

TEST_F(CloudSyncEngineTest, AccountChangesAreReportedAndASwitchForgetsTheOldAccountsState)
{
    ScriptedService service(database);
    service.user = QStringLiteral("alice");
    // Automatic syncing is off, but with a service the engine still follows the account: the
    // sign-in is reported without a pass.
    CloudSyncEngine engine(
        CloudSyncEngine::Configuration { database, std::nullopt, delegate, clock, &service, false });
    ASSERT_TRUE(test::processEventsUntil([&] { return delegate.all<AccountChange>().size() == 1; }));
    EXPECT_EQ(delegate.all<AccountChange>()[0].changeType, CloudAccountChangeType::signIn);
    EXPECT_EQ(delegate.all<AccountChange>()[0].currentUser, QStringLiteral("alice"));

    engine.state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")) });
    std::vector<QStringList> pendingInHandler;
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        if (event.as<AccountChange>())
            pendingInHandler.push_back(pendingNames(event.engine->state()));
        co_return;
    };
    // The new user has to be set before the signal, because the signal carries no name and the
    // engine asks the service for it.
    service.user = QStringLiteral("bob");
    Q_EMIT service.accountChanged();
    ASSERT_TRUE(test::processEventsUntil([&] { return delegate.all<AccountChange>().size() == 2; }));
    // Copied out of a temporary list; a reference to its element would not outlive this statement.
    const AccountChange switched = delegate.all<AccountChange>()[1];
    EXPECT_EQ(switched.changeType, CloudAccountChangeType::switchAccounts);
    EXPECT_EQ(switched.previousUser, QStringLiteral("alice"));
    EXPECT_EQ(switched.currentUser, QStringLiteral("bob"));
    // The handler still sees what the old account had pending; the state after it does not.
    EXPECT_EQ(pendingInHandler.at(0), (QStringList { "save A" }));
    // The new state is announced after the handler, so seeing the second AccountChange is not
    // enough. Waiting for the new account in an announced state shows that the switch is complete.
    ASSERT_TRUE(test::processEventsUntil([&] {
        const auto state = CloudSyncEngineState::deserialize(delegate.lastState());
        return state && state->account() == QStringLiteral("bob");
    }));
    EXPECT_TRUE(engine.state().pendingRecordZoneChanges().empty());

    // Without a user the change becomes a sign-out, and the event has no current user.
    service.user.reset();
    Q_EMIT service.accountChanged();
    ASSERT_TRUE(test::processEventsUntil([&] { return delegate.all<AccountChange>().size() == 3; }));
    EXPECT_EQ(delegate.all<AccountChange>()[2].changeType, CloudAccountChangeType::signOut);
    EXPECT_FALSE(delegate.all<AccountChange>()[2].currentUser);
}

// The kill rule, with a real process: a child whose delegate writes every announced state to a
// file, killed with SIGKILL while a handler runs, and started again from that file.
const char *kChildMode = "TESSALY_TEST_SYNC_CHILD_MODE";
// The path of the state file, the one thing that passes from one child to the next.
const char *kChildState = "TESSALY_TEST_SYNC_CHILD_STATE";
// A value of 1 makes the child wait for ever in the handler it reported from, so that the parent
// can kill it there.
const char *kChildHang = "TESSALY_TEST_SYNC_CHILD_HANG";

// The prefix lets the parent tell these lines from the test runner's own output. The flush is
// needed because output to a pipe is buffered: a line left in the buffer would be lost with the
// killed process, and the parent waits for it.
void say(const QString &line)
{
    std::fprintf(stdout, "child: %s\n", qPrintable(line));
    std::fflush(stdout);
}

// Run only in the child process that the kill tests start.
// A participant's engine on the shared database of a real container: the zone whose share is
// deleted arrives as a deleted zone, and its records are not fetched any more.
TEST(CloudSyncEngineSharedScope, AZoneWhoseShareWasDeletedArrivesAsADeletedZone)
{
    test::EmbeddedCloudBackend backend;
    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    CloudDatabase &owners = backend.as(alice).privateDatabase();
    ASSERT_TRUE(test::wait(owners.saveZone(kZone)).ok());
    CloudModifyRequest request;
    request.recordsToSave = { screenshot(QStringLiteral("root")) };
    ASSERT_TRUE(test::wait(owners.modifyRecords(request)).ok());
    // A zone reaches another user's shared database through a share, so the root record is shared
    // before the participant's engine starts.
    const CloudShare share = test::shareWith(
        backend, alice, kZone.zoneName, QStringLiteral("root"), { { bob, CloudSharePermission::readOnly } });

    RecordingDelegate delegate;
    ManualClock clock;
    CloudSyncEngine engine(CloudSyncEngine::Configuration {
        backend.as(bob).sharedDatabase(), std::nullopt, delegate, clock, nullptr, false });
    // The participant sees the zone under the owner's name. kZone, with its default owner, would
    // not be equal to it.
    const CloudZoneID alicesZone { kZone.zoneName, alice };
    ASSERT_TRUE(test::wait(engine.fetchChanges()).ok());
    ASSERT_EQ(delegate.all<FetchedDatabaseChanges>().size(), 1u);
    EXPECT_EQ(
        delegate.all<FetchedDatabaseChanges>()[0].modifications, std::vector<CloudZoneID> { alicesZone });
    EXPECT_EQ(fetchedNames(delegate), (QStringList { "root" }));

    ASSERT_TRUE(test::wait(owners.deleteShare(share.shareID)).ok());
    // Drops the events of the first pass, so the counts below speak of the pass after the share
    // was deleted.
    delegate.events.clear();
    ASSERT_TRUE(test::wait(engine.fetchChanges()).ok());
    const auto changes = delegate.all<FetchedDatabaseChanges>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].modifications.empty());
    EXPECT_EQ(changes[0].deletions, std::vector<CloudZoneID> { alicesZone });
    // The deleted zone is reported through the database changes alone; the engine must not go on
    // to ask for its records.
    EXPECT_TRUE(delegate.all<FetchedRecordZoneChanges>().empty());
}

// The prefix keeps googletest from running this in a normal run; the parent starts it with the
// flag for disabled tests and a filter for this name.
TEST(CloudSyncEngineChild, DISABLED_Run)
{
    const QString mode = qEnvironmentVariable(kChildMode);
    // Someone may run the disabled tests by hand. Without a mode from the parent there is nothing
    // to do, so the test is skipped.
    if (mode.isEmpty())
        GTEST_SKIP();
    const QString stateFile = qEnvironmentVariable(kChildState);
    const bool hang = qEnvironmentVariable(kChildHang) == QStringLiteral("1");

    // Built anew in each child with the same steps, so A, B and C get the numbers 2, 3 and 4 every
    // time and a token saved by an earlier child still fits.
    ScriptedDatabase database;
    database.addZone(kZone);
    if (mode == QStringLiteral("fetch")) {
        for (const char *name : { "A", "B", "C" })
            database.put(screenshot(QString::fromLatin1(name)));
    }
    std::optional<QByteArray> saved;
    // In the first run the file does not exist, which leaves the engine without a saved state. An
    // existing file is passed on as it is.
    if (QFile file(stateFile); file.open(QIODevice::ReadOnly))
        saved = file.readAll();

    Gate never;
    RecordingDelegate delegate;
    delegate.hook = [&](const CloudSyncEvent &event) -> QCoro::Task<> {
        if (const auto *update = event.as<StateUpdate>()) {
            // QSaveFile writes beside the target and replaces it on commit, so a kill during the
            // write leaves the previous state whole.
            QSaveFile file(stateFile);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(update->stateSerialization);
            EXPECT_TRUE(file.commit());
        }
        QString line;
        if (const auto *fetched = event.as<FetchedRecordZoneChanges>())
            line = QStringLiteral("fetched ") + namesOf(fetched->modifications).join(QLatin1Char(','));
        if (const auto *sent = event.as<SentRecordZoneChanges>())
            line = QStringLiteral("sent ") + namesOf(sent->savedRecords).join(QLatin1Char(','));
        if (line.isEmpty())
            co_return;
        // Printed from inside the handler, before it returns: once the parent has read this line,
        // the engine cannot yet have counted the changes as handled.
        say(line);
        if (hang)
            co_await passThrough(&never); // the parent kills us here
    };
    ManualClock clock;
    CloudSyncEngine engine(
        CloudSyncEngine::Configuration { database, saved, delegate, clock, nullptr, false });
    // Queued only when no state was saved. A restarted child must get its pending saves from the
    // file, or the second run would prove nothing and the third would send them again.
    if (mode == QStringLiteral("send") && !saved) {
        engine.state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf("A")),
            CloudPendingRecordZoneChange::saveRecord(idOf("B")) });
    }
    const CloudResult<void> result
        = test::wait(mode == QStringLiteral("fetch") ? engine.fetchChanges() : engine.sendChanges());
    EXPECT_TRUE(result.ok());
    // Printed only when the pass has ended, so its absence shows that a child was stopped inside
    // the handler.
    say(QStringLiteral("done pending=%1").arg(engine.state().pendingRecordZoneChanges().size()));
}

// Starts the child; with killOn, kills it with SIGKILL as soon as it printed a line starting
// with that text. Gives the child's lines.
QStringList runChild(const QString &mode, const QString &stateFile, const QString &killOn = {})
{
    QProcess child;
    // Starts from the parent's own environment, so the child finds its libraries and settings as
    // the parent did.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMode), mode);
    environment.insert(QString::fromLatin1(kChildState), stateFile);
    // The child hangs only when it is to be killed; one that hung without that would run into the
    // deadline below.
    environment.insert(
        QString::fromLatin1(kChildHang), killOn.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The child is this same test program, limited to the one disabled test.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=CloudSyncEngineChild.DISABLED_Run") });
    QStringList lines;
    QByteArray buffer;
    // Output comes in pieces that may end in the middle of a line. Whole lines are taken out and
    // the rest stays in the buffer until its end arrives.
    const auto read = [&] {
        buffer += child.readAllStandardOutput();
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            // The prefix is seven characters long, so "child: sent A,B" gives "sent A,B". Lines
            // without it come from the test runner and are dropped.
            if (line.startsWith(QStringLiteral("child: ")))
                lines << line.mid(7);
        }
    };
    if (!killOn.isEmpty()) {
        EXPECT_TRUE(test::processEventsUntil(
            [&] {
                read();
                return std::any_of(
                    lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(killOn); });
            },
            test::eventDeadlineMs))
            << lines.join(QLatin1Char('\n')).toStdString();
        // On Unix this sends SIGKILL, which the process cannot catch: no destructor runs and no
        // last state is written.
        child.kill();
    }
    EXPECT_TRUE(child.waitForFinished(test::eventDeadlineMs));
    // What the child printed between the last read and its end is still in the pipe.
    read();
    if (killOn.isEmpty())
        EXPECT_EQ(child.exitCode(), 0) << lines.join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    return lines;
}

TEST(CloudSyncEngineKill, AChildKilledBeforeItsHandlerReturnedGetsTheSameChangesAgain)
{
    struct Case {
        const char *mode;
        const char *line; // what the handler the child is killed in reports
    };
    // Three runs for each mode share one state file: the first is killed in its handler, the
    // second gets the same changes and finishes, and the third has nothing left to do.
    for (const Case &c : { Case { "fetch", "fetched A,B,C" }, Case { "send", "sent A,B" } }) {
        SCOPED_TRACE(c.mode);
        // A new directory for each mode, so the send runs do not start from the state of the fetch
        // runs.
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("state.json"));
        const QString mode = QString::fromLatin1(c.mode);
        const QString line = QString::fromLatin1(c.line);
        // The kill is tied to the first word, "fetched" or "sent", while the whole line is
        // compared. A single line also proves that the child did not get as far as "done".
        EXPECT_EQ(runChild(mode, state, line.section(QLatin1Char(' '), 0, 0)), QStringList { line });
        EXPECT_EQ(runChild(mode, state), (QStringList { line, QStringLiteral("done pending=0") }));
        // Handled once, it never comes again.
        EXPECT_EQ(runChild(mode, state), QStringList { QStringLiteral("done pending=0") });
    }
}

} // namespace

#include "CloudSyncEngineTest.moc"
