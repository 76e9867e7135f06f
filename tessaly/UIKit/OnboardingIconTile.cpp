#include "tessaly/UIKit/OnboardingIconTile.h"

#include "tessaly/UIKit/AccessibilityHiding.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace tessaly {

OnboardingIconTile::OnboardingIconTile(AppIcon icon, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(std::move(color))
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    // Decoration beside a text that says the same: nothing for assistive technology to read.
    hideFromAccessibility(this);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingIconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppStroke hairline = AppStroke::hairline();
    // Drawn inside the shape: the outline's centre runs half a line in from the edge.
    const qreal half = hairline.width / 2;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), cornerRadius, cornerRadius);
    painter.setPen(QPen(withOpacity(m_color, 0.3), hairline.width));
    painter.drawPath(outline);
    const QPixmap symbol = appIconContent(m_icon, symbolSize, devicePixelRatioF());
    const QPointF origin((width() - symbolSize) / 2.0, (height() - symbolSize) / 2.0);
    painter.drawPixmap(QRectF(origin, QSizeF(symbolSize, symbolSize)), symbol, QRectF(symbol.rect()));
}

} // namespace tessaly
