/*
 * Shows one content widget enlarged and shifted inside its own bounds, driven by pinch, wheel,
 * drag, shortcuts and accessibility actions. Input over the content comes through an event filter
 * and input on the container through its own handlers; both lead to the same handle functions,
 * which change m_state. relayout turns m_state, with any live gesture and running animation, into
 * the content's geometry. Steps of a live gesture only lay out again, while committed also
 * refreshes the cursor and emits zoomChanged. An eased change notes the shown position before
 * altering m_state, so m_state holds the target while the picture catches up.
 */
#include "tessaly/Editor/EditorZoomContainer.h"

#include "Core/Clock.h"
#include "Platform/Appearance/MotionPreferenceSource.h"
#include "tessaly/App/AppSettings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QShortcut>
#include <QWheelEvent>

#include <cmath>

namespace tessaly {

namespace {

// The translated text is also the action's identifier: actionNames offers it and doAction compares
// against it, so both must take it from here.
const QString zoomInAction()
{
    return QCoreApplication::translate("EditorZoomContainer", "Zoom In");
}

const QString zoomOutAction()
{
    return QCoreApplication::translate("EditorZoomContainer", "Zoom Out");
}

// The two named actions assistive technologies offer on the container.
class ZoomContainerAccessible : public QAccessibleWidget {
public:
    explicit ZoomContainerAccessible(EditorZoomContainer *container)
        : QAccessibleWidget(container, QAccessible::Grouping)
    {
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << zoomInAction() << zoomOutAction();
    }

