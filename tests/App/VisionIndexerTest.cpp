#include "VisionIndexerTestSupport.h"

#include "Persistence/ScreenshotIndexSync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// The activity centre's recognition counts start over when the indexer stops (told from the
// event loop, never inside stop()) and when it resets for a new library limit.
TEST(VisionIndexer, StoppingAndALimitResetTellThatTheRecognitionCountsStartOver)
{
    IndexerFixture f;
    int resets = 0;
    QObject::connect(f.indexer.get(), &VisionIndexer::indexingReset, [&] { ++resets; });
    f.indexer->start();
    f.indexer->stop();
    EXPECT_EQ(resets, 0);
    ASSERT_TRUE(processEventsUntil([&] { return resets == 1; }));
    f.indexer->start();
    QCoro::Task<> resetting = f.indexer->resetForLibraryLimitChange();
    EXPECT_EQ(resets, 2);
    wait(std::move(resetting));
}

// A first import enqueues far faster than text is recognised: the queue keeps the bytes of only
// the next few items and reads the rest from the library when their turn comes.
TEST(VisionIndexer, AQueueOfIngestedScreenshotsHoldsTheBytesOfOnlyTheNextFew)
{
    IndexerFixture f;
    constexpr int count = 12;
    for (int n = 1; n <= count; ++n) {
        const Screenshot shot = f.addShot(n);
        f.script(n, QStringLiteral("Window %1").arg(n));
        f.indexer->enqueue(shot, IndexerFixture::pngOf(IndexerFixture::colourOf(n)));
    }
    EXPECT_EQ(f.indexer->priorityCount(), size_t(count));
    EXPECT_EQ(f.indexer->queuedItemsWithBytes(), VisionIndexer::maxParallelItems);

    f.indexer->start();
    ASSERT_TRUE(f.waitFinished(2 * count)); // each item and its stream copy
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(f.ocrText(n), QStringLiteral("Window %1").arg(n));
}

TEST(VisionIndexer, ItemsStartedAtOnceAreTheWorkersPlusOneAtMost)
{
    const std::pair<int, int> cases[] = { { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, VisionIndexer::maxParallelItems },
        { 16, VisionIndexer::maxParallelItems }, { 0, 1 } };
    for (const auto &[workers, items] : cases)
        EXPECT_EQ(VisionIndexer::parallelItemsFor(workers), items) << workers << " workers";
}

// Holds every recognition until release(); a failed assertion still lets the workers go before
// the fixture waits for them.
struct HeldRecognition {
    explicit HeldRecognition(IndexerFixture &f)
    {
        f.recognizer->beforeAnswer = [this](QRgb) {
            ++entered;
            std::unique_lock lock(mutex);
            released.wait(lock, [this] { return !holding; });
        };
    }
    ~HeldRecognition() { release(); }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    bool holding = true;
    std::atomic<int> entered { 0 };
};

// While every worker recognises, the indexer starts one item more (its file read, waiting for
// a worker) and no further: the rest wait as rows, not as files read and pictures decoded.
TEST(VisionIndexer, WhileTheWorkersAreBusyOnlyOneMoreItemIsStarted)
{
    IndexerFixture f(1);
    HeldRecognition held(f);
    constexpr int count = 6;
    for (int n = 1; n <= count; ++n) {
        f.script(n, QStringLiteral("Page %1").arg(n));
        f.indexer->enqueuePriority(f.addShot(n));
    }
    int mostStarted = 0;
    const auto watching = [&](auto condition) {
        return processEventsUntil([&] {
            mostStarted = std::max(mostStarted, f.indexer->runningCount());
            return condition();
        });
    };
    f.indexer->start();
    // The worker holds the first item; the second waits for it; the consumer holds the third
    // until a slot frees.
    ASSERT_TRUE(watching([&] {
        return held.entered.load() >= 1 && f.indexer->runningCount() == 2 && f.indexer->priorityCount() == size_t(count - 3);
    }));
    held.release();
    ASSERT_TRUE(watching([&] { return f.finished.size() >= size_t(2 * count); })); // items and stream copies
    EXPECT_EQ(mostStarted, VisionIndexer::parallelItemsFor(1));
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(f.ocrText(n), QStringLiteral("Page %1").arg(n));
}

