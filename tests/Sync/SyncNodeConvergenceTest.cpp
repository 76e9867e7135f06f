// Two machines on one cloud: two sync nodes (tessaly-sync-node), each with its own home and
// library, signed in to one cloud as one user. Each case drives both through the library's own
// operations, lets both settle, and compares the two libraries row by row, field by field. Every
// back-end runs the one suite: each test executable instantiates it with its own
// (INSTANTIATE_TEST_SUITE_P(Backends, SyncNodeConvergence, ...)).

#include "tests/Sync/SyncNodeConvergence.h"
#include "tests/Sync/SyncNodePictures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointF>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace tessaly::test {

namespace {

// A pen stroke in the stored JSON form, from (x, y) a little down and to the right.
QJsonObject penStroke(double x, double y)
{
    const auto point = [](double px, double py) {
        return QJsonObject { { QStringLiteral("x"), px }, { QStringLiteral("y"), py },
            { QStringLiteral("pressure"), 1 } };
    };
    return QJsonObject { { QStringLiteral("id"),
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("points"), QJsonArray { point(x, y), point(x + 0.1, y + 0.05) } },
        { QStringLiteral("color"),
            QJsonObject { { QStringLiteral("red"), 1 }, { QStringLiteral("green"), 0 },
                { QStringLiteral("blue"), 0 }, { QStringLiteral("alpha"), 1 } } },
        { QStringLiteral("lineWidth"), 3 }, { QStringLiteral("tool"), QStringLiteral("pen") } };
}

// The first corner of each redaction a dumped row holds, left to right.
QList<QPointF> redactionCorners(const QJsonObject &row)
{
    QList<QPointF> corners;
    const QJsonArray strokes
        = QJsonDocument::fromJson(row.value(QStringLiteral("annotationsJSON")).toString().toUtf8()).array();
    for (const QJsonValue &stroke : strokes) {
        if (stroke.toObject().value(QStringLiteral("tool")).toString() != QLatin1String("redact"))
            continue;
        const QJsonObject first
            = stroke.toObject().value(QStringLiteral("points")).toArray().first().toObject();
        corners.append(QPointF(
            first.value(QStringLiteral("x")).toDouble(), first.value(QStringLiteral("y")).toDouble()));
    }
    std::sort(
        corners.begin(), corners.end(), [](const QPointF &l, const QPointF &r) { return l.x() < r.x(); });
    return corners;
}

} // namespace

TEST_P(SyncNodeConvergence, CapturesOnEitherMachineAppearOnBoth)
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

TEST_P(SyncNodeConvergence, AnOriginalDamagedInTheCloudIsNotStoredAndIsFetchedAgainOnceItIsWhole)
{
    const QString id = capture(*a);
    settle();
    const QJsonObject shot = rows(*a).value(id);
    // The original travels as the screenshot's own bytes: its asset's digest is the row's.
    const QString digest = shot.value(QStringLiteral("sha256")).toString().toLower();
    ASSERT_TRUE(referencedAssets().contains(digest)) << digest.toStdString();
    const QByteArray whole = assetBytes(digest);
    ASSERT_GT(whole.size(), 200);
    QByteArray damaged = whole;
    for (int i = 100; i < 140; ++i)
        damaged[i] = char(damaged[i] ^ 0x5a);
    setAssetBytes(digest, damaged);

    // A new machine takes the record in, without the damaged bytes as its original.
    std::unique_ptr<SyncNode> c = startedMachine(QStringLiteral("c"));
    expectOk(*c, command("fetch"));
    expectOk(*c, command("wait-idle"));
    const QJsonObject arrived = rows(*c).value(id);
    ASSERT_FALSE(arrived.isEmpty());
    EXPECT_FALSE(arrived.value(QStringLiteral("originalExists")).toBool()) << text(arrived);
    const QJsonObject refused = c->send(command("fetch-original", { { QStringLiteral("id"), id } }));
    EXPECT_FALSE(refused.value(QStringLiteral("ok")).toBool()) << text(refused);
    // Logged where it was found: by the back-end that checks its own copies, else by the sync.
    EXPECT_TRUE(c->waitForLog(QStringLiteral("match its digest"))) << c->log().toStdString();

    // Whole again: the original counts as missing, so the next fetch of it brings it.
    setAssetBytes(digest, whole);
    const QJsonObject fetched = c->send(command("fetch-original", { { QStringLiteral("id"), id } }));
    EXPECT_TRUE(fetched.value(QStringLiteral("ok")).toBool()) << text(fetched);
    EXPECT_TRUE(rows(*c).value(id).value(QStringLiteral("originalExists")).toBool());
    c->send(command("quit"));
}

