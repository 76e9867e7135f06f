#pragma once

#include <optional>

namespace tessaly::SessionHotKeys {

// Which facility registers the global shortcuts on this session.
enum class Kind {
    // Key grabs of the X11 display.
    x11,
    // The desktop portal's global shortcuts.
    portal,
    none,
};

// A Wayland session binds through the portal while it may offer the GlobalShortcuts interface
// (`portalOffers` empty while it has not answered) and has nothing once it says it does not: a
// grab on Xwayland would hear keys only while one of its own windows has the focus. Any other
// session grabs its keys on the X11 display when it can.
Kind choose(bool waylandSession, std::optional<bool> portalOffers, bool x11GrabsAvailable);

} // namespace tessaly::SessionHotKeys
