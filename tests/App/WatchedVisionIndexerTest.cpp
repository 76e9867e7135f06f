// The indexer as the program hands it out says when every backfill asked of it has ended.

#include "ShellTestSupport.h"
#include "tessaly/Shell/WatchedVisionIndexer.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;
using namespace std::chrono_literals;

namespace {

// A backfill takes a second of the manual clock; calls are recorded.
class SlowIndexer : public FakeIndexer {
public:
    SlowIndexer(CallLog &log, ManualClock &clock)
        : FakeIndexer(log)
        , m_clock(clock)
    {
    }
    QCoro::Task<> backfill(bool force) override
    {
        QCoro::Task<> recorded = FakeIndexer::backfill(force);
        co_await std::move(recorded);
        QCoro::Task<> pass = m_clock.sleep(1s);
        co_await std::move(pass);
    }

private:
    ManualClock &m_clock;
};

int g_idleLines = 0;
void countIdleLines(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QStringLiteral("indexing: backfill idle")))
        ++g_idleLines;
}

TEST(WatchedVisionIndexer, SaysIdleOnceEveryBackfillAskedForHasEnded)
{
    CallLog log;
    ManualClock clock;
    auto inner = std::make_unique<SlowIndexer>(log, clock);
    WatchedVisionIndexer indexer(std::move(inner));
    g_idleLines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(&countIdleLines);

    QCoro::Task<> first = indexer.backfill(false);
    clock.advance(500ms);
    QCoro::Task<> second = indexer.backfill(true); // overlaps the first
    EXPECT_EQ(indexer.backfillsRunning(), 2);
    clock.advance(500ms);
    ASSERT_TRUE(processEventsUntil([&] { return indexer.backfillsRunning() == 1; }));
    EXPECT_EQ(g_idleLines, 0); // one still runs
    clock.advance(500ms);
    ASSERT_TRUE(processEventsUntil([&] { return indexer.backfillsRunning() == 0; }));
    EXPECT_EQ(g_idleLines, 1);

    // Everything else goes straight through.
    indexer.start();
    indexer.enqueueForSync(Screenshot(QUuid::createUuid()));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(inOrder(log.calls(), { QStringLiteral("indexer.backfill(0)"), QStringLiteral("indexer.backfill(1)"),
                                         QStringLiteral("indexer.start") }));
}

} // namespace