    void doAction(const QString &name) override
    {
        // The cast holds because makeZoomAccessible creates this interface only for objects whose
        // class name matched the container's.
        auto *container = static_cast<EditorZoomContainer *>(widget());
        if (name == zoomInAction())
            container->zoomIn();
        else if (name == zoomOutAction())
            container->zoomOut();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks its factories with an object's class name and then those of its base classes. Returning
// null lets the search go on, so other widgets keep their usual interface.
QAccessibleInterface *makeZoomAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(EditorZoomContainer::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new ZoomContainerAccessible(static_cast<EditorZoomContainer *>(object));
    return nullptr;
}

void installZoomAccessibleFactory()
{
    // The initialiser of a function-local static runs once, so the factory is installed with the
    // first container and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(&makeZoomAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// One wheel notch (120 eighths of a degree) with Ctrl held magnifies like this much pinch.
constexpr double wheelNotchMagnification = 1.25;
// How far ahead a released drag is carried by its speed, like a flick's natural coast.
constexpr double flingLookAheadSeconds = 0.2;

} // namespace

EditorZoomContainer::EditorZoomContainer(Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_animation(clock, this)
{
    installZoomAccessibleFactory();
    setAccessibleName(tr("Screenshot canvas"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    const auto shortcut = [this](const QKeySequence &keys, auto action) {
        auto *s = new QShortcut(keys, this);
        // The container itself takes no focus, so the shortcuts have to work while the focus is on
        // the content or another child.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { stepZoom(EditorZoomState::keyboardStep); });
    // On many keyboard layouts plus is Shift with the equals key; binding equals as well lets Ctrl
    // with that key zoom in without Shift.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { stepZoom(EditorZoomState::keyboardStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { stepZoom(-EditorZoomState::keyboardStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { resetZoom(); });
    updateCursor();
}

EditorZoomContainer::~EditorZoomContainer() = default;

void EditorZoomContainer::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    // The former content only loses the filter; it is neither hidden nor deleted here. Null is
    // accepted and leaves the container without content, in which case relayout does nothing.
    if (m_content)
        m_content->removeEventFilter(this);
    m_content = content;
    if (m_content) {
        // Giving a widget a new parent hides it in Qt, hence the show call below.
        m_content->setParent(this);
        m_content->installEventFilter(this);
        m_content->show();
    }
    relayout();
}

void EditorZoomContainer::setTool(Stroke::Tool tool)
{
    m_tool = tool;
    updateCursor();
}

// Takes the current value and then each change. Only the flag is updated, so an animation already
// under way runs on and the next change to be animated sees the new value.
void EditorZoomContainer::followMotionPreference(MotionPreferenceSource &source)
{
    m_desktopReducesMotion = source.reduceMotion();
    connect(&source, &MotionPreferenceSource::reduceMotionChanged, this,
        [this](bool reduce) { m_desktopReducesMotion = reduce; });
}

void EditorZoomContainer::followSettings(AppSettings &settings)
{
    setReduceMotion(settings.editorReduceMotion());
    connect(&settings, &AppSettings::editorReduceMotionChanged, this, &EditorZoomContainer::setReduceMotion);
}

// Read when a press arrives, to decide whether it may start a pan; a drag already begun is not
// affected.
void EditorZoomContainer::setHasSelection(bool hasSelection)
{
    m_hasSelection = hasSelection;
}

void EditorZoomContainer::setSpacePanning(bool isSpacePanning)
{
    m_isSpacePanning = isSpacePanning;
    updateCursor();
}

// Works as a one-shot switch: true is announced, the zoom is reset, and the flag falls back to
// false with a second signal. Since it is false again on return, the next true triggers another
// reset.
void EditorZoomContainer::setTriggerReset(bool trigger)
{
    if (trigger == m_triggerReset)
        return;
    m_triggerReset = trigger;
    Q_EMIT triggerResetChanged(trigger);
    if (!trigger)
        return;
    resetZoom();
    m_triggerReset = false;
    Q_EMIT triggerResetChanged(false);
}

EditorZoomContainer::Shown EditorZoomContainer::shownBase() const
{
    return { m_animatedFrom.scale + (m_state.scale - m_animatedFrom.scale) * m_animationProgress,
        m_animatedFrom.offset + (m_state.offset - m_animatedFrom.offset) * m_animationProgress };
}

double EditorZoomContainer::shownScale() const
{
    // The floor of 1 keeps the content from being drawn smaller than the container, even if a
    // pinch or a spring running past its target takes the product lower.
    return std::max(1.0, shownBase().scale * m_state.pinch.scale);
}

QPointF EditorZoomContainer::shownOffset() const
{
    return shownBase().offset + m_state.pinch.anchorOffset + m_state.panDelta;
}

template<class Change>
void EditorZoomContainer::animated(const Spring &spring, Change &&change)
{
    // Must be read before the change, or start and target would be equal and nothing would move.
    // Called during an animation, it yields the point reached so far, so the new motion continues
    // from there without a jump.
    const Shown from = shownBase();
    change();
    animateFrom(from, spring);
}

void EditorZoomContainer::animateFrom(Shown from, const Spring &spring)
{
    // With motion reduced, or no distance to cover, the change shows at once; any earlier
    // animation is stopped so that it cannot overwrite the result.
    if (reducesMotion() || (from.scale == m_state.scale && from.offset == m_state.offset)) {
        m_animation.stop();
        m_animationProgress = 1;
        committed();
        return;
    }
    m_animatedFrom = from;
    m_animationProgress = 0;
    m_animation.start(
        std::chrono::milliseconds(spring.settlingMs()),
        [this, spring](double seconds) {
            m_animationProgress = spring.position(seconds);
            relayout();
        },
        [this] {
            // The spring may be only near its target when its time is up; setting 1 lands exactly
            // on m_state.
            m_animationProgress = 1;
            relayout();
        });
    // Listeners hear of the new zoom as the motion starts, not when it ends. The progress is 0
    // here, so the layout still shows the starting point.
    committed();
}

void EditorZoomContainer::stopAnimation()
{
    // A new gesture takes over from the committed values; the motion towards them is dropped.
    m_animation.stop();
    // Makes shownBase return m_state. Left at 0.4, say, the content would stay part of the way and
    // the gesture would build on that position.
    m_animationProgress = 1;
    relayout();
}

void EditorZoomContainer::committed()
{
    relayout();
    // The cursor depends on whether the scale is above 1, so it is refreshed after each committed
    // change.
    updateCursor();
    Q_EMIT zoomChanged();
}

void EditorZoomContainer::stepZoom(double step)
{
    animated(zoomSpring, [&] { m_state.stepZoom(step); });
}

void EditorZoomContainer::resetZoom()
{
    animated(zoomSpring, [&] { m_state.resetZoom(); });
}

void EditorZoomContainer::zoomIn()
{
    animated(zoomSpring, [&] { m_state.zoomIn(); });
}

void EditorZoomContainer::zoomOut()
{
    animated(zoomSpring, [&] { m_state.zoomOut(); });
}

// Zooms by resizing the content around a shifted centre. In an 800 by 600 container at scale 2
// with offset (100, 0), the content is 1600 by 1200, its centre is at (500, 300) and its top left
// corner at (-300, -300).
void EditorZoomContainer::relayout()
{
    if (!m_content)
        return;
    const double s = shownScale();
    const QSizeF scaled(width() * s, height() * s);
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + shownOffset();
    const QRectF frame(centre - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    m_content->setGeometry(frame.toRect());
}

void EditorZoomContainer::updateCursor()
{
    // The hand takes precedence over the tool's cursor only when zoomed in; at scale 1 the tool's
    // cursor stays even with space panning on.
    if (m_isSpacePanning && m_state.scale > 1)
        setCursor(Qt::ClosedHandCursor);
    else if (m_tool == Stroke::Tool::select)
        setCursor(Qt::ArrowCursor);
    else if (m_tool == Stroke::Tool::text)
        setCursor(Qt::IBeamCursor);
    else if (m_tool == Stroke::Tool::objectRedact)
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(Qt::CrossCursor);
}

// Expresses a position as fractions of the container: (200, 150) in 800 by 600 gives (0.25, 0.25).
// An empty container gives the centre, which avoids dividing by zero.
QPointF EditorZoomContainer::unitPoint(QPointF containerPos) const
{
    if (width() <= 0 || height() <= 0)
        return { 0.5, 0.5 };
    return { containerPos.x() / width(), containerPos.y() / height() };
}

void EditorZoomContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    // The limits follow the new size from the next turn of the event loop, after the layout pass
    // that reported it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The size is read when this runs, so after several quick resizes the latest one
            // counts. Passing the container as context drops the call if it is destroyed first.
            if (m_state.resize(QSizeF(size()))) {
                relayout();
                Q_EMIT zoomChanged();
            }
        },
        Qt::QueuedConnection);
}

bool EditorZoomContainer::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (handleNativeGesture(gesture, gesture->position()))
            return true;
    }
    return QWidget::event(event);
}

bool EditorZoomContainer::eventFilter(QObject *watched, QEvent *event)
{
    // During a replayed click the content must receive the events itself; taking them here again
    // would start another drag instead of delivering the click.
    if (watched != m_content || m_replaying)
        return QWidget::eventFilter(watched, event);
    // Event positions are relative to the content, which is scaled and shifted, while pinch
    // anchors are measured in the container. With the content at (-300, -300), its point (500,
    // 400) is (200, 100) here.
    const auto toContainer = [this](QPointF p) { return m_content->mapTo(this, p); };
    // What is handled here is accepted, so it does not travel on from the canvas to this
    // container's own handlers as well.
    const auto consumed = [](QEvent *e, bool handled) {
        if (handled)
            e->accept();
        return handled;
    };
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        return consumed(event, handleNativeGesture(gesture, toContainer(gesture->position())));
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        return consumed(event, handleWheel(wheel, toContainer(wheel->position())));
    }
    case QEvent::MouseButtonPress:
        return consumed(event, handlePress(m_content, static_cast<QMouseEvent *>(event)));
    case QEvent::MouseMove:
        return consumed(event, handleMove(static_cast<QMouseEvent *>(event)));
    case QEvent::MouseButtonRelease:
        return consumed(event, handleRelease(static_cast<QMouseEvent *>(event)));
    // Qt delivers the second press of a double click as this event, so that press starts no drag
    // and its release goes on to the canvas too.
    case QEvent::MouseButtonDblClick:
        // Recognised together with the canvas's own handling: the canvas sees it too.
        handleDoubleClick();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

bool EditorZoomContainer::handleNativeGesture(QNativeGestureEvent *event, QPointF containerPos)
{
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        if (!EditorZoomState::pinchEnabled(m_tool))
            return false;
        pinchBegan(containerPos);
        return true;
    case Qt::ZoomNativeGesture:
        if (!EditorZoomState::pinchEnabled(m_tool))
            return false;
        // Some touchpad drivers send no begin: the first step starts the pinch where it is.
        if (!m_pinch)
            pinchBegan(containerPos);
        // The gesture's value is the change since the last step: 0.1 means a factor of 1.1, and
        // two such steps multiply to 1.21.
        pinchMagnified(1 + event->value());
        return true;
    case Qt::EndNativeGesture:
        // The tool is not asked here, so a pinch begun before a tool change is still finished.
        if (!m_pinch)
            return false;
        pinchFinished();
        return true;
    default:
        return false;
    }
}

void EditorZoomContainer::pinchBegan(QPointF containerPos)
{
    stopAnimation();
    // The anchor stays where the pinch began for the whole gesture; the magnification starts at 1
    // and gathers the steps.
    m_pinch = Pinch { 1, unitPoint(containerPos), false };
}

void EditorZoomContainer::pinchMagnified(double factor)
{
    if (!m_pinch || !std::isfinite(factor) || factor <= 0)
        return;
    m_pinch->magnification *= factor;
    // Small changes are gathered but not shown until the total passes the threshold. Once
    // recognised, the pinch is followed even when it comes back close to 1.
    if (!m_pinch->recognised && std::abs(m_pinch->magnification - 1) < EditorZoomState::pinchThreshold)
        return;
    m_pinch->recognised = true;
    m_state.pinchChanged(m_pinch->magnification, m_pinch->anchor);
    relayout();
}

// Needs a pinch in progress, which the callers check. One that was never recognised ends without
// touching m_state.
void EditorZoomContainer::pinchFinished()
{
    const Pinch pinch = *m_pinch;
    m_pinch.reset();
    if (!pinch.recognised)
        return;
    const bool backAtOne = m_state.pinchEnded(pinch.magnification, pinch.anchor);
    // The end of the pinch is settled first, so that the spring below starts from the committed
    // offset and moves only that, back to zero.
    committed();
    if (backAtOne)
        animated(zoomSpring, [&] { m_state.offset = {}; });
}

bool EditorZoomContainer::handleWheel(QWheelEvent *event, QPointF containerPos)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // The mouse has no pinch: Ctrl+wheel is one, anchored at the pointer.
        if (!EditorZoomState::pinchEnabled(m_tool))
            return true;
        const double notches = event->angleDelta().y() / 120.0;
        if (notches == 0)
            return true;
        pinchBegan(containerPos);
        // One notch up gives 1.25, two give 1.5625 and one down gives 0.8, so equal steps up and
        // down cancel out. Each event is a complete pinch, begun and finished here.
        pinchMagnified(std::pow(wheelNotchMagnification, notches));
        if (m_pinch)
            pinchFinished();
        return true;
    }
    // Touchpads usually report pixels, which are used as they are. Otherwise the wheel angle
    // stands in for them, so one notch of 120 is passed on as a distance of 120.
    const QPointF delta
        = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta());
    if (!m_state.scroll(delta))
        return false; // at scale 1 the wheel goes on to whatever encloses the editor
    committed();
    return true;
}

