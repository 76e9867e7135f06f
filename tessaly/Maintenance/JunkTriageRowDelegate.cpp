/*
 * Draws the rows of the junk triage list and turns clicks and keys on them into check state
 * changes. geometry() is the one source of positions for paint(), while sizeHint() reserves the
 * height those positions need; both build on textHeight(), so a change to the text lines has to
 * reach all of them. The delegate stores nothing per row: paint() reads the entry and its check
 * state from the model, and editorEvent() writes the flipped state back through setData().
 */
#include "tessaly/Maintenance/JunkTriageRowDelegate.h"

#include "tessaly/Maintenance/JunkTriageListModel.h"
#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaly {

namespace {

// The check mark: a filled accent disc with a tick when selected, a secondary ring when not.
void paintCheckMark(QPainter &painter, const QRect &box, bool checked)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 2 leaves room for the ring's 1.5 wide pen, half of which falls outside the
    // ellipse's outline.
    const QRectF disc = QRectF(box).adjusted(2, 2, -2, -2);
    if (!checked) {
        painter.setPen(QPen(AppColor::secondary(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc);
        painter.restore();
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColor::accent());
    painter.drawEllipse(disc);
    QPainterPath tick;
    // The tick's points are fractions of the disc, so it scales with the box. A 24 pixel box at
    // the origin gives a disc from 2 to 22, and the tick runs (7.6, 12), (10.8, 15.2), (16.4,
    // 8.8).
    tick.moveTo(disc.left() + disc.width() * 0.28, disc.center().y());
    tick.lineTo(disc.left() + disc.width() * 0.44, disc.top() + disc.height() * 0.66);
    tick.lineTo(disc.left() + disc.width() * 0.72, disc.top() + disc.height() * 0.34);
    painter.setPen(QPen(AppColor::white(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    painter.restore();
}

bool isToggleKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Space || event.key() == Qt::Key_Select;
}

} // namespace

// Measuring and painting both take the name's font from here; a weight set only in paint() would
// make the elision and the reserved height disagree with the drawn text.
QFont JunkTriageRowDelegate::nameFont(const QFont &font)
{
    QFont name = font;
    name.setWeight(QFont::DemiBold);
    return name;
}

int JunkTriageRowDelegate::textHeight(const QFont &font)
{
    // The name, the date and two lines of reason, whatever a row's reason needs: one height
    // for every row.
    const QFontMetrics metrics(font);
    // This sum mirrors the stacking in geometry(). With 16 for each font height and line spacing
    // it is 16 + 4 + 16 + 4 + 32 = 72.
    return QFontMetrics(nameFont(font)).height() + lineSpacing + metrics.height() + lineSpacing
        + 2 * metrics.lineSpacing();
}

JunkTriageRowDelegate::Geometry JunkTriageRowDelegate::geometry(const QRect &item, const QFont &font)
{
    Geometry at;
    at.row = item.marginsRemoved(listMargins);
    const QRect content = at.row.marginsRemoved(rowMargins);
    const int middle = content.center().y();
    at.check = QRect(content.left(), middle - checkSize / 2, checkSize, checkSize);
    // QRect::right() is the last pixel inside the rectangle, hence each + 1. For an item starting
    // at x = 0 the check mark covers 18 to 41, the thumbnail starts at 50 and the texts at 124.
    at.thumbnail
        = QRect(QPoint(at.check.right() + 1 + spacing, middle - thumbnailSize.height() / 2), thumbnailSize);
    const int textLeft = at.thumbnail.right() + 1 + spacing;
    // Clamped at zero, so an item too narrow for the texts gets empty text rectangles rather than
    // negative widths.
    const int textWidth = std::max(0, content.right() + 1 - textLeft);
    const QFontMetrics metrics(font);
    int top = middle - textHeight(font) / 2;
    at.name = QRect(textLeft, top, textWidth, QFontMetrics(nameFont(font)).height());
    top = at.name.bottom() + 1 + lineSpacing;
    at.date = QRect(textLeft, top, textWidth, metrics.height());
    top = at.date.bottom() + 1 + lineSpacing;
    at.reason = QRect(textLeft, top, textWidth, 2 * metrics.lineSpacing());
    return at;
}

QSize JunkTriageRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The index is ignored and only the font matters, which is what lets the list use uniform item
    // sizes. Texts up to 48 high leave the thumbnail in charge: 48 + 8 + 2 = 58.
    const int content = std::max({ checkSize, thumbnailSize.height(), textHeight(option.font) });
    const int height
        = content + rowMargins.top() + rowMargins.bottom() + listMargins.top() + listMargins.bottom();
    const int width = listMargins.left() + rowMargins.left() + checkSize + spacing + thumbnailSize.width()
        + spacing + rowMargins.right() + listMargins.right();
    return { width, height };
}

void JunkTriageRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index must come straight from a JunkTriageListModel. With a proxy model in between the
    // cast gives null and the row stays blank.
    const auto *model = qobject_cast<const JunkTriageListModel *>(index.model());
    const JunkTriageModel::Entry *entry = model ? model->entryAt(index.row()) : nullptr;
    if (!entry)
        return;
    const Geometry at = geometry(option.rect, option.font);
    painter->save();
    paintCheckMark(*painter, at.check, model->isChecked(index.row()));
    MaintenanceRowThumbnail::paint(*painter, at.thumbnail, AppColor::thumbnailWell(), &model->thumbnails(),
        entry->shot, thumbnailPointSize, option.font);

    const QFont name = nameFont(option.font);
    painter->setFont(name);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(at.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(name).elidedText(entry->shot.displayName(), Qt::ElideRight, at.name.width()));
    painter->setFont(option.font);
    painter->setPen(AppColor::secondary());
    const QString date = index.data(JunkTriageListModel::DateTextRole).toString();
    painter->drawText(at.date, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        option.fontMetrics.elidedText(date, Qt::ElideRight, at.date.width()));
    // At most two lines of reason; what does not fit is cut.
    painter->save();
    // Intersecting keeps any clip already set on the painter. The inner save and restore end this
    // clip before the focus ring, which lies outside the reason's rectangle.
    painter->setClipRect(at.reason, Qt::IntersectClip);
    painter->drawText(at.reason, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, entry->reason);
    painter->restore();

    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The current row gets its ring only while the list itself has the keyboard focus.
    if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(AppColor::accent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(at.row).adjusted(1, 1, -1, -1), 6, 6);
    }
    painter->restore();
}

bool JunkTriageRowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Rows the model does not flag as checkable ignore both mouse and keys.
    if (!model || !(model->flags(index) & Qt::ItemIsUserCheckable))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        // The whole row is the hit area; the release toggles.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        // Press and double click are reported as handled but change nothing, so one click flips
        // the state once, on its release.
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
        break;
    }
    case QEvent::KeyPress:
        if (!isToggleKey(*static_cast<QKeyEvent *>(event)))
            return false;
        break;
    default:
        return false;
    }
    // The new state is the opposite of what the model reports now, and the result of setData()
    // tells the view whether the event was used.
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace tessaly
