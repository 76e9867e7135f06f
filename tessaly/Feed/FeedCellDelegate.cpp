/*
 * Draws the rows of the feed and tells the view how tall they are. sizeHint and paint look up the
 * same item and model state, and both rely on the same insets and on expandedFrame, so the
 * reserved height matches what is drawn; changing a measure on one side alone breaks that. paint
 * chooses between an opened stack, a collapsed stack and a single card, and hands each card to
 * paintCard, which layers image, covers, highlights and badges inside the well. The helpers change
 * the painter's pen, brush and font freely, so each drawing step sets what it needs.
 */
#include "tessaly/Feed/FeedCellDelegate.h"

#include "WidgetShared/FeedDateLabel.h"
#include "tessaly/Feed/CellSyncBadge.h"
#include "tessaly/Feed/FeedCellImageSource.h"
#include "tessaly/Feed/FeedCellGeometry.h"
#include "tessaly/Feed/FeedListModel.h"
#include "tessaly/Feed/FeedRows.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Feed/StackCollapseControl.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QAbstractItemView>
#include <cmath>
#include <QLocale>
#include <QPaintDevice>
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
    // A pen of width 1 is centred on its path, so the inset of a half keeps the ring within the
    // disc.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
}

void drawSyncBadge(QPainter &painter, CellSyncBadge::Glyph glyph, const QRect &well, AppColor::Scheme scheme)
{
    CellSyncBadge::paint(painter, glyph, FeedCellDelegate::syncBadgeRect(well), 9, scheme);
}

// Two linked circles at the bottom-leading corner: shared by someone else (view-only when they
// cannot edit) or shared out by the user.
void drawSharedBadge(QPainter &painter, const Screenshot &shot, const QRect &well, AppColor::Scheme scheme)
{
    if (!(shot.isShared || shot.sharedOut))
        return;
    // QRect::bottom() is top + height - 1, hence the + 1. In a well from 0 with height 100 it is
    // 99, the disc starts at 78 and ends at 96, 4 above the real edge.
    const QRectF disc(well.left() + 4, well.bottom() - 4 - 18 + 1, 18, 18);
    drawRoundBadge(painter, disc, QColor(0, 0, 0, 115), {});
    painter.setPen(QPen(shot.canEdit() ? AppColor::white() : withOpacity(AppColor::white(), 0.6), 1.3));
    painter.setBrush(Qt::NoBrush);
    // Two circles 6 across, 4 apart, overlap by 2 and read as links. Together they span 4 to 14 of
    // the 18, so they sit centred from left to right.
    painter.drawEllipse(QRectF(disc.left() + 4, disc.top() + 5.5, 6, 6));
    painter.drawEllipse(QRectF(disc.left() + 8, disc.top() + 5.5, 6, 6));
    Q_UNUSED(scheme);
}

// A padlock in `box`: the symbol when the icon theme has it, else drawn here, so a private
// card never shows the word alone.
void drawLock(QPainter &painter, const QRectF &box, const QColor &ink)
{
    // The device's pixel ratio is passed along so that the symbol suits high-density screens.
    const QPixmap symbol
        = symbolIconTinted(SymbolIcon::lock, ink, int(box.height()), painter.device()->devicePixelRatioF());
    if (!symbol.isNull()) {
        painter.drawPixmap(box.toAlignedRect(), symbol);
        return;
    }
    // The proportions for a box of 20: the body covers x 3 to 17 and y 9 to 20, the shackle's
    // ellipse x 6 to 14 and y 0 to 12, and its legs run from y 6 down to the body at 9.
    const QRectF body(
        box.left() + box.width() * 0.15, box.top() + box.height() * 0.45, box.width() * 0.7, box.height() * 0.55);
    const QRectF shackle(box.left() + box.width() * 0.3, box.top(), box.width() * 0.4, box.height() * 0.6);
    painter.setPen(QPen(ink, std::max(1.5, box.width() * 0.12)));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
    // the upper half of the ellipse.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
    painter.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(body, 2, 2);
}

