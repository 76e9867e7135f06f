/*
 * Checks how a capture stream's callbacks reach the scrolling hint. The callbacks may come from
 * any thread and only queue a step; the main thread later runs it against whichever hint is
 * current at that moment, or does nothing if there is none. The tests therefore call from a
 * worker, join it, and process events before looking at a recording hint. The last test covers the
 * shared running flag.
 */
#include "tessaly/CaptureUI/ScrollingCaptureHint.h"
#include "tessaly/CaptureUI/ScrollingCapturePacing.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// A hint that records what reached it and ends like the real one: once, leaving no current.
class RecordingHint : public ScrollingCaptureHint {
public:
    void markScrolled() override
    {
        if (!hasScrolled) {
            hasScrolled = true;
            ++scrolledNotices;
        }
        // Counted for each frame, while the notice above is given once, so the two numbers tell
        // repeated frames from the first.
        ++idleWatchGeneration;
    }
    void finish() override
    {
        if (finished)
            return;
        finished = true;
        ++completions;
        if (current() == this)
            setCurrent(nullptr);
    }
    bool hasScrolled = false;
    int scrolledNotices = 0;
    int idleWatchGeneration = 0;
    bool finished = false;
    int completions = 0;
};

void drainMainThread()
{
    // The second pass gives a turn to steps that handlers queued during the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class ScrollingCapturePacingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Queued steps are run while this test still stands, so they cannot reach a hint of the
        // next one.
        drainMainThread();
        ScrollingCaptureHint::setCurrent(nullptr);
    }
};

TEST_F(ScrollingCapturePacingTest, TheStreamDeliversAtMostFourFramesASecond)
{
    EXPECT_EQ(ScrollingCapturePacing::frameInterval(), 250ms);
    std::chrono::milliseconds fromWorker {};
    // The interval is also asked for off the main thread. The join makes the plain variable
    // readable here without a lock.
    std::thread worker([&] { fromWorker = ScrollingCapturePacing::frameInterval(); });
    worker.join();
    EXPECT_EQ(fromWorker, 250ms);
}

TEST_F(ScrollingCapturePacingTest, FramesFromTheStreamThreadMarkTheCurrentHintOnTheMainThread)
{
    RecordingHint hint;
    ScrollingCaptureHint::setCurrent(&hint);
    std::thread stream([] {
        for (int i = 0; i < 3; ++i)
            ScrollingCapturePacing::frameAppended();
    });
    stream.join();
    // The callbacks only queued their steps: nothing reached the hint off the main thread.
    EXPECT_EQ(hint.idleWatchGeneration, 0);
    drainMainThread();
    EXPECT_TRUE(hint.hasScrolled);
    EXPECT_EQ(hint.scrolledNotices, 1);
    EXPECT_EQ(hint.idleWatchGeneration, 3);
}

TEST_F(ScrollingCapturePacingTest, StepsWithoutACurrentHintDoNothing)
{
    RecordingHint hint; // made but never presented
    ScrollingCapturePacing::frameAppended();
    ScrollingCapturePacing::streamStopped();
    drainMainThread();
    EXPECT_EQ(hint.idleWatchGeneration, 0);
    EXPECT_EQ(hint.completions, 0);
}

TEST_F(ScrollingCapturePacingTest, AStreamThatStopsByItselfEndsTheHintOnceAndLaterStepsFindNone)
{
    RecordingHint hint;
    ScrollingCaptureHint::setCurrent(&hint);
    std::thread report([] {
        // The first stop finishes the hint and clears the current pointer. The second stop and the
        // frame, queued behind it, find none, so completions stays 1 and no watch is restarted.
        ScrollingCapturePacing::streamStopped();
        ScrollingCapturePacing::streamStopped();
        ScrollingCapturePacing::frameAppended();
    });
    report.join();
    drainMainThread();
    EXPECT_EQ(hint.completions, 1);
    EXPECT_EQ(ScrollingCaptureHint::current(), nullptr);
    EXPECT_EQ(hint.idleWatchGeneration, 0);
}

TEST_F(ScrollingCapturePacingTest, AHintThatGoesAwayIsNoLongerCurrent)
{
    {
        // The hint leaves scope without finish(), so its destruction alone has to clear the
        // pointer before the queued step runs.
        RecordingHint hint;
        ScrollingCaptureHint::setCurrent(&hint);
        ScrollingCapturePacing::frameAppended();
    }
    EXPECT_EQ(ScrollingCaptureHint::current(), nullptr);
    drainMainThread(); // the queued step finds nothing to reach
}

TEST_F(ScrollingCapturePacingTest, TheRunFlagNotifiesOnlyWhenItChanges)
{
    ScrollingCaptureRunState &state = ScrollingCaptureRunState::shared();
    // The state is shared by the whole process, so it is set to a known value before the spy
    // starts counting.
    state.setRunning(false);
    QSignalSpy changes(&state, &ScrollingCaptureRunState::isRunningChanged);
    state.setRunning(false);
    EXPECT_EQ(changes.count(), 0);
    state.setRunning(true);
    state.setRunning(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(state.isRunning());
    state.setRunning(false);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(state.isRunning());
}

} // namespace
} // namespace tessaly::test
