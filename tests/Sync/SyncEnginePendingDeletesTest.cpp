#include "tests/Sync/SyncEngineHarness.h"

#include "tests/support/RecordedLogLines.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
struct PendingDeletesTag;
}

template<>
struct SyncEngineTestProbe<test::PendingDeletesTag> {
    static QSet<QString> load(const QString &path) { return SyncEngine::loadPendingDeletes(path); }
    static std::optional<SyncError> save(SyncEngine &e, QSet<QString> names)
    {
        return test::wait(e.executor().run([&e, names] {
            e.m_pendingDeleteNames = names;
            return e.savePendingDeletes();
        }));
    }
    static QSet<QString> names(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_pendingDeleteNames; }));
    }
    static std::optional<QString> lastError(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_lastError; }));
    }
    static void addPending(SyncEngine &e, std::vector<CloudPendingRecordZoneChange> changes)
    {
        test::wait(
            e.executor().run([&e, changes] { e.m_engine->state().addPendingRecordZoneChanges(changes); }));
    }
    static std::vector<CloudPendingRecordZoneChange> pending(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            return e.m_engine ? e.m_engine->state().pendingRecordZoneChanges()
                              : std::vector<CloudPendingRecordZoneChange> {};
        }));
    }
    static void restore(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.restorePendingDeletes(); }));
    }
    // As the sent-changes handling does, on the engine's thread.
    static QCoro::Task<> handleDeleteResultsHere(SyncEngine &e, std::vector<CloudRecordID> deleted,
        std::vector<CloudSyncEvents::FailedRecordDelete> failed)
    {
        return e.handleDeleteResults(std::move(deleted), std::move(failed));
    }
    static void handleDeleteResults(SyncEngine &e, std::vector<CloudRecordID> deleted,
        std::vector<CloudSyncEvents::FailedRecordDelete> failed)
    {
        auto handled = e.executor().run([&e, deleted, failed]() -> QCoro::Task<> {
            QCoro::Task<> handling = e.handleDeleteResults(deleted, failed);
            co_await std::move(handling);
        });
        test::wait(handled);
    }
    // Stands in for the start: whatever engine the start made goes, and a cloud engine whose
    // events and batches the test scripts takes its place.
    static void replaceCloudEngine(
        SyncEngine &e, CloudService &service, Clock &clock, CloudSyncEngineDelegate &delegate)
    {
        test::wait(e.executor().run([&e, &service, &clock, &delegate] {
            e.stopNow();
            // No service: the scripted engine follows no account.
            CloudSyncEngine::Configuration configuration { service.privateDatabase(), std::nullopt, delegate,
                clock, nullptr, false };
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
        }));
    }
    static CloudResult<void> sendChanges(SyncEngine &e)
    {
        auto sent = e.executor().run([&e]() -> QCoro::Task<CloudResult<void>> {
            QCoro::Task<CloudResult<void>> sending = e.m_engine->sendChanges();
            co_return co_await std::move(sending);
        });
        return test::wait(sent);
    }
    static void dropCloudEngine(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.m_engine.reset(); }));
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::PendingDeletesTag>;
using test::SyncEngineHarness;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

CloudRecordID recordID(const QString &name)
{
    return CloudRecordID { name, CloudConfig::screenshotsZoneID() };
}

// The neighbours of the delete path, scripted: batches of whatever the cloud engine holds
// (deletions only here), and the sent-changes event handed to handleDeleteResults.
class ScriptedNeighbours : public CloudSyncEngineDelegate {
public:
    explicit ScriptedNeighbours(SyncEngine &engine)
        : m_engine(engine)
    {
    }
    QCoro::Task<> handleEvent(const CloudSyncEvent &event) override
    {
        const auto *sent = event.as<CloudSyncEvents::SentRecordZoneChanges>();
        if (!sent)
            co_return;
        QCoro::Task<> handling
            = Probe::handleDeleteResultsHere(m_engine, sent->deletedRecordIDs, sent->failedRecordDeletes);
        co_await std::move(handling);
    }
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &, CloudSyncEngine &engine) override
    {
        QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> making
            = CloudRecordZoneChangeBatch::make(engine.state().pendingRecordZoneChanges(),
                [](CloudRecordID) -> QCoro::Task<std::optional<CloudRecord>> { co_return std::nullopt; });
        co_return co_await std::move(making);
    }

private:
    SyncEngine &m_engine;
};

