#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace tessaly {

class OnboardingEngine;
class OnboardingFlow;

// The onboarding window: fixed 480 x 560, no title bar, moved by dragging its background, and
// the flow of the engine's pages inside. Its close button, Escape and the window manager's close
// (Alt+F4) put it away without finishing; the flow opens again on the page where it was left the
// next time the program starts (or when the user asks for it). Return presses the current page's
// primary button; the button that has the keyboard shows a ring.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 480, 560 };

    explicit OnboardingWindow(QWidget *parent = nullptr);
    ~OnboardingWindow() override;

    // Shows this engine's flow (a new flow each time); the window does not own the engine.
    void setEngine(OnboardingEngine *engine, const OnboardingPageServices &services);
    OnboardingEngine *engine() const { return m_engine; }
    OnboardingFlow *flow() const;
    QWidget *currentPage() const;
    QPushButton *closeButton() const { return m_close; }

    // The current page's button that Return presses, if any.
    QPushButton *defaultButton() const;

Q_SIGNALS:
    // The user put the window away before the flow finished (it is hidden, not deleted).
    void closedByUser();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void logFocus(QWidget *now, const char *when = "") const;

    QPointer<OnboardingEngine> m_engine;
    QPointer<OnboardingFlow> m_flow;
    QPushButton *m_close = nullptr;
    QPoint m_dragOffset;
};

} // namespace tessaly
