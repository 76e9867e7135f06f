/*
 * Paints the capsule and its chevron, and runs the given function on a click. Whether that
 * function is set is settled once, in the constructor, which makes the widget either a focusable
 * button or an inert picture. The drawing sits in a static method that needs no widget, so other
 * painters can produce the same capsule.
 */
#include "tessaly/Feed/StackCollapseControl.h"

#include "tessaly/Feed/ExpandedGroupFrame.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace tessaly {

StackCollapseControl::StackCollapseControl(std::function<void()> onToggle, QWidget *parent)
    : QAbstractButton(parent)
    , m_onToggle(std::move(onToggle))
{
    setObjectName(QStringLiteral("stackCollapseControl"));
    setCursor(Qt::PointingHandCursor);
    if (m_onToggle) {
        setAccessibleName(tr("Collapse stack"));
        setFocusPolicy(Qt::StrongFocus);
        connect(this, &QAbstractButton::clicked, this, [this] { m_onToggle(); });
    } else {
        // Mouse events pass through to the widget beneath, so an inert capsule doesn't swallow
        // clicks.
        setEnabled(false);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString());
    }
    resize(sizeHint());
}

QSize StackCollapseControl::sizeHint() const
{
    // At least as wide as it is tall, so a narrow capsule still gets a square click area.
    const int width = int(std::max(ExpandedGroupFrame::capsuleWidth, ExpandedGroupFrame::controlHeight));
    return { width, int(ExpandedGroupFrame::controlHeight) };
}

void StackCollapseControl::paintCapsule(QPainter &painter, const QRectF &capsule, const QColor &accent)
{
    // The save and restore pair hands the painter back as it came, which matters to callers that
    // go on drawing with it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // The chevron, bold and white.
    const QPointF c = capsule.center();
    painter.setPen(QPen(AppColor::white(), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // y grows downwards, so the middle point at -2.5 is the tip and the chevron points up.
    painter.drawPolyline(QPolygonF({ c + QPointF(-5, 2.5), c + QPointF(0, -2.5), c + QPointF(5, 2.5) }));
    painter.restore();
}

void StackCollapseControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QColor accent = AppColor::accent(dark ? ColorScheme::dark : ColorScheme::light);
    const QRectF area(rect());
    const QRectF capsule(area.center().x() - ExpandedGroupFrame::capsuleWidth / 2,
        area.center().y() - ExpandedGroupFrame::capsuleHeight / 2, ExpandedGroupFrame::capsuleWidth,
        ExpandedGroupFrame::capsuleHeight);
    paintCapsule(painter, capsule, accent);
    if (hasFocus()) {
        // A keyboard focus ring around the capsule, so the key user sees where Space goes.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Grown by 3 on each side: a capsule 28 high gets a ring 34 high with end radius 17.
        const QRectF ring = capsule.adjusted(-3, -3, 3, 3);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

} // namespace tessaly
