// What survives a crash: the real sync services in a child process (tessaly-sync-node), killed
// with SIGKILL while saves and deletes are still pending, then started again over the same home
// and container.

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace tessaly {
namespace {

// One running node; answers are read line by line.
class SyncNode {
public:
    SyncNode(const QString &home, const QString &container)
    {
        m_process.setProcessEnvironment(test::tessalyProcessEnvironment(home));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (qEnvironmentVariableIsSet("TESSALY_SYNC_NODE_LOG"))
            m_process.setStandardErrorFile(qEnvironmentVariable("TESSALY_SYNC_NODE_LOG"), QIODevice::Append);
        m_process.start(QStringLiteral(TESSALY_SYNC_NODE),
            { QStringLiteral("--container"), container, QStringLiteral("--account"), QStringLiteral("alice") });
    }
    ~SyncNode()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(test::eventDeadlineMs);
        }
    }

    // The next answer line, or an object with "error" when none came.
    QJsonObject next()
    {
        const bool answered = test::processEventsUntil(
            [&] {
                m_buffer += m_process.readAllStandardOutput();
                return m_buffer.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            test::eventDeadlineMs);
        const qsizetype end = m_buffer.indexOf('\n');
        if (!answered || end < 0)
            return { { QStringLiteral("ok"), false },
                { QStringLiteral("error"),
                    QStringLiteral("no answer; stderr: ") + QString::fromUtf8(m_process.readAllStandardError()) } };
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        return QJsonDocument::fromJson(line).object();
    }
    QJsonObject send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return next();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(test::eventDeadlineMs);
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

QJsonObject command(const char *name)
{
    return { { QStringLiteral("cmd"), QString::fromLatin1(name) } };
}

QStringList names(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &value : array.toArray())
        list.append(value.toString());
    return list;
}

// Per record name of the container: how many times a save or delete of it was written (the
// container's change log, which nothing compacts during the test), and whether it exists now.
struct ContainerView {
    QHash<QString, int> changes;
    QSet<QString> present;
};

ContainerView readContainer(const QString &folder)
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
    sqlite3_close(db);
    return view;
}

TEST(SyncNodeKill, PendingSavesAndDeletesReachTheContainerExactlyOnceAfterAKill)
{
    QTemporaryDir home;
    const QString container = home.path() + QStringLiteral("/container");

    QStringList uploaded;
    {
        SyncNode node(home.path(), container);
        ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
        ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
        // Three screenshots that reach the container before the crash.
        QJsonObject inserted = node.send({ { QStringLiteral("cmd"), QStringLiteral("insert") }, { QStringLiteral("count"), 3 } });
        uploaded = names(inserted.value(QStringLiteral("names")));
        ASSERT_EQ(uploaded.size(), 3) << QJsonDocument(inserted).toJson().toStdString();
        ASSERT_TRUE(test::processEventsUntil(
            [&] {
                node.send(command("send"));
                const ContainerView view = readContainer(container);
                return std::all_of(uploaded.cbegin(), uploaded.cend(), [&](const QString &n) { return view.present.contains(n); });
            },
            test::eventDeadlineMs));
        // An orderly end: the engine's state is on disk, as after any normal quit.
        ASSERT_TRUE(node.send(command("quit")).value(QStringLiteral("ok")).toBool());
    }

    QStringList pendingSaves;
    const QStringList deleted = uploaded.mid(0, 2);
    {
        SyncNode node(home.path(), container);
        ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
        ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
        // Held back: nothing leaves before the kill.
        ASSERT_TRUE(node.send(command("pause")).value(QStringLiteral("ok")).toBool());
        QJsonObject inserted = node.send({ { QStringLiteral("cmd"), QStringLiteral("insert") }, { QStringLiteral("count"), 4 } });
        pendingSaves = names(inserted.value(QStringLiteral("names")));
        ASSERT_EQ(pendingSaves.size(), 4) << QJsonDocument(inserted).toJson().toStdString();
        QJsonArray ids;
        for (const QString &name : deleted)
            ids.append(name);
        const QJsonObject handed = node.send({ { QStringLiteral("cmd"), QStringLiteral("delete") }, { QStringLiteral("ids"), ids } });
        ASSERT_EQ(handed.value(QStringLiteral("handedOver")).toInt(), 2) << QJsonDocument(handed).toJson().toStdString();
        const QJsonObject state = node.send(command("state"));
        EXPECT_EQ(names(state.value(QStringLiteral("pendingDeletes"))).size(), 2) << QJsonDocument(state).toJson().toStdString();
        node.kill();
    }
    const ContainerView beforeRestart = readContainer(container);
    for (const QString &name : pendingSaves)
        EXPECT_FALSE(beforeRestart.present.contains(name)) << name.toStdString();
    for (const QString &name : deleted)
        EXPECT_TRUE(beforeRestart.present.contains(name)) << name.toStdString();

    SyncNode node(home.path(), container);
    ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            node.send(command("send"));
            const QJsonObject state = node.send(command("state"));
            return names(state.value(QStringLiteral("pendingSaves"))).isEmpty()
                && names(state.value(QStringLiteral("pendingDeletes"))).isEmpty()
                && names(state.value(QStringLiteral("pendingDeleteNames"))).isEmpty();
        },
        test::eventDeadlineMs));
    const ContainerView after = readContainer(container);
    for (const QString &name : pendingSaves) {
        EXPECT_TRUE(after.present.contains(name)) << name.toStdString();
        EXPECT_EQ(after.changes.value(name), 1) << name.toStdString();
    }
    for (const QString &name : deleted) {
        EXPECT_FALSE(after.present.contains(name)) << name.toStdString();
        // Its one save before the crash and its one delete after.
        EXPECT_EQ(after.changes.value(name), 2) << name.toStdString();
    }
    EXPECT_TRUE(after.present.contains(uploaded.at(2)));
    EXPECT_TRUE(node.send(command("quit")).value(QStringLiteral("ok")).toBool());
}

} // namespace
} // namespace tessaly
