// The indexer says when every backfill asked of it has ended, once for overlapping requests.

#include "VisionIndexerTestSupport.h"

namespace tessaly::test {
namespace {

TEST(VisionIndexerBackfillIdle, OverlappingBackfillsEndInOneIdleAfterTheirLastPass)
{
    IndexerFixture f;
    f.naming.available = false;
    f.addShot(1);
    int idle = 0;
    int passes = 0;
    QObject::connect(f.indexer.get(), &VisionIndexer::backfillIdle, [&] { ++idle; });
    QObject::connect(f.indexer.get(), &VisionIndexer::backfillFinished, [&](int) { ++passes; });

    QCoro::Task<> first = f.indexer->backfill(true); // waits for its first read
    QCoro::Task<> second = f.indexer->backfill(true); // only adds a pass to the first
    wait(second);
    EXPECT_EQ(idle, 0); // the first still runs
    wait(first);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(idle, 1);

    // A request too soon after the last pass ends at once, and the indexer is idle again.
    wait(f.indexer->backfill(false));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(idle, 2);
}

} // namespace
} // namespace tessaly::test
