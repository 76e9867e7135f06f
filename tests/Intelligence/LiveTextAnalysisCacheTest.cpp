/*
 * Checks that cached analyses are found by screenshot id and edit time together, and that the
 * cache holds at most five.
 */
#include "Core/Uuid.h"
#include "Intelligence/LiveTextAnalysisCache.h"

#include <gtest/gtest.h>

using namespace tessaly;

TEST(LiveTextAnalysisCacheTest, KeysCarryTheEditTime)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(LiveTextAnalysisCache::key(id, std::nullopt), uuidText(id) + QStringLiteral("-0.0"));
    EXPECT_EQ(LiveTextAnalysisCache::key(id, QDateTime::fromMSecsSinceEpoch(1736078400000, Qt::UTC)),
        uuidText(id) + QStringLiteral("-1736078400.0"));
    // 250 ms become .25, so two edits within one second still get different keys.
    EXPECT_EQ(LiveTextAnalysisCache::key(id, QDateTime::fromMSecsSinceEpoch(1736078400250, Qt::UTC)),
        uuidText(id) + QStringLiteral("-1736078400.25"));
}

TEST(LiveTextAnalysisCacheTest, KeepsFiveAndMissesAfterAnEdit)
{
    LiveTextAnalysisCache cache;
    std::vector<QUuid> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(QUuid::createUuid());
        cache.setObject(LiveTextAnalysisCache::key(ids.back(), std::nullopt), std::make_shared<LiveTextAnalysis>());
    }
    // Six went in, so one had to go; the newest must survive. Its id with another edit time is a
    // different key and misses.
    EXPECT_LE(cache.count(), 5);
    EXPECT_TRUE(cache.object(LiveTextAnalysisCache::key(ids.back(), std::nullopt)));
    EXPECT_FALSE(cache.object(LiveTextAnalysisCache::key(ids.back(), QDateTime::currentDateTimeUtc())));
}
