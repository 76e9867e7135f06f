/*
 * Checks how the engine stores its serialized states in the background: one write at a time, with
 * states that arrive during a write reduced to the newest, and with queued ones dropped by an
 * account reset or by the engine's release. The probe replaces the write function with one from
 * RecordingWriter, which holds the first write at a semaphore. A test queues more states
 * meanwhile, keeps a reference to the stream, opens the gate, waits for the drain to settle and
 * compares what was recorded.
 */
#include "Sync/SyncEngineStateWrite.h"
#include "tests/Sync/SyncEngineHarness.h"

#include <QList>
#include <QSemaphore>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tessaly {
namespace test {
struct StateTag;
}

template<>
struct SyncEngineTestProbe<test::StateTag> {
    using Writer = std::function<void(const QString &, const QByteArray &)>;
    // Also counts the telemetry of each write, instead of the process's shared stage telemetry.
    static void installWriter(SyncEngine &e, Writer writer, std::atomic<int> *recorded)
    {
        // Both hooks have to be in place before the first persist, or a state could still go to
        // the real settings. The counter must outlive the drain that increments it.
        test::wait(e.executor().run([&e, writer, recorded] {
            e.m_stateWriteLine->write = writer;
            e.m_stateWriteLine->recordWritten = [recorded](const QDateTime &) { ++*recorded; };
        }));
    }
    static Writer settingsWriter()
    {
        return [](const QString &key, const QByteArray &data) { QSettings().setValue(key, data); };
    }
    static void persist(SyncEngine &e, QByteArray data)
    {
        test::wait(e.executor().run([&e, data] { e.persistStateSerialization(data); }));
    }
    // Returns the task instead of waiting for it. The discard waits for the write under way, which
    // the test itself has to let through, so waiting here would hang.
    static QCoro::Task<> discard(SyncEngine &e)
    {
        return e.executor().run([&e] { e.discardPendingStateWrite(); });
    }
    // The shared pointer keeps the stream alive after the engine has let go of it, so a test can
    // still ask whether it is draining.
    static std::shared_ptr<SyncEngine::StateWriteStream> stream(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_stateWriteContinuation; }));
    }
    static std::shared_ptr<SyncEngine::StateWriteLine> line(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_stateWriteLine; }));
    }
    static std::optional<QByteArray> pendingState(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_pendingStateData; }));
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::StateTag>;

// Records the states the drain writes; the first write waits at the gate until the test opens it,
// so the test can queue more while the drain is busy.
struct RecordingWriter {
    // Guards the list, which the drain appends to while the test thread reads it.
    std::mutex mutex;
    QList<QByteArray> written;
    // Gains a permit for each write begun. The tests only look at the count and never take one, so
    // the first write stays visible.
    QSemaphore entered;
    QSemaphore gate;
    std::atomic<int> recorded = 0;

    // The returned function captures this, so the recorder has to outlive every drain that may
    // still call it.
    Probe::Writer writer()
    {
        return [this](const QString &key, const QByteArray &data) {
            EXPECT_EQ(key, SyncEngine::stateKey());
            bool first = false;
            {
                // The lock ends with this block, before the wait at the gate. Held any longer, it
                // would block writes() for as long as the first write is stopped.
                std::lock_guard lock(mutex);
                written.append(data);
                first = written.size() == 1;
            }
            // Must come before the wait at the gate: the test opens the gate only after it has
            // seen this permit.
            entered.release();
            if (first)
                gate.acquire();
        };
    }
    QList<QByteArray> writes()
    {
        std::lock_guard lock(mutex);
        return written;
    }
    // Waits until the drain is inside the first write.
    bool waitForFirstWrite()
    {
        return test::processEventsUntil([this] { return entered.available() >= 1; });
    }
};

// The stream must not be null. Its type is deduced, so the helper need not name the engine's
// nested type.
template<class Stream>
bool drainSettles(const std::shared_ptr<Stream> &stream)
{
    return test::processEventsUntil([&stream] { return !stream->isDraining(); });
}

