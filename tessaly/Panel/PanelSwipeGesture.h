#pragma once

#include "Core/Clock.h"
#include "tessaly/Shell/AppSettings.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <chrono>
#include <functional>

class QNativeGestureEvent;
class QWheelEvent;
class QWindow;

namespace tessaly {

// The horizontal swipe that pushes the shown panel off towards its edge. The fingers' movement
// since the swipe began is followed while it lasts (only when it leads towards the edge and is
// clearly more horizontal than vertical); at its end the panel hides when it went far enough,
// else it snaps back. A mostly vertical movement never moves the panel, so the feed scrolls as
// before: the swipe only watches the events, it never takes them.
//
// Linux delivers a touchpad's two-finger movement as wheel events with pixel deltas: with
// begin/update/end phases where the platform has them, without phases on X11, where a short
// pause in the stream ends the swipe. Touchpad gestures the platform recognises itself arrive as
// native gesture events (begin, pan or swipe with a delta, end). Main thread.
class PanelSwipeGesture : public QObject {
    Q_OBJECT
public:
    // Movement before a swipe counts at all.
    static constexpr double minimumDistance = 20;
    // A swipe that ends further than this towards the edge hides the panel.
    static constexpr double hideDistance = 80;
    // How much more horizontal than vertical a movement has to be.
    static constexpr double horizontalDominance = 1.5;
    // X11 sends no end of a touchpad scroll: this long without movement ends it.
    static constexpr std::chrono::milliseconds quietEnd { 150 };

    struct Actions {
        std::function<void(double)> followSwipe;
        std::function<void()> snapPanelBack;
        std::function<void()> hidePanel;
        // A swipe may start (the panel is shown and not sliding).
        std::function<bool()> canBegin;
        std::function<PanelEdge()> edge;
    };

    PanelSwipeGesture(Clock &clock, Actions actions, QObject *parent = nullptr);

    // Watches the wheel and native gesture events that reach `window` (events are not taken).
    void watch(QWindow *window);

    // The gesture itself, fed with the fingers' translation since its start (x to the right,
    // y downwards, in points).
    void begin();
    void change(QPointF translation);
    void end();
    bool isTracking() const { return m_tracking; }

    // The input adapters; true when the event belonged to a swipe.
    bool handleWheel(const QWheelEvent &event);
    bool handleNativeGesture(const QNativeGestureEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Distance towards the panel's edge for a horizontal movement.
    double towardsEdge(double dx) const;
    void add(QPointF delta);
    void restartQuietEnd();
    void cancelQuietEnd();

    Clock &m_clock;
    Actions m_actions;
    QPointer<QWindow> m_window;
    bool m_tracking = false;
    bool m_recognised = false;
    QPointF m_translation;
    Clock::Handle m_quietEnd;
};

} // namespace tessaly
