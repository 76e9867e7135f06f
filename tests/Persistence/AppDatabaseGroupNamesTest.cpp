// Generated names of screenshot stacks: reading, storing, and keeping the newest 500.

#include "IndexSyncTestSupport.h"
#include "SqlTestSupport.h"

#include "Core/DateText.h"
#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotGroupName.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::wait;
using namespace std::chrono_literals;

// Each test gets its own empty in-memory database on a hand-moved clock, so a stored updatedAt can
// be compared for equality with clock.now(). The clock is declared before db because db is built
// from it and must be destroyed first.
class GroupNamesTest : public ::testing::Test {
protected:
    // Returns the rows oldest first, with groupKey breaking ties, so the tests read front() as the
    // oldest group and back() as the newest.
    std::vector<ScreenshotGroupName> rows()
    {
        auto task = db->dbWriter().read([](SqlConnection &c) {
            std::vector<ScreenshotGroupName> found;
            SqlStatement s
                = c.query(QStringLiteral("SELECT * FROM screenshot_group ORDER BY updatedAt, groupKey"));
            while (s.step())
                found.push_back(ScreenshotGroupName::fromRow(s));
            return found;
        });
        return wait(std::move(task));
    }
    void store(const QString &key, const QString &name) { wait(db->upsertGroupName(key, name)); }
    // count groups "g0".."g<count-1>", one minute apart, the first the oldest.
    void fill(int count)
    {
        // Starting a day back keeps the filled rows older than clock.now(). With 500 rows the last
        // lies 499 minutes, a little over 8 hours, after the start, so a name stored afterwards
        // still sorts last.
        const QDateTime start = clock.now().addDays(-1);
        // Inserts with plain SQL rather than through upsertGroupName, which takes no time, because
        // each row needs an updatedAt of its own.
        auto task = db->dbWriter().write([count, start](SqlConnection &c) {
            for (int i = 0; i < count; ++i) {
                c.execute(QStringLiteral(
                              "INSERT INTO screenshot_group (groupKey, name, updatedAt) VALUES (?, ?, ?)"),
                    QStringLiteral("g%1").arg(i), QStringLiteral("name %1").arg(i),
                    databaseDateText(start.addSecs(60 * i)));
            }
        });
        wait(std::move(task));
    }

    ManualClock clock { QDateTime(QDate(2025, 6, 1), QTime(9, 30, 15, 250), Qt::UTC) };
    std::shared_ptr<AppDatabase> db = AppDatabase::inMemory(clock);
};

TEST_F(GroupNamesTest, StoringANameAgainReplacesItAndRefreshesItsTime)
{
    store(QStringLiteral("k"), QStringLiteral("Receipts"));
    EXPECT_EQ(rows(),
        std::vector { ScreenshotGroupName(QStringLiteral("k"), QStringLiteral("Receipts"), clock.now()) });
    // Moves the clock from 09:30:15.250 to 09:31:45.250, so a row that kept its first time would
    // fail the next comparison.
    clock.advance(90s);
    store(QStringLiteral("k"), QStringLiteral("Invoices"));
    EXPECT_EQ(rows(),
        std::vector { ScreenshotGroupName(QStringLiteral("k"), QStringLiteral("Invoices"), clock.now()) });
    // A key without a row is left out of the hash; it does not appear with an empty name.
    EXPECT_EQ(wait(db->groupNames({ QStringLiteral("k"), QStringLiteral("other") })),
        (QHash<QString, QString> { { QStringLiteral("k"), QStringLiteral("Invoices") } }));
}

TEST_F(GroupNamesTest, ANewNameBeyond500DropsTheOldest)
{
    // The fill makes g0 to g499. The new name would be row 501, so g0 goes and g1 becomes the
    // oldest.
    fill(500);
    store(QStringLiteral("new"), QStringLiteral("New stack"));
    const std::vector<ScreenshotGroupName> kept = rows();
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front().groupKey, QStringLiteral("g1"));
    EXPECT_EQ(
        kept.back(), ScreenshotGroupName(QStringLiteral("new"), QStringLiteral("New stack"), clock.now()));
}

TEST_F(GroupNamesTest, RenamingTheOldestOf500KeepsAllAndMakesItNewest)
{
    fill(500);
    // g0 already has a row, so the count stays at 500 and nothing is dropped. Only its time
    // changes, which moves it from front to back.
    store(QStringLiteral("g0"), QStringLiteral("Renamed"));
    const std::vector<ScreenshotGroupName> kept = rows();
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front().groupKey, QStringLiteral("g1"));
    EXPECT_EQ(kept.back(), ScreenshotGroupName(QStringLiteral("g0"), QStringLiteral("Renamed"), clock.now()));
}

TEST_F(GroupNamesTest, ReadsKeysInChunksOf900AndOnlyThoseWithARow)
{
    fill(3);
    std::vector<QString> keys;
    for (int i = 0; i < 1000; ++i)
        keys.push_back(QStringLiteral("missing %1").arg(i));
    keys[0] = QStringLiteral("g0");
    // Index 901 falls in the second chunk, 900 to 999, and index 0 in the first, so the answer has
    // to merge both reads.
    keys[901] = QStringLiteral("g2");

    // Started after fill(), whose INSERT text also contains the table name searched for below.
    test::WriterStatementTrace trace(*db);
    EXPECT_TRUE(wait(db->groupNames({})).isEmpty());
    EXPECT_TRUE(trace.statementsContaining(QStringLiteral("screenshot_group")).isEmpty());

    const QHash<QString, QString> names = wait(db->groupNames(keys));
    EXPECT_EQ(names,
        (QHash<QString, QString> { { QStringLiteral("g0"), QStringLiteral("name 0") },
            { QStringLiteral("g2"), QStringLiteral("name 2") } }));
    const QStringList statements = trace.statementsContaining(QStringLiteral("FROM screenshot_group"));
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(test::WriterStatementTrace::placeholderCount(statements[0]), 900);
    EXPECT_EQ(test::WriterStatementTrace::placeholderCount(statements[1]), 100);
}

TEST(ScreenshotGroupNameTest, KeyedFormRoundTripsAndRequiresEveryField)
{
    const ScreenshotGroupName group(QStringLiteral("key"), QStringLiteral("Name"),
        QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    const JsonValue json = group.toJson();
    EXPECT_EQ(ScreenshotGroupName::fromJson(json).value(), group);
    // Each pass removes one field from a fresh copy, so a refusal can only be due to that field.
    for (const char *key : { "groupKey", "name", "updatedAt" }) {
        JsonValue partial = json;
        partial.remove(QString::fromLatin1(key));
        EXPECT_FALSE(ScreenshotGroupName::fromJson(partial)) << key;
    }
}

} // namespace
} // namespace tessaly
