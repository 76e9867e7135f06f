/*
 * Runs a motion as a chain of single clock callbacks: start() drops the pending one and ticks at
 * once, and each tick before the end books its successor in m_next, the handle stop() cancels.
 */
#include "tessaly/UIKit/ClockAnimation.h"

#include <algorithm>
#include <utility>

namespace tessaly {

ClockAnimation::ClockAnimation(Clock &clock, QObject *context)
    : m_clock(clock)
    , m_context(context)
{
}

void ClockAnimation::start(std::chrono::milliseconds duration, std::function<void(double)> step,
    std::function<void()> done)
{
    stop();
    m_startedAt = m_clock.elapsed();
    // A negative duration becomes 0, so the first tick is also the last: step(0) and `done` both
    // run inside start().
    m_duration = std::max(duration, std::chrono::milliseconds(0));
    m_step = std::move(step);
    m_done = std::move(done);
    tick();
}

void ClockAnimation::stop()
{
    m_next.cancel();
    m_next = {};
}

void ClockAnimation::tick()
{
    const std::chrono::milliseconds running = m_clock.elapsed() - m_startedAt;
    if (running >= m_duration) {
        m_next = {};
        // Moved out first: the last step or `done` may start the next motion.
        std::function<void(double)> step = std::move(m_step);
        std::function<void()> done = std::move(m_done);
        if (step)
            step(std::chrono::duration<double>(m_duration).count());
        if (done)
            done();
        return;
    }
    if (m_step)
        m_step(std::chrono::duration<double>(running).count());
    if (!m_context)
        return;
    // The final wait is shortened: 96 ms into a 100 ms motion, the tick comes in 4 ms, not 16.
    m_next = m_clock.scheduleAfter(std::min(frame, m_duration - running), m_context, [this] { tick(); });
}

} // namespace tessaly
