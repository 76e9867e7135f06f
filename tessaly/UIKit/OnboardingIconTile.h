#pragma once

#include "tessaly/UIKit/AppIcon.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace tessaly {

// A 36 × 36 rounded tile outlined in `color` at 0.3 with a 20 px symbol in the middle. The
// symbol keeps its own colours; the tile's colour shows in the outline. Decoration only.
class OnboardingIconTile : public QWidget {
    Q_OBJECT
public:
    OnboardingIconTile(AppIcon icon, QColor color, QWidget *parent = nullptr);

    static constexpr int side = 36;
    static constexpr int symbolSize = 20;
    static constexpr qreal cornerRadius = 10;

    // The tile in `rect` (side × side), as the widget paints it.
    static void draw(QPainter &painter, const QRectF &rect, AppIcon icon, const QColor &color, qreal ratio);

    AppIcon icon() const { return m_icon; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QColor m_color;
};

} // namespace tessaly
