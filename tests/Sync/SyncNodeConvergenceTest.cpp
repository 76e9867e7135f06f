// Two machines on one container: two sync nodes (tessaly-sync-node), each with its own home and
// library, signed in to one embedded container. Each case drives both through the library's own
// operations, lets both settle, and compares the two libraries row by row, field by field.

#include "tests/Sync/SyncNodeProcess.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace tessaly {
namespace {

using test::command;
using test::readContainer;
using test::SyncNode;
using test::text;

// The fields every machine holds alike once a screenshot has synced (the private flag and the
// Trash are each machine's own).
const QStringList &syncedFields()
{
    static const QStringList fields { QStringLiteral("sha256"), QStringLiteral("createdAt"), QStringLiteral("width"),
        QStringLiteral("height"), QStringLiteral("annotationsJSON"), QStringLiteral("editedAt"),
        QStringLiteral("thumbnailExists") };
    return fields;
}

QString key(const QString &id)
{
    return QUuid::fromString(id).toString(QUuid::WithoutBraces).toUpper();
}

class SyncNodeConvergence : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_container = m_root.path() + QStringLiteral("/container");
        a = std::make_unique<SyncNode>(m_root.path() + QStringLiteral("/a"), m_container);
        b = std::make_unique<SyncNode>(m_root.path() + QStringLiteral("/b"), m_container);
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
        return key(captured.value(QStringLiteral("id")).toString());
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
            byID.insert(key(row.toObject().value(QStringLiteral("id")).toString()), row.toObject());
        return byID;
    }
    // Every row of one library is in the other with the same synced fields.
    static void expectSameLibraries(const QHash<QString, QJsonObject> &first, const QHash<QString, QJsonObject> &second)
    {
        EXPECT_EQ(QSet<QString>(first.keyBegin(), first.keyEnd()), QSet<QString>(second.keyBegin(), second.keyEnd()));
        for (auto row = first.cbegin(); row != first.cend(); ++row) {
            if (!second.contains(row.key()))
                continue;
            for (const QString &field : syncedFields()) {
                EXPECT_EQ(row.value().value(field), second.value(row.key()).value(field))
                    << row.key().toStdString() << " " << field.toStdString();
            }
        }
    }
    bool inContainer(const QString &id) const { return readContainer(m_container).present.contains(id); }

    std::unique_ptr<SyncNode> a;
    std::unique_ptr<SyncNode> b;

private:
    QTemporaryDir m_root;
    QString m_container;
};

TEST_F(SyncNodeConvergence, CapturesOnEitherMachineAppearOnBoth)
{
    const QString first = capture(*a);
    const QString second = capture(*a);
    const QString third = capture(*b);
    settle();
    const auto onA = rows(*a);
    const auto onB = rows(*b);
    for (const QString &id : { first, second, third }) {
        EXPECT_TRUE(onA.contains(id)) << id.toStdString();
        EXPECT_TRUE(onB.contains(id)) << id.toStdString();
        EXPECT_TRUE(inContainer(id)) << id.toStdString();
    }
    expectSameLibraries(onA, onB);
}

TEST_F(SyncNodeConvergence, AnAnnotationEditReachesTheOtherMachine)
{
    const QString id = capture(*a);
    settle();
    expectOk(*a, command("annotate", { { QStringLiteral("id"), id }, { QStringLiteral("redact"), QJsonArray { 10, 10, 80, 40 } } }));
    settle();
    const auto onA = rows(*a);
    const auto onB = rows(*b);
    ASSERT_TRUE(onB.contains(id));
    EXPECT_FALSE(onA.value(id).value(QStringLiteral("annotationsJSON")).isNull());
    expectSameLibraries(onA, onB);
}

// The private flag is the machine's own: a screenshot private before its upload never leaves,
// one made private afterwards stays on the other machine (and stays visible there).
TEST_F(SyncNodeConvergence, APrivateCaptureNeverLeavesItsMachine)
{
    expectOk(*a, command("offline"));
    const QString hidden = capture(*a);
    expectOk(*a, command("mark-private", { { QStringLiteral("id"), hidden }, { QStringLiteral("private"), true } }));
    expectOk(*a, command("online"));
    const QString later = capture(*a);
    settle();
    expectOk(*a, command("mark-private", { { QStringLiteral("id"), later }, { QStringLiteral("private"), true } }));
    settle();

    const auto onA = rows(*a);
    const auto onB = rows(*b);
    EXPECT_TRUE(onA.contains(hidden));
    EXPECT_FALSE(onB.contains(hidden));
    EXPECT_FALSE(inContainer(hidden));
    ASSERT_TRUE(onB.contains(later));
    EXPECT_EQ(onA.value(later).value(QStringLiteral("isPrivate")).toDouble(), 1);
    EXPECT_EQ(onB.value(later).value(QStringLiteral("isPrivate")).toDouble(), 0);
    for (const QString &field : syncedFields())
        EXPECT_EQ(onA.value(later).value(field), onB.value(later).value(field)) << field.toStdString();
}

