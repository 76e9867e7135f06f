#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"

#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPainter>
#include <QPainterPath>

namespace tessaly {

MaintenanceRowThumbnail::MaintenanceRowThumbnail(
    FeedThumbnailLoader &loader, Screenshot shot, QWidget *parent)
    : QWidget(parent)
    , m_loader(&loader)
    , m_shot(std::move(shot))
{
    setFixedSize(frameSize);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&loader, &FeedThumbnailLoader::imageReady, this, [this](const QUuid &id) {
        if (id == m_shot.id())
            update();
    });
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

void MaintenanceRowThumbnail::setScreenshot(Screenshot shot)
{
    m_shot = std::move(shot);
    update();
}

MaintenanceRowThumbnail::Look MaintenanceRowThumbnail::look() const
{
    const FeedCellImageSource source = FeedCellImageSource::forScreenshot(m_shot);
    if (source.blocked)
        return Look::unavailableCover;
    if (!m_loader || source.candidates.empty())
        return Look::placeholder;
    const FeedThumbnailLoader::Lookup found = m_loader->lookup(m_shot, pointSize);
    if (found.state == FeedThumbnailLoader::State::ready)
        return Look::image;
    return found.state == FeedThumbnailLoader::State::unavailable ? Look::unavailableCover
                                                                  : Look::placeholder;
}

void MaintenanceRowThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect frame = rect();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(frame), 6, 6);
    painter.setClipPath(clip);
    painter.fillRect(frame, withOpacity(AppColor::secondary(), 0.20));

    const FeedCellImageSource source = FeedCellImageSource::forScreenshot(m_shot);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.7);
    if (source.blocked) {
        // Never the bare picture: its redactions could not be read.
        painter.setPen(AppColor::secondary());
        painter.setFont(small);
        painter.drawText(
            frame.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, tr("Preview unavailable"));
        return;
    }
    if (!m_loader || source.candidates.empty())
        return;
    const FeedThumbnailLoader::Lookup found = m_loader->lookup(m_shot, pointSize);
    if (found.state == FeedThumbnailLoader::State::ready && !found.image.isNull()) {
        painter.drawImage(QRectF(frame), found.image,
            FeedCellGeometry::fillSourceRect(
                found.image.size(), QSizeF(frame.size()), FeedCellGeometry::cropAlignment(m_shot)));
    } else if (found.state == FeedThumbnailLoader::State::unavailable) {
        painter.setPen(AppColor::secondary());
        painter.setFont(small);
        painter.drawText(
            frame.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, tr("Preview unavailable"));
    }
}

} // namespace tessaly
