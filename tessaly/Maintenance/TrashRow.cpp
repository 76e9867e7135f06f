#include "tessaly/Maintenance/TrashRow.h"

#include "WidgetShared/FeedDateLabel.h"
#include "tessaly/Maintenance/MaintenanceRowThumbnail.h"
#include "tessaly/Detail/ScreenshotSourceName.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

int TrashRow::daysRemaining(
    const std::optional<QDateTime> &trashedAt, const QDateTime &now, const QTimeZone &zone)
{
    // A trash date in the future (the clock ran ahead) counts from now, as the purge does.
    const QDateTime start = std::min(trashedAt.value_or(now), now);
    const QDateTime expiry = start.addSecs(ScreenshotStore::trashRetention.count()).toTimeZone(zone);
    const QDateTime from = now.toTimeZone(zone);
    if (expiry <= from)
        return 0;
    // Days as the calendar counts them, a part day counting whole: step by local days, drop a
    // day that would overshoot the expiry, and count what is left of the last one. A screenshot
    // trashed a minute ago reads 30, one in its last hours 1, and only an expired one 0.
    qint64 days = from.date().daysTo(expiry.date());
    while (days > 0 && from.addDays(days) > expiry)
        --days;
    if (from.addDays(days) < expiry)
        ++days;
    // Never more than the retention's days (entering summer time adds an hour to them).
    const qint64 most = ScreenshotStore::trashRetention.count() / 86'400;
    return int(std::clamp<qint64>(days, 0, most));
}

QString TrashRow::accessibleLabel(const Screenshot &shot, int days)
{
    const QString source = ScreenshotSourceName::of(shot.source);
    return days == 1 ? tr("%1 screenshot, deletes in 1 day").arg(source)
                     : tr("%1 screenshot, deletes in %2 days").arg(source).arg(days);
}

TrashRow::TrashRow(FeedThumbnailLoader &thumbnails, const Screenshot &shot, int daysRemaining,
    const QDateTime &now, QWidget *parent)
    : QWidget(parent)
    , m_id(shot.id())
    , m_days(daysRemaining)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(12);
    m_thumbnail = new MaintenanceRowThumbnail(thumbnails, shot, this);
    layout->addWidget(m_thumbnail);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *source = new QLabel(ScreenshotSourceName::of(shot.source), this);
    source->setTextFormat(Qt::PlainText);
    QFont footnote = font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    footnote.setWeight(QFont::Medium);
    source->setFont(footnote);
    auto *date = new QLabel(FeedDateLabel::accessibilityText(shot.createdAt, now), this);
    date->setTextFormat(Qt::PlainText);
    QFont dateFont = footnote;
    dateFont.setWeight(QFont::DemiBold);
    date->setFont(dateFont);
    date->setForegroundRole(QPalette::PlaceholderText);
    m_daysLabel = new QLabel(
        daysRemaining == 1 ? tr("Deletes in 1 day") : tr("Deletes in %1 days").arg(daysRemaining), this);
    m_daysLabel->setTextFormat(Qt::PlainText);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.82);
    m_daysLabel->setFont(caption);
    m_daysLabel->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(source);
    texts->addWidget(date);
    texts->addWidget(m_daysLabel);
    layout->addLayout(texts);
    layout->addStretch(1);

    m_restore = new QPushButton(tr("Restore"), this);
    m_restore->setToolTip(tr("Restore this screenshot"));
    m_restore->setAccessibleDescription(tr("Moves this screenshot out of Trash"));
    m_delete = new QPushButton(tr("Delete"), this);
    m_delete->setToolTip(tr("Permanently delete this screenshot"));
    m_delete->setAccessibleName(tr("Delete Forever"));
    m_delete->setAccessibleDescription(tr("Permanently deletes this screenshot. This cannot be undone."));
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::ButtonText, AppColor::red());
    m_delete->setPalette(destructive);
    for (QPushButton *button : { m_restore, m_delete }) {
        // The list keeps the keyboard: arrows move through rows, Return and Delete act on them.
        button->setFocusPolicy(Qt::ClickFocus);
        layout->addWidget(button);
    }
    connect(m_restore, &QPushButton::clicked, this, &TrashRow::restoreRequested);
    connect(m_delete, &QPushButton::clicked, this, &TrashRow::deleteRequested);
    setAccessibleName(accessibleLabel(shot, daysRemaining));
}

} // namespace tessaly
