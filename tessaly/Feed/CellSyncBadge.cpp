/*
 * Chooses, names and draws the badge for a screenshot's sync state. The three steps share nothing
 * but the Glyph value: glyph derives it from the state and the cloud flags, and the result goes to
 * accessibilityLabel for the words and to paint for the picture. A new glyph therefore needs a
 * case in each of them.
 */
#include "tessaly/Feed/CellSyncBadge.h"

#include <QCoreApplication>
#include <QPainter>

namespace tessaly {

CellSyncBadge::Glyph CellSyncBadge::glyph(const Screenshot &screenshot, bool cloudConfigured,
    std::optional<bool> iCloudAvailable, bool isDownloading)
{
    switch (screenshot.syncState) {
    case Screenshot::SyncState::failed:
        return Glyph::failure;
    case Screenshot::SyncState::pending:
        // An absent optional does not equal false, so a configured cloud of unknown availability
        // still shows the upload arrow; a known false hides it.
        return !cloudConfigured || iCloudAvailable == false ? Glyph::none : Glyph::upload;
    case Screenshot::SyncState::uploaded:
        return isDownloading ? Glyph::download : Glyph::none;
    }
    return Glyph::none;
}

QString CellSyncBadge::accessibilityLabel(Glyph glyph)
{
    switch (glyph) {
    case Glyph::failure:
        return QCoreApplication::translate("CellSyncBadge", "Sync failed");
    case Glyph::upload:
        return QCoreApplication::translate("CellSyncBadge", "Uploading");
    case Glyph::download:
        return QCoreApplication::translate("CellSyncBadge", "Downloading");
    case Glyph::none:
        break;
    }
    return {};
}

void CellSyncBadge::paint(
    QPainter &painter, Glyph glyph, const QRectF &disc, double iconSize, AppColor::Scheme scheme)
{
    if (glyph == Glyph::none)
        return;
    const bool failure = glyph == Glyph::failure;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(failure ? withOpacity(AppColor::card(scheme), 0.85) : QColor(0, 0, 0, 115));
    // Half a unit inside the given disc on every side, which leaves the smoothed edge room within
    // it.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor mark = failure ? AppColor::red(scheme)
        : glyph == Glyph::upload ? AppColor::accent(scheme)
                                 : AppColor::white();
    // The mark is drawn for 9 across and scaled to its size.
    const double k = iconSize / 9;
    const QRectF icon(disc.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize));
    // Stroke and lengths all scale with k: a mark of 9 has k = 1 and a stroke of 1.6, one of 18
    // has k = 2 and 3.2.
    painter.setPen(QPen(mark, 1.6 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (failure) {
        // An exclamation mark.
        painter.drawLine(
            QPointF(icon.center().x(), icon.top()), QPointF(icon.center().x(), icon.bottom() - 3 * k));
        // With the round cap a point becomes a dot as wide as the stroke. The line ends 3 * k
        // above it, so the two stay apart.
        painter.drawPoint(QPointF(icon.center().x(), icon.bottom()));
        painter.restore();
        return;
    }
    // An arrow up (upload) or down (download).
    const bool up = glyph == Glyph::upload;
    // y grows downwards, so an upward tip lies at the top and its wings run 3.5 * k down from it;
    // for a download both are mirrored.
    const QPointF tip(icon.center().x(), up ? icon.top() : icon.bottom());
    const QPointF tail(icon.center().x(), up ? icon.bottom() : icon.top());
    const double wing = (up ? 3.5 : -3.5) * k;
    painter.drawLine(tail, tip);
    painter.drawLine(tip, tip + QPointF(-3.5 * k, wing));
    painter.drawLine(tip, tip + QPointF(3.5 * k, wing));
    painter.restore();
}

} // namespace tessaly
