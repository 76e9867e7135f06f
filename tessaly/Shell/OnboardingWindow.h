#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Onboarding/OnboardingStepText.h"
#include "tessaly/Onboarding/OnboardingSteps.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tessaly {

class OnboardingEngine;
class OnboardingShortcutList;

// The onboarding window: fixed 480 x 560, no title bar, moved by dragging its background. It
// shows the engine's current step with Back and Continue; the last step's button finishes the
// flow. Its close button, Escape and the window manager's close (Alt+F4) put it away without
// finishing; the flow comes back at the next capture request. Keyboard: Return continues, Tab
// moves, Escape closes.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 480, 560 };

    explicit OnboardingWindow(QWidget *parent = nullptr);

    using StepText = OnboardingStepText;
    // What a step says; the last step names the capture keys the program grabs now.
    static StepText stepText(OnboardingStepKind kind, const HotKeyConfig::CaptureDigits &digits)
    {
        return OnboardingStepText::of(kind, digits);
    }

    // Shows this flow; the window does not own the engine.
    void setEngine(OnboardingEngine *engine, HotKeyConfig::CaptureDigits digits);
    OnboardingEngine *engine() const { return m_engine; }

    QString titleText() const;
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *closeButton() const { return m_close; }

    OnboardingShortcutList *shortcutList() const { return m_shortcuts; }

Q_SIGNALS:
    // The user put the window away before the flow finished (it is hidden, not deleted).
    void closedByUser();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showStep();
    void continuePressed();

    QPointer<OnboardingEngine> m_engine;
    HotKeyConfig::CaptureDigits m_digits;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QCheckBox *m_diagnostics = nullptr;
    OnboardingShortcutList *m_shortcuts = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_close = nullptr;
    QPoint m_dragOffset;
};

} // namespace tessaly
