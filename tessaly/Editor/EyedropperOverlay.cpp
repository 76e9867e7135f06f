/*
 * Turns clicks, keys and screen reader actions into normalized points on a picture and hands them
 * to one callback. A mouse click is mapped through the fitted picture rectangle, while keys and
 * accessible actions share a stored sample point, moved by `moveSample` and delivered by
 * `sampleAtSamplePoint`. The accessible interface holds no state of its own: it reads the point
 * from the overlay and calls those same two methods. Without an image aspect no path reaches the
 * callback.
 */
#include "tessaly/Editor/EyedropperOverlay.h"

#include "Drawing/AnnotationDescriber.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace tessaly {

namespace {

// The overlay as the screen reader sees it: the sample point's position as its value, its moves
// as named actions and the press action to sample.
class EyedropperAccessible : public QAccessibleWidget {
public:
    explicit EyedropperAccessible(EyedropperOverlay *overlay)
        : QAccessibleWidget(overlay, QAccessible::Graphic)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return AnnotationDescriber::pointDescription(overlay()->samplePoint());
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override
    {
        // The press action comes first, then the moves in the order of `moveActions`, the list
        // that `doAction` searches again by name.
        QStringList names { pressAction() };
        for (const EyedropperOverlay::MoveAction &action : EyedropperOverlay::moveActions())
            names << action.name;
        return names;
    }
    QString localizedActionName(const QString &name) const override
    {
        // The move names are already translated by `tr`, so they serve as both identifier and
        // label; only the press action needs the base class's lookup.
        return name == pressAction() ? QAccessibleWidget::localizedActionName(name) : name;
    }
    QString localizedActionDescription(const QString &name) const override
    {
        return name == pressAction() ? overlay()->accessibleDescription() : name;
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            overlay()->sampleAtSamplePoint();
            return;
        }
        for (const EyedropperOverlay::MoveAction &action : EyedropperOverlay::moveActions()) {
            if (action.name == name) {
                overlay()->moveSample(action.step.x(), action.step.y());
                return;
            }
        }
    }

private:
    EyedropperOverlay *overlay() const { return static_cast<EyedropperOverlay *>(widget()); }
};

QAccessibleInterface *eyedropperFactory(const QString &className, QObject *object)
{
    // The string must equal the class name in the overlay's meta-object, namespace included; after
    // a rename that misses it, the overlay would lose its value and its move actions. Null means
    // that this factory does not handle the object.
    if (className == QLatin1String("tessaly::EyedropperOverlay") && object && object->isWidgetType())
        return new EyedropperAccessible(static_cast<EyedropperOverlay *>(object));
    return nullptr;
}

} // namespace

std::vector<EyedropperOverlay::MoveAction> EyedropperOverlay::moveActions()
{
    return {
        { tr("Move Sample Left"), QPointF(-step, 0) },
        { tr("Move Sample Right"), QPointF(step, 0) },
        { tr("Move Sample Up"), QPointF(0, -step) },
        { tr("Move Sample Down"), QPointF(0, step) },
    };
}

EyedropperOverlay::EyedropperOverlay(std::optional<double> imageAspect, OnSample onSample, QWidget *parent)
    : QWidget(parent)
    , m_aspect(imageAspect)
    , m_onSample(std::move(onSample))
{
    // The function-local static runs the lambda once per process, when the first overlay is built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(eyedropperFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Color sampler"));
    setAccessibleDescription(tr("Activate to sample the color at this point"));
}

std::optional<QPointF> EyedropperOverlay::normalizedSamplePoint(
    const QPointF &click, const QSizeF &size, std::optional<double> imageAspect)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0 || !imageAspect || *imageAspect <= 0)
        return std::nullopt;
    // The picture fills the width when it is wider in proportion than the overlay, else the
    // height, and is centred. Example: aspect 2 in 400 x 400 is fitted to 400 x 200 with 100 above
    // it, so a click at (100, 150) becomes (0.25, 0.25), and one at (100, 50) gives y = -0.25 and
    // is rejected below. The edges 0 and 1 still count as inside.
    QSizeF fitted = *imageAspect > w / h ? QSizeF(w, w / *imageAspect) : QSizeF(h * *imageAspect, h);
    const QPointF q((click.x() - (w - fitted.width()) / 2) / fitted.width(),
        (click.y() - (h - fitted.height()) / 2) / fitted.height());
    if (q.x() < 0 || q.x() > 1 || q.y() < 0 || q.y() > 1)
        return std::nullopt;
    return q;
}

void EyedropperOverlay::moveSample(double dx, double dy)
{
    // Each axis stops at the picture's edge: from 0.98 a step of 0.05 ends at 1. The point is
    // stored before the event goes out, so a reader that asks for the value in response gets the
    // new one.
    m_samplePoint
        = QPointF(std::clamp(m_samplePoint.x() + dx, 0.0, 1.0), std::clamp(m_samplePoint.y() + dy, 0.0, 1.0));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, AnnotationDescriber::pointDescription(m_samplePoint));
        QAccessible::updateAccessibility(&changed);
    }
}

void EyedropperOverlay::sampleAtSamplePoint()
{
    // The stored point is already normalized and within 0...1, so it needs no fitting.
    if (m_aspect)
        m_onSample(m_samplePoint);
}

void EyedropperOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_aspect)
        return;
    // A left click beside the picture still calls the callback, with an empty optional.
    m_onSample(normalizedSamplePoint(event->position(), QSizeF(size()), m_aspect));
}

void EyedropperOverlay::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        moveSample(-step, 0);
        return;
    case Qt::Key_Right:
        moveSample(step, 0);
        return;
    case Qt::Key_Up:
        moveSample(0, -step);
        return;
    case Qt::Key_Down:
        moveSample(0, step);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        sampleAtSamplePoint();
        return;
    default:
        // Other keys go to the base class, which leaves them for the parent widget.
        QWidget::keyPressEvent(event);
    }
}

} // namespace tessaly