TEST_P(SyncNodeConvergence, AnAnnotationEditReachesTheOtherMachine)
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

namespace {

QJsonObject markPrivate(const QString &id, bool isPrivate)
{
    return command(
        "mark-private", { { QStringLiteral("id"), id }, { QStringLiteral("private"), isPrivate } });
}

// A textured screenshot imported on the node as the import brings a picture file in; its row key.
QString importTextured(SyncNode &node, int seed)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("textured-%1.png").arg(seed));
    EXPECT_TRUE(texturedPicture(seed).save(file, "PNG"));
    const QJsonObject imported
        = node.send(command("import", { { QStringLiteral("folder"), folder.path() } }));
    EXPECT_EQ(imported.value(QStringLiteral("imported")).toInt(), 1) << text(imported);
    for (const QJsonValue &row : node.send(command("dump")).value(QStringLiteral("rows")).toArray()) {
        if (row.toObject().value(QStringLiteral("sourceLocalId")).toString() == file)
            return rowKey(row.toObject().value(QStringLiteral("id")).toString());
    }
    ADD_FAILURE() << "the imported picture has no row";
    return QString();
}

// The node's row of the screenshot once both its pictures are on disk (a hi-thumb, or a picture
// made again for new annotations, may come just after the merge that listed the row).
QJsonObject rowWithPictures(SyncNode &node, const QString &id)
{
    QJsonObject found;
    const bool both = processEventsUntil(
        [&] {
            for (const QJsonValue &row : node.send(command("dump")).value(QStringLiteral("rows")).toArray()) {
                if (rowKey(row.toObject().value(QStringLiteral("id")).toString()) == id)
                    found = row.toObject();
            }
            return found.value(QStringLiteral("thumbnailExists")).toBool()
                && found.value(QStringLiteral("hiThumbExists")).toBool();
        },
        eventDeadlineMs);
    EXPECT_TRUE(both) << "the row lacks a picture: " << text(found);
    return found;
}

// Both pictures of the row are on disk and hold the band as `redacted` says: covered whole, or
// showing its squares.
void expectBand(const QJsonObject &row, bool redacted, const QRectF &band, const char *machine)
{
    for (const char *picture : { "thumbnailFile", "hiThumbFile" }) {
        SCOPED_TRACE(std::string(machine) + " " + picture);
        const QString file = row.value(QString::fromLatin1(picture)).toString();
        ASSERT_FALSE(file.isEmpty()) << text(row);
        const double spread = bandSpread(file, band);
        ASSERT_GE(spread, 0) << file.toStdString();
        if (redacted)
            EXPECT_LT(spread, redactedSpread);
        else
            EXPECT_GT(spread, texturedSpread);
    }
}

} // namespace

// A redaction made on one machine reaches the other as a change of the annotations alone: every
// picture the other machine holds of the screenshot (its thumbnail and the hi-thumb it makes
// itself) has the redaction burnt in, as the machine that made it does.
TEST_P(SyncNodeConvergence, ARedactionHidesItsAreaInEveryPictureOnTheOtherMachine)
{
    const QString id = importTextured(*a, 1);
    settle();
    ASSERT_TRUE(rows(*b).contains(id));
    ASSERT_NO_FATAL_FAILURE(expectBand(rowWithPictures(*b, id), false, texturedBand, "B before"));

    expectOk(*a,
        command("annotate", { { QStringLiteral("id"), id }, { QStringLiteral("redact"), bandRedaction() } }));
    ASSERT_NO_FATAL_FAILURE(expectBand(rowWithPictures(*a, id), true, texturedBand, "A"));
    settle();
    const QJsonObject onB = rowWithPictures(*b, id);
    EXPECT_EQ(onB.value(QStringLiteral("annotationsJSON")),
        rows(*a).value(id).value(QStringLiteral("annotationsJSON")));
    ASSERT_NO_FATAL_FAILURE(expectBand(onB, true, texturedBand, "B"));
}

