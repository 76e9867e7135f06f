#pragma once

#include "tessaly/Maintenance/JunkTriageModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>

#include <optional>

namespace tessaly {

class Clock;
class FeedThumbnailLoader;

// The junk triage's proposals as a list model for its window: one row per proposal, in the
// triage's order. A scan or a move replaces the rows in one reset; a toggle and an arriving
// thumbnail update one row in place. The check state is the proposal's selection, and setting it
// toggles the proposal in the triage.
class JunkTriageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid of the screenshot
        DateTextRole, // QString: the capture date line
        ReasonRole, // QString: why the screenshot is proposed
    };

    // The triage, the loader and the clock must outlive the model.
    JunkTriageListModel(
        JunkTriageModel &triage, FeedThumbnailLoader &thumbnails, Clock &clock, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The proposal of a row, or null outside the rows.
    const JunkTriageModel::Entry *entryAt(int row) const;
    std::optional<int> rowOf(const QUuid &id) const;
    bool isChecked(int row) const;
    FeedThumbnailLoader &thumbnails() const { return m_thumbnails; }

private:
    void resetRows();
    void updateRow(const QUuid &id, const QList<int> &roles);

    JunkTriageModel &m_triage;
    FeedThumbnailLoader &m_thumbnails;
    Clock &m_clock;
    int m_count = 0;
    QHash<QUuid, int> m_rowOf;
};

} // namespace tessaly
