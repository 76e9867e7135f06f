#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"

#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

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
    // The card of the three keys: in the conflict colour while the desktop takes them
    // (`conflictActive` true), with the line saying so, or the green line once they are off
    // (false); the path to the setting while they are not known to be off.
    static QWidget *keyCard(std::optional<bool> conflictActive, QWidget *parent = nullptr);
    // The same screen without the onboarding's page around it, for a window of its own: the
    // title, the looping tutorial video, the key card.
    static QWidget *plainLayout(std::optional<bool> conflictActive, QWidget *parent = nullptr);
    QPushButton *continueButton() const { return m_continue; }
    // Absent when the program can neither open the settings nor show the video.
    QPushButton *openSettingsButton() const { return m_openSettings; }

private:
    static QVBoxLayout *titleBlock(QWidget *parent);

    QPushButton *m_continue = nullptr;
    QPushButton *m_openSettings = nullptr;
};

} // namespace tessaly
