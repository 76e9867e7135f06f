/*
 * Paints a hidden content widget and its rounded backdrop through one painter transform, so both
 * grow together. The size hint already covers the larger scale, so a highlight change needs a
 * repaint but no new layout. Colours and state are stored by setHighlighted() and read at the next
 * paint.
 */
#include "tessaly/UIKit/ScaledHighlight.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tessaly {

ScaledHighlight::ScaledHighlight(
    QWidget *content, QMargins padding, qreal radius, qreal highlightedScale, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_padding(padding)
    , m_radius(radius)
    , m_scale(highlightedScale)
{
    // The content must not be null. It becomes an owned child that no layout manages, so its size
    // is set by hand.
    m_content->setParent(this);
    m_content->hide();
    m_content->resize(m_content->sizeHint());
    setAccessibleName(m_content->accessibleName());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ScaledHighlight::backdropSize() const
{
    return m_content->sizeHint().grownBy(m_padding);
}

QSize ScaledHighlight::sizeHint() const
{
    const QSize backdrop = backdropSize();
    // A scale below 1 still reserves the unhighlighted size. A 40 x 20 backdrop at scale 1.25
    // gives 50 x 25, then 52 x 27 with a spare pixel on each side.
    const qreal grown = std::max<qreal>(1, m_scale);
    return QSize(int(std::ceil(backdrop.width() * grown)) + 2, int(std::ceil(backdrop.height() * grown)) + 2);
}

void ScaledHighlight::setHighlighted(bool highlighted, const QColor &fill, const QColor &outline)
{
    if (m_highlighted == highlighted && m_fill == fill && m_outline == outline)
        return;
    m_highlighted = highlighted;
    m_fill = fill;
    m_outline = outline;
    update();
}

bool ScaledHighlight::event(QEvent *event)
{
    // The content's own look changed (its text, its colours): draw it again at its new size.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildPolished) {
        m_content->resize(m_content->sizeHint());
        setAccessibleName(m_content->accessibleName());
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void ScaledHighlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre before scaling, so the picture grows evenly around it.
    painter.translate(QRectF(rect()).center());
    painter.scale(currentScale(), currentScale());
    const QSize backdrop = backdropSize();
    const QRectF box(-backdrop.width() / 2.0, -backdrop.height() / 2.0, backdrop.width(), backdrop.height());
    QPainterPath path;
    path.addRoundedRect(box, m_radius, m_radius);
    if (m_fill.alpha())
        painter.fillPath(path, m_fill);
    if (m_outline.alpha()) {
        // Stroked inside the shape.
        QPainterPath inner;
        // A 1 px pen straddles its path, so the half-unit inset keeps the stroke within the fill's
        // edge.
        inner.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), m_radius - 0.5, m_radius - 0.5);
        painter.setPen(QPen(m_outline, 1));
        painter.drawPath(inner);
    }
    const QSize content = m_content->size();
    // DrawChildren alone leaves out the content's own window background, which would cover the
    // backdrop.
    m_content->render(&painter, QPoint(int(-content.width() / 2.0), int(-content.height() / 2.0)), QRegion(),
        QWidget::DrawChildren);
}

} // namespace tessaly
