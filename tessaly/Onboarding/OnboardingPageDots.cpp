#include "tessaly/Onboarding/OnboardingPageDots.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"

#include <QPainter>

#include <algorithm>

namespace tessaly {

OnboardingPageDots::OnboardingPageDots(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingPageDots"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(label(0, 0));
}

QString OnboardingPageDots::label(int currentIndex, int count)
{
    return tr("Onboarding progress, step %1 of %2").arg(currentIndex + 1).arg(count);
}

void OnboardingPageDots::setState(int count, int currentIndex)
{
    m_count = std::max(count, 0);
    m_current = currentIndex;
    setAccessibleName(label(currentIndex, count));
    updateGeometry();
    update();
}

QSize OnboardingPageDots::sizeHint() const
{
    if (m_count == 0)
        return { 0, dotHeight };
    const bool hasActive = m_current >= 0 && m_current < m_count;
    const int width = m_count * inactiveDotWidth + (hasActive ? activeDotWidth - inactiveDotWidth : 0)
        + (m_count - 1) * spacing;
    return { width, dotHeight };
}

void OnboardingPageDots::paintEvent(QPaintEvent *)
{
    // The same row at the same size and colours is the same picture: drawn once, then kept (its
    // antialiased pills cost more than the rest of the row).
    QColor faint = AppColor::secondary();
    faint.setAlphaF(0.3);
    const QColor accent = AppColor::accent();
    const QPixmap row = KeptDrawing::get(QStringLiteral("tessaly/onboarding-dots/%1/%2/%3/%4")
                                             .arg(m_count)
                                             .arg(m_current)
                                             .arg(faint.rgba())
                                             .arg(accent.rgba()),
        size(), devicePixelRatioF(), KeptDrawing::groundUnder(this), [&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const QSize natural = sizeHint();
            qreal x = (width() - natural.width()) / 2.0;
            const qreal y = (height() - dotHeight) / 2.0;
            for (int i = 0; i < m_count; ++i) {
                const bool active = i == m_current;
                const int slot = active ? activeDotWidth : inactiveDotWidth;
                const QRectF dot(x + (slot - inactiveDotWidth) / 2.0, y, inactiveDotWidth, dotHeight);
                painter.setBrush(faint);
                painter.drawRoundedRect(dot, dotHeight / 2.0, dotHeight / 2.0);
                if (active) {
                    painter.setBrush(accent);
                    painter.drawRoundedRect(
                        QRectF(x, y, activeDotWidth, dotHeight), dotHeight / 2.0, dotHeight / 2.0);
                }
                x += slot + spacing;
            }
        });
    QPainter painter(this);
    painter.drawPixmap(0, 0, row);
}

} // namespace tessaly
