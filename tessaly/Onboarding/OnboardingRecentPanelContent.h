#pragma once

#include "Core/Clock.h"
#include "tessaly/Onboarding/OnboardingPageServices.h"

#include "tessaly/UIKit/OnboardingStepLayout.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace tessaly {

class OnboardingEngine;
class OnboardingKeyMonitor;
class OnboardingLiveTest;
class ScaledHighlight;

// The history panel page: the keys Ctrl, Shift and 2 light up one after another, and while the
// page is shown Ctrl+Shift+2 typed in the onboarding window shows the panel (pinned) or hides it.
// The first reveal shows the success line and moves the flow on 3 s later; Continue moves on at
// once; the two together move the flow once. The page reacts to Ctrl+Shift+2 whatever panel
// shortcut the settings hold.
class OnboardingRecentPanelContent : public OnboardingStepLayout {
    Q_OBJECT
public:
    OnboardingRecentPanelContent(
        OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent = nullptr);
    ~OnboardingRecentPanelContent() override;

    static constexpr qreal pressedScale = 1.08;

    // "Ctrl", "Shift", "2".
    static QStringList keys();
    static bool isPanelKey(const QKeyEvent &event);

    // Shows or hides the panel as Ctrl+Shift+2 does.
    void togglePanel();

    int pressedKeyCount() const { return m_pressed; }
    // The key caps in order, each drawn larger while pressed.
    const QList<ScaledHighlight *> &keyCaps() const { return m_keyCaps; }
    bool hasToggled() const;
    bool didAdvance() const;
    QPushButton *continueButton() const { return m_continue; }
    QLabel *statusLine() const { return m_status; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void runCycle(int step);
    void setPressed(int count);
    void showSuccess();

    OnboardingPageServices m_services;
    Clock &m_clock;
    OnboardingLiveTest *m_liveTest = nullptr;
    OnboardingKeyMonitor *m_monitor = nullptr;
    QList<QLabel *> m_caps;
    QList<ScaledHighlight *> m_keyCaps;
    QLabel *m_status = nullptr;
    QPushButton *m_continue = nullptr;
    int m_pressed = 0;
    Clock::Handle m_cycle;
};

} // namespace tessaly