void EditorZoomContainer::wheelEvent(QWheelEvent *event)
{
    if (handleWheel(event, event->position()))
        event->accept();
    else
        QWidget::wheelEvent(event);
}

// Claims a press that may become a pan before it is known whether it is only a click; the target,
// local position and modifiers are kept to replay it. The drag is tracked in global positions
// because the content moves under the pointer while panning.
bool EditorZoomContainer::handlePress(QWidget *target, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_state.panEnabled(m_tool, m_hasSelection, m_isSpacePanning))
        return false;
    stopAnimation();
    m_drag = Drag { event->globalPosition(), event->globalPosition(), m_clock.elapsed(), {}, false, target,
        event->position(), event->modifiers() };
    return true;
}

bool EditorZoomContainer::handleMove(QMouseEvent *event)
{
    if (!m_drag)
        return false;
    const QPointF t = event->globalPosition() - m_drag->pressGlobal;
    // Moves under the threshold are swallowed, so the canvas sees no drag. After that the pan uses
    // the full distance from the press, including the part before the threshold.
    if (!m_drag->panning && std::hypot(t.x(), t.y()) < EditorZoomState::panThreshold)
        return true;
    m_drag->panning = true;
    const auto now = m_clock.elapsed();
    const double dt = std::chrono::duration<double>(now - m_drag->lastAt).count();
    // Speed comes from the latest stretch alone: 30 pixels in 0.015 s is 2000 pixels per second.
    // With no time passed, the former speed is kept, as dividing by zero would spoil it.
    if (dt > 0)
        m_drag->velocity = (event->globalPosition() - m_drag->lastGlobal) / dt;
    m_drag->lastGlobal = event->globalPosition();
    m_drag->lastAt = now;
    m_state.panChanged(t);
    relayout();
    return true;
}