// While an import fills the library (its coalescing session is open), one item runs at a time.
TEST(VisionIndexer, WhileAnImportRunsOneItemIsStartedAtATime)
{
    IndexerFixture f(2);
    HeldRecognition held(f);
    constexpr int count = 4;
    for (int n = 1; n <= count; ++n) {
        f.script(n, QStringLiteral("Page %1").arg(n));
        f.indexer->enqueuePriority(f.addShot(n));
    }
    f.store->beginCoalescingSession();
    int mostStarted = 0;
    f.indexer->start();
    // The worker holds the first item; the consumer holds the second until the first ends.
    ASSERT_TRUE(processEventsUntil([&] {
        mostStarted = std::max(mostStarted, f.indexer->runningCount());
        return held.entered.load() >= 1 && f.indexer->priorityCount() == size_t(count - 2);
    }));
    EXPECT_EQ(mostStarted, 1);
    EXPECT_EQ(f.indexer->runningCount(), 1);
    f.store->endCoalescingSession();
    held.release();
    ASSERT_TRUE(processEventsUntil([&] { return f.finished.size() >= size_t(2 * count); }));
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(f.ocrText(n), QStringLiteral("Page %1").arg(n));
}

TEST(VisionIndexer, AnIngestedScreenshotBecomesSearchableWithItsCodesAndPrint)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("Quarterly revenue 4821\nTotal due"),
        { BarcodeResult { BarcodeResult::Symbology::qr, QStringLiteral("https://example.org/r/4821"),
            Rect { 0.7, 0.1, 0.2, 0.3 } } });
    f.indexer->start();
    f.indexer->enqueue(shot, IndexerFixture::pngOf(IndexerFixture::colourOf(1)));
    ASSERT_TRUE(f.waitFinished(2)); // the item and its stream copy

    EXPECT_EQ(f.ocrText(1), QStringLiteral("Quarterly revenue 4821\nTotal due"));
    EXPECT_EQ(f.searchHits(QStringLiteral("revenue")), 1);
    const auto artifact = wait(f.db().intelligenceArtifact(shot.id()));
    ASSERT_TRUE(artifact);
    EXPECT_EQ(artifact->status, QStringLiteral("indexed"));
    ASSERT_TRUE(artifact->safeBarcodesJSON);
    const std::vector<BarcodeResult> codes = BarcodeResult::decodeList(artifact->safeBarcodesJSON);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].payload, QStringLiteral("https://example.org/r/4821"));
    ASSERT_TRUE(artifact->safeFeaturePrint);
    EXPECT_TRUE(FeaturePrint::decode(*artifact->safeFeaturePrint));
    // The local payload state sync uploads: computed here, accurate level, not forced.
    const auto sync = wait(f.db().indexSync(shot.id()));
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->quality & 0xFFFF, VisionIndexer::localOCRLevel);
    EXPECT_EQ(sync->quality & VisionIndexer::forcedRecomputeBit, 0);
    // Named after indexing, from the redaction-safe text and the code's payload.
    ASSERT_EQ(f.naming.requests.size(), 1u);
    EXPECT_EQ(f.naming.requests[0].ocrText, QStringLiteral("Quarterly revenue 4821\nTotal due"));
    EXPECT_EQ(f.naming.requests[0].barcodePayloads,
        std::vector<QString> { QStringLiteral("https://example.org/r/4821") });
    EXPECT_TRUE(f.naming.requests[0].highPriority);
    EXPECT_TRUE(processEventsUntil([&] {
        const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
        return row && row->generatedName
            && row->generatedName->startsWith(QStringLiteral("named_screenshot_"));
    }));
}

