/*
 * Picks the shortcut facility from three facts about the session; a portal that has not answered
 * counts as offering.
 */
#include "tessaly/HotKeys/SessionHotKeys.h"

namespace tessaly::SessionHotKeys {

Kind choose(bool waylandSession, std::optional<bool> portalOffers, bool x11GrabsAvailable)
{
    if (waylandSession)
        return portalOffers.value_or(true) ? Kind::portal : Kind::none;
    return x11GrabsAvailable ? Kind::x11 : Kind::none;
}

} // namespace tessaly::SessionHotKeys
