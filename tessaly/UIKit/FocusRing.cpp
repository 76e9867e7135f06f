/*
 * Paints a focus ring over buttons through one shared event filter. install marks and hooks the
 * buttons, and each later paint of a focused one is taken over here: the button draws itself, then
 * the ring.
 */
#include "tessaly/UIKit/FocusRing.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace tessaly {

namespace {
const char ringed[] = "tessalyFocusRing";
}

FocusRing &FocusRing::shared()
{
    // Never deleted, so the filter stays valid for as long as buttons exist.
    static FocusRing *ring = new FocusRing;
    return *ring;
}

void FocusRing::install(QWidget *root)
{
    if (!root)
        return;
    QList<QAbstractButton *> buttons = root->findChildren<QAbstractButton *>();
    if (auto *self = qobject_cast<QAbstractButton *>(root))
        buttons.prepend(self);
    for (QAbstractButton *button : buttons) {
        if (button->property(ringed).toBool())
            continue;
        button->setProperty(ringed, true);
        button->installEventFilter(&shared());
    }
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    // The cast holds because install hooks nothing but buttons.
    auto *button = static_cast<QWidget *>(watched);
    // Forgetting the button lets ringDrawn fire again when focus returns.
    if (event->type() == QEvent::FocusOut && m_announced == button)
        m_announced.clear();
    if (event->type() != QEvent::Paint)
        return false;
    if (!button->hasFocus())
        return false;
    // The button paints itself first (called directly, so this filter does not see it again),
    // then the ring goes over it.
    static_cast<QObject *>(button)->event(event);
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(button->palette().color(button->foregroundRole()), width));
    painter.setBrush(Qt::NoBrush);
    // With a width of 2 the inset is 2, so the stroke covers 1 to 3 pixels inside the edge.
    const qreal inset = width / 2.0 + 1;
    const QRectF ring = QRectF(button->rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = std::min<qreal>(6, ring.height() / 2);
    painter.drawRoundedRect(ring, radius, radius);
    if (m_announced != button) {
        m_announced = button;
        Q_EMIT ringDrawn(button);
    }
    // Stops the normal delivery, which would paint the button over the ring.
    return true;
}

} // namespace tessaly
