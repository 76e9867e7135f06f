// The outgoing index payloads: which screenshots get one, and that they carry only the
// redaction-safe copies of the results.

#include "AppDatabaseTestSupport.h"
#include "IndexSyncTestSupport.h"
#include "SqlTestSupport.h"

#include "Persistence/AppDatabase.h"
#include "VisionTypes/IndexSyncPayload.h"
#include "VisionTypes/KeyedCoding.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessaly {
namespace {

using test::wait;
using Quality = IndexSyncPayload::Quality;

// The first test expects 26, true and "accurate" as separate payload fields, so those are unpacked
// from this one number. The flag set on top of them is not among the payload's arguments there; it
// is checked through the row's own quality.
const int64_t quality
    = Quality::settingForcedFreshFlag(Quality(26, true, QStringLiteral("accurate")).packed());

QString json(const JsonValue &value)
{
    return QString::fromUtf8(*writeJson(value));
}

// Written as JSON, read back and compared with ==, so its numbers have to survive the trip through
// text unchanged.
const OCRLine safeLine(QStringLiteral("safe line"), Rect { 0.1, 0.2, 0.3, 0.4 }, 0.5f);

// The safe copies as the indexer stores them; each differs from the screenshot's plain values.
struct SafeValues {
    // UnreadableSafeTextGivesDefaults builds one of these from a positional list of eight
    // nullopts. A member added here but not there would keep its default in that test instead of
    // becoming NULL.
    std::optional<QString> text = QStringLiteral("safe text");
    std::optional<QString> tags = QStringLiteral(R"(["safe tag"])");
    std::optional<QString> lines = json(keyed::Coder<std::vector<OCRLine>>::encode({ safeLine }));
    // Written by hand rather than through an encoder, which pins the key names the reader accepts.
    // The four numbers are powers of two, so they compare exactly.
    std::optional<QString> rect = QStringLiteral(R"({"x":0.25,"y":0.5,"width":0.125,"height":0.0625})");
    std::optional<QByteArray> featurePrint = QByteArray("safe print");
    std::optional<QByteArray> embedding = QByteArray("safe embedding");
    std::optional<QString> tables = QStringLiteral("[]");
    std::optional<QString> barcodes = QStringLiteral(R"(["safe code"])");
};

class OutgoingIndexRowsTest : public ::testing::Test {
protected:
    // A screenshot whose results would be sent: plain values, indexed and trusted safe copies,
    // and a 'local' index-sync row. adjust runs last, inside the same write.
    QUuid add(int n, const std::function<void(SqlConnection &, const QString &)> &adjust = {},
        const SafeValues &safe = {}, const std::function<void(Screenshot &)> &edit = {})
    {
        // n also feeds the sync row: n = 1 gives content key 101 and time 1001. Tests that add
        // several screenshots to one database step n so that ids, keys and times stay distinct.
        Screenshot s = test::sampleScreenshot(n);
        s.ocrText = QStringLiteral("plain text");
        s.tags = std::vector<QString> { QStringLiteral("plain tag") };
        s.featurePrint = QByteArray("plain print");
        s.sentenceEmbedding = QByteArray("plain embedding");
        s.salientRect = Rect { 0.9, 0.9, 0.1, 0.1 };
        s.aestheticsScore = 0.75;
        // Runs before the insert, so a change such as a redaction stroke is already part of the
        // row when it is first written.
        if (edit)
            edit(s);
        auto task = db->dbWriter().write([=](SqlConnection &c) {
            ScreenshotRow::insert(c, s);
            const QString id = uuidText(s.id());
            // An UPDATE without a matching row changes nothing, so this relies on the insert above
            // having created the artifact row. Status and needsReindexing are set together because
            // either one alone can keep the row from being sent.
            c.execute(QStringLiteral("UPDATE screenshot_intelligence_artifact SET safeSearchText = ?, "
                                     "safeTagsJSON = ?, safeOcrLinesJSON = ?, safeSalientRectJSON = ?, "
                                     "safeFeaturePrint = ?, safeSentenceEmbedding = ?, safeTablesJSON = ?, "
                                     "safeBarcodesJSON = ?, status = 'indexed', needsReindexing = 0 "
                                     "WHERE screenshotId = ?"),
                safe.text, safe.tags, safe.lines, safe.rect, safe.featurePrint, safe.embedding, safe.tables,
                safe.barcodes, id);
            // The 0 must equal the screenshot's content revision, as a stale revision would write
            // no sync row at all. The 3 and 4 come back as the feature print and embedding
            // revisions of the payload.
            AppDatabase::upsertLocalIndexStash(
                c, s.id(), 0, { 100 + n, 1000 + n, 1, 3, 4, QStringLiteral("en"), quality });
            // Has to follow the upsert, which stores the state as 'local': run earlier, an
            // adjustment that sets 'sent' or deletes the sync row would be undone.
            if (adjust)
                adjust(c, id);
        });
        wait(std::move(task));
        return s.id();
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. With a missing row or
    // an undecodable payload the caller goes on with an empty payload, and its own comparisons
    // then fail as well.
    IndexSyncPayload payloadOf(const QUuid &id)
    {
        const QHash<QString, OutgoingIndexRow> rows = wait(db->outgoingIndexRows({ id }));
        EXPECT_EQ(rows.size(), 1);
        return IndexSyncPayload::decode(rows.value(uuidText(id)).compressedPayload)
            .value_or(IndexSyncPayload {});
    }

    // GoogleTest constructs the fixture anew for each test, so every test starts with an empty
    // database.
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory();
};

TEST_F(OutgoingIndexRowsTest, ThePayloadCarriesTheSafeCopiesAndTheRowsKey)
{
    const QUuid id = add(1);
    const QHash<QString, OutgoingIndexRow> rows = wait(db->outgoingIndexRows({ id }));
    ASSERT_EQ(rows.size(), 1);
    const OutgoingIndexRow row = rows.value(uuidText(id));
    EXPECT_EQ(row.contentKey, 101);
    EXPECT_EQ(row.computedAt, 1001);
    EXPECT_EQ(row.version, 1);
    EXPECT_EQ(row.quality, quality) << "the forced-fresh flag travels with the row";

    // 0.75 is the screenshot's own score, which has no counterpart in SafeValues; text, tags,
    // rectangle, print and embedding must differ from the plain values given in add(). The 3, 4
    // and "en" come from the sync row.
    const IndexSyncPayload expected(1, QStringLiteral("safe text"), { safeLine },
        std::vector<QString> { QStringLiteral("safe tag") }, Rect { 0.25, 0.5, 0.125, 0.0625 }, 0.75,
        QByteArray("safe print"), 3, QByteArray("safe embedding"), 4, QStringLiteral("en"),
        QStringLiteral("[]"), QStringLiteral(R"(["safe code"])"), 26, true, QStringLiteral("accurate"));
    EXPECT_EQ(IndexSyncPayload::decode(row.compressedPayload), expected);
}

// The adjustment stores non-null tags, print, tables and barcodes for the redacted screenshot, so
// their absence from the payload shows that they are held back when sending, not merely missing
// from the database. Text, lines, rectangle and embedding still go out.
TEST_F(OutgoingIndexRowsTest, ARedactedScreenshotSendsNoTagsPrintTablesOrBarcodes)
{
    const QUuid id = add(
        1,
        [](SqlConnection &c, const QString &id) {
            // The redaction arrives first (the trigger withdraws the safe copies), then the indexer
            // stores what it recognised on the redacted image.
            c.execute(QStringLiteral(
                          "UPDATE screenshot_intelligence_artifact SET status = 'indexed', "
                          "needsReindexing = 0, safeSearchText = 'visible text', safeTagsJSON = '[\"t\"]', "
                          "safeFeaturePrint = x'01', safeTablesJSON = '[]', safeBarcodesJSON = '[\"b\"]', "
                          "safeOcrLinesJSON = ?, safeSalientRectJSON = '{\"x\":0.1}', "
                          "safeSentenceEmbedding = x'02' WHERE screenshotId = ?"),
                json(keyed::Coder<std::vector<OCRLine>>::encode({ safeLine })), id);
        },
        {},
        [](Screenshot &s) {
            s.annotations
                = std::vector<Stroke> { *Stroke::fromJson(*parseJson(test::strokeJson("redact").toUtf8())) };
        });
    const IndexSyncPayload payload = payloadOf(id);
    EXPECT_EQ(payload.ocrText, QStringLiteral("visible text"));
    EXPECT_EQ(payload.ocrLines, std::vector<OCRLine> { safeLine });
    // The stored rectangle is {"x":0.1}; keys that are missing read as 0.
    EXPECT_EQ(payload.salientRect, (Rect { 0.1, 0, 0, 0 }));
    EXPECT_EQ(payload.sentenceEmbedding, QByteArray("\x02"));
    EXPECT_EQ(payload.embeddingRevision, 4);
    EXPECT_EQ(payload.tags, std::nullopt);
    EXPECT_EQ(payload.featurePrint, std::nullopt);
    // The sync row still holds 3 for this screenshot. The revision is dropped along with its
    // print, while the embedding keeps its 4 because the embedding itself is sent.
    EXPECT_EQ(payload.featurePrintRevision, std::nullopt);
    EXPECT_EQ(payload.tablesJSON, std::nullopt);
    EXPECT_EQ(payload.barcodesJSON, std::nullopt);
}

struct ExclusionCase {
    const char *name;
    const char *sql; // run on the screenshot's rows, with its id bound
};

TEST_F(OutgoingIndexRowsTest, OnlyTrustedCurrentLocalResultsOfUnsharedPublicScreenshotsAreSent)
{
    // Each statement breaks one condition on a screenshot that would otherwise be sent, so no
    // exclusion can hide behind another. The stale artifact gets revision 7 while its screenshot
    // stays at 0.
    const ExclusionCase cases[] = {
        { "private", "UPDATE screenshot SET isPrivate = 1 WHERE id = ?" },
        { "shared with us", "UPDATE screenshot SET isShared = 1 WHERE id = ?" },
        { "shared by us", "UPDATE screenshot SET sharedOut = 1 WHERE id = ?" },
        { "needs reindexing",
            "UPDATE screenshot_intelligence_artifact SET needsReindexing = 1 WHERE screenshotId = ?" },
        { "pending",
            "UPDATE screenshot_intelligence_artifact SET status = 'pending' WHERE screenshotId = ?" },
        { "invalidated",
            "UPDATE screenshot_intelligence_artifact SET status = 'invalidated' WHERE screenshotId = ?" },
        { "stale artifact",
            "UPDATE screenshot_intelligence_artifact SET contentRevision = 7 WHERE screenshotId = ?" },
        { "sent", "UPDATE screenshot_index_sync SET state = 'sent' WHERE screenshotId = ?" },
        { "incoming", "UPDATE screenshot_index_sync SET state = 'incoming' WHERE screenshotId = ?" },
        { "adopted", "UPDATE screenshot_index_sync SET state = 'adopted' WHERE screenshotId = ?" },
        { "no sync row", "DELETE FROM screenshot_index_sync WHERE screenshotId = ?" },
    };
    int n = 1;
    // One sendable screenshot is asked for in the same call as the excluded ones; without it, a
    // query that returned nothing would look correct.
    const QUuid sendable = add(n++);
    std::vector<QUuid> ids { sendable };
    for (const ExclusionCase &c : cases) {
        const QString sql = QString::fromLatin1(c.sql);
        ids.push_back(add(n++, [sql](SqlConnection &conn, const QString &id) { conn.execute(sql, id); }));
    }
    const QHash<QString, OutgoingIndexRow> rows = wait(db->outgoingIndexRows(ids));
    EXPECT_EQ(rows.keys(), QStringList { uuidText(sendable) });
}

struct DecodeCase {
    const char *name;
    SafeValues safe;
    std::vector<OCRLine> lines;
    std::optional<std::vector<QString>> tags;
    std::optional<Rect> rect;
    QString text;
};

TEST_F(OutgoingIndexRowsTest, UnreadableSafeTextGivesDefaults)
{
    SafeValues none { std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt };
    SafeValues broken;
    // A single wrong element discards the whole value: ["a", 2] gives no tags rather than just
    // "a", and a "y" given as text gives no rectangle. The plain text beside them is still sent.
    broken.lines = QStringLiteral("[{\"text\":1}]");
    broken.tags = QStringLiteral("[\"a\", 2]");
    broken.rect = QStringLiteral(R"({"x":0.1,"y":"0.2"})");
    SafeValues partialRect;
    // Unlike a key of the wrong type, a missing one is tolerated: width and height become 0.
    partialRect.rect = QStringLiteral(R"({"x":0.1,"y":0.2})");
    SafeValues arrayRect;
    // Valid JSON, but not an object with named keys, so it yields no rectangle at all.
    arrayRect.rect = QStringLiteral("[[0.1,0.2],[0.3,0.4]]");
    const std::vector<QString> safeTags { QStringLiteral("safe tag") };
    const DecodeCase cases[] = {
        { "all NULL", none, {}, std::nullopt, std::nullopt, QString() },
        { "not decodable", broken, {}, std::nullopt, std::nullopt, QStringLiteral("safe text") },
        { "rectangle with two keys", partialRect, { safeLine }, safeTags, Rect { 0.1, 0.2, 0, 0 },
            QStringLiteral("safe text") },
        { "rectangle as an array", arrayRect, { safeLine }, safeTags, std::nullopt,
            QStringLiteral("safe text") },
    };
    int n = 1;
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, hence a new n for each.
        const IndexSyncPayload payload = payloadOf(add(n++, {}, c.safe));
        EXPECT_EQ(payload.ocrText, c.text);
        EXPECT_EQ(payload.ocrLines, c.lines);
        EXPECT_EQ(payload.tags, c.tags);
        EXPECT_EQ(payload.salientRect, c.rect);
    }
}

TEST_F(OutgoingIndexRowsTest, ReadsIdsInChunksOf900)
{
    std::vector<QUuid> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back(QUuid::createUuid());
    // With chunks of 900, index 3 falls in the first and index 950 in the second, so finding both
    // proves that the chunk results are merged. The other 998 ids match no row and simply produce
    // no entry.
    ids[3] = add(1);
    ids[950] = add(2);

    // Started after the add() calls, because their writes name screenshot_index_sync too and would
    // spoil the check that an empty id list runs no statement on that table.
    test::WriterStatementTrace trace(*db);
    EXPECT_TRUE(wait(db->outgoingIndexRows({})).isEmpty());
    EXPECT_TRUE(trace.statementsContaining(QStringLiteral("screenshot_index_sync")).isEmpty());

    const QHash<QString, OutgoingIndexRow> rows = wait(db->outgoingIndexRows(ids));
    EXPECT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.contains(uuidText(ids[3])));
    EXPECT_TRUE(rows.contains(uuidText(ids[950])));
    const QStringList statements = trace.statementsContaining(QStringLiteral("JOIN screenshot_index_sync"));
    // 1000 ids split into 900 and 100. SQLite limits how many parameters a statement may bind, so
    // a single statement with one placeholder per id cannot grow freely.
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(test::WriterStatementTrace::placeholderCount(statements[0]), 900);
    EXPECT_EQ(test::WriterStatementTrace::placeholderCount(statements[1]), 100);
}

} // namespace
} // namespace tessaly
