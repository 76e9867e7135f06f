// The original-fetch buffer on the manual clock.

#include "ShellTestSupport.h"

#include "tessaly/Shell/OriginalFetchBuffer.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// Checks how reports about fetched originals are gathered and handed over in batches: one second
// after the first report, or at once when a hundred screenshots are pending. The callback stores
// batches in a list that the tests read back as a copy, both under one mutex. Time moves only when
// a test advances the manual clock, so a test waits for add to finish before it advances. The
// buffer is declared last and so is destroyed before the clock, mutex and list it uses.
class Buffer : public ::testing::Test {
protected:
    Buffer()
        : buffer([this](OriginalFetchBuffer::Batch batch) {
            QMutexLocker lock(&mutex);
            batches.push_back(std::move(batch));
        },
            clock)
    {
    }
    std::vector<OriginalFetchBuffer::Batch> delivered()
    {
        QMutexLocker lock(&mutex);
        return batches;
    }
    // Timer calls run on the buffer's own thread: wait until it has taken them.
    void settle() { wait(buffer.pendingCount()); }

    ManualClock clock;
    QMutex mutex;
    std::vector<OriginalFetchBuffer::Batch> batches;
    OriginalFetchBuffer buffer;
};

QUuid idNumber(int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

TEST_F(Buffer, ASingleReportIsDeliveredOneSecondLater)
{
    wait(buffer.add(idNumber(1), QStringLiteral("/o/1"), std::nullopt));
    clock.advance(std::chrono::milliseconds(999));
    // Without this the empty check could pass merely because the buffer's thread had not yet
    // handled the clock step.
    settle();
    EXPECT_TRUE(delivered().empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return delivered().size() == 1; }));
    const OriginalFetchBuffer::Update expected { QStringLiteral("/o/1"), std::nullopt };
    EXPECT_EQ(delivered().front().value(idNumber(1)), expected);
    EXPECT_EQ(wait(buffer.pendingCount()), 0);
}

TEST_F(Buffer, TheLatestReportOfAScreenshotWins)
{
    wait(buffer.add(idNumber(1), QStringLiteral("/o/first"), QStringLiteral("/t/first")));
    wait(buffer.add(idNumber(1), QStringLiteral("/o/second"), std::nullopt));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return delivered().size() == 1; }));
    ASSERT_EQ(delivered().front().size(), 1);
    // The later report replaces the whole update rather than merging into it, so its empty
    // optional also clears /t/first.
    const OriginalFetchBuffer::Update expected { QStringLiteral("/o/second"), std::nullopt };
    EXPECT_EQ(delivered().front().value(idNumber(1)), expected);
}

TEST_F(Buffer, TheHundredthScreenshotFlushesAtOnceAndTheNextReportArmsANewTimer)
{
    for (int n = 1; n <= 99; ++n)
        wait(buffer.add(idNumber(n), QStringLiteral("/o/%1").arg(n), std::nullopt));
    EXPECT_TRUE(delivered().empty());
    wait(buffer.add(idNumber(100), QStringLiteral("/o/100"), std::nullopt));
    // No event loop wait is needed: the full batch has been handed over by the time the hundredth
    // add completes.
    ASSERT_EQ(delivered().size(), 1u);
    EXPECT_EQ(delivered().front().size(), 100);

    // The cancelled timer delivers nothing; the next report waits its own full second.
    clock.advance(std::chrono::milliseconds(500));
    wait(buffer.add(idNumber(101), QStringLiteral("/o/101"), std::nullopt));
    clock.advance(std::chrono::milliseconds(600));
    // The clock stands at 1100 ms: past 1000, when the first timer was due, but short of 1500,
    // when the report added at 500 is due.
    settle();
    EXPECT_EQ(delivered().size(), 1u);
    clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(processEventsUntil([&] { return delivered().size() == 2; }));
    EXPECT_EQ(delivered().back().size(), 1);
}
