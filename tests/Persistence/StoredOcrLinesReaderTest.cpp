/*
 * Checks StoredOcrLinesReader::read, a strict reader for one JSON shape, against the general path
 * of parseJson followed by keyed::Coder decoding. Two tests feed the same bytes to both paths and
 * require bit-identical lines, first for handwritten edge cases, then for random lines encoded by
 * the coder and writeJson. A third requires the reader to return no value for input outside the
 * shape, and the last decodes a database row whose lines fall outside it. The helpers build JSON
 * by plain concatenation, so a case can hold malformed tokens.
 */
#include "AppDatabaseTestSupport.h"

#include "Core/Json.h"
#include "Persistence/StoredOcrLinesReader.h"
#include "VisionTypes/KeyedCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace tessaly;

namespace {

// The lines as the general reader finds them: parseJson, then the lines' JSON decoding.
std::optional<std::vector<OCRLine>> generalRead(const QByteArray &utf8)
{
    // A parse failure and a decoding failure both come back as nullopt, so the caller can't tell
    // which step refused the text.
    Result<JsonValue> json = parseJson(utf8);
    if (!json)
        return std::nullopt;
    Result<std::vector<OCRLine>> lines = keyed::Coder<std::vector<OCRLine>>::decode(*json);
    if (!lines)
        return std::nullopt;
    return *std::move(lines);
}

bool sameBits(double a, double b)
{
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Exactly the same lines: the same UTF-16 units and the same bits of every number (OCRLine's
// own equality forgives normalisation and the sign of a zero).
void expectIdentical(const std::vector<OCRLine> &fast, const std::vector<OCRLine> &general, const QByteArray &text)
{
    // A failed ASSERT_EQ returns from this function only, not from the calling test. Here it keeps
    // the loop from indexing past the end of a shorter general vector.
    ASSERT_EQ(fast.size(), general.size()) << text.constData();
    for (size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].text, general[i].text) << text.constData();
        const Rect &a = fast[i].boundingBox;
        const Rect &b = general[i].boundingBox;
        EXPECT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.width, b.width)
            && sameBits(a.height, b.height))
            << text.constData();
        EXPECT_TRUE(std::memcmp(&fast[i].confidence, &general[i].confidence, sizeof(float)) == 0)
            << text.constData();
    }
}

// The arguments are pasted in as raw JSON tokens, so a string must bring its own quotes:
// line("\"a\"") gives the text a, while line("null") gives a JSON null.
QByteArray line(const char *text, const char *box = "[[0.1,0.2],[0.3,0.4]]", const char *confidence = "0.9")
{
    return QByteArray("{\"text\":") + text + ",\"boundingBox\":" + box + ",\"confidence\":" + confidence + "}";
}

QByteArray lines(std::initializer_list<QByteArray> items)
{
    QByteArray out = "[";
    for (const QByteArray &item : items) {
        // Before the first item the text is just the opening bracket, so a size above 1 means a
        // comma is due. No items at all gives "[]".
        if (out.size() > 1)
            out += ',';
        out += item;
    }
    return out + ']';
}

} // namespace

