#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QString>

#include <functional>

class QWidget;

namespace tessaly {

// What the onboarding-done slide needs from the program, read when its window opens.
struct OnboardingDoneSetup {
    HotKeyConfig::CaptureDigits digits;
    // The first value of "Launch Tessaly automatically at login".
    bool openAtLogin = false;
    // A sync service is set up: only then does the slide mention the user's other computers.
    bool syncConfigured = false;
    // Applies the checkbox when the user leaves through Later or Start; the setting alone when
    // unset.
    std::function<void(bool)> applyOpenAtLogin;
    // The address "Send Link" copies; no such button while it is empty.
    QString productLink;
    // The program's count of open regular windows; nothing when unset.
    std::function<void(QWidget *)> trackWindow;

    // The product's home page, which "Send Link" hands on where the program names no other.
    static constexpr const char *defaultProductLink = "https://github.com/halvrn7/tessaly";

    // The cross-promotion window's, from the shared settings, with no sync and no login item of
    // its own: the box starts from the remote flag "open_at_login_default_enabled", as on the
    // onboarding's last page, and leaving by either button applies it.
    static OnboardingDoneSetup fromSharedSettings();
};

} // namespace tessaly
