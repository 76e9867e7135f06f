#include "tessaly/UIKit/OnboardingSlide.h"

#include "tessaly/UIKit/AccessibilityHiding.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/KeptDrawing.h"
#include "tessaly/UIKit/OnboardingArtwork.h"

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
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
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

void OnboardingSlide::setHeightCap(std::optional<qreal> cap)
{
    if (m_cap == cap)
        return;
    m_cap = cap;
    updateGeometry();
    update();
}

int OnboardingSlide::heightForWidth(int width) const
{
    return int(std::ceil(height(width, m_inset, m_cap)));
}

QSize OnboardingSlide::sizeHint() const
{
    m_hintWidth = width();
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
    // The size hint follows the width: a layout that asked it at another width asks again. One
    // that asked it at this width already has it, and laying the page out again for nothing
    // would come before its first paint.
    if (m_hintWidth != width())
        updateGeometry();
    if (m_onNaturalHeight)
        m_onNaturalHeight(natural);
}

void OnboardingSlide::paintEvent(QPaintEvent *)
{
    if (!m_rendersArtwork)
        return;
    const QRectF frame(rect());
    const QRectF target = frame.adjusted(m_inset, m_inset, -m_inset, 0);
    if (target.isEmpty())
        return;
    // Drawn on a layer of the artwork's own size, so its lowest 12 % can fade into the window.
    // The layer is kept: the same slide at the same size and scheme draws the same picture, and
    // the next opening of the window shows it without drawing it again.
    const ColorScheme scheme = AppTheme::shared().colorScheme();
    const QRectF local(QPointF(0, 0), target.size());
    const QPixmap layer
        = KeptDrawing::get(QLatin1String("tessaly/onboarding-artwork/") + m_name + QLatin1Char('/')
                + QString::number(int(scheme)),
            target.size(), devicePixelRatioF(), KeptDrawing::groundUnder(this), [&](QPainter &painter) {
                OnboardingArtwork::paint(painter, m_name, local, scheme);
                painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                QLinearGradient mask(local.topLeft(), local.bottomLeft());
                mask.setColorAt(0, Qt::black);
                mask.setColorAt(0.88, Qt::black);
                mask.setColorAt(1, Qt::transparent);
                painter.fillRect(local, mask);
            });
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), layer);
}

} // namespace tessaly
