#pragma once

#include "Core/Clock.h"
#include "tessaly/UIKit/ClockAnimation.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace tessaly {

// A short message with "Undo" after screenshots went to the Trash. Whether it shows is the
// owner's flag (presented); the banner clears the flag 4 s after it turned on, or at once when
// the user presses Undo (then runs the owner's undo). The flag turns off at once and the banner
// fades out on the injected clock: 0.25 s, or 0.2 s after Undo. Placed inside a screen, or,
// without a parent, as a frameless tool window that stays above and never takes focus.
class TrashUndoBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds presentationTime { 4000 };
    static constexpr std::chrono::milliseconds fadeOut { 250 };
    static constexpr std::chrono::milliseconds undoFadeOut { 200 };

    TrashUndoBanner(Clock &clock, QString message, std::function<void()> onUndo, QWidget *parent = nullptr);

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    QString message() const;
    // A new text; the 4 s count that started when the flag turned on goes on.
    void setMessage(const QString &message);
    QPushButton *undoButton() const { return m_undo; }
    QLabel *messageLabel() const { return m_message; }
    // How opaque the banner is drawn now: 1 while presented, falling to 0 as it fades out.
    qreal opacity() const { return m_opacity; }

Q_SIGNALS:
    void presentedChanged(bool presented);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void undo();
    void present(bool presented, std::chrono::milliseconds fade);
    void setOpacity(qreal opacity);

    Clock &m_clock;
    std::function<void()> m_onUndo;
    bool m_presented = false;
    Clock::Handle m_presentation;
    ClockAnimation m_fade;
    qreal m_opacity = 1;
    QLabel *m_message = nullptr;
    QPushButton *m_undo = nullptr;
};

} // namespace tessaly
