#include "tessaly/UIKit/OnboardingIconTile.h"

#include "tessaly/UIKit/AccessibilityHiding.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"

#include <QIcon>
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

void OnboardingIconTile::draw(
    QPainter &painter, const QRectF &rect, AppIcon icon, const QColor &color, qreal ratio)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const AppStroke hairline = AppStroke::hairline();
    // Drawn inside the shape: the outline's centre runs half a line in from the edge.
    const qreal half = hairline.width / 2;
    QPainterPath outline;
    outline.addRoundedRect(rect.adjusted(half, half, -half, -half), cornerRadius, cornerRadius);
    painter.setPen(QPen(withOpacity(color, 0.3), hairline.width));
    painter.drawPath(outline);
    const QPixmap symbol = appIconContent(icon, symbolSize, ratio);
    const QPointF origin(
        rect.x() + (rect.width() - symbolSize) / 2.0, rect.y() + (rect.height() - symbolSize) / 2.0);
    painter.drawPixmap(QRectF(origin, QSizeF(symbolSize, symbolSize)), symbol, QRectF(symbol.rect()));
    painter.restore();
}

void OnboardingIconTile::paintEvent(QPaintEvent *)
{
    // The same tile (symbol, colours, icon theme, size and pixel ratio) is the same picture: drawn
    // once, then kept. Its antialiased outline and the symbol's pixmap cost more than one copy, and
    // a window built again (the onboarding at each presentation) paints the same tiles again.
    const QColor symbolColor = appIconPrimaryColor(m_icon);
    const QString key = QStringLiteral("tessaly/icon-tile/%1/%2/%3/%4")
                            .arg(int(m_icon))
                            .arg(m_color.rgba())
                            .arg(symbolColor.isValid() ? symbolColor.rgba() : 0)
                            .arg(QIcon::themeName());
    const qreal ratio = devicePixelRatioF();
    const QPixmap tile = KeptDrawing::get(key, size(), ratio, KeptDrawing::groundUnder(this), [&](QPainter &painter) {
        draw(painter, QRectF(rect()), m_icon, m_color, ratio);
    });
    QPainter painter(this);
    painter.drawPixmap(0, 0, tile);
}

} // namespace tessaly
