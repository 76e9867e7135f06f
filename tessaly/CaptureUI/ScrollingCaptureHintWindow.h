#pragma once

#include "tessaly/CaptureUI/ScrollingCaptureHint.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <memory>

class QLabel;
class QWidget;

namespace tessaly {

class Clock;
class InputIdle;
class KeyGrabber;

// Where the hint panel goes beside the captured area, first that fits: below, above, right,
// left. Otherwise it could only lie over the area, and a grab on X11 would show it: the
// fallback shows no panel (the tray's stop item and Escape still end the capture).
struct ScrollingHintPlacement {
    enum class Side { below, above, right, left, fallback };
    static constexpr int panelWidth = 320;
    static constexpr int panelHeight = 68;
    static constexpr int gap = 12;

    Side side = Side::fallback;
    // The panel's top-left corner (the fallback's: centred at the bottom of the visible area).
    QPoint origin;

    // `region` and `visible` in one top-left-origin space (y grows downwards).
    static ScrollingHintPlacement place(QRect region, QRect visible);
};

// The small floating panel beside a running scrolling capture: "Scroll the content" until the
// first frame is stitched, then "Capturing…", and Stop. It finishes on Stop, Escape (grabbed
// for the capture's length, since the panel never takes the focus), the tray's stop item, or
// when the user has given no input for a while (checked on the clock; each stitched frame
// starts the watch again). Main thread.
class ScrollingCaptureHintWindow : public QObject, public ScrollingCaptureHint {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds firstIdleDelay { 3000 };

    // `inputIdle` and `escapeGrabber` may be null: no idle end, no Escape.
    ScrollingCaptureHintWindow(Clock &clock, InputIdle *inputIdle, std::unique_ptr<KeyGrabber> escapeGrabber,
        QObject *parent = nullptr);
    ~ScrollingCaptureHintWindow() override;

    // Shows the panel beside `pixels` (root pixels) and makes this hint current.
    void show(QRect pixels);
    void markScrolled() override;
    void finish() override;

    bool isFinished() const { return m_didFinish; }
    bool hasScrolled() const { return m_hasScrolled; }
    QWidget *panel() const { return m_panel.get(); }
    int idleWatchGeneration() const { return m_idleWatchGeneration; }

Q_SIGNALS:
    void finished();

private:
    void restartIdleWatch();
    void watchForIdle(int generation, std::chrono::milliseconds delay);

    Clock &m_clock;
    QPointer<InputIdle> m_inputIdle;
    std::unique_ptr<KeyGrabber> m_escape;
    std::unique_ptr<QWidget> m_panel;
    QLabel *m_subtitle = nullptr;
    bool m_didFinish = false;
    bool m_hasScrolled = false;
    int m_idleWatchGeneration = 0;
};

// The 3-pixel outline just outside the captured area: four thin windows around it, so that no
// window of ours covers the area itself (a grab would show it). Main thread.
class ScrollingCaptureRegionOutlineWindow {
public:
    static constexpr int lineWidth = 3;

    ScrollingCaptureRegionOutlineWindow();
    ~ScrollingCaptureRegionOutlineWindow();
    void show(QRect pixels);
    void close();
    bool isShown() const;

private:
    std::vector<std::unique_ptr<QWidget>> m_edges;
};

} // namespace tessaly