// A screenshot redacted before it ever left its machine arrives redacted: the other machine's
// first pictures of it hide the area already.
TEST_P(SyncNodeConvergence, AScreenshotRedactedBeforeItsUploadArrivesWithTheAreaHidden)
{
    expectOk(*a, command("offline"));
    const QString id = importTextured(*a, 2);
    expectOk(*a,
        command("annotate", { { QStringLiteral("id"), id }, { QStringLiteral("redact"), bandRedaction() } }));
    expectOk(*a, command("online"));
    settle();
    ASSERT_TRUE(rows(*b).contains(id));
    ASSERT_NO_FATAL_FAILURE(expectBand(rowWithPictures(*b, id), true, texturedBand, "B"));
}

// Both machines redact one screenshot while A is offline, B later: both keep both redactions,
// and every picture on either machine, the hi-thumbs too, hides both areas.
TEST_P(SyncNodeConvergence, TheRedactionsOfAConflictAreBurntIntoEveryPictureOfBothMachines)
{
    const QRectF top(0.1, 0.35, 0.8, 0.12);
    const QRectF bottom(0.1, 0.52, 0.8, 0.12);
    const QString id = importTextured(*a, 3);
    settle();
    expectOk(*a, command("offline"));
    expectOk(*a,
        command(
            "annotate", { { QStringLiteral("id"), id }, { QStringLiteral("redact"), bandRedaction(top) } }));
    expectOk(*b,
        command("annotate",
            { { QStringLiteral("id"), id }, { QStringLiteral("redact"), bandRedaction(bottom) } }));
    expectOk(*b, command("wait-idle"));
    expectOk(*a, command("online"));
    settle();
    const QJsonObject onA = rowWithPictures(*a, id);
    const QJsonObject onB = rowWithPictures(*b, id);
    ASSERT_EQ(onA.value(QStringLiteral("annotationsJSON")), onB.value(QStringLiteral("annotationsJSON")));
    for (const QRectF &band : { top, bottom }) {
        ASSERT_NO_FATAL_FAILURE(expectBand(onA, true, band, "A"));
        ASSERT_NO_FATAL_FAILURE(expectBand(onB, true, band, "B"));
    }
}

// A private screenshot stays on its machine: one private before its upload never leaves, and one
// made private afterwards leaves the cloud and the other machine, and stays here.
TEST_P(SyncNodeConvergence, APrivateCaptureNeverLeavesItsMachine)
{
    expectOk(*a, command("offline"));
    const QString hidden = capture(*a);
    expectOk(*a, markPrivate(hidden, true));
    expectOk(*a, command("online"));
    const QString later = capture(*a);
    settle();
    ASSERT_TRUE(rows(*b).contains(later));
    expectOk(*a, markPrivate(later, true));
    settle();

    const auto onA = rows(*a);
    const auto onB = rows(*b);
    EXPECT_TRUE(onA.contains(hidden));
    EXPECT_FALSE(onB.contains(hidden));
    EXPECT_FALSE(inContainer(hidden));
    ASSERT_TRUE(onA.contains(later));
    EXPECT_EQ(onA.value(later).value(QStringLiteral("isPrivate")).toDouble(), 1);
    EXPECT_FALSE(onB.contains(later));
    EXPECT_FALSE(inContainer(later));
}

