// The server goes away under a running machine and comes back on the same port: a save meanwhile
// answers that the network failed and the engine sends it again afterwards; the push listener
// connects again with a growing back-off and then looks for changes once, since the pushes sent
// meanwhile are gone.

#include "tests/CloudServer/ServerScripts.h"
#include "tests/Sync/SyncNodeProcess.h"

#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "tests/support/RecordedLogLines.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

const QString kAlice = QStringLiteral("alice");

TEST(ServerRestart, AMachineRidesOutTheServersRestartAndCatchesUpWithoutAPush)
{
    OwnServer own;
    ASSERT_TRUE(own.server()) << "the test's own server did not start";
    PostgresCloudBackend backend(own.server());
    PostgresCloudService &alice = backend.service(kAlice);
    int privateNotices = 0;
    int sharedNotices = 0;
    QObject::connect(&alice, &CloudService::remoteChangeNoticed, [&](CloudDatabaseScope scope) {
        ++(scope == CloudDatabaseScope::privateScope ? privateNotices : sharedNotices);
    });
    const CloudZoneID zone { QStringLiteral("Screenshots") };
    ASSERT_TRUE(wait(alice.privateDatabase().saveZone(zone)).ok());
    // Listening: another machine's write is pushed.
    std::unique_ptr<PostgresCloudService> other = backend.anotherMachine(kAlice);
    CloudModifyRequest save;
    save.recordsToSave
        = { CloudRecord(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("A"), zone }) };
    ASSERT_TRUE(wait(other->privateDatabase().modifyRecords(save)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return privateNotices == 1; }));

    // A sync node of the same user, with one screenshot up before the outage.
    QTemporaryDir root;
    SyncNode node(root.filePath(QStringLiteral("home")),
        QStringList { QStringLiteral("--server"),
            QStringLiteral("%1:%2").arg(backend.server().host).arg(backend.server().port),
            QStringLiteral("--database"), backend.database() });
    ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(node.send(command("insert", { { QStringLiteral("count"), 1 } }))
                    .value(QStringLiteral("ok"))
                    .toBool());
    ASSERT_TRUE(node.send(command("wait-idle")).value(QStringLiteral("ok")).toBool());

    RecordedLogLines log;
    const qsizetype beforeOutage = log.mark();
    ASSERT_TRUE(own.halt());
    // The listener saw its connection end and waits a second before it tries again.
    ASSERT_TRUE(log.waitForSince(beforeOutage, QStringLiteral("trying again in 1000 ms")));

    // Saves meanwhile fail as the network does, here and on the node.
    save.recordsToSave
        = { CloudRecord(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("B"), zone }) };
    const auto refused = wait(other->privateDatabase().modifyRecords(save));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(CloudErrorCode::networkUnavailable)
        || refused.error().is(CloudErrorCode::networkFailure))
        << qPrintable(refused.error().description());
    const QStringList held = names(
        node.send(command("insert", { { QStringLiteral("count"), 1 } })).value(QStringLiteral("names")));
    ASSERT_EQ(held.size(), 1);
    ASSERT_TRUE(processEventsUntil([&] {
        node.send(command("send"));
        return node.send(command("state")).value(QStringLiteral("consecutiveSendFailures")).toInt() > 0;
    })) << "the node's send did not fail while the server was away";

    // Still away a second later: the next try fails and the wait doubles.
    const qsizetype firstTry = log.mark();
    backend.advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(log.waitForSince(firstTry, QStringLiteral("trying again in 2000 ms")));

    ASSERT_TRUE(own.resume());
    const int privateBefore = privateNotices;
    const int sharedBefore = sharedNotices;
    const qsizetype back = log.mark();
    backend.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(log.waitForSince(back, QStringLiteral("listen: connected again")));
    // Once per database, without any push.
    ASSERT_TRUE(processEventsUntil(
        [&] { return privateNotices == privateBefore + 1 && sharedNotices == sharedBefore + 1; }));

    // The held save goes up after all, once.
    const QJsonObject idle = node.send(command("wait-idle", { { QStringLiteral("timeoutMs"), 60000 } }));
    EXPECT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << text(idle);
    // The administrator's own connection ended with the server: a new one.
    ServerAdmin admin(*own.server(), backend.database());
    PostgresStatement count(
        admin.connection(), "SELECT count(*) FROM tessaly.records WHERE name = $1 AND NOT deleted");
    count.bind(1, held.front());
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 1);
    node.send(command("quit"));
}

} // namespace
} // namespace tessaly::test
