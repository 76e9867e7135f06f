#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"

#include <QWidget>

class QPushButton;

namespace tessaly {

class OnboardingEngine;

// The page about the desktop's own screenshot shortcuts (shown while the remote flag
// "show_system_shortcuts" is on). No desktop on X11 takes Ctrl+Shift with a digit for itself, so
// the check answers a definite no: the page says Tessaly receives the keys, and Continue records
// the keys as freed ("capture.shortcuts.freed") and moves on. "Open System Settings" opens the
// desktop's keyboard settings with the video window beside them; its "Done" does what Continue does.
class OnboardingSystemShortcutsContent : public QWidget {
    Q_OBJECT
public:
    OnboardingSystemShortcutsContent(
        OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent = nullptr);

    static QString statusText();
    QPushButton *continueButton() const { return m_continue; }
    // Absent when the program can neither open the settings nor show the video.
    QPushButton *openSettingsButton() const { return m_openSettings; }

private:
    QPushButton *m_continue = nullptr;
    QPushButton *m_openSettings = nullptr;
};

} // namespace tessaly
