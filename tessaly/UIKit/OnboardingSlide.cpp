#include "tessaly/UIKit/OnboardingSlide.h"

#include "tessaly/UIKit/AccessibilityHiding.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace tessaly {

OnboardingSlide::OnboardingSlide(QString name, qreal artworkInset, std::optional<qreal> heightCap,
    std::function<void(qreal)> onNaturalHeight, bool rendersArtwork, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_inset(artworkInset)
    , m_cap(heightCap)
    , m_onNaturalHeight(std::move(onNaturalHeight))
    , m_rendersArtwork(rendersArtwork)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Artwork only: nothing for assistive technology to read.
    hideFromAccessibility(this);
}

qreal OnboardingSlide::naturalHeight(qreal width, qreal inset)
{
    return width > 2 * inset ? inset + (width - 2 * inset) * 9.0 / 16.0 : 0;
}

qreal OnboardingSlide::height(qreal width, qreal inset, std::optional<qreal> cap)
{
    const qreal natural = naturalHeight(width, inset);
    return cap ? std::min(*cap, natural) : natural;
}

int OnboardingSlide::heightForWidth(int width) const
{
    return int(std::ceil(height(width, m_inset, m_cap)));
}

QSize OnboardingSlide::sizeHint() const
{
    return { width(), heightForWidth(width()) };
}

void OnboardingSlide::resizeEvent(QResizeEvent *)
{
    report();
}

void OnboardingSlide::showEvent(QShowEvent *)
{
    report();
}

void OnboardingSlide::report()
{
    const qreal natural = naturalHeight(width(), m_inset);
    if (m_reported == natural)
        return;
    m_reported = natural;
    updateGeometry();
    if (m_onNaturalHeight)
        m_onNaturalHeight(natural);
}

void OnboardingSlide::paintEvent(QPaintEvent *)
{
    if (!m_rendersArtwork)
        return;
    const QRectF frame(rect());
    QPixmap layer(size() * devicePixelRatioF());
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        QLinearGradient backdrop(frame.topLeft(), frame.bottomLeft());
        backdrop.setColorAt(0, Qt::white);
        backdrop.setColorAt(0.5, Qt::white);
        backdrop.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(frame, backdrop);
        const QPixmap art(QStringLiteral(":/tessaly/onboarding/%1").arg(m_name));
        if (!art.isNull()) {
            const QRectF target = frame.adjusted(m_inset, m_inset, -m_inset, 0);
            const QSizeF filled = QSizeF(art.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF source(QPointF((filled.width() - target.width()) / 2 * art.width() / filled.width(),
                                    (filled.height() - target.height()) / 2 * art.height() / filled.height()),
                QSizeF(target.width() * art.width() / filled.width(), target.height() * art.height() / filled.height()));
            painter.setClipRect(target);
            painter.drawPixmap(target, art, source);
        }
        // The lowest 12 % fades out.
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient mask(frame.topLeft(), frame.bottomLeft());
        mask.setColorAt(0, Qt::black);
        mask.setColorAt(0.88, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        painter.fillRect(frame, mask);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, layer);
}

} // namespace tessaly
