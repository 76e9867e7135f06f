#pragma once

class QPushButton;

namespace tessaly {

// The shared styles of main buttons (onboarding, permission screens, the warm-up window,
// coachmarks): a prominent accent button for the primary action, a plain one for the secondary.
struct CallToAction {
    static void primary(QPushButton &button);
    // Its colours follow the palette of the window the button is on; call again after that
    // palette changes.
    static void secondary(QPushButton &button);
    static void adaptive(QPushButton &button, bool isPrimary);
};

} // namespace tessaly
