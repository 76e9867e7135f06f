// libpq takes whatever its caller leaves out from its environment (PGHOSTADDR, PGSSLMODE, a
// service that PGSERVICE names, ...). The program's machine connects where its settings say and
// as securely as they say, whatever that environment holds, and refuses an address from there
// where the settings leave the address to libpq.

#include "tests/CloudServer/ServerScripts.h"
#include "tests/Sync/SyncNodeProcess.h"
#include "tests/support/FileIdentity.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

const QString kAlice = QStringLiteral("alice");

// A service file whose service "elsewhere" names another address and port, without TLS.
QString serviceFile(const QTemporaryDir &folder, const QByteArray &address)
{
    const QString path = folder.filePath(QStringLiteral("pg_service.conf"));
    EXPECT_TRUE(writeFile(path,
        "[elsewhere]\nhost=" + address + "\nhostaddr=" + address
            + "\nport=1\nsslmode=disable\ngssencmode=require\n",
        0600));
    return path;
}

TEST(ServerEnvironment, AMachineSyncsThroughTheConfiguredAddressOverTlsWhateverLibpqsEnvironmentSays)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    QTemporaryDir root;
    const QHash<QString, QString> environment {
        { QStringLiteral("PGHOSTADDR"), QStringLiteral("127.0.0.2") },
        { QStringLiteral("PGHOST"), QStringLiteral("127.0.0.2") },
        { QStringLiteral("PGPORT"), QStringLiteral("1") },
        { QStringLiteral("PGSSLMODE"), QStringLiteral("disable") },
        { QStringLiteral("PGGSSENCMODE"), QStringLiteral("require") },
        { QStringLiteral("PGSERVICEFILE"), serviceFile(root, "127.0.0.3") },
        { QStringLiteral("PGSERVICE"), QStringLiteral("elsewhere") },
    };
    SyncNode node(root.filePath(QStringLiteral("home")),
        QStringList { QStringLiteral("--server"),
            QStringLiteral("%1:%2").arg(backend.server().host).arg(backend.server().port),
            QStringLiteral("--database"), backend.database() },
        environment);
    ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
    const QStringList sent = names(
        node.send(command("insert", { { QStringLiteral("count"), 1 } })).value(QStringLiteral("names")));
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject idle = node.send(command("wait-idle", { { QStringLiteral("timeoutMs"), 60000 } }));
    ASSERT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << text(idle);

    PostgresStatement stored(
        backend.admin().connection(), "SELECT count(*) FROM tessaly.records WHERE name = $1 AND NOT deleted");
    stored.bind(1, sent.front());
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.int64(0), 1);
    // Every connection of the machine (its own, its uploads', its listener's) came to the
    // configured address, over TLS.
    PostgresStatement sessions(backend.admin().connection(),
        "SELECT count(*), count(*) FILTER (WHERE s.ssl AND host(a.client_addr) = '127.0.0.1')"
        " FROM pg_stat_activity a JOIN pg_stat_ssl s ON s.pid = a.pid"
        " WHERE a.usename = 'alice' AND a.datname = current_database()");
    ASSERT_TRUE(sessions.step());
    EXPECT_GT(sessions.int64(0), 0);
    EXPECT_EQ(sessions.int64(1), sessions.int64(0));
    node.send(command("quit"));
}

TEST(ServerEnvironment, AMachineOnTheServersSocketRefusesAnAddressFromTheEnvironment)
{
    PostgresCloudBackend backend;
    backend.provisionUser(kAlice);
    ASSERT_FALSE(backend.server().socket.isEmpty());
    QTemporaryDir root;
    // TEST-NET-1 routes nowhere.
    SyncNode node(root.filePath(QStringLiteral("home")),
        QStringList { QStringLiteral("--server"),
            QStringLiteral("%1:%2").arg(backend.server().socket).arg(backend.server().port),
            QStringLiteral("--database"), backend.database() },
        { { QStringLiteral("PGHOSTADDR"), QStringLiteral("192.0.2.1") } });
    ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
    node.post(command("start"));
    EXPECT_TRUE(node.waitForLog(QStringLiteral("the environment gives the server another address")))
        << qPrintable(node.log());
    PostgresStatement sessions(backend.admin().connection(),
        "SELECT count(*) FROM pg_stat_activity WHERE usename = 'alice' AND datname = current_database()");
    ASSERT_TRUE(sessions.step());
    EXPECT_EQ(sessions.int64(0), 0);
    node.kill();
}

} // namespace
} // namespace tessaly::test
