#pragma once

// The server's own scripts as the administrator and the test fixture run them: cloud-admin
// (the per-user quota) and postgres-server (a private server of a test's own, halted and resumed
// under a running node).

#include "tests/CloudPostgres/PostgresCloudBackend.h"
#include "tests/support/TaskWait.h"

#include <QProcess>
#include <QTemporaryDir>

namespace tessaly::test {

// initdb and the server's start take a few seconds on a busy machine.
constexpr int kScriptDeadlineMs = 120'000;

struct ScriptRun {
    int exitCode = -1;
    QString errors;
    bool ok() const { return exitCode == 0; }
};

inline ScriptRun runScript(
    const QString &script, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(script, arguments);
    ScriptRun run;
    if (!process.waitForFinished(kScriptDeadlineMs))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// scripts/cloud-admin with these arguments, on that server as its superuser.
inline ScriptRun cloudAdmin(const PrivateServer &server, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGHOST"), server.host);
    environment.insert(QStringLiteral("PGPORT"), QString::number(server.port));
    environment.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
    return runScript(QStringLiteral(TESSALY_CLOUD_ADMIN), arguments, environment);
}

// scripts/cloud-admin quota <database> <user> <bytes|none>, as the server's superuser.
inline ScriptRun setQuota(const PostgresCloudBackend &backend, const QString &user, const QString &bytes)
{
    return cloudAdmin(backend.server(), { QStringLiteral("quota"), backend.database(), user, bytes });
}

// A private server of the test's own, which it may halt and resume without touching the run's.
class OwnServer {
public:
    OwnServer()
        : m_state(m_folder.filePath(QStringLiteral("server.state")))
    {
        m_started = command("start").ok();
    }
    ~OwnServer() { command("stop"); }

    std::optional<PrivateServer> server() const
    {
        return m_started ? PrivateServer::fromStateFile(m_state) : std::nullopt;
    }
    bool halt() { return command("halt").ok(); }
    bool resume() { return command("resume").ok(); }

private:
    ScriptRun command(const char *what)
    {
        return runScript(QStringLiteral(TESSALY_POSTGRES_SERVER), { QString::fromLatin1(what), m_state },
            QProcessEnvironment::systemEnvironment());
    }

    QTemporaryDir m_folder;
    QString m_state;
    bool m_started = false;
};

} // namespace tessaly::test