// How one card looks, beside its screenshot.
struct CardLook {
    bool selected = false;
    bool groupMember = false;
    // Passed in because its source differs: a row's title comes from the model, a member's from
    // the screenshot itself.
    QString title;
    size_t stackCount = 0; // a collapsed stack's member count: the card shows its count mark
    bool hovered = false;
};

// What stays the same for all cards of one paint call. It holds references, so it must not outlive
// that call.
struct PaintContext {
    QPainter &painter;
    const QStyleOptionViewItem &option;
    const FeedListModel &model;
    AppColor::Scheme scheme;
};

// One card: header, image well with its badges and covers, and the border.
void paintCard(const PaintContext &context, const Screenshot &cover, const QRect &card, const QRect &well, const CardLook &look)
{
    QPainter &painter = context.painter;
    const AppColor::Scheme scheme = context.scheme;
    const FeedListModel &model = context.model;
    // Selection wins over membership, so a selected card inside an opened stack gets the strong
    // border too.
    painter.setPen(look.selected  ? QPen(AppColor::accent(scheme), 2.5)
            : look.groupMember    ? QPen(withOpacity(AppColor::accent(scheme), 0.35), 0.5)
                                  : QPen(AppColor::inkHairline(scheme), 1));
    painter.setBrush(AppColor::card(scheme));
    painter.drawRoundedRect(card, 14, 14);

    // Header: date, then the title; both plain text from the library.
    const QRect header(card.left() + 8, card.top() + 4, card.width() - 16, FeedCellDelegate::headerHeight - 6);
    QFont small = context.option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    painter.setPen(AppColor::secondary(scheme));
    // One moment serves both the date label and the search boxes, so they cannot disagree within a
    // card.
    const QDateTime now = QDateTime::currentDateTime();
    painter.drawText(header.adjusted(0, 0, 0, -header.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(small).elidedText(FeedDateLabel::accessibilityText(cover.createdAt, now), Qt::ElideRight, header.width()));
    QFont titleFont = context.option.font;
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(AppColor::ink(scheme));
    painter.drawText(header.adjusted(0, header.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(look.title, Qt::ElideRight, header.width() - (look.stackCount ? 28 : 0)));

    // Thumbnail well.
    painter.save();
    // Everything up to the restore at the end is clipped to the rounded well. Intersecting keeps
    // the clip the view has already set instead of widening it.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(well), 10, 10);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(well, AppColor::thumbnailWell(scheme));
    const FeedThumbnailLoader::Lookup image = model.thumbnails().lookup(cover, well.width(), painter.device()->devicePixelRatioF());
    // Used again for the search boxes; a different alignment there would shift them off their
    // words.
    const SalientCrop::Alignment alignment = FeedCellGeometry::cropAlignment(cover);
    // In a state other than ready or unavailable the well simply keeps its fill colour.
    if (image.state == FeedThumbnailLoader::State::ready)
        drawCover(painter, image.image, well, alignment);
    else if (image.state == FeedThumbnailLoader::State::unavailable) {
        painter.setPen(AppColor::secondary(scheme));
        painter.setFont(small);
        painter.drawText(well, Qt::AlignCenter, FeedCellDelegate::tr("Preview unavailable"));
    }
    const bool blocked = FeedCellImageSource::forScreenshot(cover).blocked;
    drawSyncBadge(painter, model.syncBadge(cover), well, scheme);
    if (cover.isPrivate)
        FeedCellDelegate::paintPrivateCover(painter, well, small, scheme);
    // Search matches, on the words the crop shows (the same alignment as the image).
    const QString &query = model.viewModel().searchQuery();
    // A blocked cover gets no boxes, nor does a blank query. The size checks make sure both sides
    // of `pixels` are positive before boxes are mapped with them.
    if (!blocked && !query.trimmed().isEmpty() && cover.width > 0 && cover.height > 0) {
        const QSizeF pixels(double(cover.width), double(cover.height));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(AppColor::yellow(scheme), 0.45));
        // Each box is mapped from the image to the cropped well and grown by 1 on every side.
        for (const Rect &box : FeedCellGeometry::searchHighlightBoxes(cover, query, now))
            painter.drawRoundedRect(
                FeedCellGeometry::mapNormalizedBox(box, pixels, QRectF(well), alignment).adjusted(-1, -1, 1, 1), 2, 2);
    }
    // From here on, order decides what stays clear: the tint covers the image, the private cover
    // and the search boxes, while the shared badge and the count mark are drawn above it.
    if (look.hovered)
        painter.fillRect(well, withOpacity(AppColor::accent(scheme), 0.10));
    drawSharedBadge(painter, cover, well, scheme);
    if (look.stackCount) {
        // The count mark: how many more screenshots lie below the cover.
        const QRectF disc(QPointF(well.center()) - QPointF(16, 16), QSizeF(32, 32));
        drawRoundBadge(painter, disc, withOpacity(AppColor::card(scheme), 0.85), withOpacity(AppColor::accent(scheme), 0.35));
        QFont markFont = small;
        markFont.setBold(true);
        // A stack of 5 shows "+4". The count is at least 1 here, so the subtraction cannot wrap,
        // and the lower bound of 1 rules out "+0".
        const QString hidden = QStringLiteral("+") + QLocale().toString(qlonglong(std::max<size_t>(1, look.stackCount - 1)));
        const QRectF text = disc.adjusted(4, 4, -4, -4);
        const double wide = QFontMetricsF(markFont).horizontalAdvance(hidden);
        // The text has 32 - 8 = 24 across. A mark 30 wide is scaled by 0.8; one wider than 48
        // stops at half the size.
        if (wide > text.width())
            markFont.setPointSizeF(std::max(markFont.pointSizeF() / 2, markFont.pointSizeF() * text.width() / wide));
        painter.setFont(markFont);
        painter.setPen(AppColor::secondary(scheme));
        painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, hidden);
    }
    painter.restore();
}

} // namespace

