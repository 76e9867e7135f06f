#include "tessaly/Feed/FeedCellDelegate.h"

#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/MacGridViewModel.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace tessaly {

namespace {

void drawCover(QPainter &painter, const QImage &image, const QRect &target)
{
    // Fill the well, cropping the image around its centre.
    const QSizeF scaled = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const double scale = scaled.width() / std::max(1, image.width());
    const QRectF source((scaled.width() - target.width()) / 2 / scale, (scaled.height() - target.height()) / 2 / scale,
        target.width() / scale, target.height() / scale);
    painter.drawImage(QRectF(target), image, source);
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
        QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, header.width() - (item->isCluster() ? 40 : 0)));

    // Thumbnail well.
    const QRect well = thumbnailRect(row);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(well), 10, 10);
    painter->setClipPath(clip);
    painter->fillRect(well, AppColor::thumbnailWell(scheme));
    const FeedThumbnailLoader::Lookup image = model->thumbnails().lookup(cover, well.width());
    if (image.state == FeedThumbnailLoader::State::ready)
        drawCover(*painter, image.image, well);
    else if (image.state == FeedThumbnailLoader::State::unavailable) {
        painter->setPen(AppColor::secondary(scheme));
        painter->setFont(small);
        painter->drawText(well, Qt::AlignCenter, tr("Preview unavailable"));
    }
    if (cover.isPrivate) {
        painter->fillRect(well, AppColor::card(scheme));
        painter->setPen(AppColor::secondary(scheme));
        painter->setFont(titleFont);
        painter->drawText(well, Qt::AlignCenter, tr("Private"));
    }
    painter->setClipping(false);

    if (item->isCluster()) {
        // Count mark, top right of the header.
        const QString count = QString::number(item->screenshotCount());
        const int width = QFontMetrics(titleFont).horizontalAdvance(count) + 16;
        const QRect mark(header.right() - width, header.top() + header.height() / 2 - 1, width, header.height() / 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppColor::accent(scheme));
        painter->drawRoundedRect(mark, mark.height() / 2.0, mark.height() / 2.0);
        painter->setPen(AppColor::white());
        painter->setFont(titleFont);
        painter->drawText(mark, Qt::AlignCenter, count);
    }
    painter->restore();
}

} // namespace tessaly
