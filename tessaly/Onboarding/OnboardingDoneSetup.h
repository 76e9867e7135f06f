#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QString>

#include <functional>

class QSettings;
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

    // Whether "Later" applies the box too; the cross-promotion window leaves the login item as it
    // is on Later (the box starts from a remote default there, not from the user's choice).
    bool laterAppliesOpenAtLogin = true;

    // The product's home page as the settings name it ("website.url"), which "Send Link" hands on.
    static QString homePageLink(const QSettings &defaults);

    // The cross-promotion window's, from the shared settings, with no sync and no login item of
    // its own: the box starts from the remote flag "open_at_login_default_enabled", and only
    // "Open Tessaly" applies it.
    static OnboardingDoneSetup fromSharedSettings();
};

} // namespace tessaly