// The well of a row with a single card, with the same insets as in paint. A collapsed stack's
// cover is smaller by stackOffset on the right and below, so its well differs from this one.
QRect FeedCellDelegate::thumbnailRect(const QRect &row)
{
    return row.adjusted(margin + wellSide, margin / 2 + wellTop, -margin - wellSide, -margin / 2 - wellBottom);
}

QRectF FeedCellDelegate::syncBadgeRect(const QRect &well)
{
    // 18 across, 4 in from the well's bottom-right corner.
    return QRectF(well.right() - 4 - 18 + 1, well.bottom() - 4 - 18 + 1, 18, 18);
}

// Three rectangles of one size, each shifted half of stackOffset further. The cover is shrunk by
// the full offset first, so the rearmost one ends exactly at the card's lower right corner.
FeedCellDelegate::StackCards FeedCellDelegate::stackCards(const QRect &card)
{
    const QRect cover = card.adjusted(0, 0, -stackOffset, -stackOffset);
    return { cover, cover.translated(stackOffset / 2, stackOffset / 2), cover.translated(stackOffset, stackOffset) };
}

// Lays a nearly opaque sheet over the well with a lock and the word on it. The painter's pen and
// font are left changed, so a caller that needs the earlier ones must save them.
void FeedCellDelegate::paintPrivateCover(
    QPainter &painter, const QRect &well, const QFont &caption, AppColor::Scheme scheme)
{
    painter.fillRect(well, withOpacity(AppColor::card(scheme), 0.94));
    QFont label = caption;
    label.setWeight(QFont::Medium);
    const QFontMetricsF metrics(label);
    const double lockSize = std::max(12.0, metrics.height() * 1.2);
    const double spacing = 4;
    const double top = well.center().y() - (lockSize + spacing + metrics.height()) / 2;
    const QColor ink = AppColor::secondary(scheme);
    drawLock(painter, QRectF(well.center().x() - lockSize / 2, top, lockSize, lockSize), ink);
    painter.setPen(ink);
    painter.setFont(label);
    const QRectF line(well.left(), top + lockSize + spacing, well.width(), metrics.height());
    painter.drawText(line, Qt::AlignCenter, tr("Private"));
}

