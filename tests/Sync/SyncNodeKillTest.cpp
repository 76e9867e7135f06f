// What survives a crash: the real sync services in a child process (tessaly-sync-node), killed
// with SIGKILL while saves and deletes are still pending, then started again over the same home
// and container. (Kills during uploads run for every back-end in the convergence suite.)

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
