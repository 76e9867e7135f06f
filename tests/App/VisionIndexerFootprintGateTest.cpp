// The footprint gate: what it holds back, that a pass already running keeps its result, that
// items held before their pass come round again, and that a pause always ends.

#include "VisionIndexerTestSupport.h"

#include <QSemaphore>

#include <atomic>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t MiB = 1048576;

TEST(VisionIndexerFootprintGate, HoldsNewItemsWhileAPassRunsAndThatPassStillWritesItsResult)
{
    IndexerFixture f;
    const Screenshot first = f.addShot(1);
    const Screenshot second = f.addShot(2);
    f.script(1, QStringLiteral("in flight"));
    f.script(2, QStringLiteral("waited"));
    // Without a model nothing after the pass waits for a naming slot.
    f.naming.available = false;
    std::atomic<bool> firstEntered { false };
    QSemaphore letFirstFinish;
    f.recognizer->beforeAnswer = [&](QRgb colour) {
        // Text and codes both ask; the first question holds the pass.
        if (colour == (IndexerFixture::colourOf(1) & RGB_MASK) && !firstEntered.exchange(true))
            letFirstFinish.acquire();
    };
    f.indexer->start();
    f.indexer->enqueueForSync(first);
    ASSERT_TRUE(processEventsUntil([&] { return firstEntered.load(); }));

    // The process grows past the gate while the first pass runs: the second item waits.
    f.footprint = 351 * MiB;
    f.indexer->enqueueForSync(second);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(f.indexer->memoryBudgetThrottled());
    EXPECT_EQ(f.indexer->footprintPauses(), 1);
    // Between the thresholds it stays paused.
    f.footprint = 301 * MiB;
    f.clock.advance(5s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.indexer->memoryBudgetThrottled());

    // The pass that was running finishes under the pause, and its text is written.
    letFirstFinish.release();
    EXPECT_TRUE(processEventsUntil([&] { return f.ocrText(1) == QStringLiteral("in flight"); }));
    EXPECT_TRUE(f.indexer->memoryBudgetThrottled());
    EXPECT_EQ(f.ocrText(2), std::nullopt);

    // At the resume threshold the waiting item runs; the workers were never released.
    f.footprint = 300 * MiB;
    f.clock.advance(5s);
    EXPECT_TRUE(processEventsUntil([&] { return f.ocrText(2) == QStringLiteral("waited"); }));
    EXPECT_FALSE(f.indexer->memoryBudgetThrottled());
    EXPECT_EQ(f.indexer->engineWorkerReleases(), 0);
    EXPECT_EQ(f.recognizer->textCalls(), 2);
}

// A paused indexer with nothing running releases its workers and measures the footprint left:
// when the workers held the excess the old thresholds hold again, and when the rest of the
// process holds it the thresholds move up with it. Either way the queued items run.
TEST(VisionIndexerFootprintGate, APauseEndsOnceNothingRunsAndTheWorkersAreReleased)
{
    struct Case {
        const char *name;
        uint64_t afterRelease;
        double pauseThreshold;
    };
    const double workersShare = 2 * VisionIndexer::workerFootprintMiB;
    const Case cases[] = {
        { "the workers held the excess", 120 * MiB, VisionIndexer::footprintPauseMiB },
        { "the rest of the process holds it", 407 * MiB, 407 + workersShare },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexerFixture f(2);
        const Screenshot first = f.addShot(1);
        const Screenshot second = f.addShot(2);
        f.script(1, QStringLiteral("one"));
        f.script(2, QStringLiteral("two"));
        bool loaded = false;
        f.footprintReading = [&]() -> std::optional<uint64_t> {
            if (!loaded)
                return 100 * MiB;
            return f.engine.workerReleases() > 0 ? c.afterRelease : 407 * MiB;
        };
        f.indexer->start();
        loaded = true;
        f.indexer->enqueueForSync(first);
        f.indexer->enqueueForSync(second);

        EXPECT_TRUE(processEventsUntil(
            [&] { return f.ocrText(1) == QStringLiteral("one") && f.ocrText(2) == QStringLiteral("two"); }));
        EXPECT_EQ(f.indexer->footprintPauses(), 1);
        EXPECT_EQ(f.indexer->engineWorkerReleases(), 1);
        EXPECT_FALSE(f.indexer->memoryBudgetThrottled());
        EXPECT_DOUBLE_EQ(f.indexer->footprintPauseThreshold(), c.pauseThreshold);
        EXPECT_DOUBLE_EQ(f.indexer->footprintResumeThreshold(),
            c.pauseThreshold - (VisionIndexer::footprintPauseMiB - VisionIndexer::footprintResumeMiB));
    }
}

TEST(VisionIndexerFootprintGate, AnItemHeldBeforeItsPassGoesBackToTheQueueInsteadOfBeingDropped)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("came round again"));
    // The process is over the gate exactly while an item is in flight: the consumer lets the
    // item start, and the pipeline then finds the gate shut before the pass.
    bool squeezed = true;
    f.footprintReading = [&]() -> std::optional<uint64_t> {
        return squeezed && f.indexer && f.indexer->runningCount() > 0 ? 400 * MiB : 100 * MiB;
    };
    f.indexer->start();
    f.indexer->enqueueForSync(shot); // the stream only: no second copy to fall back on
    // The pipeline finds the gate shut before the pass and waits for it.
    ASSERT_TRUE(processEventsUntil([&] { return f.indexer->footprintPauses() == 1; }));
    // When its wait runs out the item goes back to the queue and comes round again, into the
    // same squeeze: a second pause.
    for (int second = 0; second < 10 && f.indexer->footprintPauses() < 2; ++second) {
        f.clock.advance(1s);
        ASSERT_TRUE(processEventsUntil(
            [&] { return f.clock.pendingCount() > 0 || f.indexer->footprintPauses() >= 2; }));
    }
    EXPECT_EQ(f.indexer->footprintPauses(), 2);
    EXPECT_EQ(f.recognizer->textCalls(), 0);
    EXPECT_EQ(f.ocrText(1), std::nullopt);

    // Once the squeeze ends the waiting item sees it at its next step and runs.
    squeezed = false;
    ASSERT_TRUE(processEventsUntil([&] { return f.clock.pendingCount() > 0; }));
    f.clock.advance(1s);
    EXPECT_TRUE(processEventsUntil([&] { return f.ocrText(1) == QStringLiteral("came round again"); }));
    EXPECT_EQ(f.recognizer->textCalls(), 1);
}

} // namespace
} // namespace tessaly::test
