#pragma once

#include "Drawing/CodableColor.h"

#include <QAbstractButton>

namespace tessaly {

// One ink of the palette: a 28-pixel disc with a hairline edge, ringed in the accent colour when
// it is the current ink, with a check mark as well when the user asked not to rely on colour
// alone. It takes clicks within a 44-pixel circle. Main thread.
class EditorColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int disc = 28;
    static constexpr int hitDiameter = 44;

    EditorColorSwatch(int index, CodableColor color, QWidget *parent = nullptr);

    const CodableColor &ink() const { return m_color; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setDifferentiateWithoutColor(bool on);
    // Whether the check mark is drawn now.
    bool showsCheckmark() const { return m_selected && m_differentiateWithoutColor; }

    QSize sizeHint() const override { return { hitDiameter, hitDiameter }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override { }

private:
    CodableColor m_color;
    bool m_selected = false;
    bool m_differentiateWithoutColor = false;
};

// Paints the face every ink cell shares: the disc, its hairline edge and, when selected, the
// accent ring.
void paintInkDisc(QPainter &painter, const QRectF &disc, const QColor &fill, bool selected);

} // namespace tessaly
