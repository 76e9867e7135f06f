// The similar-id search from the in-memory copy of the visible embeddings: the same ids as the
// SQL search, a copy made once and made again only after a change to the rows it holds.

#include "AppDatabaseFeedTestSupport.h"

#include "Persistence/AppDatabaseVisibleEmbeddings.h"

#include <gtest/gtest.h>

#include <random>

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr int dimensions = 8;

std::vector<float> randomVector(std::mt19937 &random)
{
    std::normal_distribution<float> normal;
    std::vector<float> values(dimensions);
    for (float &value : values)
        value = normal(random);
    return values;
}

// 60 rows: most with an embedding near one of three directions, some private, trashed or
// without one, and a few whose bytes the similarity cannot use (odd length, other dimension,
// stored as text).
class VisibleEmbeddings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 random(7);
        for (int d = 0; d < 3; ++d)
            m_directions.push_back(randomVector(random));
        library.write([&](SqlConnection &db) {
            for (int n = 1; n <= 60; ++n) {
                Screenshot s = sampleScreenshot(n);
                s.isPrivate = n % 11 == 0;
                if (n % 13 == 0)
                    s.trashedAt = utc("2025-05-01 00:00:00.000");
                if (n % 7 != 0)
                    s.sentenceEmbedding = near(m_directions[size_t(n % 3)], random);
                if (n == 20)
                    s.sentenceEmbedding = QByteArray("\x01\x02\x03\x04\x05\x06", 6);
                if (n == 25)
                    s.sentenceEmbedding = embeddingBytes({ 1, 0, 0 });
                ScreenshotRow::insert(db, s);
            }
            db.execute(QStringLiteral("UPDATE screenshot SET sentenceEmbedding = 'text embedding!!' WHERE id = ?"),
                uuidText(sampleId(26)));
        });
    }

    QByteArray near(const std::vector<float> &direction, std::mt19937 &random)
    {
        std::normal_distribution<float> noise(0, 0.4f);
        std::vector<float> values = direction;
        for (float &value : values)
            value += noise(random);
        return embeddingBytes(values);
    }

    std::vector<QUuid> fromCopy(const QByteArray &query, double minimum, int64_t limit)
    {
        return library.read([=](SqlConnection &db) { return AppDatabase::similarScreenshotIDs(db, query, minimum, limit); });
    }

    // The SQL search, on a connection of our own that has no copy.
    std::vector<QUuid> fromSql(const QByteArray &query, double minimum, int64_t limit)
    {
        auto connection = SqlConnection::open(library.path(), {});
        AppDatabase::prepareConnection(*connection);
        return AppDatabase::similarScreenshotIDs(*connection, query, minimum, limit);
    }

    AppDatabaseVisibleEmbeddings &copy()
    {
        return *library.read([](SqlConnection &db) { return AppDatabaseVisibleEmbeddings::of(db); });
    }

    void expectSameAsSql(const char *when)
    {
        SCOPED_TRACE(when);
        std::mt19937 random(11);
        const std::vector<QByteArray> queries
            = { near(m_directions[0], random), near(m_directions[1], random), embeddingBytes(randomVector(random)) };
        // Above 0 no two similarities are equal, so the SQL order is defined.
        for (const QByteArray &query : queries) {
            for (const double minimum : { 0.01, 0.3, 0.7, 0.95 }) {
                for (const int64_t limit : { int64_t(-1), int64_t(0), int64_t(1), int64_t(5), int64_t(100) })
                    EXPECT_EQ(fromCopy(query, minimum, limit), fromSql(query, minimum, limit))
                        << minimum << " " << limit;
            }
        }
    }

    TempLibrary library;
    std::vector<std::vector<float>> m_directions;
};

TEST_F(VisibleEmbeddings, GivesTheIdsOfTheSqlSearchInItsOrder)
{
    expectSameAsSql("first search");
    EXPECT_EQ(copy().copiesMade(), 1);
    const AppDatabaseVisibleEmbeddings::Usage usage = copy().usage();
    EXPECT_EQ(usage.rows, size_t(library.count(QStringLiteral(
        "SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0 AND sentenceEmbedding IS NOT NULL"))));
    EXPECT_GE(usage.bytes, usage.rows * dimensions * sizeof(float));
    // Unusable bytes or an unusable query rate 0 (not a match above it) either way.
    EXPECT_EQ(fromCopy(QByteArray("abc"), 0.01, -1), fromSql(QByteArray("abc"), 0.01, -1));
    EXPECT_TRUE(fromCopy(QByteArray(), 0.01, -1).empty());
    // At 0 and below every row matches, the unusable ones included.
    const std::vector<QUuid> all = fromCopy(embeddingBytes(m_directions[0]), -1, -1);
    EXPECT_EQ(int64_t(all.size()), int64_t(usage.rows));
}