// Marked private after its upload: the record and its assets leave the cloud, the other machine
// drops its copy (row, then files), a machine that comes later gets nothing of it, and this one
// keeps it whole. Taken out of the Private list, it goes up again and comes back everywhere.
TEST_P(SyncNodeConvergence, APrivateScreenshotLeavesTheCloudAndTheOtherMachinesAndComesBackWhenShownAgain)
{
    const QString kept = capture(*a);
    settle();
    const QSet<QString> assetsWithout = referencedAssets();
    const QString id = capture(*a);
    settle();
    ASSERT_TRUE(inContainer(id));
    ASSERT_TRUE(rows(*b).contains(id));
    const QSet<QString> assetsWith = referencedAssets();
    ASSERT_TRUE(assetsWith.contains(assetsWithout) && assetsWith.size() > assetsWithout.size());
    const QStringList filesOnB = libraryFilesOf(QStringLiteral("b"), id);
    ASSERT_FALSE(filesOnB.isEmpty());

    expectOk(*a, markPrivate(id, true));
    settle();

    EXPECT_FALSE(inContainer(id));
    EXPECT_EQ(referencedAssets(), assetsWithout);
    EXPECT_FALSE(rows(*b).contains(id));
    EXPECT_TRUE(rows(*b).contains(kept));
    const QJsonObject here = rows(*a).value(id);
    EXPECT_EQ(here.value(QStringLiteral("isPrivate")).toDouble(), 1);
    EXPECT_TRUE(here.value(QStringLiteral("thumbnailExists")).toBool());
    EXPECT_TRUE(here.value(QStringLiteral("originalExists")).toBool());
    // It no longer counts as uploaded: it would go up as a new record.
    EXPECT_TRUE(here.value(QStringLiteral("ckSystemFields")).isNull());
    EXPECT_EQ(here.value(QStringLiteral("syncState")).toString(), QStringLiteral("pending"));

    {
        std::unique_ptr<SyncNode> c = startedMachine(QStringLiteral("c"));
        expectOk(*c, command("fetch"));
        expectOk(*c, command("wait-idle"));
        const auto onC = rows(*c);
        EXPECT_TRUE(onC.contains(kept));
        EXPECT_FALSE(onC.contains(id));
        EXPECT_TRUE(libraryFilesOf(QStringLiteral("c"), id).isEmpty());
        expectOk(*c, command("quit"));
    }

    // B's files go as every remote deletion's do: at an open of the library, once they are old
    // enough not to belong to an ingest under way.
    expectOk(*b, command("quit"));
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const QString &path : filesOnB) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    ASSERT_NO_FATAL_FAILURE(relaunchB());
    for (const QString &path : filesOnB)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();

    expectOk(*a, markPrivate(id, false));
    settle();
    EXPECT_TRUE(inContainer(id));
    const auto onA = rows(*a);
    const auto onB = rows(*b);
    ASSERT_TRUE(onB.contains(id));
    EXPECT_EQ(onA.value(id).value(QStringLiteral("isPrivate")).toDouble(), 0);
    EXPECT_TRUE(onB.value(id).value(QStringLiteral("thumbnailExists")).toBool());
    expectSameLibraries(onA, onB);
    EXPECT_EQ(referencedAssets(), assetsWith);
}

// Killed right after the mark: before the withdrawal joined the durable queue, or after it did but
// before it was sent. Either way the record leaves the cloud after the restart.
TEST_P(SyncNodeConvergence, ANodeKilledRightAfterAMarkStillTakesTheRecordOffTheCloud)
{
    const char *const killPoints[] = {
        "enqueuePrivateWithdrawal: taking 1 private screenshot(s) off the cloud",
        "enqueuePrivateWithdrawal: 1 withdrawal(s) handed over",
    };
    for (const char *killPoint : killPoints) {
        SCOPED_TRACE(killPoint);
        const QString id = capture(*a);
        settle();
        ASSERT_TRUE(inContainer(id));
        expectOk(*a, command("quit"));
        ASSERT_NO_FATAL_FAILURE(
            relaunchA({ { QStringLiteral("TESSALY_SYNC_NODE_KILL_AT"), QString::fromLatin1(killPoint) } }));
        ASSERT_NO_FATAL_FAILURE(startA());
        a->post(markPrivate(id, true));
        ASSERT_TRUE(a->waitUntilKilled()) << "the node never reached the kill point";
        EXPECT_TRUE(inContainer(id)) << "the kill came before the withdrawal was sent";

        ASSERT_NO_FATAL_FAILURE(relaunchA());
        ASSERT_NO_FATAL_FAILURE(startA());
        settle();
        EXPECT_FALSE(inContainer(id));
        EXPECT_FALSE(rows(*b).contains(id));
        const QJsonObject here = rows(*a).value(id);
        EXPECT_EQ(here.value(QStringLiteral("isPrivate")).toDouble(), 1);
        EXPECT_TRUE(here.value(QStringLiteral("originalExists")).toBool());
    }
}

