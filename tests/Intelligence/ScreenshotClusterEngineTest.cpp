#include "ClusterTestSupport.h"

#include "Intelligence/ScreenshotClusterEngine.h"
#include "tests/support/TaskWait.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

class EngineFixture : public ::testing::Test {
protected:
    std::vector<GridDisplayItem> items(const std::vector<Screenshot> &list, const QString &query = {})
    {
        return wait(engine.displayItems(list, query, idsOf(list)));
    }
    int builds() { return wait(engine.buildCount()); }
    void supply(const std::vector<Screenshot> &list, int topic = 1)
    {
        wait(engine.updateContentInputs(sameTopic(list, topic), idsOf(list)));
    }

    ScreenshotClusterEngine engine;
    const Screenshot a = shot(1, 0), b = shot(2, 60);
    const std::vector<Screenshot> feed { b, a };
};

TEST_F(EngineFixture, UnchangedCallIsAnsweredFromTheCache)
{
    const auto first = items(feed);
    EXPECT_EQ(items(feed), first);
    EXPECT_EQ(builds(), 1);
    // Spaces are another key, though both form stacks.
    items(feed, QStringLiteral("  "));
    EXPECT_EQ(builds(), 2);
    // Only the live set changes: rebuild.
    wait(engine.displayItems(feed, QString(), idsOf({ a, b, shot(3, 0) })));
    EXPECT_EQ(builds(), 3);
    // One stored field of one screenshot changes: rebuild.
    Screenshot renamed = b;
    renamed.generatedName = QStringLiteral("Renamed");
    items({ renamed, a });
    EXPECT_EQ(builds(), 4);
}

TEST_F(EngineFixture, ContentInputsAreReplacedOnlyForANewIdentifierSet)
{
    supply(feed, 1);
    const auto warm = items(feed);
    ASSERT_EQ(shape(warm), (std::vector<size_t> { 2 })); // similar at 60 s
    supply(feed, 2); // same ids: ignored
    EXPECT_EQ(wait(engine.contentInputs()), sameTopic(feed, 1));
    EXPECT_EQ(items(feed), warm);
    EXPECT_EQ(builds(), 1);
    supply({ a }, 1); // a new set forces the next build
    items(feed);
    EXPECT_EQ(builds(), 2);
}

TEST_F(EngineFixture, WarmBuildsLearnAndResetForgets)
{
    supply(feed, 1);
    EXPECT_EQ(shape(items(feed)), (std::vector<size_t> { 2 }));
    // Content that now differs, held for another id set (so the build is cold): the stack the
    // warm build learned still stands.
    wait(engine.updateContentInputs({ { a.id(), topicInputs(a.id(), 1) },
                                                  { b.id(), topicInputs(b.id(), 2) },
                                                  { clusterID(9), topicInputs(clusterID(9), 1) } },
        idsOf({ a, b, shot(9, 0) })));
    EXPECT_EQ(shape(items(feed)), (std::vector<size_t> { 2 }));
    // Forgotten: the held inputs now keep the pair apart.
    wait(engine.reset());
    EXPECT_EQ(shape(items(feed)), (std::vector<size_t> { 1, 1 }));
}

TEST_F(EngineFixture, ColdBuildLeavesTheAssignmentAlone)
{
    // A cold build of singles 200 s apart must not be remembered: once they come closer and the
    // build is warm, they stack.
    const Screenshot far = shot(2, 200);
    EXPECT_EQ(shape(items({ far, a })), (std::vector<size_t> { 1, 1 }));
    supply(feed, 1);
    EXPECT_EQ(shape(items(feed)), (std::vector<size_t> { 2 }));
}

TEST_F(EngineFixture, EmptyListIsWarmOnlyWithoutInputs)
{
    EXPECT_TRUE(items({}).empty());
    EXPECT_EQ(builds(), 1);
    EXPECT_TRUE(items({}).empty());
    EXPECT_EQ(builds(), 1);
}

} // namespace
} // namespace tessaly::test
