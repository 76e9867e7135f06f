#pragma once

// The sync node (tessaly-sync-node) as a child process of a test: its own home, the shared
// container, one JSON command line in and one JSON answer line out; and a read-only look into
// the embedded container's database.

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <functional>

namespace tessaly::test {

// One running node; answers are read line by line.
class SyncNode {
public:
    // A node on the embedded container at `container`; `environment` adds to or replaces the
    // node's environment (a kill point, logging rules).
    SyncNode(const QString &home, const QString &container, const QHash<QString, QString> &environment = {})
        : SyncNode(home, QStringList { QStringLiteral("--container"), container }, environment)
    {
    }
    // A node on the cloud the arguments name ("--container <folder>" or "--server <host:port>
    // --database <name>").
    // environment: more variables for the node (a kill point, logging rules).
    SyncNode(const QString &home, const QStringList &cloud, const QHash<QString, QString> &environment = {})
    {
        QDir().mkpath(home);
        QProcessEnvironment variables = tessalyProcessEnvironment(home);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            variables.insert(it.key(), it.value());
        m_process.setProcessEnvironment(variables);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (qEnvironmentVariableIsSet("TESSALY_SYNC_NODE_LOG"))
            m_process.setStandardErrorFile(qEnvironmentVariable("TESSALY_SYNC_NODE_LOG"), QIODevice::Append);
        // TESSALY_SYNC_NODE_BINARY runs another build's node instead (a benchmark comparing builds).
        m_process.start(qEnvironmentVariable("TESSALY_SYNC_NODE_BINARY", QStringLiteral(TESSALY_SYNC_NODE)),
            cloud + QStringList { QStringLiteral("--account"), QStringLiteral("alice") });
    }
    ~SyncNode()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(eventDeadlineMs);
        }
    }

    // The next answer line, or an object with "error" when none came within deadlineMs.
    QJsonObject next(int deadlineMs = eventDeadlineMs)
    {
        const bool answered = processEventsUntil(
            [&] {
                m_buffer += m_process.readAllStandardOutput();
                return m_buffer.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            deadlineMs);
        const qsizetype end = m_buffer.indexOf('\n');
        if (!answered || end < 0)
            return { { QStringLiteral("ok"), false },
                { QStringLiteral("error"),
                    QStringLiteral("no answer; stderr: ") + QString::fromUtf8(m_process.readAllStandardError()) } };
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return QJsonDocument::fromJson(line).object();
    }
    QJsonObject send(const QJsonObject &command, int deadlineMs = eventDeadlineMs)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return next(deadlineMs);
    }
    // Writes the command without reading its answer (read it later with next()).
    void post(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    // Whatever answer lines have arrived so far, without waiting.
    int answersSoFar()
    {
        m_buffer += m_process.readAllStandardOutput();
        return int(m_buffer.count('\n'));
    }
    // Waits until the node's log (stderr) holds `text`, as far as it has come since the node
    // started; false when it did not within deadlineMs. (Not with TESSALY_SYNC_NODE_LOG, which
    // sends the log to a file.)
    bool waitForLog(const QString &text, int deadlineMs = eventDeadlineMs)
    {
        const QByteArray wanted = text.toUtf8();
        return processEventsUntil(
            [&] {
                m_log += m_process.readAllStandardError();
                return m_log.contains(wanted);
            },
            deadlineMs);
    }
    QString log()
    {
        m_log += m_process.readAllStandardError();
        return QString::fromUtf8(m_log);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(eventDeadlineMs);
    }
    qint64 processId() const { return m_process.processId(); }
    // Waits until the node ended on its own (a kill point it was given); whether it did, killed.
    bool waitUntilKilled(int deadlineMs = eventDeadlineMs)
    {
        return processEventsUntil([&] { return m_process.state() == QProcess::NotRunning; }, deadlineMs)
            && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QByteArray m_log;
};

inline QJsonObject command(const char *name)
{
    return { { QStringLiteral("cmd"), QString::fromLatin1(name) } };
}

inline QJsonObject command(const char *name, std::initializer_list<std::pair<QString, QJsonValue>> arguments)
{
    QJsonObject object = command(name);
    for (const auto &[key, value] : arguments)
        object.insert(key, value);
    return object;
}

inline QStringList names(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &value : array.toArray())
        list.append(value.toString());
    return list;
}

inline std::string text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Per record name of the container: how many times a save or delete of it was written (the
// container's change log, which nothing compacts during the test), and whether it exists now.
struct ContainerView {
    QHash<QString, int> changes;
    QSet<QString> present;
    // The digests (hex) of the assets some record refers to.
    QSet<QString> referencedAssets;
};

inline ContainerView readContainer(const QString &folder)
{
    ContainerView view;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(qPrintable(folder + QStringLiteral("/container.sqlite")), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return view;
    }
    auto collect = [db](const char *sql, const std::function<void(const QString &)> &row) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                row(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        }
        sqlite3_finalize(statement);
    };
    collect("SELECT record FROM changes WHERE record IS NOT NULL", [&](const QString &name) { ++view.changes[name]; });
    collect("SELECT name FROM records WHERE deleted = 0", [&](const QString &name) { view.present.insert(name); });
    collect("SELECT hex(sha256) FROM assets WHERE refs > 0",
        [&](const QString &digest) { view.referencedAssets.insert(digest.toLower()); });
    sqlite3_close(db);
    return view;
}

} // namespace tessaly::test
