/*
 * Decides what a small screenshot frame may show and draws it: the picture, a placeholder or a
 * cover text. The widget and outside callers share the same static functions, which take the
 * loader, screenshot and size as arguments. A paint asks the loader for the picture; when the
 * loader later reports that screenshot's image ready, the widget repaints and asks again. Whether
 * the screenshot is blocked is settled before the loader is consulted.
 */
#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"

#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/FileStore/ThumbnailPlaceholder.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaly {

MaintenanceRowThumbnail::MaintenanceRowThumbnail(
    FeedThumbnailLoader &loader, Screenshot shot, QWidget *parent)
    : QWidget(parent)
    , m_loader(&loader)
    , m_shot(std::move(shot))
{
    setFixedSize(frameSize);
    setFocusPolicy(Qt::NoFocus);
    // Clicks fall through to the row underneath, so pressing the picture acts like pressing the
    // row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One loader serves many rows, so the id check spares the others a repaint. The lambda reads
    // m_shot when the signal arrives and therefore follows a later setScreenshot().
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
    // m_loader is a QPointer, so a destroyed loader arrives here as null and gives the
    // placeholder, or the cover if the screenshot is blocked.
    return lookOf(m_loader, m_shot, pointSize);
}

MaintenanceRowThumbnail::Look MaintenanceRowThumbnail::lookOf(
    FeedThumbnailLoader *loader, const Screenshot &shot, double pointSize)
{
    const FeedCellImageSource source = FeedCellImageSource::forScreenshot(shot);
    // This test must stay first: a blocked screenshot gets the cover even without a loader or
    // candidates.
    if (source.blocked)
        return Look::unavailableCover;
    if (!loader || source.candidates.empty())
        return Look::placeholder;
    const FeedThumbnailLoader::Lookup found = loader->lookup(shot, pointSize);
    if (found.state == FeedThumbnailLoader::State::ready)
        return Look::image;
    // A lookup that is neither ready nor unavailable counts as still loading.
    return found.state == FeedThumbnailLoader::State::unavailable ? Look::unavailableCover
                                                                  : Look::placeholder;
}

void MaintenanceRowThumbnail::paint(QPainter &painter, const QRect &frame, const QColor &well,
    FeedThumbnailLoader *loader, const Screenshot &shot, double pointSize, const QFont &font)
{
    // The painter may belong to a caller that draws more afterwards, so clip, pen, font and hints
    // are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(frame), 6, 6);
    // Intersecting keeps a clip the caller has already set, so the frame cannot paint outside it.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(frame, well);

    // Never the bare picture of a screenshot whose redactions could not be read.
    const FeedCellImageSource source = FeedCellImageSource::forScreenshot(shot);
    FeedThumbnailLoader::Lookup found;
    // The lookup includes the device's pixel ratio so the picture can suit the screen being
    // painted on.
    if (!source.blocked && loader && !source.candidates.empty())
        found = loader->lookup(shot, pointSize, painter.device()->devicePixelRatioF());
    if (source.blocked || found.state == FeedThumbnailLoader::State::unavailable) {
        QFont small = font;
        // A 13 point row font gives 9.1 points, while an 8 point one would give 5.6 and is raised
        // to 6. A font set in pixels reports -1 and also ends at 6.
        small.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.7));
        painter.setPen(AppColor::secondary());
        painter.setFont(small);
        painter.drawText(
            frame.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, tr("Preview unavailable"));
    } else if (found.state == FeedThumbnailLoader::State::ready && !found.image.isNull()) {
        // The source rectangle selects the part of the image to draw, placed by the screenshot's
        // crop alignment.
        painter.drawImage(QRectF(frame), found.image,
            FeedCellGeometry::fillSourceRect(
                found.image.size(), QSizeF(frame.size()), FeedCellGeometry::cropAlignment(shot)));
    } else {
        ThumbnailPlaceholder::paintSymbol(painter, frame);
    }
    painter.restore();
}

void MaintenanceRowThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), withOpacity(AppColor::secondary(), 0.20), m_loader, m_shot, pointSize, font());
}

} // namespace tessaly