class SyncEngineState : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove(SyncEngine::stateKey());
        QSettings().remove(SyncEngine::libraryAccountKey());
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SyncEngineState, TenUpdatesDuringAWriteStoreOnlyTheTenth)
{
    SyncEngineHarness harness;
    RecordingWriter recorder;
    Probe::installWriter(*harness.engine, recorder.writer(), &recorder.recorded);

    Probe::persist(*harness.engine, "state 1");
    ASSERT_TRUE(recorder.waitForFirstWrite());
    // States 2 to 10 arrive while state 1 is held at the gate. Each replaces the one waiting
    // before it, so nine updates lead to one further write.
    for (int i = 2; i <= 10; ++i)
        Probe::persist(*harness.engine, "state " + QByteArray::number(i));
    // Taken while the drain is still held, so the wait below follows the very stream that has
    // state 10 to write.
    const auto stream = Probe::stream(*harness.engine);
    recorder.gate.release();
    ASSERT_TRUE(drainSettles(stream));

    EXPECT_EQ(recorder.writes(), (QList<QByteArray> { "state 1", "state 10" }));
    EXPECT_EQ(recorder.recorded, 2); // one delivery-stage count per written state
    // The newest state stays known after it was written (stop() stores it again).
    EXPECT_EQ(Probe::pendingState(*harness.engine), QByteArray("state 10"));
}

TEST_F(SyncEngineState, AnUpdateQueuedBeforeAnAccountResetIsNeverWritten)
{
    SyncEngineHarness harness;
    RecordingWriter recorder;
    Probe::installWriter(*harness.engine, recorder.writer(), &recorder.recorded);
    Probe::persist(*harness.engine, "state 1");
    ASSERT_TRUE(recorder.waitForFirstWrite());
    Probe::persist(*harness.engine, "before the reset");
    const auto stream = Probe::stream(*harness.engine);
    const auto line = Probe::line(*harness.engine);

    // The reset moves the epoch on at once and then waits for the write under way.
    const int epochBefore = line->epoch;
    QCoro::Task<> discarding = Probe::discard(*harness.engine);
    // The gate may open only after the epoch has moved. Otherwise the drain could finish state 1
    // and take the queued state while it still counts as current.
    ASSERT_TRUE(test::processEventsUntil([&] { return line->epoch > epochBefore; }));
    recorder.gate.release();
    test::wait(discarding);
    ASSERT_TRUE(drainSettles(stream));

    EXPECT_EQ(recorder.writes(), (QList<QByteArray> { "state 1" }));
    // The remembered state has to go as well, since a later stop() would otherwise store it for
    // the new account.
    EXPECT_EQ(Probe::pendingState(*harness.engine), std::nullopt);
    EXPECT_EQ(Probe::stream(*harness.engine), nullptr);

    // The next update opens a new stream for the new epoch, and it is written.
    Probe::persist(*harness.engine, "after the reset");
    ASSERT_TRUE(test::processEventsUntil([&] { return recorder.writes().size() == 2; }));
    EXPECT_EQ(recorder.writes().last(), QByteArray("after the reset"));
    // The test still holds the old stream, so its address cannot be reused and different pointers
    // do mean different streams.
    EXPECT_NE(Probe::stream(*harness.engine), stream);
}

TEST_F(SyncEngineState, ReleaseWhileAWriteIsQueuedWritesNothingMore)
{
    SyncEngineHarness harness;
    RecordingWriter recorder;
    Probe::installWriter(*harness.engine, recorder.writer(), &recorder.recorded);
    Probe::persist(*harness.engine, "state 1");
    ASSERT_TRUE(recorder.waitForFirstWrite());
    Probe::persist(*harness.engine, "queued at release");
    const auto stream = Probe::stream(*harness.engine);

    // This has to return although the first write is still at the gate, so the drain must be able
    // to finish without the engine object.
    harness.engine.reset();
    recorder.gate.release();
    ASSERT_TRUE(drainSettles(stream));

    EXPECT_EQ(recorder.writes(), (QList<QByteArray> { "state 1" }));
}

TEST_F(SyncEngineState, TheNewestStateReachesTheSettings)
{
    SyncEngineHarness harness;
    std::atomic<int> recorded = 0;
    Probe::installWriter(*harness.engine, Probe::settingsWriter(), &recorded);

    Probe::persist(*harness.engine, "serialized state");

    // Polls the settings because the write happens in the background. The fixture removed the key
    // beforehand, so a match cannot be left over from another test.
    ASSERT_TRUE(test::processEventsUntil([] {
        return QSettings().value(SyncEngine::stateKey()).toByteArray() == QByteArray("serialized state");
    }));
}

} // namespace
} // namespace tessaly