// The stored shape in all its variety reads exactly as the general reader reads it.
TEST(StoredOcrLinesReader, ReadsTheStoredShapeExactlyAsTheGeneralReader)
{
    const QByteArray cases[] = {
        "[]",
        " [ ] ",
        lines({ line("\"Invoice 2025\\/03\"") }),
        lines({ line("\"\"") }),
        lines({ line("\"quote \\\" back \\\\ tab \\t nl \\n cr \\r bs \\b ff \\f\"") }),
        lines({ line("\"\\u0000 nul and \\u00e9 and \\u20AC and \\ud83d\\ude00\"") }),
        lines({ line("\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbb\xbf\"") }),
        lines({ line("\"a\"", "[[0,1],[-0,2]]", "1"), line("\"b\"", "[[-0.0,1e-3],[2E+2,0.5e1]]", "-0") }),
        lines({ line("\"c\"", "[[9007199254740993,-9223372036854775808],[1e308,4.9e-324]]", "3.4e38") }),
        lines({ line("\"e\"", "[[9223372036854775808,-207936906452388315136],[0,0]]") }), // beyond int64
        lines({ line("\"d\"", "[[0.1000000000000000055511151231257827,0.3],[0.7,0.123456789012345678]]",
            "0.30000001192092896") }),
        // Keys in another order, and spaces wherever JSON allows them.
        "[ {\"confidence\" : 0.5 , \"text\" : \"x\" ,\r\n\t\"boundingBox\" : [ [ 1 , 2 ] , [ 3 , 4 ] ] } ]",
    };
    for (const QByteArray &text : cases) {
        const auto general = generalRead(text);
        // The general reader has to accept the case first, or there would be nothing to compare
        // the fast result with.
        ASSERT_TRUE(general.has_value()) << text.constData();
        const auto fast = StoredOcrLinesReader::read(text);
        ASSERT_TRUE(fast.has_value()) << text.constData();
        expectIdentical(*fast, *general, text);
    }
}

// What the row writer stores for random lines (any code point, any double) reads back the same.
TEST(StoredOcrLinesReader, ReadsWhatTheWriterStores)
{
    // The fixed seed gives the engine the same sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937_64 random(12);
    std::uniform_int_distribution<char32_t> codePoint(1, 0x10FFFF);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 200; ++round) {
        std::vector<OCRLine> written;
        // length(random) / 4 is 0 to 10 and the loop includes n = 0, so a round holds 1 to 11
        // lines. The empty list is covered by the handwritten cases instead.
        for (int n = length(random) / 4; n >= 0; --n) {
            std::u32string text;
            for (int i = length(random); i > 0; --i) {
                // About one draw in four takes any code point from 1 up. The others fall in 0x20
                // to 0x7F, which includes the quote and the backslash that JSON must escape.
                char32_t c = random() % 4 == 0 ? codePoint(random) : char32_t(0x20 + random() % 0x60);
                // A surrogate is no character by itself, and the reader declines a lone one, so it
                // is replaced by U+FFFD.
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0xFFFD;
                text.push_back(c);
            }
            double parts[4];
            for (double &part : parts) {
                // Random bits reach the whole exponent range, subnormals included. Some patterns
                // are infinities or NaNs, which JSON has no number for, so those bits are taken as
                // a signed integer and divided by 7, which is finite.
                uint64_t bits = random();
                std::memcpy(&part, &bits, sizeof part);
                if (!std::isfinite(part))
                    part = double(int64_t(bits)) / 7;
            }
            written.emplace_back(QString::fromUcs4(text.data(), qsizetype(text.size())),
                Rect { parts[0], parts[1], parts[2], parts[3] }, float(int(random() % 1000)) / 997.0f);
        }
        const Result<QByteArray> json
            = writeJson(keyed::Coder<std::vector<OCRLine>>::encode(written), JsonWriteOptions::compact());
        ASSERT_TRUE(json.ok());
        const auto general = generalRead(*json);
        ASSERT_TRUE(general.has_value()) << json->constData();
        const auto fast = StoredOcrLinesReader::read(*json);
        ASSERT_TRUE(fast.has_value()) << json->constData();
        expectIdentical(*fast, *general, *json);
    }
}