// Fetches everything a fresh engine (no saved state) gets from the container.
class FetchRecorder : public CloudSyncEngineDelegate {
public:
    QCoro::Task<> handleEvent(const CloudSyncEvent &event) override
    {
        if (const auto *fetched = event.as<CloudSyncEvents::FetchedRecordZoneChanges>()) {
            for (const CloudRecord &record : fetched->modifications)
                names.insert(record.recordID().recordName);
        }
        co_return;
    }
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &, CloudSyncEngine &) override
    {
        co_return std::nullopt;
    }
    QSet<QString> names;
};

QSet<QString> fetchEverything(SyncEngineHarness &h)
{
    FetchRecorder recorder;
    CloudSyncEngine fresh(CloudSyncEngine::Configuration {
        h.service->privateDatabase(), std::nullopt, recorder, h.clock, nullptr, false });
    auto fetching = fresh.fetchChanges();
    EXPECT_TRUE(test::wait(fetching).ok());
    return recorder.names;
}

TEST(SyncEnginePendingDeletes, LoadsOnlyAJsonArrayOfStrings)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> content; // none: no file
        QSet<QString> names;
        bool logsDecodeFailure;
    };
    const Case cases[] = {
        { "no file", std::nullopt, {}, false },
        { "names in any order", QByteArray(R"(["B","A"])"), { "A", "B" }, false },
        { "empty queue", QByteArray("[]"), {}, false },
        { "an object", QByteArray(R"({"A":1})"), {}, true },
        { "a number in the array", QByteArray(R"(["A",1])"), {}, true },
        { "a single string", QByteArray(R"("A")"), {}, true },
        { "not JSON", QByteArray("A,B"), {}, true },
        { "a cut copy", QByteArray(R"(["A","B)"), {}, true },
        { "an empty name is dropped", QByteArray(R"(["","A"])"), { "A" }, false },
    };
    test::RecordedLogLines log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness h;
        if (c.content)
            writeFile(h.pendingDeletesPath(), *c.content);
        const qsizetype mark = log.mark();
        EXPECT_EQ(Probe::load(h.pendingDeletesPath()), c.names);
        EXPECT_EQ(log.containsSince(mark, QStringLiteral("pending delete queue decode failed: ")),
            c.logsDecodeFailure);
    }
}

TEST(SyncEnginePendingDeletes, SavesTheNamesSortedAsACompactArray)
{
    SyncEngineHarness h;
    EXPECT_FALSE(Probe::save(*h.engine, { "B", "C", "A" }).has_value());
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray(R"(["A","B","C"])"));
    EXPECT_FALSE(Probe::save(*h.engine, {}).has_value());
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray("[]"));
}

TEST(SyncEnginePendingDeletes, RestoringReplacesAQueuedSaveWithTheDeletion)
{
    SyncEngineHarness h;
    h.attachCloudEngine();
    Probe::addPending(*h.engine,
        { CloudPendingRecordZoneChange::saveRecord(recordID("X")),
            CloudPendingRecordZoneChange::saveRecord(recordID("Y")) });
    Probe::save(*h.engine, { "X" });
    Probe::restore(*h.engine);
    const std::vector<CloudPendingRecordZoneChange> expected {
        CloudPendingRecordZoneChange::saveRecord(recordID("Y")),
        CloudPendingRecordZoneChange::deleteRecord(recordID("X")),
    };
    EXPECT_EQ(Probe::pending(*h.engine), expected);
}

TEST(SyncEnginePendingDeletes, DeleteResultsDropTheGoneAndRetryTheRest)
{
    SyncEngineHarness h;
    std::vector<Screenshot> shots = h.makeShots(3);
    h.insert(shots);
    const QString a = SyncEngine::recordName(shots[0].id());
    const QString b = SyncEngine::recordName(shots[1].id());
    const QString kept = SyncEngine::recordName(shots[2].id());
    h.attachCloudEngine();
    Probe::save(*h.engine, { a, b, "C", "D", "E", "F" });

    auto failure = [](const QString &name, CloudErrorCode code) {
        return CloudSyncEvents::FailedRecordDelete { recordID(name), CloudError::make(code) };
    };
    // Confirmed: a deleted; b unknown item, C zone not found, E user deleted zone. Retried: D
    // (network failure) and F (rate limited).
    Probe::handleDeleteResults(*h.engine, { recordID(a) },
        { failure(b, CloudErrorCode::unknownItem), failure("C", CloudErrorCode::zoneNotFound),
            failure("D", CloudErrorCode::networkFailure), failure("E", CloudErrorCode::userDeletedZone),
            failure("F", CloudErrorCode::requestRateLimited) });

    EXPECT_EQ(Probe::names(*h.engine), (QSet<QString> { "D", "F" }));
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray(R"(["D","F"])"));
    EXPECT_EQ(test::wait(h.database->screenshotCount()), 1);
    EXPECT_TRUE(test::wait(h.database->screenshot(shots[2].id(), std::nullopt)).has_value())
        << qPrintable(kept);
    const std::vector<CloudPendingRecordZoneChange> retried {
        CloudPendingRecordZoneChange::deleteRecord(recordID("D")),
        CloudPendingRecordZoneChange::deleteRecord(recordID("F")),
    };
    EXPECT_EQ(Probe::pending(*h.engine), retried);

    // An empty result changes nothing.
    Probe::handleDeleteResults(*h.engine, {}, {});
    EXPECT_EQ(Probe::names(*h.engine), (QSet<QString> { "D", "F" }));
    EXPECT_EQ(Probe::pending(*h.engine), retried);
}