bool EditorZoomContainer::handleRelease(QMouseEvent *event)
{
    if (!m_drag || event->button() != Qt::LeftButton)
        return false;
    // Copied and cleared first, so the drag is already over when the code below sends events or
    // starts the fling.
    const Drag drag = *m_drag;
    m_drag.reset();
    if (!drag.panning) {
        // A press that never became a pan was a click: the canvas gets it after all.
        replayClick(drag, event);
        return true;
    }
    const QPointF t = event->globalPosition() - drag.pressGlobal;
    // The fling starts where the content was let go and coasts on by the drag's last speed.
    const Shown from { m_state.scale, m_state.offset + m_state.panDelta };
    // A drag of 100 pixels let go at 500 pixels per second aims for 100 + 500 * 0.2 = 200. A true
    // result starts the spring; otherwise the content is laid out in place.
    if (m_state.panEnded(t + drag.velocity * flingLookAheadSeconds))
        animateFrom(from, flingSpring);
    else
        relayout();
    return true;
}

void EditorZoomContainer::replayClick(const Drag &drag, QMouseEvent *release)
{
    QWidget *target = drag.pressTarget;
    if (!target)
        return;
    m_replaying = true;
    // The press is sent where it first happened, even if the pointer has since moved within the
    // threshold. Qt's buttons argument gives the state after the event: left held for the press,
    // none for the release.
    QMouseEvent press(QEvent::MouseButtonPress, drag.pressLocal, target->mapToGlobal(drag.pressLocal),
        Qt::LeftButton, Qt::LeftButton, drag.modifiers);
    QCoreApplication::sendEvent(target, &press);
    // Mapped after the press has been delivered, so a target that moved in response still gets the
    // right local position.
    const QPointF releaseLocal = target->mapFromGlobal(release->globalPosition());
    QMouseEvent up(QEvent::MouseButtonRelease, releaseLocal, release->globalPosition(), Qt::LeftButton,
        Qt::NoButton, release->modifiers());
    QCoreApplication::sendEvent(target, &up);
    m_replaying = false;
}

void EditorZoomContainer::handleDoubleClick()
{
    if (EditorZoomState::doubleClickResetsZoom(m_tool))
        resetZoom();
}

// Reached for presses on the container itself and for those the content ignores, which Qt passes
// to the parent.
void EditorZoomContainer::mousePressEvent(QMouseEvent *event)
{
    if (handlePress(this, event))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void EditorZoomContainer::mouseMoveEvent(QMouseEvent *event)
{
    // Qt hands over mouse events already accepted, so a handled one needs nothing more; the base
    // handler ignores it, which sends it on to the parent.
    if (!handleMove(event))
        QWidget::mouseMoveEvent(event);
}

void EditorZoomContainer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!handleRelease(event))
        QWidget::mouseReleaseEvent(event);
}

} // namespace tessaly
