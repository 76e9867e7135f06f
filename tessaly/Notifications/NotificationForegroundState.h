#pragma once

namespace tessaly {

// Whether the user is looking at the program: notifiers drop their notices while one of its
// windows is on screen. Windows the user cannot work in (the panel's anchor tab, the screen-edge
// tracker, toasts: all refuse focus) do not count, or no notice would ever be posted; nor do windows
// mapped outside every screen (the panel while it warms up).
class NotificationForegroundState {
public:
    // Main thread. True when no window the user can work in is visible.
    static bool noAppWindowVisible();
};

} // namespace tessaly