TEST_P(SyncNodeConvergence, TheTrashStaysLocalUntilItIsEmptied)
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

// A row far ahead of the change log's numbers (written past the program, which no user's login
// can do any more) does not make the other machine pass over the changes that follow: the log
// hands out no token past the numbers it drew itself, and a token a machine read while the row
// was there, once the row is gone (a cloud put back from an older copy), starts its reading again
// from the beginning. Every later capture and edit reaches the other machine.
TEST_P(SyncNodeConvergence, AChangeFarAheadOfTheLogHidesNoLaterChange)
{
    const QString first = capture(*a);
    settle();
    plantChangeFarAhead();
    // Both machines read the log while the row is in it.
    settle();
    withdrawChangeFarAhead();
    const QString second = capture(*a);
    const QString third = capture(*b);
    expectOk(*a,
        command("annotate",
            { { QStringLiteral("id"), first }, { QStringLiteral("redact"), QJsonArray { 5, 5, 40, 20 } } }));
    settle();
    const auto onA = rows(*a);
    const auto onB = rows(*b);
    for (const QString &id : { first, second, third }) {
        EXPECT_TRUE(onA.contains(id)) << id.toStdString();
        EXPECT_TRUE(onB.contains(id)) << id.toStdString();
    }
    ASSERT_TRUE(onB.contains(first));
    EXPECT_FALSE(onB.value(first).value(QStringLiteral("annotationsJSON")).isNull());
    expectSameLibraries(onA, onB);

    // And with the row left in the log: an edit of an older screenshot, which nothing but the
    // zone's changes brings.
    plantChangeFarAhead();
    settle();
    expectOk(*a,
        command("annotate",
            { { QStringLiteral("id"), second }, { QStringLiteral("redact"), QJsonArray { 1, 2, 30, 10 } } }));
    const QJsonValue edited = rows(*a).value(second).value(QStringLiteral("annotationsJSON"));
    ASSERT_FALSE(edited.isNull());
    settle();
    EXPECT_EQ(rows(*b).value(second).value(QStringLiteral("annotationsJSON")), edited);
    expectSameLibraries(rows(*a), rows(*b));
}

