#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>

class QLabel;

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
    // The hidden live region whose name carries what screen readers announce; its last text.
    QLabel *announcer() const { return m_announcer; }

    // The texts spoken as the countdown appears and as it counts.
    static QString appearanceAnnouncement(int count);
    static QString tickAnnouncement(int count);

Q_SIGNALS:
    void finished(bool cancelled);
    // After each announcement went to assistive technologies (its alert and name change).
    void announced(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CaptureCountdownWindow(int seconds, Clock &clock);
    QCoro::Task<> tickLoop();
    void setCount(int count);
    void finish(bool cancelled);
    // Qt 6.4 has no announcement event: the live region is renamed and raises an alert.
    void announce(const QString &text);

    Clock &m_clock;
    QLabel *m_announcer = nullptr;
    int m_count = 0;
    bool m_didResume = false;
};

} // namespace tessaly
