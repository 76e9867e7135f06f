#pragma once

#include "Drawing/Stroke.h"
#include "tessaly/Editor/EditorZoomState.h"
#include "tessaly/UIKit/ClockAnimation.h"
#include "tessaly/UIKit/Spring.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;

namespace tessaly {

class AppSettings;
class Clock;
class MotionPreferenceSource;

// Holds the editor's canvas and lets the user magnify it 1 to 6 times and move around it: by a
// touchpad pinch (or Ctrl+wheel, the mouse's stand-in, anchored at the pointer), by dragging
// (with Space held, or with the select tool while nothing is selected), by scrolling, by
// Ctrl+plus, Ctrl+equals, Ctrl+minus and Ctrl+0, by a double click, by the accessibility actions
// "Zoom In" and "Zoom Out", and on the host's request. The canvas is never changed: it is laid
// out larger than the container about the container's centre, moved, and clipped by it, and
// keeps working in its own normalized coordinates. Animations run on the injected clock. Main
// thread.
class EditorZoomContainer : public QWidget {
    Q_OBJECT
public:
    static constexpr Spring zoomSpring { 0.3, 0.8 };
    static constexpr Spring flingSpring { 0.4, 0.85 };

    explicit EditorZoomContainer(Clock &clock, QWidget *parent = nullptr);
    ~EditorZoomContainer() override;

    // The canvas; the container becomes its parent.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // The host's inputs, given on every change.
    void setTool(Stroke::Tool tool);
    Stroke::Tool tool() const { return m_tool; }
    void setHasSelection(bool hasSelection);
    void setSpacePanning(bool isSpacePanning);
    // With motion reduced every zoom change and the fling after a pan apply at once. Motion is
    // reduced when the editor's own setting asks for it or the desktop does.
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool reducesMotion() const { return m_reduceMotion || m_desktopReducesMotion; }
    // Follows the desktop's wish for reduced motion from now on (the source must outlive the
    // container or be destroyed first).
    void followMotionPreference(MotionPreferenceSource &source);
    // Follows the editor's own reduce-motion setting from now on (same lifetime rule).
    void followSettings(AppSettings &settings);

    // The host sets it to ask for a reset; the container resets and sets it back to false
    // (triggerResetChanged(false)). Setting it while already false does nothing.
    void setTriggerReset(bool trigger);
    bool triggerReset() const { return m_triggerReset; }

    const EditorZoomState &zoomState() const { return m_state; }
    // The scale and offset shown now (an animation may still be carrying them to the committed
    // ones).
    double shownScale() const;
    QPointF shownOffset() const;
    bool isAnimating() const { return m_animation.isRunning(); }

    void stepZoom(double step);
    void resetZoom();
    void zoomIn();
    void zoomOut();

Q_SIGNALS:
    void triggerResetChanged(bool trigger);
    // The committed scale or offset changed.
    void zoomChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Shown {
        double scale = 1;
        QPointF offset;
    };
    struct Pinch {
        double magnification = 1;
        QPointF anchor;
        bool recognised = false;
    };
    struct Drag {
        QPointF pressGlobal;
        QPointF lastGlobal;
        std::chrono::milliseconds lastAt { 0 };
        QPointF velocity;
        bool panning = false;
        // The press held back from the canvas until the drag proves to be a pan.
        QPointer<QWidget> pressTarget;
        QPointF pressLocal;
        Qt::KeyboardModifiers modifiers;
    };

    // Runs `change` on the committed state, animated with `spring` unless motion is reduced.
    template<class Change>
    void animated(const Spring &spring, Change &&change);
    void animateFrom(Shown from, const Spring &spring);
    void stopAnimation();
    // The committed scale and offset as an animation shows them now, without live gestures.
    Shown shownBase() const;
    void committed();
    void relayout();
    void updateCursor();
    QPointF unitPoint(QPointF containerPos) const;

    bool handleNativeGesture(QNativeGestureEvent *event, QPointF containerPos);
    bool handleWheel(QWheelEvent *event, QPointF containerPos);
    void pinchBegan(QPointF containerPos);
    void pinchMagnified(double factor);
    void pinchFinished();
    bool handlePress(QWidget *target, QMouseEvent *event);
    bool handleMove(QMouseEvent *event);
    bool handleRelease(QMouseEvent *event);
    void handleDoubleClick();
    void replayClick(const Drag &drag, QMouseEvent *release);

    Clock &m_clock;
    ClockAnimation m_animation;
    QPointer<QWidget> m_content;
    EditorZoomState m_state;
    Stroke::Tool m_tool = Stroke::Tool::select;
    bool m_hasSelection = false;
    bool m_isSpacePanning = false;
    bool m_reduceMotion = false;
    bool m_desktopReducesMotion = false;
    bool m_triggerReset = false;
    bool m_replaying = false;
    // While an animation runs, the base it started from and how far it got (0...1).
    Shown m_animatedFrom;
    double m_animationProgress = 1;
    std::optional<Pinch> m_pinch;
    std::optional<Drag> m_drag;
};

} // namespace tessaly
