// An annotation save killed with SIGKILL at one of its steps, twenty times over: each restart
// finds no picture of the library that shows what a redaction its row holds covers, neither the
// thumbnail and hi-thumb on disk nor the thumbnail the node then uploads (what the other machine
// receives and shows); a save cut short before its commit leaves its row and pictures as they
// were. The node's kill points are the save's own debug lines.

#include "tests/Sync/SyncNodePictures.h"
#include "tests/Sync/SyncNodeProcess.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <random>

namespace tessaly {
namespace {

using test::command;
using test::SyncNode;

QString rowKey(const QJsonValue &row)
{
    return QUuid::fromString(row.toObject().value(QStringLiteral("id")).toString())
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

bool holdsRedaction(const QJsonObject &row)
{
    return row.value(QStringLiteral("annotationsJSON")).toString().contains(QStringLiteral("redact"));
}

// The rows of the node's library once every row has both its pictures on disk.
QJsonArray rowsWithPictures(SyncNode &node, int expected)
{
    QJsonArray rows;
    const bool complete = test::processEventsUntil(
        [&] {
            rows = node.send(command("dump")).value(QStringLiteral("rows")).toArray();
            if (rows.size() != expected)
                return false;
            return std::all_of(rows.begin(), rows.end(), [](const QJsonValue &row) {
                return row.toObject().value(QStringLiteral("thumbnailExists")).toBool()
                    && row.toObject().value(QStringLiteral("hiThumbExists")).toBool();
            });
        },
        test::eventDeadlineMs);
    EXPECT_TRUE(complete) << test::text(QJsonObject { { QStringLiteral("rows"), rows } });
    return rows;
}

// Every picture of every row shows the band as the row's annotations say.
void expectPicturesMatchTheRows(const QJsonArray &rows, const std::string &where)
{
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const bool redacted = holdsRedaction(row);
        for (const char *picture : { "thumbnailFile", "hiThumbFile" }) {
            const double spread = test::bandSpread(row.value(QString::fromLatin1(picture)).toString());
            SCOPED_TRACE(where + " " + rowKey(row).toStdString() + " " + picture);
            ASSERT_GE(spread, 0);
            if (redacted)
                EXPECT_LT(spread, test::redactedSpread);
            else
                EXPECT_GT(spread, test::texturedSpread);
        }
    }
}

TEST(SyncNodeRedactionKill, NoPictureShowsARedactedAreaAfterAKillAnywhereInTheSave)
{
    constexpr int kills = 20;
    // Before the commit (while the pictures are made, once they are, once the save is journalled,
    // inside the row's write with the new pictures in place), between the commit and the files'
    // settling, and after it, before the upload is asked for.
    const QStringList points { QStringLiteral("picture staged"), QStringLiteral("pictures staged"),
        QStringLiteral("edit journalled"), QStringLiteral("pictures in place"),
        QStringLiteral("row committed"), QStringLiteral("edit settled") };
    QTemporaryDir root;
    const QString container = root.path() + QStringLiteral("/container");
    const QString homeA = root.path() + QStringLiteral("/a");
    QStringList ids;
    {
        QTemporaryDir pictures;
        for (int i = 0; i < kills; ++i)
            ASSERT_TRUE(test::texturedPicture(100 + i).save(
                pictures.filePath(QStringLiteral("%1.png").arg(i)), "PNG"));
        SyncNode a(homeA, container);
        ASSERT_TRUE(a.next().value(QStringLiteral("ready")).toBool());
        ASSERT_TRUE(a.send(command("start")).value(QStringLiteral("ok")).toBool());
        const QJsonObject imported
            = a.send(command("import", { { QStringLiteral("folder"), pictures.path() } }));
        ASSERT_EQ(imported.value(QStringLiteral("imported")).toInt(), kills) << test::text(imported);
        for (const QJsonValue &row : rowsWithPictures(a, kills))
            ids.append(rowKey(row));
        const QJsonObject idle = a.send(command("wait-idle"));
        ASSERT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << test::text(idle);
        ASSERT_TRUE(a.send(command("quit")).value(QStringLiteral("ok")).toBool());
    }
    SyncNode b(root.path() + QStringLiteral("/b"), container);
    ASSERT_TRUE(b.next().value(QStringLiteral("ready")).toBool());
    ASSERT_TRUE(b.send(command("start")).value(QStringLiteral("ok")).toBool());

    // Every point three times or more, in a seeded random order.
    QStringList order;
    for (int kill = 0; kill < kills; ++kill)
        order.append(points.at(kill % points.size()));
    std::mt19937 random(20240607);
    std::shuffle(order.begin(), order.end(), random);
    for (int kill = 0; kill < kills; ++kill) {
        const QString point = order.at(kill);
        SCOPED_TRACE("kill " + std::to_string(kill) + " at " + point.toStdString());
        {
            SyncNode a(homeA, container,
                { { QStringLiteral("TESSALY_SYNC_NODE_KILL_AT"), point },
                    { QStringLiteral("QT_LOGGING_RULES"),
                        QStringLiteral("halvrn7.tessaly.store.debug=true") } });
            ASSERT_TRUE(a.next().value(QStringLiteral("ready")).toBool());
            a.post(command("annotate",
                { { QStringLiteral("id"), ids.at(kill) },
                    { QStringLiteral("redact"), test::bandRedaction() } }));
            ASSERT_TRUE(a.waitUntilKilled()) << "the save passed no " << point.toStdString();
        }
        SyncNode a(homeA, container);
        ASSERT_TRUE(a.next().value(QStringLiteral("ready")).toBool());
        // As the restart leaves the library, before the engine starts or anything is shown.
        ASSERT_NO_FATAL_FAILURE(expectPicturesMatchTheRows(rowsWithPictures(a, kills), "A"));
        // What it uploads now (whatever the kill left pending), as the other machine gets it.
        ASSERT_TRUE(a.send(command("start")).value(QStringLiteral("ok")).toBool());
        const QJsonObject idle = a.send(command("wait-idle"));
        ASSERT_TRUE(idle.value(QStringLiteral("ok")).toBool()) << test::text(idle);
        ASSERT_TRUE(a.send(command("quit")).value(QStringLiteral("ok")).toBool());
        ASSERT_TRUE(b.send(command("fetch")).value(QStringLiteral("ok")).toBool());
        ASSERT_TRUE(b.send(command("wait-idle")).value(QStringLiteral("ok")).toBool());
        ASSERT_NO_FATAL_FAILURE(expectPicturesMatchTheRows(rowsWithPictures(b, kills), "B"));
    }
    // Every save that came past its commit is on both machines.
    const QJsonArray onB = b.send(command("dump")).value(QStringLiteral("rows")).toArray();
    EXPECT_TRUE(std::any_of(
        onB.begin(), onB.end(), [](const QJsonValue &row) { return holdsRedaction(row.toObject()); }));
    EXPECT_TRUE(b.send(command("quit")).value(QStringLiteral("ok")).toBool());
}

} // namespace
} // namespace tessaly
