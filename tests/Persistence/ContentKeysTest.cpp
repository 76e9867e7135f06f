/*
 * Pins down the content keys and the text they are made from. That text is the id, the hex digest,
 * the edit time and the redactions, joined by colons; the short key stops after the digest. The
 * tests take the parts in turn: whole keys against fixed numbers, then the edit time, then the
 * filtering of annotations, and last the annotations text built from a Screenshot. Where the text
 * is compared, a failure shows which part changed; where keys are compared, the point is which
 * inputs must or must not give the same number.
 */
#include "Persistence/ContentKeys.h"

#include "Core/DateText.h"
#include "Core/Json.h"
#include "Drawing/Stroke.h"
#include "Persistence/ScreenshotRow.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace tessaly;

namespace {

const QUuid nilId;
const QUuid someId(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// As long as a SHA-256 digest, with no two bytes alike, so a swapped or missing byte changes the
// text.
QByteArray countingDigest()
{
    QByteArray bytes;
    for (int i = 0; i < 32; ++i)
        bytes.append(char(i));
    return bytes;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// A stroke object with only the required keys, in a key order of the caller's choosing.
QString strokeObject(
    const char *tool, const char *id = "6F9619FF-8B86-D011-B42D-00C04FC964FF", bool reversed = false)
{
    const QString idPart = QStringLiteral("\"id\":\"%1\"").arg(QString::fromLatin1(id));
    const QString points = QStringLiteral("\"points\":[{\"x\":0.1,\"y\":0.2,\"pressure\":1}]");
    const QString color = QStringLiteral("\"color\":{\"red\":1,\"green\":0.5,\"blue\":0,\"alpha\":1}");
    const QString width = QStringLiteral("\"lineWidth\":3");
    const QString toolPart = QStringLiteral("\"tool\":\"%1\"").arg(QString::fromLatin1(tool));
    // The forward order is also the order the stored encoding uses; the reversed one has the tool
    // first and the id last.
    const QStringList parts = reversed ? QStringList { toolPart, width, color, points, idPart }
                                       : QStringList { idPart, points, color, width, toolPart };
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// The elements are pasted in unchecked, so null or a broken object can be put into the array as
// well.
QString arrayOf(const QStringList &objects)
{
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

// What the stored stroke encoding writes for the stroke objects above.
QString encoded(const QStringList &objects)
{
    // Expected values go through the real decoder and encoder. The dropped count must be 0, or a
    // stroke lost on reading would be missing from the expected text without notice.
    Result<FailableStrokes> read = decodeStrokesJSON(arrayOf(objects).toUtf8());
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read->droppedCount, 0u);
    Result<QByteArray> written = encodeStrokesJSON(read->strokes);
    EXPECT_TRUE(written.ok());
    return QString::fromUtf8(*written);
}

} // namespace

// Every device computes these, so they are fixed numbers, not just self-consistent ones.
TEST(ContentKeys, ProbesAndReferenceValues)
{
    struct Case {
        const char *name;
        int64_t actual;
        int64_t expected;
    };
    const QByteArray digest = countingDigest();
    // The last two rows share one number on purpose: a pen stroke adds nothing to the index key.
    // Adding the edit time to the same id and digest does change it.
    const std::vector<Case> cases {
        { "contentKey(nil, empty)", contentKey(nilId, {}), 3969614263530967278 },
        { "indexContentKey(nil, empty, nil, nil)", indexContentKey(nilId, {}, std::nullopt, std::nullopt),
            -1151041629345329007 },
        { "contentKey(id, 0...31)", contentKey(someId, digest), -4301707357815531583 },
        { "indexContentKey(id, 0...31, nil, nil)",
            indexContentKey(someId, digest, std::nullopt, std::nullopt), 5103166624264480370 },
        { "indexContentKey(id, 0...31, 2024-03-05 06:07:08.009, nil)",
            indexContentKey(someId, digest, utc(2024, 3, 5, 6, 7, 8, 9), std::nullopt), 889564837069484041 },
        { "indexContentKey(id, 0...31, 2024-03-05 06:07:08.009, pen only)",
            indexContentKey(someId, digest, utc(2024, 3, 5, 6, 7, 8, 9), arrayOf({ strokeObject("pen") })),
            889564837069484041 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    EXPECT_EQ(contentKeyText(nilId, {}), QStringLiteral("00000000-0000-0000-0000-000000000000:"));
    // The bytes AB CD appear in lower-case hex, "-" stands for no edit time, and nothing follows
    // the last colon because there are no redactions.
    EXPECT_EQ(indexContentKeyText(nilId, QByteArray::fromHex("ABCD"), std::nullopt, std::nullopt),
        QStringLiteral("00000000-0000-0000-0000-000000000000:abcd:-:"));
    // The id is written upper-case whatever case it was read in.
    EXPECT_EQ(contentKey(QUuid(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), digest),
        contentKey(someId, digest));

    // The overload that takes a whole Screenshot must give the same number as the separate parts
    // in the table above.
    Screenshot shot(someId);
    shot.sha256 = digest;
    shot.editedAt = utc(2024, 3, 5, 6, 7, 8, 9);
    EXPECT_EQ(indexContentKey(shot), 889564837069484041);
}

// The edit component: the database's date text and back, whole milliseconds since 1970, finer
// digits rounded half away from zero where they became a date.
TEST(ContentKeys, EditTimeTable)
{
    // Sends the seconds through the row's own date decoding, so the rounding under test is the one
    // that happens when a stored number becomes a date.
    const auto real = [](double seconds) { return ScreenshotRow::dateFromValue(SqlValue(seconds)); };
    struct Case {
        const char *name;
        std::optional<QDateTime> editedAt;
        const char *component;
    };
    // 0.0625 is exact in binary, so these are true ties: 1.0625 s is 1062.5 ms and becomes 1063,
    // and the negative one becomes -1063. Reference second 0 lies at 978307200000 ms, so plus and
    // minus 62.5 ms end in 200063 and 199937. No date gives "-", which keeps it apart from the
    // epoch's "0".
    const std::vector<Case> cases {
        { "none", std::nullopt, "-" },
        { "invalid date", QDateTime(), "-" },
        { "the epoch", utc(1970, 1, 1, 0, 0, 0, 0), "0" },
        { "a millisecond before the epoch", utc(1969, 12, 31, 23, 59, 59, 999), "-1" },
        { "UTC", utc(2024, 3, 5, 6, 7, 8, 9), "1709618828009" },
        { "the same instant at +02:00", QDateTime(QDate(2024, 3, 5), QTime(8, 7, 8, 9), QTimeZone(7200)),
            "1709618828009" },
        { "stored seconds 1.0625 (half up)", real(1.0625), "1063" },
        { "stored seconds -1.0625 (half away from zero)", real(-1.0625), "-1063" },
        { "stored seconds 1.0624", real(1.0624), "1062" },
        { "stored seconds 1.0626", real(1.0626), "1063" },
        { "reference seconds 0.0625", dateFromReferenceSeconds(0.0625), "978307200063" },
        { "reference seconds -0.0625", dateFromReferenceSeconds(-0.0625), "978307199937" },
        { "year 10000 has no database text and stays as it is", utc(10000, 1, 1, 0, 0, 0, 0),
            "253402300800000" },
    };
    for (const Case &c : cases) {
        // The two colons in a row enclose the empty digest, and the last one is followed by the
        // empty redactions.
        const QString text = indexContentKeyText(nilId, {}, c.editedAt, std::nullopt);
        EXPECT_EQ(
            text, QStringLiteral("00000000-0000-0000-0000-000000000000::%1:").arg(QLatin1String(c.component)))
            << c.name;
        // The key of a date equals the key of that date written to the database and read back.
        if (c.editedAt && c.editedAt->isValid()) {
            // A date that has no database text, such as the one in year 10000, yields nothing here
            // and skips the comparison.
            if (const std::optional<QDateTime> stored
                = parseDatabaseDateText(databaseDateText(*c.editedAt))) {
                EXPECT_EQ(indexContentKey(someId, {}, c.editedAt, std::nullopt),
                    indexContentKey(someId, {}, stored, std::nullopt))
                    << c.name;
            }
        }
    }
}

// Only redactions and strokes of unknown tools reach the index key, as deterministic bytes;
// anything that cannot be read whole enters unchanged.
TEST(ContentKeys, RedactionComponentTable)
{
    const QString pen = strokeObject("pen");
    const QString arrow = strokeObject("arrow", "00000000-0000-0000-0000-000000000002");
    const QString redact = strokeObject("redact", "00000000-0000-0000-0000-000000000003");
    // The same stroke as redact with its keys reversed; both must end up as the same bytes.
    const QString redactReordered = strokeObject("redact", "00000000-0000-0000-0000-000000000003", true);
    // A tool the decoder does not know. It is kept as a stroke and not dropped, so it can be
    // encoded again.
    const QString newer = strokeObject("eraseBackground", "00000000-0000-0000-0000-000000000004");
    // Lacks points, color and lineWidth, so it cannot be read as a stroke.
    const QString broken
        = QStringLiteral("{\"tool\":\"redact\",\"id\":\"00000000-0000-0000-0000-000000000005\"}");

    struct Case {
        const char *name;
        std::optional<QString> annotations;
        QString expected;
    };
    // One unreadable element turns the filtering off for the whole text: with pen and broken, the
    // pen stays in the result too. The lone surrogate has no valid UTF-8 form, so it would not
    // survive a conversion there and back.
    const std::vector<Case> cases {
        { "none", std::nullopt, QString() },
        { "empty text", QString(), QString() },
        { "empty array", QStringLiteral("[]"), QString() },
        { "pen and arrow", arrayOf({ pen, arrow }), QString() },
        { "pen, redact, arrow", arrayOf({ pen, redact, arrow }), encoded({ redact }) },
        { "redact with its keys in another order", arrayOf({ redactReordered, pen }), encoded({ redact }) },
        { "unknown tool kept with the redaction, in order", arrayOf({ newer, pen, redact }),
            encoded({ newer, redact }) },
        { "an unreadable element: unchanged", arrayOf({ pen, broken }), arrayOf({ pen, broken }) },
        { "a null element: unchanged", arrayOf({ pen, QStringLiteral("null") }),
            arrayOf({ pen, QStringLiteral("null") }) },
        { "not JSON: unchanged", QStringLiteral("[{\"tool\""), QStringLiteral("[{\"tool\"") },
        { "not an array: unchanged", pen, pen },
        { "a lone surrogate: unchanged", QString(QChar(0xD800)), QString(QChar(0xD800)) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactionAnnotationsJSON(c.annotations), c.expected) << c.name;

    // The compact stored form, keys in their fixed order: the bytes every device hashes.
    EXPECT_EQ(encoded({ redactReordered }),
        QStringLiteral("[{\"id\":\"00000000-0000-0000-0000-000000000003\",\"points\":[{\"x\":0.1,\"y\":0.2,"
                       "\"pressure\":1}],\"color\":{\"red\":1,\"green\":0.5,\"blue\":0,\"alpha\":1},"
                       "\"lineWidth\":3,\"tool\":\"redact\"}]"));

    // Id, digest and the missing edit time are held fixed, so a difference between two keys can
    // come only from the annotations.
    const auto key = [](const std::optional<QString> &annotations) {
        return indexContentKey(someId, countingDigest(), std::nullopt, annotations);
    };
    const int64_t plain = key(std::nullopt);
    EXPECT_EQ(key(arrayOf({ pen, arrow })), plain);
    EXPECT_EQ(key(QStringLiteral("[]")), plain);
    EXPECT_NE(key(arrayOf({ pen, redact })), plain);
    // Neither the key order inside the redaction nor the other stroke beside it matters: both
    // arrays reduce to the same single redaction.
    EXPECT_EQ(key(arrayOf({ pen, redact })), key(arrayOf({ redactReordered, arrow })));
    EXPECT_NE(key(arrayOf({ pen, broken })), plain);
}

TEST(ContentKeys, AnnotationsTextOfARow)
{
    // Index 0 is the pen and index 1 the redaction; the last part of the test relies on that
    // order.
    Result<FailableStrokes> read
        = decodeStrokesJSON(arrayOf({ strokeObject("pen"), strokeObject("redact") }).toUtf8());
    ASSERT_TRUE(read.ok());
    const std::vector<Stroke> strokes = read->strokes;

    Screenshot shot(someId);
    shot.sha256 = countingDigest();
    EXPECT_EQ(annotationsJSONString(shot), std::nullopt);
    const int64_t clean = indexContentKey(shot);

    // An empty list has a text of its own, "[]", yet shares the key of a row without annotations.
    shot.annotations = std::vector<Stroke> {};
    EXPECT_EQ(annotationsJSONString(shot), QStringLiteral("[]"));
    EXPECT_EQ(indexContentKey(shot), clean);

    shot.annotations = strokes;
    EXPECT_EQ(annotationsJSONString(shot), QString::fromUtf8(*encodeStrokesJSON(strokes)));
    const int64_t redacted = indexContentKey(shot);
    EXPECT_NE(redacted, clean);

    // Unreadable annotations count as redacted: the text says so, and the key is not the key of
    // the image without them.
    shot.annotations.reset();
    shot.annotationsUnreadable = true;
    // The null element cannot be read as a stroke, so the text enters the key unchanged, as in the
    // table above.
    EXPECT_EQ(annotationsJSONString(shot), QStringLiteral("[null]"));
    EXPECT_NE(indexContentKey(shot), clean);
    // The unreadable flag is still set, so a null follows the readable stroke. That stroke is a
    // pen, which alone would leave the key as it was; the null is what makes it differ.
    shot.annotations = std::vector<Stroke> { strokes[0] };
    const std::optional<QString> partly = annotationsJSONString(shot);
    ASSERT_TRUE(partly);
    EXPECT_TRUE(partly->endsWith(QStringLiteral(",null]")));
    EXPECT_TRUE(annotationsJSONHasRedactions(partly));
    EXPECT_NE(indexContentKey(shot), clean);
}
