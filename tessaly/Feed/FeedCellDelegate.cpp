#include "tessaly/Feed/FeedCellDelegate.h"

#include "tessaly/Feed/CellSyncBadge.h"
#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/MacGridViewModel.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace tessaly {

namespace {

void drawCover(QPainter &painter, const QImage &image, const QRect &target, SalientCrop::Alignment alignment)
{
    // Fill the well, cropping the image so its salient part stays in view.
    painter.drawImage(QRectF(target), image, FeedCellGeometry::fillSourceRect(image.size(), target.size(), alignment));
}

// A round badge: a translucent disc, a hairline ring and its content drawn by `content`.
void drawRoundBadge(QPainter &painter, const QRectF &disc, const QColor &fill, const QColor &ring)
{
    painter.setPen(ring.alpha() ? QPen(ring, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
}

void drawSyncBadge(QPainter &painter, CellSyncBadge::Glyph glyph, const QRect &well, AppColor::Scheme scheme)
{
    if (glyph == CellSyncBadge::Glyph::none)
        return;
    const QRectF disc(well.right() - 4 - 18 + 1, well.bottom() - 4 - 18 + 1, 18, 18);
    const bool failure = glyph == CellSyncBadge::Glyph::failure;
    drawRoundBadge(painter, disc, failure ? withOpacity(AppColor::card(scheme), 0.85) : QColor(0, 0, 0, 115), {});
    const QColor mark = failure ? AppColor::red(scheme) : glyph == CellSyncBadge::Glyph::upload ? AppColor::accent(scheme)
                                                                                               : AppColor::white();
    const QRectF icon(disc.center() - QPointF(4.5, 4.5), QSizeF(9, 9));
    painter.setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (failure) {
        // An exclamation mark.
        painter.drawLine(QPointF(icon.center().x(), icon.top()), QPointF(icon.center().x(), icon.bottom() - 3));
        painter.drawPoint(QPointF(icon.center().x(), icon.bottom()));
        return;
    }
    // An arrow up (upload) or down (download).
    const bool up = glyph == CellSyncBadge::Glyph::upload;
    const QPointF tip(icon.center().x(), up ? icon.top() : icon.bottom());
    const QPointF tail(icon.center().x(), up ? icon.bottom() : icon.top());
    const double wing = up ? 3.5 : -3.5;
    painter.drawLine(tail, tip);
    painter.drawLine(tip, tip + QPointF(-3.5, wing));
    painter.drawLine(tip, tip + QPointF(3.5, wing));
}

// Two linked circles at the bottom-leading corner: shared by someone else (view-only when they
// cannot edit) or shared out by the user.
void drawSharedBadge(QPainter &painter, const Screenshot &shot, const QRect &well, AppColor::Scheme scheme)
{
    if (!(shot.isShared || shot.sharedOut))
        return;
    const QRectF disc(well.left() + 4, well.bottom() - 4 - 18 + 1, 18, 18);
    drawRoundBadge(painter, disc, QColor(0, 0, 0, 115), {});
    painter.setPen(QPen(shot.canEdit() ? AppColor::white() : withOpacity(AppColor::white(), 0.6), 1.3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(disc.left() + 4, disc.top() + 5.5, 6, 6));
    painter.drawEllipse(QRectF(disc.left() + 8, disc.top() + 5.5, 6, 6));
    Q_UNUSED(scheme);
}

} // namespace

QRect FeedCellDelegate::thumbnailRect(const QRect &row)
{
    return row.adjusted(margin + 8, margin + headerHeight, -margin - 8, -margin - 8);
}

QSize FeedCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return { std::max(120, option.rect.width()), cardHeight };
}

QString FeedCellDelegate::dateText(const QDateTime &when, const QDateTime &now)
{
    const QDateTime local = when.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QLocale locale;
    QString day;
    if (local.date() == today)
        day = tr("Today");
    else if (local.date() == today.addDays(-1))
        day = tr("Yesterday");
    else if (local.date() >= today.addDays(-7) && local.date() < today)
        day = locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat);
    else
        day = locale.toString(local.date(), QLocale::LongFormat);
    return tr("%1, %2").arg(day, locale.toString(local.time(), QLocale::ShortFormat));
}

void FeedCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    const GridDisplayItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    const Screenshot &cover = item->coverScreenshot();
    const bool dark = option.palette.color(QPalette::Window).lightness() < 128;
    const AppColor::Scheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const QRect row = option.rect;
    QRect card = row.adjusted(margin, margin / 2, -margin, -margin / 2);
    if (item->isCluster()) {
        // The cards behind a stack peek out below it.
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppColor::background(scheme).darker(dark ? 80 : 108));
        painter->drawRoundedRect(card.adjusted(12, 8, -12, 4), 14, 14);
        card.adjust(0, 0, 0, -4);
    }
    const bool selected = index.data(FeedListModel::IsSelectedRole).toBool();
    painter->setPen(selected ? QPen(AppColor::accent(scheme), 2.5) : QPen(AppColor::inkHairline(scheme), 1));
    painter->setBrush(AppColor::card(scheme));
    painter->drawRoundedRect(card, 14, 14);

    // Header: date, then the title; both plain text from the library.
    const QRect header(card.left() + 8, card.top() + 4, card.width() - 16, headerHeight - 6);
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter->setFont(small);
    painter->setPen(AppColor::secondary(scheme));
    const QDateTime now = QDateTime::currentDateTime();
    painter->drawText(header.adjusted(0, 0, 0, -header.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(dateText(cover.createdAt, now), Qt::ElideRight, header.width()));
    QFont titleFont = option.font;
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(AppColor::ink(scheme));
    const QString title = model->titleOf(*item);
    painter->drawText(header.adjusted(0, header.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, header.width() - (item->isCluster() ? 28 : 0)));

    // Thumbnail well.
    const QRect well = thumbnailRect(row);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(well), 10, 10);
    painter->setClipPath(clip);
    painter->fillRect(well, AppColor::thumbnailWell(scheme));
    const FeedThumbnailLoader::Lookup image = model->thumbnails().lookup(cover, well.width());
    const SalientCrop::Alignment alignment = FeedCellGeometry::cropAlignment(cover);
    if (image.state == FeedThumbnailLoader::State::ready)
        drawCover(*painter, image.image, well, alignment);
    else if (image.state == FeedThumbnailLoader::State::unavailable) {
        painter->setPen(AppColor::secondary(scheme));
        painter->setFont(small);
        painter->drawText(well, Qt::AlignCenter, tr("Preview unavailable"));
    }
    const bool blocked = FeedCellImageSource::forScreenshot(cover).blocked;
    const std::optional<bool> cloud = model->viewModel().store().iCloudAvailable();
    drawSyncBadge(*painter, CellSyncBadge::glyph(cover, cloud, false), well, scheme);
    if (cover.isPrivate) {
        painter->fillRect(well, withOpacity(AppColor::card(scheme), 0.94));
        painter->setPen(AppColor::secondary(scheme));
        painter->setFont(titleFont);
        painter->drawText(well, Qt::AlignCenter, tr("Private"));
    }
    // Search matches, on the words the crop shows (the same alignment as the image).
    const QString &query = model->viewModel().searchQuery();
    if (!blocked && !query.trimmed().isEmpty() && cover.ocrLines && cover.width > 0 && cover.height > 0) {
        const QSizeF pixels(double(cover.width), double(cover.height));
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(AppColor::yellow(scheme), 0.45));
        for (const Rect &box : FeedCellGeometry::searchHighlightBoxes(*cover.ocrLines, query))
            painter->drawRoundedRect(
                FeedCellGeometry::mapNormalizedBox(box, pixels, QRectF(well), alignment).adjusted(-1, -1, 1, 1), 2, 2);
    }
    if (FeedRows::hoveredFeedRowID && *FeedRows::hoveredFeedRowID == item->id())
        painter->fillRect(well, withOpacity(AppColor::accent(scheme), 0.10));
    drawSharedBadge(*painter, cover, well, scheme);
    if (item->isCluster()) {
        // The count mark: how many more screenshots lie below the cover.
        const QRectF disc(QPointF(well.center()) - QPointF(16, 16), QSizeF(32, 32));
        drawRoundBadge(*painter, disc, withOpacity(AppColor::card(scheme), 0.85), withOpacity(AppColor::accent(scheme), 0.35));
        QFont markFont = small;
        markFont.setBold(true);
        const QString hidden = QStringLiteral("+") + QLocale().toString(qlonglong(std::max<size_t>(1, item->screenshotCount() - 1)));
        const QRectF text = disc.adjusted(4, 4, -4, -4);
        const double wide = QFontMetricsF(markFont).horizontalAdvance(hidden);
        if (wide > text.width())
            markFont.setPointSizeF(std::max(markFont.pointSizeF() / 2, markFont.pointSizeF() * text.width() / wide));
        painter->setFont(markFont);
        painter->setPen(AppColor::secondary(scheme));
        painter->drawText(text, Qt::AlignCenter | Qt::TextSingleLine, hidden);
    }
    painter->setClipping(false);

    if (item->isCluster()) {
        // The selection mark of a stack: all of it, or part of it.
        const int selectedMembers = index.data(FeedListModel::SelectedMemberCountRole).toInt();
        if (selectedMembers > 0) {
            const bool whole = selectedMembers >= int(item->screenshotCount());
            const QRectF disc(card.right() - 8 - 20, card.top() + 8, 20, 20);
            drawRoundBadge(*painter, disc, AppColor::accent(scheme), {});
            painter->setPen(QPen(AppColor::white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (whole) {
                const QPointF a(disc.left() + 5.5, disc.center().y()), b(disc.center().x() - 1, disc.bottom() - 6),
                    c(disc.right() - 5, disc.top() + 6);
                painter->drawPolyline(QPolygonF({ a, b, c }));
            } else {
                painter->drawLine(QPointF(disc.left() + 5.5, disc.center().y()), QPointF(disc.right() - 5.5, disc.center().y()));
            }
        }
    }
    painter->restore();
}

} // namespace tessaly