TEST(VisionIndexer, PriorityWorkOvertakesSyncWorkAndDuplicatesAreNotIndexedTwice)
{
    IndexerFixture f;
    f.thermal.setState(ThermalState::fair); // one item at a time: the order is observable
    f.naming.available = false;
    std::vector<Screenshot> shots;
    for (int n = 1; n <= 3; ++n) {
        shots.push_back(f.addShot(n));
        f.script(n, QStringLiteral("text %1").arg(n));
    }
    std::vector<QRgb> order;
    std::mutex orderMutex;
    f.recognizer->beforeAnswer = [&](QRgb colour) {
        std::lock_guard lock(orderMutex);
        if (order.empty() || order.back() != colour)
            order.push_back(colour);
    };
    f.indexer->enqueueForSync(shots[0]);
    f.indexer->enqueueForSync(shots[1]);
    f.indexer->enqueuePriority(shots[2]);
    f.indexer->start();
    // Three items, plus the stream copy of the priority item, which finds it indexed.
    ASSERT_TRUE(f.waitFinished(4));
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(order,
        (std::vector<QRgb> { IndexerFixture::colourOf(3) & RGB_MASK, IndexerFixture::colourOf(1) & RGB_MASK,
            IndexerFixture::colourOf(2) & RGB_MASK }));
    EXPECT_EQ(f.recognizer->textCalls(), 3);
    EXPECT_EQ(f.indexer->runningCount(), 0);
}

TEST(VisionIndexer, ThrottlesHoldItemsBackUntilTheyLift)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("held back"));

    // Serious heat holds everything.
    f.thermal.setState(ThermalState::serious);
    f.indexer->start();
    EXPECT_TRUE(f.indexer->thermallyThrottled());
    f.indexer->enqueue(shot, {});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(f.finished.empty());
    EXPECT_EQ(f.recognizer->textCalls(), 0);

    // The footprint gate, decided while the heat holds the item and the clock stands (so the
    // held item cannot look again in between): exactly 350 MiB does not pause, above it does,
    // between the thresholds it stays paused, and at 300 MiB it resumes.
    const struct {
        uint64_t bytes;
        bool paused;
    } steps[] = {
        { uint64_t(350) * 1048576, false },
        { uint64_t(350) * 1048576 + 1, true },
        { uint64_t(301) * 1048576, true },
        { uint64_t(300) * 1048576, false },
    };
    for (const auto &step : steps) {
        f.footprint = step.bytes;
        f.indexer->updateMemoryBudgetThrottle();
        EXPECT_EQ(f.indexer->memoryBudgetThrottled(), step.paused) << step.bytes;
    }
    EXPECT_TRUE(f.finished.empty());
    // The heat goes; the item runs.
    f.thermal.setState(ThermalState::nominal);
    f.clock.advance(5s);
    ASSERT_TRUE(f.waitFinished(2));
    EXPECT_FALSE(f.indexer->memoryBudgetThrottled());
    EXPECT_EQ(f.ocrText(1), QStringLiteral("held back"));
}

TEST(VisionIndexer, MemoryPressureHoldsItemsBackUntilItHasBeenQuietForAWhile)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("after the pressure"));
    f.indexer->start();
    Q_EMIT f.memoryPressure.pressureRaised(MemoryPressureSource::Level::warning);
    EXPECT_TRUE(f.indexer->memoryThrottled());
    f.indexer->enqueue(shot, {});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(f.finished.empty());

    f.clock.advance(VisionIndexer::memoryPressureQuiet);
    ASSERT_TRUE(f.waitFinished(2));
    EXPECT_FALSE(f.indexer->memoryThrottled());
    EXPECT_EQ(f.ocrText(1), QStringLiteral("after the pressure"));

    // After a stop and a new start the notice still reaches the indexer, once.
    f.indexer->stop();
    f.indexer->start();
    Q_EMIT f.memoryPressure.pressureRaised(MemoryPressureSource::Level::critical);
    EXPECT_TRUE(f.indexer->memoryThrottled());
}

