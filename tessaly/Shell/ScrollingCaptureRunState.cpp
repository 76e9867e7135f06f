#include "tessaly/Shell/ScrollingCaptureRunState.h"

namespace tessaly {

ScrollingCaptureRunState &ScrollingCaptureRunState::shared()
{
    static ScrollingCaptureRunState *state = new ScrollingCaptureRunState;
    return *state;
}

void ScrollingCaptureRunState::setRunning(std::function<void()> finish)
{
    m_finish = std::move(finish);
    const bool running = bool(m_finish);
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

void ScrollingCaptureRunState::stop()
{
    // Taken first: the finish ends the capture, which clears the state.
    if (std::function<void()> finish = m_finish)
        finish();
}

} // namespace tessaly
