#pragma once

// Two machines on one cloud: the fixture of the convergence suite, which every back-end
// instantiates in its own test executable (INSTANTIATE_TEST_SUITE_P(Backends,
// SyncNodeConvergence, ...)) with the cloud its nodes share.

#include "tests/Sync/SyncNodeCloud.h"
#include "tests/Sync/SyncNodeProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace tessaly::test {

// The fields every machine holds alike once a screenshot has synced (the private flag and the
// Trash are each machine's own).
inline const QStringList &syncedFields()
{
    static const QStringList fields { QStringLiteral("sha256"), QStringLiteral("createdAt"),
        QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("annotationsJSON"),
        QStringLiteral("editedAt"), QStringLiteral("thumbnailExists") };
    return fields;
}

inline QString rowKey(const QString &id)
{
    return QUuid::fromString(id).toString(QUuid::WithoutBraces).toUpper();
}

class SyncNodeConvergence : public ::testing::TestWithParam<SyncNodeCloudFactory> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_cloud = GetParam().make(m_root.path());
        a = std::make_unique<SyncNode>(m_root.path() + QStringLiteral("/a"), m_cloud->nodeArguments());
        b = std::make_unique<SyncNode>(m_root.path() + QStringLiteral("/b"), m_cloud->nodeArguments());
        for (SyncNode *node : { a.get(), b.get() }) {
            const QJsonObject ready = node->next();
            ASSERT_TRUE(ready.value(QStringLiteral("ready")).toBool()) << text(ready);
            const QJsonObject started = node->send(command("start"));
            ASSERT_TRUE(started.value(QStringLiteral("ok")).toBool()) << text(started);
        }
    }
    void TearDown() override
    {
        for (SyncNode *node : { a.get(), b.get() }) {
            if (node)
                node->send(command("quit"));
        }
    }

    static QString capture(SyncNode &node)
    {
        const QJsonObject captured = node.send(command("capture"));
        EXPECT_TRUE(captured.value(QStringLiteral("ok")).toBool()) << text(captured);
        return rowKey(captured.value(QStringLiteral("id")).toString());
    }
    static void expectOk(SyncNode &node, const QJsonObject &what)
    {
        const QJsonObject answer = node.send(what);
        EXPECT_TRUE(answer.value(QStringLiteral("ok")).toBool()) << text(what) << " -> " << text(answer);
    }
    // Both send what they hold, then both fetch, twice over: a merge may queue a save of its own.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            for (SyncNode *node : { a.get(), b.get() })
                expectOk(*node, command("wait-idle"));
            for (SyncNode *node : { a.get(), b.get() })
                expectOk(*node, command("fetch"));
        }
        for (SyncNode *node : { a.get(), b.get() })
            expectOk(*node, command("wait-idle"));
    }
    static QHash<QString, QJsonObject> rows(SyncNode &node)
    {
        const QJsonObject dumped = node.send(command("dump"));
        EXPECT_TRUE(dumped.value(QStringLiteral("ok")).toBool()) << text(dumped);
        QHash<QString, QJsonObject> byID;
        for (const QJsonValue &row : dumped.value(QStringLiteral("rows")).toArray())
            byID.insert(rowKey(row.toObject().value(QStringLiteral("id")).toString()), row.toObject());
        return byID;
    }
    // Every row of one library is in the other with the same synced fields.
    static void expectSameLibraries(
        const QHash<QString, QJsonObject> &first, const QHash<QString, QJsonObject> &second)
    {
        EXPECT_EQ(QSet<QString>(first.keyBegin(), first.keyEnd()),
            QSet<QString>(second.keyBegin(), second.keyEnd()));
        for (auto row = first.cbegin(); row != first.cend(); ++row) {
            if (!second.contains(row.key()))
                continue;
            for (const QString &field : syncedFields()) {
                EXPECT_EQ(row.value().value(field), second.value(row.key()).value(field))
                    << row.key().toStdString() << " " << field.toStdString();
            }
        }
    }
    bool inContainer(const QString &id) const { return m_cloud->holds(id); }
    void plantChangeFarAhead() { m_cloud->plantChangeFarAhead(); }
    void withdrawChangeFarAhead() { m_cloud->withdrawChangeFarAhead(); }
    QSet<QString> liveInCloud() const { return m_cloud->liveRecords(); }
    QSet<QString> referencedAssets() const { return m_cloud->referencedAssets(); }
    QByteArray assetBytes(const QString &digest) const { return m_cloud->assetBytes(digest); }
    void setAssetBytes(const QString &digest, const QByteArray &bytes)
    {
        m_cloud->setAssetBytes(digest, bytes);
    }

    // The home of a machine of this test ("a", "b", or another one's name).
    QString homeOf(const QString &machine) const { return m_root.path() + u'/' + machine; }
    // Another machine on the same cloud, started.
    std::unique_ptr<SyncNode> startedMachine(const QString &machine)
    {
        auto node = std::make_unique<SyncNode>(homeOf(machine), m_cloud->nodeArguments());
        const QJsonObject ready = node->next();
        EXPECT_TRUE(ready.value(QStringLiteral("ready")).toBool()) << text(ready);
        const QJsonObject started = node->send(command("start"));
        EXPECT_TRUE(started.value(QStringLiteral("ok")).toBool()) << text(started);
        return node;
    }
    // Node B's process again over the same home, after it quit; started.
    void relaunchB()
    {
        b.reset();
        b = startedMachine(QStringLiteral("b"));
    }
    // The library files of a machine (thumbnails, originals, hi-thumbs) named after a screenshot.
    QStringList libraryFilesOf(const QString &machine, const QString &id) const
    {
        QStringList files;
        for (const char *folder : { "/library/Tessaly/thumbs", "/library/Tessaly/originals" }) {
            const QDir dir(homeOf(machine) + QString::fromLatin1(folder));
            for (const QFileInfo &file : dir.entryInfoList(QDir::Files)) {
                if (file.fileName().contains(id, Qt::CaseInsensitive))
                    files.append(file.filePath());
            }
        }
        return files;
    }

    // Node A's process again over the same home, after it ended (a SIGKILL); not yet started.
    void relaunchA(const QHash<QString, QString> &environment = {})
    {
        a = std::make_unique<SyncNode>(m_root.path() + QStringLiteral("/a"), m_cloud->nodeArguments(), environment);
        const QJsonObject ready = a->next();
        ASSERT_TRUE(ready.value(QStringLiteral("ready")).toBool()) << text(ready);
    }
    void startA()
    {
        const QJsonObject started = a->send(command("start"));
        ASSERT_TRUE(started.value(QStringLiteral("ok")).toBool()) << text(started);
    }
    // After a kill and a restart: A holds exactly `captures` screenshots with nothing pending, B
    // the same ones once each (one row per id and per picture), and the cloud one live record for
    // each and no other.
    void expectEveryCaptureOnceEverywhere(int captures)
    {
        settle();
        const QJsonObject dumpA = a->send(command("dump"));
        EXPECT_TRUE(names(dumpA.value(QStringLiteral("pendingSaves"))).isEmpty()) << text(dumpA);
        QSet<QString> onA;
        QSet<QString> digestsOnA;
        for (const QJsonValue &row : dumpA.value(QStringLiteral("rows")).toArray()) {
            onA.insert(rowKey(row.toObject().value(QStringLiteral("id")).toString()));
            digestsOnA.insert(row.toObject().value(QStringLiteral("sha256")).toString());
        }
        EXPECT_EQ(onA.size(), captures);
        QStringList idsOnB;
        QStringList digestsOnB;
        for (const QJsonValue &row : b->send(command("dump")).value(QStringLiteral("rows")).toArray()) {
            idsOnB.append(rowKey(row.toObject().value(QStringLiteral("id")).toString()));
            digestsOnB.append(row.toObject().value(QStringLiteral("sha256")).toString());
        }
        EXPECT_EQ(idsOnB.size(), captures);
        EXPECT_EQ(QSet<QString>(idsOnB.cbegin(), idsOnB.cend()), onA);
        EXPECT_EQ(QSet<QString>(digestsOnB.cbegin(), digestsOnB.cend()), digestsOnA);
        EXPECT_EQ(digestsOnB.size(), QSet<QString>(digestsOnB.cbegin(), digestsOnB.cend()).size());
        QSet<QString> inCloud;
        for (const QString &name : liveInCloud())
            inCloud.insert(rowKey(name));
        EXPECT_EQ(inCloud, onA);
        const QJsonObject state = a->send(command("state"));
        EXPECT_TRUE(names(state.value(QStringLiteral("pendingSaves"))).isEmpty()) << text(state);
        EXPECT_TRUE(names(state.value(QStringLiteral("pendingDeletes"))).isEmpty()) << text(state);
    }

private:
    QTemporaryDir m_root;
    // Made before the nodes and gone after them (members go in reverse order).
    std::unique_ptr<SyncNodeCloud> m_cloud;

protected:
    std::unique_ptr<SyncNode> a;
    std::unique_ptr<SyncNode> b;
};

} // namespace tessaly::test
