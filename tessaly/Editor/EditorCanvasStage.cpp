/*
 * Keeps the picture and its overlays on one shared rectangle, fitted to the aspect ratio and
 * centred. A new picture, overlay, aspect or widget size leads to relayout(), which works the
 * rectangle out afresh with fittedRect().
 */
#include "tessaly/Editor/EditorCanvasStage.h"

#include <cmath>

namespace tessaly {

EditorCanvasStage::EditorCanvasStage(QWidget *parent)
    : QWidget(parent)
{
}

void EditorCanvasStage::setPictureWidget(QWidget *picture)
{
    m_picture = picture;
    picture->setParent(this);
    relayout();
}

void EditorCanvasStage::addOverlay(QWidget *overlay)
{
    overlay->setParent(this);
    m_overlays.append(overlay);
    overlay->raise();
    relayout();
}

void EditorCanvasStage::setAspect(double aspect)
{
    // fittedRect() divides by the aspect, so an unusable one becomes square.
    if (!std::isfinite(aspect) || aspect <= 0)
        aspect = 1;
    if (aspect == m_aspect)
        return;
    m_aspect = aspect;
    relayout();
}

QRect EditorCanvasStage::fittedRect(const QSize &size, double aspect)
{
    const double w = std::max(0, size.width() - 2 * margin);
    const double h = std::max(0, size.height() - 2 * margin);
    if (w <= 0 || h <= 0 || aspect <= 0)
        return QRect(margin, margin, 0, 0);
    // Full width is tried first: a 416 × 216 stage leaves 400 × 200, so aspect 1 gives 400 × 400,
    // too tall, and becomes 200 × 200 at (108, 8).
    double fw = w;
    double fh = w / aspect;
    if (fh > h) {
        fh = h;
        fw = h * aspect;
    }
    return QRectF(margin + (w - fw) / 2, margin + (h - fh) / 2, fw, fh).toRect();
}

void EditorCanvasStage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void EditorCanvasStage::relayout()
{
    const QRect rect = fittedRect(size(), m_aspect);
    if (m_picture)
        m_picture->setGeometry(rect);
    // Overlays deleted since the last layout are null here and must go before the loop
    // dereferences them.
    m_overlays.removeAll(nullptr);
    for (const QPointer<QWidget> &overlay : std::as_const(m_overlays))
        overlay->setGeometry(rect);
}

} // namespace tessaly