TEST_F(VisibleEmbeddings, IsMadeAgainOnlyAfterAChangeToTheRowsItHolds)
{
    expectSameAsSql("first search");
    const auto change = [&](const char *what, const QString &sql, int n, int copies) {
        library.write([sql, n](SqlConnection &db) { db.execute(sql, uuidText(sampleId(n))); });
        expectSameAsSql(what);
        EXPECT_EQ(copy().copiesMade(), copies) << what;
    };
    // Nothing the copy holds.
    change("rename", QStringLiteral("UPDATE screenshot SET generatedName = 'x' WHERE id = ?"), 1, 1);
    change("embedding written unchanged",
        QStringLiteral("UPDATE screenshot SET sentenceEmbedding = sentenceEmbedding, isPrivate = isPrivate WHERE id = ?"), 2, 1);
    change("private row's embedding", QStringLiteral("UPDATE screenshot SET sentenceEmbedding = x'00000000' WHERE id = ?"), 11, 1);
    // What it holds.
    change("embedding", QStringLiteral("UPDATE screenshot SET sentenceEmbedding = NULL WHERE id = ?"), 1, 2);
    change("trash", QStringLiteral("UPDATE screenshot SET trashedAt = '2025-05-01 00:00:00.000' WHERE id = ?"), 2, 3);
    change("restore", QStringLiteral("UPDATE screenshot SET trashedAt = NULL WHERE id = ?"), 2, 4);
    change("private", QStringLiteral("UPDATE screenshot SET isPrivate = 1 WHERE id = ?"), 4, 5);
    change("visible", QStringLiteral("UPDATE screenshot SET isPrivate = 0 WHERE id = ?"), 22, 6);
    change("delete", QStringLiteral("DELETE FROM screenshot WHERE id = ?"), 5, 7);
    library.write([&](SqlConnection &db) {
        Screenshot s = sampleScreenshot(61);
        s.sentenceEmbedding = embeddingBytes(m_directions[0]);
        ScreenshotRow::insert(db, s);
    });
    expectSameAsSql("insert");
    EXPECT_EQ(copy().copiesMade(), 8);
}

// A search that falls back to the vectors reads its window and that window's count for one
// query, and the search rows ask again: the rows are compared with the query once, until the
// query or the rows change.
TEST_F(VisibleEmbeddings, ComparesEachRowOncePerQuery)
{
    const QByteArray query = embeddingBytes(m_directions[0]);
    const QString text = QStringLiteral("nothing matches this");
    const AppDatabase::ScreenshotWindow window
        = wait(library.db().fetchWindow({}, text, query, {}, {}, {}, 200));
    ASSERT_FALSE(window.ids.empty());
    EXPECT_EQ(window.totalCount, int64_t(window.ids.size()));
    EXPECT_EQ(window.ids, fromCopy(query, 0.7, 200));
    EXPECT_EQ(copy().scoringPasses(), 1);
    EXPECT_EQ(fromCopy(query, 0.3, 5).size(), size_t(5));
    EXPECT_EQ(copy().scoringPasses(), 1);
    fromCopy(embeddingBytes(m_directions[1]), 0.7, 200);
    EXPECT_EQ(copy().scoringPasses(), 2);
    library.write([&](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET sentenceEmbedding = ? WHERE id = ?"), query, uuidText(sampleId(1)));
    });
    EXPECT_EQ(fromCopy(query, 0.7, 200).front(), sampleId(1));
    EXPECT_EQ(copy().scoringPasses(), 3);
}

// The feed window's similarity fallback is observed: a change to an embedding delivers anew,
// although the fetch that reused the copy read only its version.
TEST_F(VisibleEmbeddings, ObservedFallbackFollowsEmbeddingChanges)
{
    const QByteArray query = embeddingBytes(m_directions[0]);
    Recorder<AppDatabase::ScreenshotWindow> recorder;
    auto observation = library.db().observeWindow({}, QStringLiteral("nothing matches this"), query, {}, {}, {},
        200, recorder.onValue(), recorder.onError());
    ASSERT_TRUE(recorder.waitFor(1));
    const std::vector<QUuid> before = recorder.last().ids;
    ASSERT_FALSE(before.empty());
    library.write([&](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET sentenceEmbedding = ? WHERE id = ?"), query, uuidText(sampleId(1)));
    });
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.last().ids.front(), sampleId(1));
    EXPECT_FALSE(recorder.error);
}

} // namespace
