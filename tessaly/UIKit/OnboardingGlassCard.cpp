/*
 * Paints tinted glass and an outline behind one inset content widget; colours are read at each
 * paint, so a scheme change needs only a repaint.
 */
#include "tessaly/UIKit/OnboardingGlassCard.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessaly {

OnboardingGlassCard::OnboardingGlassCard(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    // Adding it makes the content this card's child, deleted with it.
    layout->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void OnboardingGlassCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    GlassSurface::paint(painter, QRectF(rect()), cornerRadius, withOpacity(AppColor::accent(), 0.06));
    painter.setRenderHint(QPainter::Antialiasing);
    const AppStroke stroke = AppStroke::accent();
    // The pen straddles its path, so half a stroke of inset keeps the outline unclipped: width 2
    // would give inset 1 and radius 15.
    const qreal half = stroke.width / 2;
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), cornerRadius - half, cornerRadius - half);
    painter.setPen(QPen(stroke.color, stroke.width));
    painter.drawPath(border);
}

} // namespace tessaly
