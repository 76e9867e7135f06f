#include "tessaly/Panel/PanelSwipeGesture.h"

#include <QEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace tessaly {

PanelSwipeGesture::PanelSwipeGesture(Clock &clock, Actions actions, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_actions(std::move(actions))
{
}

void PanelSwipeGesture::watch(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // The window sees each event from the desktop once, before any widget inside it takes it.
    if (m_window)
        m_window->installEventFilter(this);
}

double PanelSwipeGesture::towardsEdge(double dx) const
{
    const PanelEdge edge = m_actions.edge ? m_actions.edge() : PanelEdge::right;
    return edge == PanelEdge::right ? dx : -dx;
}

void PanelSwipeGesture::begin()
{
    cancelQuietEnd();
    m_tracking = !m_actions.canBegin || m_actions.canBegin();
    m_recognised = false;
    m_translation = QPointF();
}

void PanelSwipeGesture::change(QPointF translation)
{
    if (!m_tracking)
        return;
    m_translation = translation;
    if (!m_recognised) {
        if (std::hypot(translation.x(), translation.y()) < minimumDistance)
            return;
        m_recognised = true;
    }
    const double d = towardsEdge(translation.x());
    const bool follows = d > 0 && d > horizontalDominance * std::abs(translation.y());
    if (m_actions.followSwipe)
        m_actions.followSwipe(follows ? d : 0);
}

void PanelSwipeGesture::end()
{
    cancelQuietEnd();
    if (!m_tracking)
        return;
    m_tracking = false;
    // Nothing to finish for a movement too short to count, or for a panel put away meanwhile.
    if (!m_recognised || (m_window && !m_window->isVisible()))
        return;
    const double dx = m_translation.x();
    const double d = towardsEdge(dx);
    if (d > hideDistance && std::abs(dx) > horizontalDominance * std::abs(m_translation.y())) {
        if (m_actions.hidePanel)
            m_actions.hidePanel();
    } else if (m_actions.snapPanelBack) {
        m_actions.snapPanelBack();
    }
}

void PanelSwipeGesture::add(QPointF delta)
{
    change(m_translation + delta);
}

void PanelSwipeGesture::restartQuietEnd()
{
    cancelQuietEnd();
    m_quietEnd = m_clock.scheduleAfter(quietEnd, this, [this] { end(); });
}

void PanelSwipeGesture::cancelQuietEnd()
{
    m_quietEnd.cancel();
}

void PanelSwipeGesture::abandon()
{
    const bool moved = m_tracking && m_recognised;
    m_tracking = false;
    m_mouse = false;
    cancelQuietEnd();
    if (moved && m_actions.snapPanelBack)
        m_actions.snapPanelBack();
}

void PanelSwipeGesture::cancelMouseSwipe()
{
    if (m_mouse)
        abandon();
}

bool PanelSwipeGesture::handleMouse(const QMouseEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
        if (event.button() != Qt::LeftButton || event.buttons() != Qt::LeftButton) {
            // Another button during the drag: whatever moved goes back.
            cancelMouseSwipe();
            return false;
        }
        if (m_actions.pressOwnedByControl && m_actions.pressOwnedByControl(event.position()))
            return false;
        begin();
        m_mouse = m_tracking;
        m_pressAt = event.globalPosition();
        return m_mouse;
    case QEvent::MouseMove:
        if (!m_mouse)
            return false;
        if (!event.buttons().testFlag(Qt::LeftButton)) {
            // The release reached some other window: the drag ended where it was last seen.
            m_mouse = false;
            end();
            return true;
        }
        // Screen coordinates: the panel itself moves under the pointer while it follows.
        change(event.globalPosition() - m_pressAt);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_mouse || event.button() != Qt::LeftButton)
            return false;
        m_mouse = false;
        change(event.globalPosition() - m_pressAt);
        end();
        return true;
    default:
        return false;
    }
}

bool PanelSwipeGesture::handleWheel(const QWheelEvent &event)
{
    // The fingers on a touchpad do not add to a drag the mouse is making.
    if (m_mouse)
        return false;
    // A wheel without pixel deltas is a mouse wheel, never a swipe; the glide after the fingers
    // left the touchpad is not the user's movement.
    if (event.pixelDelta().isNull() && event.phase() != Qt::ScrollBegin && event.phase() != Qt::ScrollEnd)
        return false;
    if (event.phase() == Qt::ScrollMomentum)
        return false;
    // The deltas follow the content; with the desktop's natural scrolling they already follow
    // the fingers, otherwise they point the other way.
    const QPointF delta = event.inverted() ? QPointF(event.pixelDelta()) : -QPointF(event.pixelDelta());
    switch (event.phase()) {
    case Qt::ScrollBegin:
        begin();
        add(delta);
        break;
    case Qt::ScrollUpdate:
        if (!m_tracking)
            begin();
        add(delta);
        break;
    case Qt::ScrollEnd:
        add(delta);
        end();
        break;
    case Qt::NoScrollPhase:
        if (!m_tracking)
            begin();
        add(delta);
        if (m_tracking)
            restartQuietEnd();
        break;
    case Qt::ScrollMomentum:
        break;
    }
    return true;
}

bool PanelSwipeGesture::handleNativeGesture(const QNativeGestureEvent &event)
{
    if (m_mouse)
        return false;
    switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
        begin();
        return true;
    case Qt::PanNativeGesture:
    case Qt::SwipeNativeGesture:
        add(event.delta());
        return m_tracking;
    case Qt::EndNativeGesture:
        end();
        return true;
    case Qt::ZoomNativeGesture:
    case Qt::RotateNativeGesture:
    case Qt::SmartZoomNativeGesture:
        // A pinch or a rotation is no swipe: whatever moved goes back.
        abandon();
        return false;
    }
    return false;
}

bool PanelSwipeGesture::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Wheel:
        handleWheel(*static_cast<QWheelEvent *>(event));
        break;
    case QEvent::NativeGesture:
        handleNativeGesture(*static_cast<QNativeGestureEvent *>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        handleMouse(*static_cast<QMouseEvent *>(event));
        break;
    case QEvent::DragEnter:
        // A row of the feed started a drag and drop, whose loop now owns the pointer.
        cancelMouseSwipe();
        break;
    case QEvent::Hide:
        // Put away meanwhile: nothing left to move or snap back.
        m_tracking = false;
        m_mouse = false;
        cancelQuietEnd();
        break;
    default:
        break;
    }
    return false;
}

} // namespace tessaly
