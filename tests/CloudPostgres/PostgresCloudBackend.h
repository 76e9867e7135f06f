#pragma once

#include "tests/Cloud/CloudBackendUnderTest.h"
#include "tests/Cloud/EmbeddedCloudBackend.h"

#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include "Core/ManualClock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <cctype>
#include <map>
#include <memory>

namespace tessaly::test {

// The tests' private server (started once per ctest run by the postgres_server fixture): where
// it listens, read from the fixture's state file.
struct PrivateServer {
    QString host;
    int port = 0;
    // The folder of its Unix socket.
    QString socket;
    // The server's own certificate (a root to verify it by), and one it does not hold.
    QString rootCert;
    QString otherRootCert;

    static std::optional<PrivateServer> fromEnvironment()
    {
        return fromStateFile(qEnvironmentVariable("TESSALY_TEST_POSTGRES_STATE"));
    }
    // A server the postgres-server script started with this state file.
    static std::optional<PrivateServer> fromStateFile(const QString &path)
    {
        QFile state(path);
        if (!state.open(QIODevice::ReadOnly))
            return std::nullopt;
        PrivateServer server;
        for (const QByteArray &line : state.readAll().split('\n')) {
            if (line.startsWith("host="))
                server.host = QString::fromUtf8(line.mid(5));
            else if (line.startsWith("port="))
                server.port = line.mid(5).toInt();
            else if (line.startsWith("socket="))
                server.socket = QString::fromUtf8(line.mid(7));
            else if (line.startsWith("rootcert="))
                server.rootCert = QString::fromUtf8(line.mid(9));
            else if (line.startsWith("otherroot="))
                server.otherRootCert = QString::fromUtf8(line.mid(10));
        }
        if (server.host.isEmpty() || server.port <= 0)
            return std::nullopt;
        return server;
    }

    PostgresSettings as(const QString &user, const QString &database) const
    {
        PostgresSettings settings;
        settings.host = host;
        settings.port = port;
        settings.user = user;
        settings.database = database;
        return settings;
    }
};

// Runs administrative SQL on the private server as its superuser. The statements are the
// test's own text; names in it are generated here, never input.
class ServerAdmin {
public:
    ServerAdmin(const PrivateServer &server, const QString &database)
    {
        auto opened = PostgresConnection::open(server.as(QStringLiteral("postgres"), database));
        if (!opened)
            qFatal("cannot reach the private server: %s", qPrintable(opened.error().description()));
        m_connection = std::move(opened).value();
    }
    PostgresConnection &connection() { return *m_connection; }

    void exec(const QByteArray &sql)
    {
        // Roles are the cluster's: tests running side by side may make the same one at once.
        for (int attempt = 0;; ++attempt) {
            auto done = m_connection->exec(sql.constData());
            if (done.ok())
                return;
            if (attempt == 5)
                qFatal("the private server refused: %s", qPrintable(done.error().description()));
        }
    }

private:
    std::unique_ptr<PostgresConnection> m_connection;
};

// The server back-end over the private server: a database of its own per test, provisioned as
// scripts/cloud-admin does (the one schema file), and one service per user, each logged in as
// that user's own LOGIN role.
class PostgresCloudBackend final : public CloudBackendUnderTest {
public:
    // On the run's private server, or on the one given; provisioned with this build's schema, or
    // with the schema file given (an earlier version's, say).
    explicit PostgresCloudBackend(std::optional<PrivateServer> server = PrivateServer::fromEnvironment(),
        const QString &schemaFile = {})
    {
        if (!server)
            qFatal("no private PostgreSQL server: run the tests through ctest (fixture postgres_server)");
        m_server = *server;
        m_database
            = QStringLiteral("t_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        {
            ServerAdmin admin(m_server, QStringLiteral("postgres"));
            admin.exec(roleSql("tessaly_admin BYPASSRLS", false));
            admin.exec(roleSql("tessaly_client", false));
            admin.exec(roleSql("tessaly_access BYPASSRLS", false));
            admin.exec("CREATE DATABASE " + m_database.toLatin1());
        }
        m_admin = std::make_unique<ServerAdmin>(m_server, m_database);
        const QByteArray db = m_database.toLatin1();
        m_admin->exec("GRANT CONNECT, TEMPORARY, CREATE ON DATABASE " + db
            + " TO tessaly_admin;"
              "GRANT CONNECT ON DATABASE "
            + db
            + " TO tessaly_client;"
              "REVOKE CONNECT ON DATABASE "
            + db + " FROM PUBLIC");
        // TESSALY_POSTGRES_SCHEMA_FILE provisions another build's schema (a benchmark comparing builds).
        provisionSchema(!schemaFile.isEmpty() ? schemaFile
                                              : qEnvironmentVariable("TESSALY_POSTGRES_SCHEMA_FILE",
                                                  QStringLiteral(TESSALY_POSTGRES_SCHEMA)));
        m_limits = EmbeddedCloudBackend::limits();
    }

    ~PostgresCloudBackend() override
    {
        m_services.clear();
        m_admin.reset();
        ServerAdmin admin(m_server, QStringLiteral("postgres"));
        admin.exec("DROP DATABASE IF EXISTS " + m_database.toLatin1() + " WITH (FORCE)");
    }

    // Runs a schema file over the database as scripts/cloud-admin does (again, or over an
    // earlier version's: every statement may run again).
    void provisionSchema(const QString &path = QStringLiteral(TESSALY_POSTGRES_SCHEMA))
    {
        QFile schema(path);
        if (!schema.open(QIODevice::ReadOnly))
            qFatal("cannot read the schema file %s", qPrintable(path));
        m_admin->exec(schema.readAll());
    }

