/*
 * Exercises the SQL functions that a connection offers once prepareConnection has run, and the
 * cosine code behind one of them. The fixture gives each test a fresh in-memory connection, calls
 * a function by name in a SELECT with bound arguments and hands back the resulting SqlValue, so
 * storage class and NULL are checked along with the value. Much of the input is deliberately odd:
 * wrong types, broken UTF-8, malformed JSON, blobs of uneven length. The last two tests skip SQL
 * and hold the float, byte and prepared forms of the similarity to the same number.
 */
#include "AppDatabaseTestSupport.h"

#include "Persistence/AppDatabaseSqlFunctions.h"
#include "tests/support/TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace tessaly;
using namespace tessaly::test;

namespace {

class SqlFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No migration is run: the functions belong to the connection and need no tables.
        connection = SqlConnection::open(QStringLiteral(":memory:"), {});
        AppDatabase::prepareConnection(*connection);
    }
    // A function name cannot be bound, so it goes into the text, while the argument is bound and
    // reaches the function with its own storage class. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    SqlValue call(const char *function, const SqlValue &argument)
    {
        SqlStatement statement
            = connection->query(QStringLiteral("SELECT %1(?)").arg(QLatin1String(function)), argument);
        EXPECT_TRUE(statement.step());
        return statement.value(0);
    }
    SqlValue call(const char *function, const SqlValue &a, const SqlValue &b)
    {
        SqlStatement statement
            = connection->query(QStringLiteral("SELECT %1(?, ?)").arg(QLatin1String(function)), a, b);
        EXPECT_TRUE(statement.step());
        return statement.value(0);
    }
    std::unique_ptr<SqlConnection> connection;
};

// Builds an embedding blob: the floats in native byte order with no header, so { 1, 0 } is 8 bytes
// long.
QByteArray floats(std::initializer_list<float> values)
{
    QByteArray bytes(int(values.size() * sizeof(float)), Qt::Uninitialized);
    std::memcpy(bytes.data(), std::data(values), size_t(bytes.size()));
    return bytes;
}

SqlValue text(const char *utf8)
{
    return SqlValue(QString::fromUtf8(utf8));
}

// The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so decoding fails although the last byte
// is a plain A.
const QByteArray invalidUtf8("\xff\xfe\x41", 3);

} // namespace

// SQLite's built-in lower() folds ASCII only, so the Ä shows that full Unicode mapping is at work.
// A blob is read as UTF-8 text; NULL, numbers and undecodable bytes give NULL rather than an empty
// string.
TEST_F(SqlFunctions, Lower)
{
    EXPECT_EQ(call("tessalyLower", text("ÄBC")), text("äbc"));
    EXPECT_EQ(call("tessalyLower", text("already lower")), text("already lower"));
    EXPECT_EQ(call("tessalyLower", text("")), text(""));
    EXPECT_EQ(call("tessalyLower", text("İ")), text("i̇")); // full mapping: two code points
    EXPECT_EQ(call("tessalyLower", SqlValue(QByteArray("AB"))), text("ab"));
    for (const SqlValue &none : { SqlValue(), SqlValue(int64_t(42)), SqlValue(4.5), SqlValue(invalidUtf8) })
        EXPECT_TRUE(call("tessalyLower", none).isNull());
}

TEST_F(SqlFunctions, FallbackTitle)
{
    // The title is written in the time zone of the process, so the zone is pinned to make the
    // expected digits hold on any machine.
    TimeZoneGuard zone("UTC0");
    EXPECT_EQ(call("tessalyFallbackTitle", text("2025-03-01 08:05:09.000")), text("tessaly_20250301_0805"));
    EXPECT_EQ(call("tessalyFallbackTitle", text("2025-03-01 08:05:09")), text("tessaly_20250301_0805"));
    EXPECT_EQ(call("tessalyFallbackTitle", SqlValue(QByteArray("2025-03-01 08:05:09.000"))),
        text("tessaly_20250301_0805"));
    EXPECT_EQ(call("tessalyFallbackTitle", SqlValue(int64_t(0))), text("tessaly_19700101_0000"));
    // Numbers count seconds from 1970. 86400.5 + 3600 is one day, one hour and half a second,
    // hence 0100 on 2 January; the title stops at minutes.
    EXPECT_EQ(call("tessalyFallbackTitle", SqlValue(86400.5 + 3600)), text("tessaly_19700102_0100"));
    EXPECT_TRUE(call("tessalyFallbackTitle", SqlValue()).isNull());
    EXPECT_TRUE(call("tessalyFallbackTitle", text("not a date")).isNull());
    EXPECT_TRUE(call("tessalyFallbackTitle", SqlValue(invalidUtf8)).isNull());
}

