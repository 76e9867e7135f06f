/*
 * Keeps the shared run flag, storing a changed value before notifying, so listeners already read
 * the new state.
 */
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"

namespace tessaly {

ScrollingCaptureRunState &ScrollingCaptureRunState::shared()
{
    // Never deleted, so it outlives static destruction.
    static ScrollingCaptureRunState *instance = new ScrollingCaptureRunState;
    return *instance;
}

void ScrollingCaptureRunState::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT isRunningChanged(running);
}

} // namespace tessaly
