/*
 * Turns the readings of one check into a waiting time or the verdict idle; a held button outranks
 * recent input, which outranks an open menu.
 */
#include "Platform/InputIdle/InputIdle.h"

#include <cmath>

namespace tessaly {

IdleCheck InputIdle::decide(
    bool buttonHeld, std::optional<std::chrono::duration<double>> sinceLastInput, bool popupMenuOpen)
{
    if (buttonHeld)
        return { recheck };
    if (sinceLastInput) {
        const double seconds = sinceLastInput->count();
        const double limit = std::chrono::duration<double>(idleAfter).count();
        // Input 1.2345 s ago leaves 1765.5 ms, rounded up to 1766 so the next check does not come
        // too early.
        if (seconds < limit)
            return { std::chrono::milliseconds(int64_t(std::ceil((limit - seconds) * 1000.0))) };
    }
    if (popupMenuOpen)
        return { recheck };
    return {};
}

} // namespace tessaly