    const QString &database() const { return m_database; }
    const PrivateServer &server() const { return m_server; }
    ServerAdmin &admin() { return *m_admin; }
    // A connection of the user's own to the test's database, as any SQL client would open it.
    std::unique_ptr<PostgresConnection> login(const QString &user) const
    {
        auto opened = PostgresConnection::open(m_server.as(user, m_database));
        if (!opened)
            qFatal("cannot log in: %s", qPrintable(opened.error().description()));
        return std::move(opened).value();
    }

    // Makes the user's LOGIN role (a member of the client group, nothing more).
    void provisionUser(const QString &user)
    {
        const QByteArray name = user.toLatin1();
        m_admin->exec(roleSql(name, true));
        m_admin->exec("GRANT tessaly_client TO " + name);
    }

    // Makes the user's LOGIN role as one that must sign in with this password (the private
    // server asks members of tessaly_password_login for one; everyone else is trusted there).
    void provisionUserWithPassword(const QString &user, const QByteArray &password)
    {
        provisionUser(user);
        m_admin->exec(roleSql("tessaly_password_login", false));
        const QByteArray name = user.toLatin1();
        m_admin->exec("GRANT tessaly_password_login TO " + name);
        // The test's own generated text: hex digits only.
        for (const char ch : password) {
            if (!std::isxdigit(static_cast<unsigned char>(ch)))
                qFatal("a test password is hex digits");
        }
        m_admin->exec("ALTER ROLE " + name + " PASSWORD '" + password + "'");
    }

    PostgresCloudService &service(const QString &user)
    {
        auto found = m_services.find(user);
        if (found == m_services.end()) {
            provisionUser(user);
            auto service = std::make_unique<PostgresCloudService>(
                m_server.as(user, m_database), m_clock, cacheFor(user), m_limits);
            found = m_services.emplace(user, std::move(service)).first;
        }
        return *found->second;
    }

    CloudService &as(const QString &user) override { return service(user); }

    // Another machine of the same user: a service of its own (its own connection and asset
    // copies) on the same database. With a statement timeout when one is given.
    std::unique_ptr<PostgresCloudService> anotherMachine(
        const QString &user, int statementTimeoutSeconds = 60)
    {
        provisionUser(user);
        PostgresSettings settings = m_server.as(user, m_database);
        settings.statementTimeoutSeconds = statementTimeoutSeconds;
        return std::make_unique<PostgresCloudService>(
            settings, m_clock, cacheFor(user) + QStringLiteral("-%1").arg(++m_machines), m_limits);
    }

    void advance(std::chrono::milliseconds by) override { m_clock.advance(by); }
    ManualClock &clock() { return m_clock; }

    void compactThrough(const QByteArray &token) override
    {
        const qint64 seq = qFromBigEndian<qint64>(token.constData());
        PostgresTransaction transaction(m_admin->connection());
        // A tombstone's references go with it.
        for (const char *sql : { "DELETE FROM tessaly.cascades c USING tessaly.records r"
                                 " WHERE r.zone = c.zone AND r.name = c.name AND r.deleted AND r.seq <= $1",
                 "DELETE FROM tessaly.records WHERE deleted AND seq <= $1",
                 "DELETE FROM tessaly.changes WHERE seq <= $1",
                 "DELETE FROM tessaly.zone_exits WHERE seq <= $1",
                 "DELETE FROM tessaly.record_exits WHERE seq <= $1",
                 "UPDATE tessaly.meta SET value = GREATEST(value, $1::bigint) WHERE key = "
                 "'compacted_through'" }) {
            PostgresStatement statement(m_admin->connection(), sql);
            statement.bind(1, int64_t(seq));
            if (!statement.run())
                qFatal("compaction failed: %s", qPrintable(statement.error().description()));
        }
        if (!transaction.commit())
            qFatal("compaction failed");
    }

    int sweepAssets() override
    {
        const int64_t before = m_clock.now().toMSecsSinceEpoch() - int64_t(kTestAssetGrace.count());
        PostgresStatement expired(m_admin->connection(),
            "DELETE FROM tessaly.assets WHERE refs = 0 AND unreferenced_ms IS NOT NULL AND unreferenced_ms "
            "<= $1"
            " RETURNING owner, sha256");
        expired.bind(1, before);
        int removed = 0;
        while (expired.step()) {
            // The owner's local copy goes with the server's bytes.
            const QString copy = cacheFor(expired.text(0)) + QLatin1Char('/')
                + QString::fromLatin1(expired.bytes(1).toHex());
            QFile::remove(copy);
            ++removed;
        }
        return removed;
    }

    void damageRecord(const QString &owner, const QString &zone, const QString &record) override
    {
        PostgresStatement update(m_admin->connection(),
            "UPDATE tessaly.records SET fields = '\\x00ff00ff'::bytea WHERE name = $3 AND zone ="
            " (SELECT id FROM tessaly.zones WHERE owner = $1 AND name = $2)");
        update.bind(1, owner);
        update.bind(2, zone);
        update.bind(3, record);
        if (!update.run())
            qFatal("cannot damage the record");
    }

private:
    static QByteArray roleSql(const QByteArray &name, bool login)
    {
        return "DO $$ BEGIN CREATE ROLE " + name + (login ? " LOGIN" : " NOLOGIN")
            + "; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$";
    }

    QString cacheFor(const QString &user) const { return m_cache.path() + QLatin1Char('/') + user; }

    PrivateServer m_server;
    QString m_database;
    std::unique_ptr<ServerAdmin> m_admin;
    QTemporaryDir m_cache;
    ManualClock m_clock;
    ContainerLimits m_limits;
    std::map<QString, std::unique_ptr<PostgresCloudService>> m_services;
    int m_machines = 0;
};

} // namespace tessaly::test
