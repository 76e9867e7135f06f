#pragma once

#include "VisionTypes/Screenshot.h"

#include <QWidget>

class QPushButton;

namespace tessaly {

class FeedThumbnailLoader;
class MaintenanceRowThumbnail;

// One row of the private list: the thumbnail, the device the screenshot came from and
// "Remove from Private", which hands the decision back to the list.
class PrivateRow : public QWidget {
    Q_OBJECT
public:
    PrivateRow(FeedThumbnailLoader &thumbnails, const Screenshot &shot, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    // "Phone private screenshot".
    static QString accessibleLabel(const Screenshot &shot);
    QPushButton *removeButton() const { return m_remove; }
    MaintenanceRowThumbnail *thumbnail() const { return m_thumbnail; }

Q_SIGNALS:
    void removeRequested();

private:
    QUuid m_id;
    MaintenanceRowThumbnail *m_thumbnail = nullptr;
    QPushButton *m_remove = nullptr;
};

} // namespace tessaly
