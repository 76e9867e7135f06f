#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace tessaly {

class Clock;

// The countdown before a delayed full-screen capture: a round badge in the middle of the
// display counting whole seconds down to 0, then a short pause; Escape cancels. Main thread.
class CaptureCountdownWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int badgeSize = 104;
    static constexpr std::chrono::milliseconds tick { 1000 };
    static constexpr std::chrono::milliseconds finalPause { 200 };

    // True when the user cancelled; false at once for fewer than 1 second (nothing shown).
    static QCoro::Task<bool> run(int seconds, Clock &clock, QRect screenGeometry);
    // The countdown being shown, or null.
    static CaptureCountdownWindow *current();

    int count() const { return m_count; }
    void cancel();

Q_SIGNALS:
    void finished(bool cancelled);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CaptureCountdownWindow(int seconds, Clock &clock);
    QCoro::Task<> tickLoop();
    void setCount(int count);
    void finish(bool cancelled);

    Clock &m_clock;
    int m_count = 0;
    bool m_didResume = false;
};

} // namespace tessaly
