// What survives a crash: the real sync services in a child process (tessaly-sync-node), killed
// with SIGKILL while saves and deletes are still pending or while a bulk operation is on its way,
// then started again over the same home and container. (Kills during uploads run for every
// back-end in the convergence suite.)

#include "tests/Sync/SyncNodeProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tessaly {
namespace {

using test::command;
using test::ContainerView;
using test::names;
using test::readContainer;
using test::SyncNode;

// The other machine: started, one fetch pass, then until nothing is pending.
void startAndFetchEverything(SyncNode &node)
{
    ASSERT_TRUE(node.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(node.send(command("start")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(node.send(command("fetch")).value(QStringLiteral("ok")).toBool());
    const QJsonObject idle = node.send(command("wait-idle"));
    EXPECT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << test::text(idle);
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
            // The launch hands the pending rows to the bulk lane: its work counts too ("idle").
            return names(state.value(QStringLiteral("pendingSaves"))).isEmpty()
                && names(state.value(QStringLiteral("pendingDeletes"))).isEmpty()
                && names(state.value(QStringLiteral("pendingDeleteNames"))).isEmpty()
                && state.value(QStringLiteral("idle")).toBool();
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

// A new machine killed right after it wrote fetched rows, before it made their hi-thumbs: the
// rows are listed without them, and its next start makes and records them.
TEST(SyncNodeKill, RowsKilledBeforeTheirHiThumbsGetThemAtTheNextStart)
{
    constexpr int captures = 3;
    QTemporaryDir root;
    const QString container = root.path() + QStringLiteral("/container");
    {
        SyncNode a(root.path() + QStringLiteral("/a"), container);
        ASSERT_TRUE(a.next().value(QStringLiteral("ready")).toBool());
        ASSERT_TRUE(a.send(command("start")).value(QStringLiteral("ok")).toBool());
        for (int i = 0; i < captures; ++i)
            ASSERT_TRUE(a.send(command("capture")).value(QStringLiteral("ok")).toBool());
        const QJsonObject idle = a.send(command("wait-idle"));
        ASSERT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << test::text(idle);
        ASSERT_TRUE(a.send(command("quit")).value(QStringLiteral("ok")).toBool());
    }
    const QString homeB = root.path() + QStringLiteral("/b");
    {
        SyncNode b(homeB, container,
            { { QStringLiteral("TESSALY_SYNC_NODE_KILL_AT"), QStringLiteral("hi-thumbs to make after the merge") },
                { QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("halvrn7.tessaly.*.info=true") } });
        ASSERT_TRUE(b.next().value(QStringLiteral("ready")).toBool());
        b.post(command("start"));
        b.post(command("fetch"));
        ASSERT_TRUE(b.waitUntilKilled()) << "B merged no fetched rows";
    }
    // Whether each row has its hi-thumb recorded and on disk; empty when B lists no rows.
    const auto hiThumbs = [](SyncNode &node) {
        QList<bool> recorded;
        for (const QJsonValue &row : node.send(command("dump")).value(QStringLiteral("rows")).toArray())
            recorded.append(row.toObject().value(QStringLiteral("hiThumbExists")).toBool());
        return recorded;
    };
    SyncNode b(homeB, container);
    ASSERT_TRUE(b.next().value(QStringLiteral("ready")).toBool());
    EXPECT_EQ(hiThumbs(b), QList<bool>(captures, false));
    ASSERT_TRUE(b.send(command("start")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(test::processEventsUntil([&] { return hiThumbs(b) == QList<bool>(captures, true); }, test::eventDeadlineMs));
    EXPECT_TRUE(b.send(command("quit")).value(QStringLiteral("ok")).toBool());
}

// A backlog large enough for the bulk lane, with node A killed at a point of its one bulk
// operation (the node stops itself there and says so on stderr); the relaunch's line, and how
// the operation ends.
struct BulkKillPoint {
    const char *label;
    const char *stopAt;
    // The operation was applied: the relaunch finds it and applies its results once. Otherwise
    // the cloud never saw it: the relaunch gives the names back to the sync engine, which sends
    // them after its retry delay.
    bool applied;
    const char *relaunchLine;
};

class SyncNodeBulkKill : public ::testing::TestWithParam<BulkKillPoint> { };

TEST_P(SyncNodeBulkKill, EveryScreenshotReachesTheOtherMachineOnce)
{
    constexpr int backlog = 60; // more than the lane's minimum, one operation
    const BulkKillPoint &point = GetParam();
    QTemporaryDir root;
    const QString container = root.path() + QStringLiteral("/container");
    const QString homeA = root.path() + QStringLiteral("/a");
    const QHash<QString, QString> bulkLog { { QStringLiteral("QT_LOGGING_RULES"),
        QStringLiteral("halvrn7.tessaly.*.info=true\nhalvrn7.tessaly.bulk.debug=true") } };

    QStringList inserted;
    {
        QHash<QString, QString> environment = bulkLog;
        environment.insert(QStringLiteral("TESSALY_SYNC_NODE_STOP_AT"), QString::fromLatin1(point.stopAt));
        SyncNode a(homeA, container, environment);
        ASSERT_TRUE(a.next().value(QStringLiteral("ready")).toBool());
        // Written before the engine starts: its start hands the whole backlog to the bulk lane.
        const QJsonObject rows = a.send(command("insert", { { QStringLiteral("count"), backlog } }));
        inserted = names(rows.value(QStringLiteral("names")));
        ASSERT_EQ(inserted.size(), backlog) << test::text(rows);
        a.post(command("start"));
        ASSERT_TRUE(a.waitForLog(QStringLiteral("stopped at %1 ").arg(QString::fromLatin1(point.stopAt))))
            << a.log().toStdString();
        a.kill();
    }
    const ContainerView killed = readContainer(container);
    for (const QString &name : inserted)
        ASSERT_EQ(killed.present.contains(name), point.applied) << name.toStdString();

    SyncNode a(homeA, container, bulkLog);
    ASSERT_TRUE(a.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(a.send(command("start")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(a.waitForLog(QString::fromLatin1(point.relaunchLine))) << a.log().toStdString();
    const QJsonObject idleA = a.send(command("wait-idle"));
    ASSERT_TRUE(idleA.value(QStringLiteral("ok")).toBool()) << test::text(idleA);

    SyncNode b(root.path() + QStringLiteral("/b"), container);
    ASSERT_NO_FATAL_FAILURE(startAndFetchEverything(b));

    // A's rows are all uploaded, nothing pending.
    const QJsonObject dumpA = a.send(command("dump"));
    EXPECT_TRUE(names(dumpA.value(QStringLiteral("pendingSaves"))).isEmpty()) << test::text(dumpA);
    int uploadedOnA = 0;
    for (const QJsonValue &row : dumpA.value(QStringLiteral("rows")).toArray())
        uploadedOnA += row.toObject().value(QStringLiteral("syncState")).toString() == QStringLiteral("uploaded");
    EXPECT_EQ(uploadedOnA, backlog);
    // Once each on B.
    QStringList idsOnB;
    for (const QJsonValue &row : b.send(command("dump")).value(QStringLiteral("rows")).toArray())
        idsOnB.append(row.toObject().value(QStringLiteral("id")).toString().toUpper());
    idsOnB.sort();
    QStringList expected = inserted;
    for (QString &name : expected)
        name = name.toUpper();
    expected.sort();
    EXPECT_EQ(idsOnB, expected);
    // One record each in the container, saved once: an applied operation's results were taken
    // once, and the names of one the cloud never saw went up once after the relaunch.
    const ContainerView view = readContainer(container);
    EXPECT_EQ(view.present, QSet<QString>(inserted.cbegin(), inserted.cend()));
    for (const QString &name : inserted)
        EXPECT_EQ(view.changes.value(name), 1) << name.toStdString();
    EXPECT_TRUE(a.send(command("quit")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(b.send(command("quit")).value(QStringLiteral("ok")).toBool());
}

INSTANTIATE_TEST_SUITE_P(SyncNodeKill, SyncNodeBulkKill,
    ::testing::Values(
        BulkKillPoint { "afterTheSubmit", "bulk-submitted", false,
            "reattach: releasing 60 orphaned owned record(s)" },
        BulkKillPoint { "insideTheCommit", "bulk-committed", true,
            "reattach: 1 long-lived op(s) found, 1 tracked" }),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace tessaly
