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

    // The product's home page, which "Send Link" hands on.
    static constexpr const char *defaultProductLink = "https://github.com/halvrn7/tessaly";

    // From the shared settings, with no sync and no login item of its own. The box starts from
    // the setting "open at login" as it is now, so leaving through Later never undoes a choice
    // made in the settings.
    static OnboardingDoneSetup fromSharedSettings();
};

} // namespace tessaly
