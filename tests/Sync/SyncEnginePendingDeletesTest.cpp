/*
 * Exercises the queue of record deletions that the server has not confirmed yet: its JSON file,
 * its hand-over to the cloud engine as pending changes, and its shrinking when delete results
 * arrive. A probe specialised for a local tag reaches into the engine; it touches member state
 * inside tasks on the engine's executor and blocks until they end, so each step is finished before
 * the next assertion. The queue lives both in a member set and in the file, and the tests check
 * that the two stay in step, also when a write fails. The last test drives the whole path against
 * the harness's container: reset, restart, send and confirmation.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "tests/support/RecordedLogLines.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// A declaration is enough, since the tag is used purely as a template argument. It must differ
// from the tags of other test files, because two different specialisations for one type in the
// same program would break the one-definition rule.
struct PendingDeletesTag;
}

template<>
struct SyncEngineTestProbe<test::PendingDeletesTag> {
    static QSet<QString> load(const QString &path) { return SyncEngine::loadPendingDeletes(path); }
    // Setting the names and writing the file happen in one executor task. The member set is
    // assigned before the write, so a failing write leaves the new names in memory;
    // AFailedWriteKeepsTheConfirmedNamesQueued starts from exactly that state.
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
    // Dereferences m_engine unchecked, so the harness must have attached a cloud engine first.
    // pending() below does check, and gives an empty list without one.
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
    static void handleDeleteResults(SyncEngine &e, std::vector<CloudRecordID> deleted,
        std::vector<CloudSyncEvents::FailedRecordDelete> failed)
    {
        // The handler is itself a coroutine. Awaiting it inside this lambda makes the wait below
        // cover all of its work, including the file write and the database changes, and not just
        // its start. The results are captured by value.
        auto handled = e.executor().run([&e, deleted, failed]() -> QCoro::Task<> {
            QCoro::Task<> handling = e.handleDeleteResults(deleted, failed);
            co_await std::move(handling);
        });
        test::wait(handled);
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::PendingDeletesTag>;
using test::SyncEngineHarness;

// A missing file and an empty file both give an empty array. Tests therefore compare with "[]"
// when they mean a queue that was written and is empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because a failing ASSERT returns from the enclosing function without a value. Such
// a failure ends this helper, not the test that called it. The file is closed on return, so the
// bytes are there for the engine to read.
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

// Fetches everything a fresh engine (no saved state) gets from the container.
class FetchRecorder : public CloudSyncEngineDelegate {
public:
    QCoro::Task<> handleEvent(CloudSyncEvent event) override
    {
        // Events of other types give a null pointer here and are ignored. Names go into a set, so
        // a record reported twice counts once.
        if (const auto *fetched = event.as<CloudSyncEvents::FetchedRecordZoneChanges>()) {
            for (const CloudRecord &record : fetched->modifications)
                names.insert(record.recordID().recordName);
        }
        co_return;
    }
    // Having no batch to offer keeps this engine a pure reader: it cannot change the container it
    // is used to inspect.
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &, CloudSyncEngine &) override
    {
        co_return std::nullopt;
    }
    QSet<QString> names;
};

// The recorder is declared before the engine that uses it, so it is destroyed after it. A failed
// fetch is reported but does not stop the helper; the caller then compares whatever names had
// arrived.
QSet<QString> fetchEverything(SyncEngineHarness &h)
{
    FetchRecorder recorder;
    CloudSyncEngine fresh(CloudSyncEngine::Configuration {
        h.service->privateDatabase(), std::nullopt, recorder, h.clock, nullptr, false });
    auto fetching = fresh.fetchChanges();
    EXPECT_TRUE(test::wait(fetching).ok());
    return recorder.names;
}

// Decoding is all or nothing: ["A",1] gives no names at all, not just A. An empty name is the
// exception, as it is dropped silently and the rest is kept. The log check is what separates a
// queue that is really empty from one that could not be decoded, since both load as an empty set.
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
        // Taken after the setup and right before the load, so failure lines logged by earlier
        // cases do not count for this one.
        const qsizetype mark = log.mark();
        EXPECT_EQ(Probe::load(h.pendingDeletesPath()), c.names);
        EXPECT_EQ(log.containsSince(mark, QStringLiteral("pending delete queue decode failed: ")),
            c.logsDecodeFailure);
    }
}

// A QSet has no dependable iteration order, so without sorting the bytes could differ from run to
// run. An empty set is written as "[]" and so overwrites the earlier names instead of leaving them
// in the file.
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
    // Puts X into the member set and the file while its save is still pending, which is the
    // conflict the restore has to settle.
    Probe::save(*h.engine, { "X" });
    Probe::restore(*h.engine);
    // The comparison is by order too: Y's save keeps its place, X's save is gone and X's deletion
    // comes at the end. If both changes for X stayed queued, the deleted record could be uploaded
    // again.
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
    // Six names are queued, but just a and b have rows in the database; C to F exist in the queue
    // alone. This shows that the results are handled by name, with or without a row.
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

    // Of the six names, a was deleted, and b, C and E failed with codes that mean the record is
    // gone anyway, so D and F remain. The same two must show up in the file and as pending
    // deletions, or a restart or the next send would miss them.
    EXPECT_EQ(Probe::names(*h.engine), (QSet<QString> { "D", "F" }));
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray(R"(["D","F"])"));
    // Three rows were inserted and the confirmed deletions a and b take theirs away, which leaves
    // the one of shots[2].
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
    // A second engine, built on the changed path and with no cloud engine attached by the test.
    SyncEngine engine(deps);
    EXPECT_TRUE(Probe::save(engine, { "A", "B" }).has_value());
    Probe::handleDeleteResults(engine, { recordID("A") }, {});
    // A was confirmed, but the shorter queue could not be written, so A stays in memory as well.
    // Repeating a deletion does no harm, because an unknown record counts as confirmed.
    EXPECT_EQ(Probe::names(engine), (QSet<QString> { "A", "B" }));
    ASSERT_TRUE(Probe::lastError(engine).has_value());
    EXPECT_TRUE(Probe::lastError(engine)->contains(QStringLiteral("handleDeleteResults.persist")));
}

TEST(SyncEnginePendingDeletes, ResetKeepsUnacknowledgedDeletionsAndSendsThemAfterTheRestart)
{
    // The settings outlive a single harness, so a state left there by another test would otherwise
    // be picked up. The key is removed again at the end for the same reason.
    QSettings().remove(SyncEngine::stateKey());
    SyncEngineHarness h;
    // A screenshot deleted here whose deletion the server never acknowledged: its record is
    // still in the container and its name in the queue file.
    const QUuid deletedID = QUuid::createUuid();
    const QString deletedHere = SyncEngine::recordName(deletedID);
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

    // The reset drops the old state and starts again; the restart puts the queued deletion into
    // the new engine, and its first send carries it.
    test::wait(h.engine->resetSyncState());
    // Either no value or a freshly saved state is accepted here; what matters is that the old one
    // is gone.
    EXPECT_NE(QSettings().value(SyncEngine::stateKey()).toByteArray(), QByteArray("old state"));
    // The send runs on after the reset has returned, so the test polls. The set becomes empty when
    // the deletion has been confirmed, which makes the container checks below meaningful.
    EXPECT_TRUE(test::processEventsUntil([&] { return Probe::names(*h.engine).isEmpty(); }));

    auto fetchingDeleted = h.service->privateDatabase().fetchRecord(recordID(deletedHere));
    const CloudResult<CloudRecord> gone = test::wait(fetchingDeleted);
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().is(CloudErrorCode::unknownItem));
    EXPECT_EQ(fileBytes(h.pendingDeletesPath()), QByteArray("[]"));
    // And it never comes back: a fetch from nothing brings only the other record, and the
    // launch fetch of the restart made no row of the deleted screenshot.
    EXPECT_EQ(fetchEverything(h), QSet<QString> { other });
    EXPECT_FALSE(test::wait(h.database->screenshot(deletedID, std::nullopt)).has_value());
    // The engine is stopped before the key is removed, so that it does not save its state again
    // behind the cleanup.
    test::wait(h.engine->stopAndWait());
    QSettings().remove(SyncEngine::stateKey());
}

} // namespace
} // namespace tessaly