TEST_F(SqlFunctions, FallbackTitleFollowsTheProcessTimeZone)
{
    // POSIX zone strings give the offset to add to local time to reach UTC, so the minus sign
    // means east and second 0 reads 02:00.
    TimeZoneGuard zone("XST-2"); // two hours east of UTC
    EXPECT_EQ(call("tessalyFallbackTitle", SqlValue(int64_t(0))), text("tessaly_19700101_0200"));
}

// The tags are lower-cased and joined with a space. An empty array gives empty text, whereas
// anything other than an array of strings gives NULL: a single number, as in ["a",1], voids the
// whole list.
TEST_F(SqlFunctions, FoldTags)
{
    EXPECT_EQ(call("tessalyFoldTags", text(R"(["Document","Receipt"])")), text("document receipt"));
    EXPECT_EQ(call("tessalyFoldTags", text("[]")), text(""));
    EXPECT_EQ(call("tessalyFoldTags", text(R"(["ÄRGER"])")), text("ärger"));
    for (const char *bad : { R"({"a":"b"})", "[1,2]", R"(["a",1])", "oops", "\"Document\"" })
        EXPECT_TRUE(call("tessalyFoldTags", text(bad)).isNull()) << bad;
    EXPECT_TRUE(call("tessalyFoldTags", SqlValue()).isNull());
    EXPECT_TRUE(call("tessalyFoldTags", SqlValue(int64_t(3))).isNull());
}

TEST_F(SqlFunctions, HasRedactions)
{
    const auto annotations = [](std::initializer_list<QString> elements) {
        return SqlValue(QLatin1Char('[') + QStringList(elements).join(QLatin1Char(',')) + QLatin1Char(']'));
    };
    // Absent or empty annotations count as no redaction, as do an integer and undecodable bytes.
    // Text that is there but cannot be understood counts as redacted: broken JSON, an object
    // instead of an array, an element that is not a full stroke, an unknown tool.
    const std::vector<std::pair<SqlValue, int64_t>> cases = {
        { SqlValue(), 0 },
        { text(""), 0 },
        { text("[]"), 0 },
        { text("oops"), 1 },
        { text(R"({"tool":"redact"})"), 1 },
        { annotations({ QStringLiteral(R"({"id":"x"})") }), 1 },
        { annotations({ strokeJson("pen") }), 0 },
        { annotations({ strokeJson("pen"), strokeJson("redact") }), 1 },
        { annotations({ strokeJson("objectRedact") }), 0 },
        { annotations({ strokeJson("laser") }), 1 }, // a tool this version does not know
        { SqlValue(int64_t(1)), 0 },
        { SqlValue(invalidUtf8), 0 },
        { SqlValue(annotations({ strokeJson("redact") }).toText().toUtf8()), 1 },
    };
    for (const auto &[argument, expected] : cases) {
        const SqlValue result = call("tessalyHasRedactions", argument);
        // The answer has to be an integer even for a NULL argument, so a NULL result fails here
        // before it is converted.
        ASSERT_EQ(result.type(), SqlValue::Type::Integer);
        EXPECT_EQ(result.toInt64(), expected)
            << (argument.type() == SqlValue::Type::Text ? argument.toText().toStdString() : "");
    }
}

TEST_F(SqlFunctions, CosineSimilarity)
{
    const auto cosine = [&](const SqlValue &a, const SqlValue &b) {
        const SqlValue result = call("tessalyCosineSimilarity", a, b);
        EXPECT_EQ(result.type(), SqlValue::Type::Real);
        // NAN equals nothing, itself included, so a result of the wrong type also fails the
        // comparison at the call.
        return result.type() == SqlValue::Type::Real ? result.toDouble() : NAN;
    };
    const QByteArray x = floats({ 1, 0 });
    EXPECT_NEAR(cosine(floats({ 0.3f, 0.4f }), floats({ 0.3f, 0.4f })), 1.0, 1e-6);
    // Pairs that cannot be compared give 0.0, not NULL or an error: 4 bytes against 8 here, then 6
    // bytes, which is no whole number of floats, then empty blobs.
    EXPECT_EQ(cosine(floats({ 1 }), x), 0.0);
    EXPECT_EQ(cosine(QByteArray(6, '\x01'), QByteArray(6, '\x01')), 0.0);
    EXPECT_EQ(cosine(QByteArray(), QByteArray()), 0.0);
    // A vector of zeros has length 0 and would lead to a division by zero. The infinite and NAN
    // inputs below would likewise make the quotient NAN, and they too must give 0.0.
    EXPECT_EQ(cosine(floats({ 0, 0 }), x), 0.0);
    EXPECT_EQ(cosine(SqlValue(), x), 0.0);
    EXPECT_EQ(cosine(x, SqlValue(int64_t(1))), 0.0);
    EXPECT_EQ(cosine(x, floats({ 0, 1 })), 0.0);
    EXPECT_EQ(cosine(x, floats({ -1, 0 })), -1.0);
    EXPECT_EQ(cosine(floats({ INFINITY, 0 }), floats({ INFINITY, 0 })), 0.0);
    EXPECT_EQ(cosine(floats({ NAN, 1 }), x), 0.0);
    // TEXT gives its UTF-8 bytes: "AAA?" is the float 0x3F414141, about 0.755.
    EXPECT_NEAR(cosine(text("AAA?"), text("AAA?")), 1.0, 1e-6);
    // With a single component the size cancels out: 0.755 * 1 / (0.755 * 1) is 1.
    EXPECT_EQ(cosine(text("AAA?"), floats({ 1 })), 1.0f);
}

