#pragma once

#include "Core/Clock.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Onboarding/OnboardingPageServices.h"

#include "tessaly/UIKit/OnboardingStepLayout.h"

class QLabel;
class QPushButton;

namespace tessaly {

class OnboardingEngine;
class OnboardingKeyMonitor;
class OnboardingLiveTest;
class ScaledHighlight;
class ShortcutKeyCaps;

// The capture shortcuts page: the three capture keys as key caps with a moving highlight, and a
// live test. While it is shown, Ctrl+Shift and a capture digit typed in the onboarding window
// (or caught by the program's own key grab while the window is active) asks for that capture
// with the onboarding trigger; the first panel reveal shows the success line and moves the flow
// on 3 s later. Continue moves on at once; the two together move the flow once.
class OnboardingShortcutsContent : public OnboardingStepLayout {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds highlightInterval { 1600 };
    static constexpr qreal highlightScale = 1.06;

    OnboardingShortcutsContent(
        OnboardingEngine &engine, const OnboardingPageServices &services, QWidget *parent = nullptr);
    ~OnboardingShortcutsContent() override;

    static QString hintText(const HotKeyConfig::CaptureDigits &digits);
    // Where nothing binds the shortcuts: which commands to give shortcuts of the desktop's own.
    static QString desktopBindingText();
    // The capture a key press asks for: Ctrl+Shift exactly and one of the three digits.
    static std::optional<CaptureMode> modeFor(
        const QKeyEvent &event, const HotKeyConfig::CaptureDigits &digits);

    // Asks for the capture with the onboarding trigger; true when the page took it.
    bool requestCapture(CaptureMode mode);

    int activeHighlightIndex() const { return m_highlight; }
    // The three columns' key caps, with their backdrops, in order.
    const QList<ScaledHighlight *> &keyCaps() const { return m_highlights; }
    bool hasTriedAction() const;
    bool didAdvance() const;
    QPushButton *continueButton() const { return m_continue; }
    QLabel *statusLine() const { return m_status; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleHighlight();
    void showSuccess();
    void refreshHighlight();
    // The status line's hint, for how the shortcuts are bound now (until the test succeeded).
    void refreshHint();

    OnboardingEngine &m_engine;
    OnboardingPageServices m_services;
    Clock &m_clock;
    OnboardingLiveTest *m_liveTest = nullptr;
    OnboardingKeyMonitor *m_monitor = nullptr;
    QList<ShortcutKeyCaps *> m_caps;
    QList<ScaledHighlight *> m_highlights;
    QList<QLabel *> m_labels;
    QLabel *m_status = nullptr;
    QPushButton *m_continue = nullptr;
    int m_highlight = 0;
    Clock::Handle m_highlightTimer;
};

} // namespace tessaly
