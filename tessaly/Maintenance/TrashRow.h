#pragma once

#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tessaly {

class FeedThumbnailLoader;
class MaintenanceRowThumbnail;

// One row of the Trash list: the thumbnail, the device, the capture date, the whole days left
// before the screenshot is deleted for good, and Restore and Delete buttons that hand the
// decision back to the window. The row changes nothing itself.
class TrashRow : public QWidget {
    Q_OBJECT
public:
    // Whole calendar days from now to the expiry (30 days after trashedAt, now when absent) in
    // the given time zone, the rest dropped; never negative. Calendar days, not 24-hour blocks:
    // across a change of daylight-saving time a day is 23 or 25 hours long.
    static int daysRemaining(
        const std::optional<QDateTime> &trashedAt, const QDateTime &now, const QTimeZone &zone);

    // `now` dates the capture ("Today", "Yesterday" or the date).
    TrashRow(FeedThumbnailLoader &thumbnails, const Screenshot &shot, int daysRemaining, const QDateTime &now,
        QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    int days() const { return m_days; }
    // "Phone screenshot, deletes in 27 days".
    static QString accessibleLabel(const Screenshot &shot, int days);
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *deleteButton() const { return m_delete; }
    MaintenanceRowThumbnail *thumbnail() const { return m_thumbnail; }
    QLabel *daysLabel() const { return m_daysLabel; }

Q_SIGNALS:
    void restoreRequested();
    void deleteRequested();

private:
    QUuid m_id;
    int m_days = 0;
    MaintenanceRowThumbnail *m_thumbnail = nullptr;
    QLabel *m_daysLabel = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_delete = nullptr;
};

} // namespace tessaly
