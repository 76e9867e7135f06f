#include "tessaly/Editor/EyedropperOverlay.h"

#include "Drawing/AnnotationDescriber.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace tessaly {

EyedropperOverlay::EyedropperOverlay(std::optional<double> imageAspect, OnSample onSample, QWidget *parent)
    : QWidget(parent)
    , m_aspect(imageAspect)
    , m_onSample(std::move(onSample))
{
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
    QSizeF fitted = *imageAspect > w / h ? QSizeF(w, w / *imageAspect) : QSizeF(h * *imageAspect, h);
    const QPointF q((click.x() - (w - fitted.width()) / 2) / fitted.width(),
        (click.y() - (h - fitted.height()) / 2) / fitted.height());
    if (q.x() < 0 || q.x() > 1 || q.y() < 0 || q.y() > 1)
        return std::nullopt;
    return q;
}

void EyedropperOverlay::moveSample(double dx, double dy)
{
    m_samplePoint
        = QPointF(std::clamp(m_samplePoint.x() + dx, 0.0, 1.0), std::clamp(m_samplePoint.y() + dy, 0.0, 1.0));
    setAccessibleDescription(AnnotationDescriber::pointDescription(m_samplePoint));
}

void EyedropperOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_aspect)
        return;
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
        if (m_aspect)
            m_onSample(m_samplePoint);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace tessaly
