#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>

namespace tessaly {

class Clock;

// A short full-screen flash confirming a capture: white in a light appearance, black in a dark
// one, with the accent colour along the edge; it rises in 30 ms and falls in 200 ms. It ignores
// the mouse and never takes focus. On X11 the server fills it (the edge, and an inner window in
// the flash's colour), so the program never paints it: a full screen of pixels painted on this
// thread into a new backing store (33 MB at 4K, each fresh page a fault) held the first capture's
// row in the panel back, and keeping that store between captures would keep its memory at rest.
// Elsewhere it paints itself. Main thread.
class CaptureFlashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds riseDuration { 30 };
    static constexpr std::chrono::milliseconds fallDuration { 200 };
    // Steps of the fall (the rise is one step).
    static constexpr int fallSteps = 8;
    // The width of the accent edge, in device-independent pixels.
    static constexpr int edgeWidth = 6;

    explicit CaptureFlashWindow(Clock &clock, QWidget *parent = nullptr);

    // Covers `geometry` and flashes; returns when the flash is over (the window is hidden again).
    QCoro::Task<> flash(QRect geometry, bool dark);
    // Everything a flash over `geometry` does before it shows, without showing: the windows are
    // made, placed and given their colours. The first flash is made during a capture's encoding,
    // on the thread that hands the capture to the library; prepared at the launch's warm-up, it
    // costs there what later ones cost. Nothing is drawn, so nothing is kept but the windows.
    void prepare(QRect geometry, bool dark);
    double opacity() const { return m_opacity; }
    QColor color() const { return m_color; }
    // Whether the X server fills the flash (see above).
    bool filledByServer() const { return m_inside != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QPaintEngine *paintEngine() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setOpacityLevel(double opacity);
    void setServerColors();

    Clock &m_clock;
    double m_opacity = 0;
    QColor m_color = Qt::white;
    // The part inside the edge, a native window of its own that the server fills with m_color.
    QWidget *m_inside = nullptr;
    // The colours the server was last given (none yet).
    QColor m_serverEdge;
    QColor m_serverInside;
};

} // namespace tessaly