// Anything else is left to the general reader, whether it accepts it or not.
TEST(StoredOcrLinesReader, LeavesEverythingElseToTheGeneralReader)
{
    const QByteArray cases[] = {
        "",
        "null",
        "{}",
        "[{}]",
        "[] x",
        lines({ line("\"a\"") }) + ",",
        lines({ line("\"a\"").replace("}", ",\"extra\":1}") }), // the general reader ignores it
        lines({ line("\"a\"").replace("}", ",\"text\":\"b\"}") }), // repeated: the last one wins there
        lines({ line("null") }),
        lines({ line("\"a\"", "null") }),
        lines({ line("\"a\"", "[0.1,0.2,0.3,0.4]") }),
        lines({ line("\"a\"", "[[0.1,0.2,9],[0.3,0.4]]") }), // extra elements: read there, not here
        lines({ line("\"a\"", "[[0.1,0.2],[0.3,0.4],[5,6]]") }),
        lines({ line("\"a\"", "[[0.1,0.2],[0.3,0.4]]", "null") }),
        lines({ line("\"a\"", "[[0.1,0.2],[0.3,0.4]]", "3.5e38") }), // beyond a float
        lines({ line("\"a\"", "[[0.1,0.2],[0.3,0.4]]", "\"0.9\"") }),
        lines({ line("\"a\"", "[[1e400,0],[0,0]]") }),
        lines({ line("\"a\"", "[[1e-400,0],[0,0]]") }), // read as zero there
        lines({ line("\"a\"", "[[01,0],[0,0]]") }),
        lines({ line("\"a\"", "[[1.,0],[0,0]]") }),
        lines({ line("\"a\"", "[[+1,0],[0,0]]") }),
        lines({ line("\"\\ud83d\"") }),
        lines({ line("\"\\ude00\"") }),
        lines({ line("\"\\ud83d\\u0041\"") }),
        lines({ line("\"\\x\"") }),
        lines({ line("\"\\u12\"") }),
        lines({ line("\"tab\there\"") }),
        lines({ line("\"\xc0\xaf\"") }), // overlong
        lines({ line("\"\xed\xa0\x80\"") }), // an encoded surrogate
        lines({ line("\"\xf4\x90\x80\x80\"") }), // beyond U+10FFFF
        lines({ line("\"\xe2\x82\"") }), // truncated
        lines({ line("\"\xff\"") }),
        "[{\"text\":\"a",
        "[{\"text\":\"a\\",
        "[{\"te\\u0078t\":\"a\",\"boundingBox\":[[0,0],[0,0]],\"confidence\":1}]",
    };
    for (const QByteArray &text : cases)
        EXPECT_FALSE(StoredOcrLinesReader::read(text).has_value()) << text.constData();
}

// A row holding lines the reader leaves alone still decodes them the general way.
TEST(StoredOcrLinesReader, RowsOutsideTheShapeStillDecode)
{
    auto connection = SqlConnection::open(QStringLiteral(":memory:"), {});
    // The SELECT builds the row from literals, so the empty in-memory database needs no table.
    SqlStatement row = connection->query(QStringLiteral(
        "SELECT '6F9619FF-8B86-D011-B42D-00C04FC964FF' AS id, 'macos' AS source, 'local' AS sourceLocalId, "
        "x'0102' AS sha256, '2025-03-01 08:05:09.123' AS createdAt, 1440 AS width, 900 AS height, "
        "'pending' AS syncState, "
        "'[{\"text\":\"a\",\"boundingBox\":[[0.1,0.2,7],[0.3,0.4]],\"confidence\":1,\"extra\":null}]' "
        "AS ocrLinesJSON"));
    ASSERT_TRUE(row.step());
    const Screenshot s = ScreenshotRow::decode(row);
    ASSERT_TRUE(s.ocrLines.has_value());
    ASSERT_EQ(s.ocrLines->size(), 1u);
    EXPECT_EQ(s.ocrLines->front().text, QStringLiteral("a"));
    // The surplus 7 is dropped: [[0.1,0.2,7],[0.3,0.4]] gives x 0.1, y 0.2, width 0.3 and height
    // 0.4.
    EXPECT_EQ(s.ocrLines->front().boundingBox, (Rect { 0.1, 0.2, 0.3, 0.4 }));
    EXPECT_EQ(s.ocrLines->front().confidence, 1.0f);
}
