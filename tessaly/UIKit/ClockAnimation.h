#pragma once

#include "Core/Clock.h"

#include <QPointer>

#include <chrono>
#include <functional>

class QObject;

namespace tessaly {

// The frames of one motion on the injected clock, so tests drive it by hand: `step` runs at once
// with 0, then about 60 times a second with the seconds since the start, and a last time with the
// whole duration, after which `done` runs. Starting again replaces the running motion. Frames are
// tied to `context`: they stop with it. Main thread.
class ClockAnimation {
public:
    static constexpr std::chrono::milliseconds frame { 16 };

    ClockAnimation(Clock &clock, QObject *context);

    void start(std::chrono::milliseconds duration, std::function<void(double seconds)> step,
        std::function<void()> done = {});
    // Stops where it is, without the last step and without `done`.
    void stop();
    bool isRunning() const { return m_next.isPending(); }

private:
    void tick();

    Clock &m_clock;
    QPointer<QObject> m_context;
    std::chrono::milliseconds m_startedAt { 0 };
    std::chrono::milliseconds m_duration { 0 };
    std::function<void(double)> m_step;
    std::function<void()> m_done;
    Clock::Handle m_next;
};

} // namespace tessaly
