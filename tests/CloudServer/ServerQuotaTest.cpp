// The per-user storage quota on the server: set by the administrator with scripts/cloud-admin,
// none by default. An asset that takes its owner past it answers quotaExceeded and is not
// stored, nor is the record that carried it; the engine and its bulk lane then hold their
// uploads until there is room, and send them all once there is.

#include "tests/CloudServer/ServerScripts.h"
#include "tests/Sync/SyncNodeProcess.h"

#include "Core/Sha256.h"
#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

const QString kAlice = QStringLiteral("alice");

QString writeFile(const QTemporaryDir &dir, const QString &name, int bytes)
{
    QByteArray content(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()), bytes / 4);
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != bytes)
        return {};
    return path;
}

TEST(ServerQuota, AnAssetPastItsOwnersQuotaAnswersQuotaExceededAndIsNotStored)
{
    PostgresCloudBackend backend;
    PostgresCloudService &alice = backend.service(kAlice);
    QTemporaryDir dir;
    const QString first = writeFile(dir, QStringLiteral("first"), 1000);
    const QString second = writeFile(dir, QStringLiteral("second"), 1000);
    const QString third = writeFile(dir, QStringLiteral("third"), 1000);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty() || third.isEmpty());

    const struct {
        const char *what;
        QString quota; // empty: left as it is
        QString file;
        std::optional<CloudErrorCode> answer;
    } steps[] = {
        { "no quota is no limit", {}, first, std::nullopt },
        { "within the quota", QStringLiteral("2500"), second, std::nullopt },
        { "past the quota", {}, third, CloudErrorCode::quotaExceeded },
        { "bytes the owner holds already cost nothing", {}, first, std::nullopt },
        { "exactly at the quota", QStringLiteral("3000"), third, std::nullopt },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.quota.isEmpty()) {
            const ScriptRun set = setQuota(backend, kAlice, step.quota);
            ASSERT_TRUE(set.ok()) << qPrintable(set.errors);
        }
        const CloudResult<CloudAsset> put = wait(alice.assetStore().put(step.file));
        if (!step.answer) {
            EXPECT_TRUE(put.ok()) << qPrintable(put.ok() ? QString() : put.error().description());
            continue;
        }
        ASSERT_FALSE(put.ok());
        EXPECT_TRUE(put.error().is(*step.answer)) << qPrintable(put.error().description());
        const QByteArray digest = Sha256::hashFile(step.file).value();
        EXPECT_TRUE(wait(backend.anotherMachine(kAlice)->assetStore().open(digest))
                        .error()
                        .is(CloudErrorCode::assetNotAvailable))
            << "the refused bytes are not on the server";
    }

    // A record whose asset does not fit is not saved either.
    const QString fourth = writeFile(dir, QStringLiteral("fourth"), 1000);
    CloudRecord record(QStringLiteral("Screenshot"),
        CloudRecordID { QStringLiteral("R"), CloudZoneID { QStringLiteral("Screenshots") } });
    record.setValue(QStringLiteral("original"), CloudAsset { fourth, {}, 0 });
    ASSERT_TRUE(wait(alice.privateDatabase().saveZone(record.recordID().zoneID)).ok());
    CloudModifyRequest save;
    save.recordsToSave = { record };
    const auto saved = wait(alice.privateDatabase().modifyRecords(save));
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().is(CloudErrorCode::quotaExceeded)) << qPrintable(saved.error().description());
    EXPECT_TRUE(
        wait(alice.privateDatabase().fetchRecord(record.recordID())).error().is(CloudErrorCode::unknownItem));

    // The administrator lifts it: the same record goes through.
    ASSERT_TRUE(setQuota(backend, kAlice, QStringLiteral("none")).ok());
    EXPECT_TRUE(wait(alice.privateDatabase().modifyRecords(save)).ok());
    // Only a number of bytes or "none" is taken.
    EXPECT_EQ(setQuota(backend, kAlice, QStringLiteral("12; DROP")).exitCode, 2);
}

// One node's engine (a few captures) and bulk lane (a backlog of more than fifty) both meet the
// quota; once the administrator lifts it, everything goes up, each record once.
TEST(ServerQuota, TheEngineAndTheBulkLaneHoldTheirUploadsUntilThereIsRoom)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    ASSERT_TRUE(setQuota(backend, kAlice, QStringLiteral("1")).ok());
    QTemporaryDir root;
    const QString log = root.filePath(QStringLiteral("node.log"));
    const QStringList cloud { QStringLiteral("--server"),
        QStringLiteral("%1:%2").arg(backend.server().host).arg(backend.server().port),
        QStringLiteral("--database"), backend.database() };
    QStringList uploads;
    {
        // A backlog left by an earlier run: more than fifty screenshots the engine hands to its
        // bulk lane when it starts.
        SyncNode earlier(root.filePath(QStringLiteral("home")), cloud);
        ASSERT_TRUE(earlier.next().value(QStringLiteral("ready")).toBool());
        ASSERT_TRUE(earlier.send(command("start")).value(QStringLiteral("ok")).toBool());
        ASSERT_TRUE(earlier.send(command("pause")).value(QStringLiteral("ok")).toBool());
        uploads = names(earlier.send(command("insert", { { QStringLiteral("count"), 60 } }))
                            .value(QStringLiteral("names")));
        ASSERT_TRUE(earlier.send(command("quit")).value(QStringLiteral("ok")).toBool());
    }
    qputenv("TESSALY_SYNC_NODE_LOG", QFile::encodeName(log));
    SyncNode node(root.filePath(QStringLiteral("home")), cloud);
    qunsetenv("TESSALY_SYNC_NODE_LOG");
    ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
    // And a few new ones, which the engine sends itself.
    uploads += names(
        node.send(command("insert", { { QStringLiteral("count"), 3 } })).value(QStringLiteral("names")));
    ASSERT_EQ(uploads.size(), 63);

    const auto logged = [&](const char *text) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    const auto onServer = [&] {
        PostgresStatement count(backend.admin().connection(),
            "SELECT count(*) FROM tessaly.records r JOIN tessaly.zones z ON z.id = r.zone"
            " WHERE z.owner = $1 AND r.type = 'Screenshot' AND NOT r.deleted");
        count.bind(1, kAlice);
        return count.step() ? count.int64(0) : -1;
    };
    ASSERT_TRUE(processEventsUntil([&] {
        node.send(command("send"));
        // The lane's long-lived save fails as a whole, the engine's send with the quota's code.
        return logged("op-level failure") && logged("CKError.quotaExceeded[25]");
    })) << "the quota was not met by both; the node's log:\n"
        << [&] {
               QFile file(log);
               QByteArray lines;
               if (file.open(QIODevice::ReadOnly)) {
                   for (const QByteArray &line : file.readAll().split('\n')) {
                       if ((line.contains("bulk") || line.contains("Bulk") || line.contains("quota"))
                           && !lines.contains(line))
                           lines += line + '\n';
                   }
               }
               return lines.left(8000).toStdString();
           }();
    EXPECT_EQ(onServer(), 0);

    ASSERT_TRUE(setQuota(backend, kAlice, QStringLiteral("none")).ok());
    const QJsonObject idle = node.send(command("wait-idle", { { QStringLiteral("timeoutMs"), 60000 } }));
    EXPECT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << text(idle);
    EXPECT_EQ(onServer(), 63);
    node.send(command("quit"));
}

} // namespace
} // namespace tessaly::test
