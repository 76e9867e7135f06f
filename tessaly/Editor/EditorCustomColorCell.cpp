/*
 * Offers an ink of the user's own choice through a colour dialog and shows the current ink inside
 * a colour wheel. A click runs openDialog(), and an accepted colour goes to the callback. The cell
 * does not take over the picked colour itself: what it shows changes only when setInk() is called.
 */
#include "tessaly/Editor/EditorCustomColorCell.h"

#include "tessaly/Editor/EditorColorSwatch.h"
#include "tessaly/Editor/EditorInkColors.h"
#include "tessaly/UIKit/AppTheme.h"

#include <QColorDialog>
#include <QConicalGradient>
#include <QPainter>

#include <cmath>

namespace tessaly {

EditorCustomColorCell::EditorCustomColorCell(std::function<void(CodableColor)> onPicked, QWidget *parent)
    : QAbstractButton(parent)
    , m_onPicked(std::move(onPicked))
{
    setAccessibleName(tr("Custom color"));
    setAccessibleDescription(tr("Custom ink color — opens color picker"));
    setToolTip(tr("Custom color"));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &EditorCustomColorCell::openDialog);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void EditorCustomColorCell::setInk(const CodableColor &ink)
{
    m_ink = ink;
    // A palette ink still fills the disc, but the cell counts as selected only for an ink outside
    // the palette.
    m_custom = !isPaletteInk(ink);
    setCheckable(m_custom);
    setChecked(m_custom);
    update();
}

void EditorCustomColorCell::openDialog()
{
    // A dialog that is still up is brought forward, so a second click does not open another.
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    auto *dialog = new QColorDialog(inkQColor(m_ink), window());
    // Qt's own dialog: the desktop's may drop the opacity.
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(tr("Custom color"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling emits no colorSelected, so the callback is not run. The dialog belongs to the
    // window and may outlive this cell; naming the cell as context drops the connection with it.
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &picked) {
        if (m_onPicked)
            m_onPicked(inkFromPicked(picked));
    });
    m_dialog = dialog;
    // open() returns at once; the pick arrives later through the connection above.
    dialog->open();
}

bool EditorCustomColorCell::hitButton(const QPoint &pos) const
{
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= hitDiameter / 2.0;
}

void EditorCustomColorCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const QRectF discRect(centre - QPointF(disc / 2.0, disc / 2.0), QSizeF(disc, disc));
    paintInkDisc(painter, discRect, inkQColor(m_ink), m_custom);
    // The colour wheel around it: the palette's inks in order, closing on the first again.
    QConicalGradient gradient(centre, 0);
    // The loop runs one step past the last ink, and the modulo brings back the first: with eight
    // inks, stops 0 and 1 would both be ink 0, so no seam shows where the circle closes.
    const auto &inks = annotationColorPalette;
    for (size_t i = 0; i <= inks.size(); ++i)
        gradient.setColorAt(double(i) / double(inks.size()), inkQColor(inks[i % inks.size()]));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(gradient), 1));
    // A 1-wide pen straddles its path, so the path is drawn half a unit inside to keep the
    // stroke's outer edge at the wheel's diameter.
    painter.drawEllipse(
        QRectF(centre - QPointF(wheel / 2.0 - 0.5, wheel / 2.0 - 0.5), QSizeF(wheel - 1, wheel - 1)));
}

} // namespace tessaly
