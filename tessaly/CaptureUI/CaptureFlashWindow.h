#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>

namespace tessaly {

class Clock;

// A short full-screen flash confirming a capture: white in a light appearance, black in a dark
// one, with the accent colour along the edge; it rises in 30 ms and falls in 200 ms. It ignores
// the mouse and never takes focus. Main thread.
class CaptureFlashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds riseDuration { 30 };
    static constexpr std::chrono::milliseconds fallDuration { 200 };
    // Steps of the fall (the rise is one step).
    static constexpr int fallSteps = 8;

    explicit CaptureFlashWindow(Clock &clock, QWidget *parent = nullptr);

    // Covers `geometry` and flashes; returns when the flash is over (the window is hidden again).
    QCoro::Task<> flash(QRect geometry, bool dark);
    double opacity() const { return m_opacity; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setOpacityLevel(double opacity);

    Clock &m_clock;
    double m_opacity = 0;
    QColor m_color = Qt::white;
};

} // namespace tessaly