TEST(SyncEnginePendingDeletes, AFailedWriteKeepsTheConfirmedNamesQueued)
{
    SyncEngineHarness h;
    // A file where the folder should be: the folder cannot be made.
    writeFile(h.dir.path() + QStringLiteral("/blocker"), "x");
    SyncEngine::Dependencies deps = h.dependencies();
    deps.pendingDeletesPath = h.dir.path() + QStringLiteral("/blocker/pending-cloud-deletes.json");
    SyncEngine engine(deps);
    EXPECT_TRUE(Probe::save(engine, { "A", "B" }).has_value());
    Probe::handleDeleteResults(engine, { recordID("A") }, {});
    EXPECT_EQ(Probe::names(engine), (QSet<QString> { "A", "B" }));
    ASSERT_TRUE(Probe::lastError(engine).has_value());
    EXPECT_TRUE(Probe::lastError(engine)->contains(QStringLiteral("handleDeleteResults.persist")));
}

TEST(SyncEnginePendingDeletes, ResetKeepsUnacknowledgedDeletionsAndSendsThemAfterTheRestart)
{
    QSettings().remove(SyncEngine::stateKey());
    SyncEngineHarness h;
    // A screenshot deleted here whose deletion the server never acknowledged: its record is
    // still in the container and its name in the queue file.
    const QString deletedHere = SyncEngine::recordName(QUuid::createUuid());
    const QString other = SyncEngine::recordName(QUuid::createUuid());
    {
        auto zone = h.service->privateDatabase().saveZone(CloudConfig::screenshotsZoneID());
        ASSERT_TRUE(test::wait(zone).ok());
        CloudModifyRequest request;
        request.recordsToSave = { CloudRecord(CloudConfig::recordType(), recordID(deletedHere)),
            CloudRecord(CloudConfig::recordType(), recordID(other)) };
        auto saved = h.service->privateDatabase().modifyRecords(request);
        ASSERT_TRUE(test::wait(saved).ok());
    }
    writeFile(h.pendingDeletesPath(), QStringLiteral("[\"%1\"]").arg(deletedHere).toUtf8());
    QSettings().setValue(SyncEngine::stateKey(), QByteArray("old state"));

    test::wait(h.engine->resetSyncState());
    EXPECT_FALSE(QSettings().contains(SyncEngine::stateKey()));
    // Kept: the full refetch that follows the reset skips the queued name.
    EXPECT_EQ(Probe::names(*h.engine), QSet<QString> { deletedHere });
    EXPECT_EQ(fetchEverything(h), (QSet<QString> { deletedHere, other }));

    // The restart puts the queued deletion into the new engine, and its first send carries it.
    ScriptedNeighbours neighbours(*h.engine);
    Probe::replaceCloudEngine(*h.engine, *h.service, h.clock, neighbours);
    Probe::restore(*h.engine);
    EXPECT_TRUE(Probe::sendChanges(*h.engine).ok());

    auto fetchingDeleted = h.service->privateDatabase().fetchRecord(recordID(deletedHere));
    const CloudResult<CloudRecord> gone = test::wait(fetchingDeleted);
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().is(CloudErrorCode::unknownItem));
    EXPECT_TRUE(Probe::names(*h.engine).isEmpty());
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray("[]"));
    // And it never comes back: a fetch from nothing brings only the other record.
    EXPECT_EQ(fetchEverything(h), QSet<QString> { other });
    Probe::dropCloudEngine(*h.engine);
    QSettings().remove(SyncEngine::stateKey());
}

} // namespace
} // namespace tessaly
