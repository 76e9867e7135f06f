/*
 * Keeps grabs in a set in memory instead of asking a desktop for them. Since it is a set, grabbing
 * a combination twice holds it once and a single release() frees it.
 */
#include "Platform/HotKeys/FakeKeyGrabber.h"

namespace tessaly {

FakeKeyGrabber::FakeKeyGrabber(QObject *parent)
    : KeyGrabber(parent)
{
}

KeyGrabber::GrabResult FakeKeyGrabber::grab(uint32_t keysym, int modifiers)
{
    // Unavailability is tested first, so it wins even for a combination marked taken.
    if (!m_available)
        return GrabResult::unavailable;
    if (m_taken.contains({ keysym, modifiers }))
        return GrabResult::taken;
    m_held.insert({ keysym, modifiers });
    return GrabResult::grabbed;
}

void FakeKeyGrabber::release(uint32_t keysym, int modifiers)
{
    m_held.remove({ keysym, modifiers });
}

bool FakeKeyGrabber::press(uint32_t keysym, int modifiers)
{
    if (!m_held.contains({ keysym, modifiers }))
        return false;
    Q_EMIT pressed(keysym, modifiers);
    return true;
}

} // namespace tessaly
