/*
 * Draws one palette ink as a round button and supplies paintInkDisc(), the face that other ink
 * cells can paint too. The owner drives the state through setSelected() and
 * setDifferentiateWithoutColor(); each repaints only on a real change. A click does not toggle the
 * button, so the check state follows setSelected() alone.
 */
#include "tessaly/Editor/EditorColorSwatch.h"

#include "tessaly/Editor/EditorInkColors.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace tessaly {

void paintInkDisc(QPainter &painter, const QRectF &disc, const QColor &fill, bool selected)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    // Without clearing the brush, the edge and ring ellipses would be filled as well.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(EditorColor::primaryMuted(), 1));
    painter.drawEllipse(disc);
    if (selected) {
        painter.setPen(QPen(AppColor::accent(), 3));
        painter.drawEllipse(disc);
    }
}

EditorColorSwatch::EditorColorSwatch(int index, CodableColor color, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    const QString name = colorName(index);
    setAccessibleName(name);
    setAccessibleDescription(tr("Ink color"));
    setToolTip(name);
    setFocusPolicy(Qt::TabFocus);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void EditorColorSwatch::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Order matters: setChecked() does nothing on a button that is not checkable. When
    // deselecting, setCheckable(false) already clears the check.
    setCheckable(selected);
    setChecked(selected);
    update();
}

void EditorColorSwatch::setDifferentiateWithoutColor(bool on)
{
    if (on == m_differentiateWithoutColor)
        return;
    m_differentiateWithoutColor = on;
    update();
}

bool EditorColorSwatch::hitButton(const QPoint &pos) const
{
    // Measured from the centre, so the corners do not count: in a 44 × 44 widget, (3, 3) lies
    // about 26.9 away, beyond the radius of 22.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= hitDiameter / 2.0;
}

void EditorColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(QRectF(rect()).center() - QPointF(disc / 2.0, disc / 2.0), QSizeF(disc, disc));
    paintInkDisc(painter, face, inkQColor(m_color), m_selected);
    if (showsCheckmark()) {
        const QColor mark = inkWantsDarkMark(m_color) ? QColor(Qt::black) : QColor(Qt::white);
        const int size = 12;
        const QPixmap glyph = symbolIconTinted(SymbolIcon::checkmark, mark, size, devicePixelRatioF());
        // The source is the glyph's whole pixel area, so it fills the 12-unit square at any pixel
        // ratio.
        painter.drawPixmap(QRectF(face.center() - QPointF(size / 2.0, size / 2.0), QSizeF(size, size)), glyph,
            QRectF(glyph.rect()));
    }
    if (hasFocus()) {
        painter.setPen(QPen(AppColor::accent(), 1.5, Qt::DotLine));
        // Four units outside the disc, clear of the accent ring, which reaches only 1.5 beyond it.
        painter.drawEllipse(face.adjusted(-4, -4, 4, 4));
    }
}

} // namespace tessaly
