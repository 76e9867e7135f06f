/*
 * Pairs one true call with one false call; a null function gets neither.
 */
#include "tessaly/Feed/PanelHold.h"

namespace tessaly {

std::shared_ptr<PanelHold> PanelHold::take(std::function<void(bool)> hold)
{
    return std::make_shared<PanelHold>(std::move(hold));
}

PanelHold::PanelHold(std::function<void(bool)> hold)
    : m_hold(std::move(hold))
    , m_held(bool(m_hold))
{
    if (m_held)
        m_hold(true);
}

PanelHold::~PanelHold()
{
    release();
}

void PanelHold::release()
{
    if (!m_held)
        return;
    // Cleared first, so a callback that calls release() again does nothing.
    m_held = false;
    m_hold(false);
}

} // namespace tessaly