// `width` is the card's own, without the row's margins. The ratio is width over height, so a well
// 300 wide with a ratio of 1.5 adds 200 between the fixed parts above and below.
double FeedCellDelegate::cardHeightFor(const Screenshot &screenshot, double width)
{
    // At least 1, so that a very narrow card still gets a positive well.
    const double wellWidth = std::max(1.0, width - 2 * wellSide);
    return wellTop + wellWidth / FeedCellGeometry::frameRatio(screenshot) + wellBottom;
}

// Always lays out one column. Only the row's position and width matter, which lets rowHeight ask
// with a height of 0 and still get the frame that paint will draw.
ExpandedGroupFrame FeedCellDelegate::expandedFrame(const GridDisplayItem &item, const QRect &row)
{
    // Measured on the first call and kept for the rest of the run.
    static const ScreenshotColumnLayout::CaptionLineHeights lines {
        double(textStyleLineHeight(TextStyle::footnote)), double(textStyleLineHeight(TextStyle::subheadline)) };
    // A named empty list, because `members` is a reference that has to stay valid through the
    // layout; an item that is no cluster gets a frame without cards.
    const std::vector<Screenshot> none;
    const std::vector<Screenshot> &members = item.isCluster() ? item.clusterValue().memberScreenshots : none;
    return ExpandedGroupFrame::layout(members, 1, double(row.width() - 2 * margin), lines,
        [](const Screenshot &shot, double width) { return std::ceil(cardHeightFor(shot, width)); },
        QPointF(row.left() + margin, row.top() + margin / 2));
}

int FeedCellDelegate::rowHeight(const GridDisplayItem &item, int width, bool expanded)
{
    // The added margin is the half above and the half below the frame; expandedFrame puts the
    // frame margin / 2 below the row's top.
    if (expanded && item.isCluster())
        return int(std::ceil(expandedFrame(item, QRect(0, 0, width, 0)).frame.height())) + margin;
    // A stack's cover gives up room on its right and below for the cards behind it.
    const int behind = item.isCluster() ? stackOffset : 0;
    // The card must be measured at the width it is painted with, so the room for the cards behind
    // comes off the width first and is added to the height afterwards.
    return int(std::ceil(cardHeightFor(item.coverScreenshot(), width - 2 * margin - behind))) + behind + margin;
}

// The width of the view's viewport when the delegate's parent is an item view, else that of the
// option, else 340. Never below 120, so the heights derived from it stay sensible before the view
// has its size.
int FeedCellDelegate::rowWidth(const QStyleOptionViewItem &option) const
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(parent()))
        return std::max(120, view->viewport()->width());
    return std::max(120, option.rect.width() > 0 ? option.rect.width() : 340);
}

QSize FeedCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast needs the feed's own model: with a proxy in between it gives null, sizeHint falls
    // back to the fixed height and paint draws nothing.
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    const GridDisplayItem *item = model ? model->itemAt(index.row()) : nullptr;
    const int width = rowWidth(option);
    if (!item)
        return { width, cardHeight };
    return { width, rowHeight(*item, width, model->isExpanded(index.row())) };
}

void FeedCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FeedListModel *>(index.model());
    const GridDisplayItem *item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    const Screenshot &cover = item->coverScreenshot();
    // The scheme follows the palette the row is painted with: a window colour in the darker half
    // of the lightness range means dark.
    const bool dark = option.palette.color(QPalette::Window).lightness() < 128;
    const AppColor::Scheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
    // Both ways out below restore the painter, as the view uses it for further rows; a new early
    // return has to do so as well.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const PaintContext context { *painter, option, *model, scheme };

    const QRect row = option.rect;
    if (model->isExpanded(index.row())) {
        // The opened stack: a faint frame, the collapse capsule at its top, every member's card.
        const ExpandedGroupFrame frame = expandedFrame(*item, row);
        QPainterPath shape;
        shape.addRoundedRect(frame.frame, ExpandedGroupFrame::cornerRadius, ExpandedGroupFrame::cornerRadius);
        painter->fillPath(shape, withOpacity(AppColor::ink(scheme), 0.06));
        painter->setPen(QPen(withOpacity(AppColor::accent(scheme), 0.35), 0.5));
        painter->setBrush(Qt::NoBrush);
        // A quarter inside the frame, half the pen's width, so the whole stroke stays within it.
        painter->drawRoundedRect(frame.frame.adjusted(0.25, 0.25, -0.25, -0.25), ExpandedGroupFrame::cornerRadius,
            ExpandedGroupFrame::cornerRadius);
        StackCollapseControl::paintCapsule(*painter, frame.capsule, AppColor::accent(scheme));
        for (const auto &column : frame.columns) {
            for (const ExpandedGroupFrame::Card &card : column) {
                // Rounded outwards to whole pixels, since paintCard works on integer rectangles.
                const QRect cardRect = card.rect.toAlignedRect();
                // The same insets that cardHeightFor allowed for, so the well gets the image's
                // ratio apart from rounding.
                const QRect well = cardRect.adjusted(wellSide, wellTop, -wellSide, -wellBottom);
                // Inside an opened stack the hovered id is the member's own.
                paintCard(context, card.screenshot, cardRect, well,
                    CardLook { model->isScreenshotSelected(card.screenshot.id()), true, card.screenshot.displayName(), 0,
                        FeedRows::hoveredFeedRowID == card.screenshot.id() });
            }
        }
        painter->restore();
        return;
    }

    const QRect outer = row.adjusted(margin, margin / 2, -margin, -margin / 2);
    QRect card = outer;
    if (item->isCluster()) {
        // Two plain cards peek out behind a stack's cover towards the lower right.
        const StackCards stack = stackCards(outer);
        const QColor outline = AppColor::ink(scheme);
        painter->setBrush(withOpacity(AppColor::background(scheme), 0.6));
        painter->setPen(QPen(withOpacity(outline, 0.1), 1));
        // Back to front: the rearmost card, the middle one over it, and the cover last through
        // paintCard.
        painter->drawRoundedRect(QRectF(stack.rearmost), 14, 14);
        painter->setBrush(withOpacity(AppColor::background(scheme), 0.85));
        painter->setPen(QPen(withOpacity(outline, 0.12), 1));
        painter->drawRoundedRect(QRectF(stack.middle), 14, 14);
        card = stack.cover;
    }
    const QRect well = card.adjusted(wellSide, wellTop, -wellSide, -wellBottom);
    // For a stack this sets the border of the cover; how many members are selected is asked for
    // separately below.
    const bool selected = index.data(FeedListModel::IsSelectedRole).toBool();
    paintCard(context, cover, card, well,
        CardLook { selected, false, model->titleOf(*item), item->isCluster() ? item->screenshotCount() : 0,
            FeedRows::hoveredFeedRowID == item->id() });

    if (item->isCluster()) {
        // The selection mark of a stack: all of it, or part of it.
        const int selectedMembers = index.data(FeedListModel::SelectedMemberCountRole).toInt();
        if (selectedMembers > 0) {
            // With 5 members, 3 selected give a dash and 5 a tick.
            const bool whole = selectedMembers >= int(item->screenshotCount());
            // Placed from `outer` and not from the cover, so the mark sits in the corner of the
            // whole stack. It is drawn after paintCard and thus lies on top.
            const QRectF disc(outer.right() - 8 - 20, outer.top() + 8, 20, 20);
            drawRoundBadge(*painter, disc, AppColor::accent(scheme), {});
            painter->setPen(QPen(AppColor::white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (whole) {
                // The tick's three points within the disc of 20: (5.5, 10), then (9, 14), then
                // (15, 6).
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