TEST_F(SqlFunctions, WrongArgumentCountIsAnSqlError)
{
    EXPECT_THROW(connection->execute(QStringLiteral("SELECT tessalyCosineSimilarity(x'00')")), SqlError);
    EXPECT_THROW(connection->execute(QStringLiteral("SELECT tessalyLower('a', 'b')")), SqlError);
}

TEST(SqlFunctionBodies, CosineOverFloatsMatchesTheByteForm)
{
    const std::vector<float> a { 0.5f, -1.25f, 3.0f }, b { 2.0f, 0.25f, -0.75f };
    const double direct
        = AppDatabaseSqlFunctions::cosineSimilarity(std::span<const float>(a), std::span<const float>(b));
    const double viaBytes = AppDatabaseSqlFunctions::cosineSimilarity(
        QByteArrayView(reinterpret_cast<const char *>(a.data()), 12),
        QByteArrayView(reinterpret_cast<const char *>(b.data()), 12));
    EXPECT_EQ(direct, viaBytes);
    // These values and their sums are exact in binary: the dot product is 1 - 0.3125 - 2.25 =
    // -1.5625 and the squared lengths are 10.8125 and 4.625. Only the roots, their product and the
    // division round, so taking those steps in float in this order allows an exact comparison; the
    // result is about -0.221.
    const float dot = 0.5f * 2.0f + -1.25f * 0.25f + 3.0f * -0.75f;
    const float m = std::sqrt(0.25f + 1.5625f + 9.0f) * std::sqrt(4.0f + 0.0625f + 0.5625f);
    EXPECT_EQ(direct, double(dot / m));
}

// Vectors as long as the stored embeddings and of lengths around the width the sums are taken
// in, read from bytes at an odd address as SQLite may hand them: the similarity is the
// double-precision one to within float rounding, either way round, and the prepared query
// gives the very same number as the two-vector form.
TEST(SqlFunctionBodies, CosineOfLongAndUnalignedVectorsIsTheExactOneWithinRounding)
{
    std::mt19937 random(3);
    std::normal_distribution<float> normal;
    // 7, 8 and 9 lie just around a block of eight, and 31 and 515 leave a remainder after whole
    // blocks, so the tail of the sums is covered as well.
    for (const size_t n : { size_t(1), size_t(7), size_t(8), size_t(9), size_t(31), size_t(512), size_t(515) }) {
        SCOPED_TRACE(n);
        std::vector<float> a(n), b(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = normal(random);
            b[i] = normal(random);
        }
        double dot = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            // The cast comes before the multiplication so that the product itself is taken in
            // double and the reference carries no float rounding.
            dot += double(a[i]) * b[i];
            aa += double(a[i]) * a[i];
            bb += double(b[i]) * b[i];
        }
        const double exact = dot / (std::sqrt(aa) * std::sqrt(bb));
        // One spare byte in front shifts the floats off their natural alignment.
        QByteArray unaligned(1 + qsizetype(n * sizeof(float)), '\0');
        std::memcpy(unaligned.data() + 1, a.data(), n * sizeof(float));
        const QByteArrayView aBytes(unaligned.constData() + 1, qsizetype(n * sizeof(float)));
        const QByteArrayView bBytes(reinterpret_cast<const char *>(b.data()), qsizetype(n * sizeof(float)));
        const double similarity = AppDatabaseSqlFunctions::cosineSimilarity(aBytes, bBytes);
        EXPECT_NEAR(similarity, exact, 1e-5);
        EXPECT_EQ(AppDatabaseSqlFunctions::cosineSimilarity(bBytes, aBytes), similarity);
        EXPECT_EQ(AppDatabaseSqlFunctions::CosineQuery(bBytes).similarity(aBytes), similarity);
        // Without its last 4 bytes the stored vector is one float shorter than the query, which
        // counts as no similarity. For n = 1 it is empty.
        EXPECT_EQ(AppDatabaseSqlFunctions::CosineQuery(bBytes).similarity(aBytes.first(aBytes.size() - 4)), 0.0);
    }
}