TEST_F(SyncNodeConvergence, TheTrashStaysLocalUntilItIsEmptied)
{
    const QString id = capture(*a);
    const QString kept = capture(*a);
    settle();
    expectOk(*a, command("trash", { { QStringLiteral("id"), id } }));
    settle();
    auto onA = rows(*a);
    auto onB = rows(*b);
    ASSERT_TRUE(onB.contains(id));
    EXPECT_FALSE(onA.value(id).value(QStringLiteral("trashedAt")).isNull());
    EXPECT_TRUE(onB.value(id).value(QStringLiteral("trashedAt")).isNull());
    EXPECT_TRUE(inContainer(id));

    expectOk(*a, command("empty-trash"));
    settle();
    onA = rows(*a);
    onB = rows(*b);
    EXPECT_FALSE(onA.contains(id));
    EXPECT_FALSE(onB.contains(id));
    EXPECT_FALSE(inContainer(id));
    EXPECT_TRUE(onB.contains(kept));
    expectSameLibraries(onA, onB);
}

// Both machines edit one screenshot while A is offline; B's edit is made after A's, so it is the
// later one, and both end with it.
TEST_F(SyncNodeConvergence, AConflictEndsWithTheLaterEditOnBoth)
{
    const QString id = capture(*a);
    settle();
    expectOk(*a, command("offline"));
    expectOk(*a, command("annotate", { { QStringLiteral("id"), id }, { QStringLiteral("redact"), QJsonArray { 1, 1, 20, 20 } } }));
    expectOk(*b, command("annotate", { { QStringLiteral("id"), id }, { QStringLiteral("redact"), QJsonArray { 50, 60, 30, 30 } } }));
    const QJsonValue later = rows(*b).value(id).value(QStringLiteral("annotationsJSON"));
    expectOk(*b, command("wait-idle"));
    expectOk(*a, command("online"));
    settle();
    const auto onA = rows(*a);
    const auto onB = rows(*b);
    EXPECT_EQ(onA.value(id).value(QStringLiteral("annotationsJSON")), later);
    EXPECT_EQ(onB.value(id).value(QStringLiteral("annotationsJSON")), later);
    expectSameLibraries(onA, onB);
}

// A generated name or summary is for one content: it travels with the key of the content it was
// made from, and one made for other content does not reach the other machine.
TEST_F(SyncNodeConvergence, NamesAndSummariesTravelOnlyWithMatchingKeys)
{
    struct Case {
        const char *what;
        const char *field;
        bool matchingKey;
    };
    const Case cases[] = {
        { "name", "generatedName", true },
        { "summary", "aiSummary", true },
        { "name", "generatedName", false },
        { "summary", "aiSummary", false },
    };
    QHash<QString, const Case *> byID;
    for (const Case &c : cases)
        byID.insert(capture(*a), &c);
    settle();
    for (auto entry = byID.cbegin(); entry != byID.cend(); ++entry) {
        QJsonObject set = command(entry.value()->what, { { QStringLiteral("id"), entry.key() } });
        set.insert(QString::fromLatin1(entry.value()->what), QStringLiteral("Set on A"));
        if (!entry.value()->matchingKey)
            set.insert(QStringLiteral("revision"), 12345);
        expectOk(*a, set);
    }
    settle();
    const auto onA = rows(*a);
    const auto onB = rows(*b);
    for (auto entry = byID.cbegin(); entry != byID.cend(); ++entry) {
        const QString field = QString::fromLatin1(entry.value()->field);
        SCOPED_TRACE(std::string(entry.value()->what) + (entry.value()->matchingKey ? " matching" : " other key"));
        EXPECT_EQ(onA.value(entry.key()).value(field).toString(), QStringLiteral("Set on A"));
        if (entry.value()->matchingKey)
            EXPECT_EQ(onB.value(entry.key()).value(field).toString(), QStringLiteral("Set on A"));
        else
            EXPECT_TRUE(onB.value(entry.key()).value(field).isNull());
    }
}

} // namespace
} // namespace tessaly