TEST(VisionIndexer, NamingSlotIsRefusedAtOnceWhenWarmAndWaitsForTheFootprint)
{
    IndexerFixture f;
    f.indexer->start();
    f.thermal.setState(ThermalState::fair);
    EXPECT_FALSE(wait(f.indexer->waitForNamingSlot(5s)));
    EXPECT_TRUE(wait(f.indexer->waitUntilUnthrottled(0s)));
    f.thermal.setState(ThermalState::nominal);
    f.footprint = uint64_t(400) * 1048576;
    EXPECT_FALSE(wait(f.indexer->waitUntilUnthrottled(0s)));
    QCoro::Task<bool> slot = f.indexer->waitForNamingSlot(5s);
    f.clock.advance(1s);
    f.footprint = uint64_t(200) * 1048576;
    f.clock.advance(1s);
    EXPECT_TRUE(wait(slot));
}

TEST(VisionIndexer, StopGivesAHeldBackPriorityItemBackAndTheNextStartRunsIt)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("after restart"));
    f.thermal.setState(ThermalState::critical);
    f.indexer->start();
    f.indexer->enqueuePriority(shot);
    // The consumer takes the item and holds it back.
    EXPECT_TRUE(processEventsUntil([&] { return f.indexer->priorityCount() == 0; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    f.indexer->stop();
    f.clock.advance(5s); // the held-back consumer wakes, sees it was stopped and gives the item back
    EXPECT_TRUE(processEventsUntil([&] { return f.indexer->priorityCount() == 1; }));
    EXPECT_FALSE(f.indexer->isRunning());
    EXPECT_TRUE(f.finished.empty());

    f.thermal.setState(ThermalState::nominal);
    f.indexer->start();
    ASSERT_TRUE(f.waitFinished(2));
    EXPECT_EQ(f.ocrText(1), QStringLiteral("after restart"));
}

// Bytes that do not decode are indexed as holding no text, so later passes do not try them again;
// a missing or empty file is left for a later pass. Nothing crashes and no row is lost.
TEST(VisionIndexer, BadImagesEndTheirItemWithoutTextAndTheNextOneIsIndexed)
{
    IndexerFixture f;
    const QByteArray png = IndexerFixture::pngOf(IndexerFixture::colourOf(1));
    const std::vector<QByteArray> bad {
        png.left(png.size() / 2), // truncated
        QByteArray("GIF89a not really"), // unsupported / corrupt
        QByteArray(), // empty file
    };
    std::vector<Screenshot> shots;
    for (size_t i = 0; i < bad.size(); ++i)
        shots.push_back(f.addShot(int(i) + 1, bad[i]));
    const Screenshot good = f.addShot(9);
    f.script(9, QStringLiteral("still indexed"));
    // A recogniser that throws loses its part, not the item.
    f.script(8, QStringLiteral("never"));
    const Screenshot throwing = f.addShot(8);
    f.recognizer->beforeAnswer = [](QRgb colour) {
        if (colour == (IndexerFixture::colourOf(8) & RGB_MASK))
            throw std::runtime_error("engine exploded");
    };
    f.indexer->start();
    for (const Screenshot &s : shots)
        f.indexer->enqueueForSync(s);
    f.indexer->enqueueForSync(throwing);
    f.indexer->enqueueForSync(good);
    ASSERT_TRUE(f.waitFinished(5));
    EXPECT_EQ(f.ocrText(1), QString());
    EXPECT_EQ(f.ocrText(2), QString());
    EXPECT_FALSE(f.ocrText(3));
    EXPECT_EQ(f.ocrText(8), QString()); // indexed, with no text
    EXPECT_EQ(f.ocrText(9), QStringLiteral("still indexed"));
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot")), 5);
}

TEST(VisionIndexer, AnItemForAnOlderRevisionWritesNothing)
{
    IndexerFixture f;
    Screenshot shot = f.addShot(1, std::nullopt, 2);
    f.script(1, QStringLiteral("stale"));
    shot.contentRevision = 1;
    f.indexer->start();
    f.indexer->enqueueForSync(shot);
    ASSERT_TRUE(f.waitFinished(1));
    EXPECT_FALSE(f.ocrText(1));
    EXPECT_EQ(f.recognizer->textCalls(), 0);
}

TEST(VisionIndexer, BackfillQueuesEveryUnindexedRowAndRecomputeForcesAFreshPass)
{
    IndexerFixture f;
    f.naming.available = false;
    for (int n = 1; n <= 3; ++n) {
        f.addShot(n);
        f.script(n, QStringLiteral("page %1").arg(n));
    }
    int queued = -1;
    QObject::connect(f.indexer.get(), &VisionIndexer::backfillFinished, [&](int count) { queued = count; });
    f.indexer->start();
    wait(f.indexer->backfill(true));
    EXPECT_EQ(queued, 3);
    ASSERT_TRUE(f.waitFinished(3));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(f.ocrText(n), QStringLiteral("page %1").arg(n));
    EXPECT_EQ(f.indexer->outstandingBackfillWork(), 0);
    EXPECT_TRUE(f.naming.requests.empty()); // no model: no naming, no retries

    // Nothing left: a second pass queues nothing (and within a minute needs force).
    queued = -1;
    wait(f.indexer->backfill(false));
    EXPECT_EQ(queued, -1);
    wait(f.indexer->backfill(true));
    EXPECT_EQ(queued, 0);

    // A forced recompute runs again on an indexed row, once, and marks its quality.
    const int before = f.recognizer->textCalls();
    f.script(2, QStringLiteral("page 2 again"));
    const auto row = wait(f.db().screenshot(sampleScreenshot(2).id(), std::nullopt));
    f.indexer->recompute(*row);
    f.indexer->recompute(*row); // already pending: ignored
    ASSERT_TRUE(f.waitFinished(5)); // the item and its stream copy
    EXPECT_EQ(f.recognizer->textCalls(), before + 1);
    EXPECT_EQ(f.ocrText(2), QStringLiteral("page 2 again"));
    const auto sync = wait(f.db().indexSync(row->id()));
    ASSERT_TRUE(sync);
    EXPECT_NE(sync->quality & VisionIndexer::forcedRecomputeBit, 0);
}

TEST(VisionIndexer, RetryableNamingIsRetriedThreeTimesThenInALaterRound)
{
    IndexerFixture f;
    const Screenshot shot = f.addShot(1);
    f.script(1, QStringLiteral("receipt"));
    for (int i = 0; i < 3; ++i)
        f.naming.outcomes.push_back(FilenameGenerationOutcome::retryable());
    f.naming.outcomes.push_back(FilenameGenerationOutcome::makeSlug(QStringLiteral("coffee_receipt")));
    f.indexer->start();
    f.indexer->enqueue(shot, {});
    // The pass, then two name-only retries, the first 5 s and the second 10 s after the answer
    // before it; the third failure ends the round.
    ASSERT_TRUE(processEventsUntil([&] { return f.naming.requests.size() == 1; }));
    for (const auto spacing : { 5s, 10s }) {
        const size_t before = f.naming.requests.size();
        ASSERT_TRUE(processEventsUntil([&] { return f.clock.pendingCount() == 1; })); // the back-off
        f.clock.advance(spacing - 1s);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(f.naming.requests.size(), before);
        f.clock.advance(1s);
        ASSERT_TRUE(processEventsUntil([&] { return f.naming.requests.size() == before + 1; }));
    }
    ASSERT_TRUE(processEventsUntil([&] { return f.indexer->runningCount() == 0; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.naming.requests.size(), 3u);
    EXPECT_EQ(f.naming.requests[2].reason, FilenameRetryReason::immediate);
    f.clock.advance(VisionIndexer::lateNamingDelay);
    ASSERT_TRUE(processEventsUntil([&] { return f.naming.requests.size() == 4; }));
    EXPECT_EQ(f.naming.requests[3].reason, FilenameRetryReason::lateRetry);
    EXPECT_FALSE(f.naming.requests[3].highPriority); // late rounds are backfill work
    EXPECT_TRUE(processEventsUntil([&] {
        const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
        return row && row->generatedName && row->generatedName->startsWith(QStringLiteral("coffee_receipt_"));
    }));
}

} // namespace
} // namespace tessaly::test
