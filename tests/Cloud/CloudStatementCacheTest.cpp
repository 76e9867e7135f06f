#include "Platform/Cloud/CloudStatement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

constexpr const char *kInsert = "INSERT INTO t(k, v) VALUES(?1, ?2)";
constexpr const char *kRead = "SELECT v FROM t WHERE k = ?1 ORDER BY v";

class CloudStatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db, "CREATE TABLE t(k INTEGER, v TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void TearDown() override
    {
        cache.reset();
        // Every statement the cache prepared is gone before the connection closes.
        EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    }

    sqlite3 *db = nullptr;
    std::unique_ptr<CloudStatementCache> cache;
};

// A statement used again starts from nothing: no row left over, no value still bound; one still
// running further up the stack is not disturbed by a nested use of the same text.
TEST_F(CloudStatementCacheTest, AReusedStatementStartsAfreshAndANestedUseGetsItsOwn)
{
    cache = std::make_unique<CloudStatementCache>(db);
    for (int i = 0; i < 3; ++i) {
        CloudStatement insert(*cache, kInsert);
        insert.bind(1, int64_t(1));
        if (i != 2)
            insert.bind(2, QStringLiteral("v%1").arg(i));
        ASSERT_TRUE(insert.run());
    }
    {
        CloudStatement outer(*cache, kRead);
        outer.bind(1, int64_t(1));
        ASSERT_TRUE(outer.step());
        EXPECT_TRUE(outer.isNull(0)) << "the third insert bound nothing: the first value did not stay";
        {
            CloudStatement nested(*cache, kRead);
            nested.bind(1, int64_t(1));
            ASSERT_TRUE(nested.step());
            ASSERT_TRUE(nested.step());
            EXPECT_EQ(nested.text(0), QStringLiteral("v0"));
        }
        ASSERT_TRUE(outer.step());
        EXPECT_EQ(outer.text(0), QStringLiteral("v0"));
    }
    // Left in the middle of its rows, then used again: from the first row.
    CloudStatement again(*cache, kRead);
    again.bind(1, int64_t(1));
    ASSERT_TRUE(again.step());
    EXPECT_TRUE(again.isNull(0));
}

TEST_F(CloudStatementCacheTest, TextThatDoesNotPrepareIsInvalidEveryTime)
{
    cache = std::make_unique<CloudStatementCache>(db);
    for (int i = 0; i < 2; ++i) {
        CloudStatement broken(*cache, "SELECT nothing FROM nowhere");
        EXPECT_FALSE(broken.isValid());
        EXPECT_FALSE(broken.step());
    }
}

} // namespace