// Both machines edit one screenshot while A is offline; B's edit is made after A's, so it is the
// later one, and both end with its strokes.
TEST_P(SyncNodeConvergence, AConflictEndsWithTheLaterEditOnBoth)
{
    const QString id = capture(*a);
    settle();
    expectOk(*a, command("offline"));
    expectOk(*a,
        command("annotate",
            { { QStringLiteral("id"), id },
                { QStringLiteral("strokes"), QJsonArray { penStroke(0.1, 0.1) } } }));
    expectOk(*b,
        command("annotate",
            { { QStringLiteral("id"), id },
                { QStringLiteral("strokes"), QJsonArray { penStroke(0.5, 0.6) } } }));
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

// A redaction is never undone by the other machine's edit: A redacts one area, B (offline)
// redacts another and names the screenshot, and after both sync each machine holds both
// redactions, once each, and shows the screenshot with both areas covered.
TEST_P(SyncNodeConvergence, AConflictKeepsTheRedactionsOfBothMachines)
{
    const QString id = capture(*a);
    settle();
    expectOk(*b, command("offline"));
    expectOk(*a,
        command("annotate",
            { { QStringLiteral("id"), id },
                { QStringLiteral("redact"), QJsonArray { 0.05, 0.1, 0.3, 0.3 } } }));
    expectOk(*a, command("wait-idle"));
    expectOk(*b,
        command("annotate",
            { { QStringLiteral("id"), id },
                { QStringLiteral("redact"), QJsonArray { 0.6, 0.55, 0.3, 0.35 } } }));
    expectOk(*b,
        command("name",
            { { QStringLiteral("id"), id }, { QStringLiteral("name"), QStringLiteral("Named on B") } }));
    expectOk(*b, command("online"));
    settle();

    const auto onA = rows(*a);
    const auto onB = rows(*b);
    const QList<QPointF> both { QPointF(0.05, 0.1), QPointF(0.6, 0.55) };
    for (const auto *library : { &onA, &onB }) {
        const QJsonObject row = library->value(id);
        EXPECT_EQ(redactionCorners(row), both) << text(row);
        // The thumbnail shows both areas covered (a solid black redaction), on either machine.
        const QImage thumbnail(row.value(QStringLiteral("thumbnailFile")).toString());
        ASSERT_FALSE(thumbnail.isNull()) << text(row);
        for (const QPointF &centre : { QPointF(0.2, 0.25), QPointF(0.75, 0.72) })
            EXPECT_LT(qGray(thumbnail.pixel(
                          int(centre.x() * thumbnail.width()), int(centre.y() * thumbnail.height()))),
                24)
                << "not covered at " << centre.x() << "," << centre.y();
    }
    EXPECT_EQ(onB.value(id).value(QStringLiteral("generatedName")).toString(), QStringLiteral("Named on B"));
    expectSameLibraries(onA, onB);
    for (SyncNode *node : { a.get(), b.get() })
        EXPECT_TRUE(names(node->send(command("state")).value(QStringLiteral("pendingSaves"))).isEmpty());
}

// A generated name or summary is for one content: it travels with the key of the content it was
// made from, and one made for other content does not reach the other machine.
TEST_P(SyncNodeConvergence, NamesAndSummariesTravelOnlyWithMatchingKeys)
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

// Killed with SIGKILL while its captures go up through the regular lane (40 of them, fewer than
// the bulk lane takes): after a restart nothing is lost and nothing is doubled.
TEST_P(SyncNodeConvergence, ANodeKilledWhileItsCapturesUploadLosesAndDoublesNothing)
{
    constexpr int captures = 40;
    // All written at once: each capture lands and goes up while the next ones are made.
    for (int i = 0; i < captures; ++i)
        a->post(command("capture"));
    // The kill comes at an event: the first records are in the cloud, the rest still on their way.
    ASSERT_TRUE(processEventsUntil([&] { return !liveInCloud().isEmpty(); }, eventDeadlineMs));
    a->kill();
    ASSERT_NO_FATAL_FAILURE(relaunchA());
    ASSERT_NO_FATAL_FAILURE(startA());
    // Whatever the kill cut short is captured again, so that the library holds all of them.
    int held = int(rows(*a).size());
    for (; held < captures; ++held)
        capture(*a);
    expectEveryCaptureOnceEverywhere(captures);
}

// Killed with SIGKILL as the bulk lane hands its first long-lived operation to the cloud (a
// backlog of 60, more than the 51 the lane takes): the operation may or may not have reached the
// cloud, and either way the restart loses nothing and doubles nothing.
TEST_P(SyncNodeConvergence, ANodeKilledWhileTheBulkLaneUploadsLosesAndDoublesNothing)
{
    constexpr int captures = 60;
    // A backlog: captured while uploads are held back, then the node ends without a word.
    expectOk(*a, command("pause"));
    for (int i = 0; i < captures; ++i)
        capture(*a);
    a->kill();
    ASSERT_TRUE(liveInCloud().isEmpty());
    // Started again, the engine hands the backlog to the bulk lane; the node's kill point ends it
    // with SIGKILL as the lane's first operation is submitted.
    ASSERT_NO_FATAL_FAILURE(relaunchA({ { QStringLiteral("TESSALY_SYNC_NODE_KILL_AT"), QStringLiteral("bulk phase1:") },
        { QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("halvrn7.tessaly.bulk.debug=true") } }));
    a->post(command("start"));
    ASSERT_TRUE(a->waitUntilKilled()) << "the bulk lane submitted no operation";
    ASSERT_NO_FATAL_FAILURE(relaunchA());
    ASSERT_NO_FATAL_FAILURE(startA());
    EXPECT_EQ(rows(*a).size(), captures);
    expectEveryCaptureOnceEverywhere(captures);
}

} // namespace tessaly::test
