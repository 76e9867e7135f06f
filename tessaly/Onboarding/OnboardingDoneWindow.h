#pragma once

#include "tessaly/Onboarding/OnboardingDoneSetup.h"

#include <QWidget>

class QPushButton;

namespace tessaly {

class OnboardingDoneContent;

// The onboarding's last slide in a window of its own, looking like the onboarding window: fixed
// 480 x 560, no title bar, moved by dragging its background, a close button at the top. Return
// starts, Escape is Later; its close button and the window manager's close leave without
// applying the checkbox. Any of them ends the window (finished()).
class OnboardingDoneWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize contentSize { 480, 560 };
    static constexpr const char *objectName = "tessalyOnboardingDoneWindow";

    explicit OnboardingDoneWindow(OnboardingDoneSetup setup, QWidget *parent = nullptr);

    OnboardingDoneContent *content() const { return m_content; }
    QPushButton *closeButton() const { return m_close; }

    // Closes the window without reporting finished() (its owner is ending it).
    void dismiss();

Q_SIGNALS:
    // Through Later, Start or a close; emitted once.
    void finished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void finish();

    OnboardingDoneContent *m_content = nullptr;
    QPushButton *m_close = nullptr;
    QPoint m_dragOffset;
    bool m_finished = false;
};

} // namespace tessaly
