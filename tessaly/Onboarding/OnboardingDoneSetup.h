#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"

#include <functional>

class QWidget;

namespace tessaly {

// What the onboarding-done slide needs from the program, read when its window opens.
struct OnboardingDoneSetup {
    HotKeyConfig::CaptureDigits digits;
    // The first value of "Launch Tessaly automatically at login"; the current setting plays no
    // part, so each showing starts from the same offer.
    bool openAtLogin = false;
    // A sync service is set up: only then does the slide mention the user's other computers.
    bool syncConfigured = false;
    // Applies the checkbox when the user leaves through Later or Start; the setting alone when
    // unset.
    std::function<void(bool)> applyOpenAtLogin;
    // The program's count of open regular windows; nothing when unset.
    std::function<void(QWidget *)> trackWindow;

    // From the shared settings and the remote flag "open_at_login_default_enabled", with no sync
    // and no login item of its own.
    static OnboardingDoneSetup fromSharedSettings();
};

} // namespace tessaly
