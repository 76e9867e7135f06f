#pragma once

#include "Core/Clock.h"
#include "tessaly/App/AppSettings.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <chrono>
#include <functional>

class QMouseEvent;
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
// native gesture events (begin, pan or swipe with a delta, end). With a mouse the swipe is a
// press-and-drag anywhere on the panel, measured on the screen (the panel moves under the
// pointer): a click or a short or mostly vertical drag stays the feed's, and a press on a control
// that drags by itself (text selection, sliders, scroll bars) starts no swipe. Main thread.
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
        // A mouse press at this point of the window (window coordinates) belongs to a control
        // that drags by itself; no swipe starts there. Unset: none does.
        std::function<bool(QPointF)> pressOwnedByControl;
    };

    PanelSwipeGesture(Clock &clock, Actions actions, QObject *parent = nullptr);

    // Watches the mouse, wheel and native gesture events that reach `window` (events are not taken).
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
    bool handleMouse(const QMouseEvent &event);
    // A drag and drop took the pointer over (its loop swallows the release): a swipe the mouse
    // was making goes back to where it started.
    void cancelMouseSwipe();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Distance towards the panel's edge for a horizontal movement.
    double towardsEdge(double dx) const;
    void add(QPointF delta);
    // Ends the swipe without finishing it; a panel it moved goes back.
    void abandon();
    void restartQuietEnd();
    void cancelQuietEnd();

    Clock &m_clock;
    Actions m_actions;
    QPointer<QWindow> m_window;
    bool m_tracking = false;
    bool m_recognised = false;
    // The swipe in progress is the mouse's, pressed at this point of the screen.
    bool m_mouse = false;
    QPointF m_pressAt;
    QPointF m_translation;
    Clock::Handle m_quietEnd;
};

} // namespace tessaly
