#pragma once

#include "Core/Clock.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace tessaly {

// A short message with "Undo" after screenshots went to the Trash. Whether it shows is the
// owner's flag (presented); the banner clears the flag 4 s after it turned on, or at once when
// the user presses Undo (then runs the owner's undo). Placed inside a screen, or, without a
// parent, as a frameless tool window that stays above and never takes focus.
class TrashUndoBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds presentationTime { 4000 };

    TrashUndoBanner(Clock &clock, QString message, std::function<void()> onUndo, QWidget *parent = nullptr);

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    QString message() const;
    // A new text; the 4 s count that started when the flag turned on goes on.
    void setMessage(const QString &message);
    QPushButton *undoButton() const { return m_undo; }

Q_SIGNALS:
    void presentedChanged(bool presented);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void undo();

    Clock &m_clock;
    std::function<void()> m_onUndo;
    bool m_presented = false;
    Clock::Handle m_presentation;
    QLabel *m_message = nullptr;
    QPushButton *m_undo = nullptr;
};

} // namespace tessaly
