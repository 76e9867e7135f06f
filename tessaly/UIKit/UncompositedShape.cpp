#include "tessaly/UIKit/UncompositedShape.h"

#include "Platform/Windowing/Xcb.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tessaly {

UncompositedShape::UncompositedShape(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
    if (window->isVisible())
        reshape();
}

void UncompositedShape::follow(QWidget *window)
{
    if (window && !xcb::compositingManagerRunning())
        shape(window);
}

void UncompositedShape::shape(QWidget *window)
{
    if (!window || window->findChild<UncompositedShape *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // A translucent window gets the 32-bit visual, and the X server shows such a window whole,
    // cut or not, when nothing composites it. Opaque, on the screen's own visual, it can be cut;
    // what it paints then lies on its background colour, not on black. (A window made already
    // keeps its visual.)
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        window->setAttribute(Qt::WA_TranslucentBackground, false);
        window->setAttribute(Qt::WA_NoSystemBackground, false);
    }
    new UncompositedShape(window);
}

QRegion UncompositedShape::opaqueRegion(const QImage &image, qreal ratio)
{
    if (image.isNull())
        return {};
    QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
    if (ratio > 1.0) {
        const QSize logical = (QSizeF(alpha.size()) / ratio).toSize().expandedTo(QSize(1, 1));
        alpha = alpha.scaled(logical, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Set bits are the opaque pixels: ThresholdAlphaDither cuts at half opacity.
    return QRegion(QBitmap::fromImage(alpha.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void UncompositedShape::reshape()
{
    QWidget *window = m_window;
    // What the window paints, without its background: the window itself is opaque, its
    // background left out for the moment.
    const bool noBackground = window->testAttribute(Qt::WA_NoSystemBackground);
    window->setAttribute(Qt::WA_NoSystemBackground, true);
    const QPixmap painted = window->grab();
    window->setAttribute(Qt::WA_NoSystemBackground, noBackground);
    QRegion region = opaqueRegion(painted.toImage(), painted.devicePixelRatio());
    // A window with nothing opaque yet (a card still fading in) keeps one pixel, not none: an
    // empty mask would clear the shape and show the whole black box.
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);
    if (window->mask() != region)
        window->setMask(region);
}

bool UncompositedShape::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show) {
        // Shaped before the window is mapped, so the box never shows.
        reshape();
        // A widget's paints arrive as update requests to it or to its native window, and as
        // exposures of that window.
        if (QWindow *handle = m_window->windowHandle(); handle && handle != m_handle) {
            m_handle = handle;
            handle->installEventFilter(this);
            xcb::useDefaultColormap(xcb::qtConnection(), xcb_window_t(m_window->winId()));
        }
        return false;
    }
    const bool paints = event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose;
    if (paints && (watched == m_window || (m_handle && watched == m_handle))) {
        // Painted first, then cut to what was painted.
        const bool handled = watched->event(event);
        if (m_window->isVisible())
            reshape();
        return handled;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tessaly
