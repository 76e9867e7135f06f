/*
 * Presents the triage's proposals to Qt item views without copying them: reads go through to the
 * triage's current rows and selection. Only the row count and an id-to-row table are kept here,
 * both rebuilt when the triage announces replaced rows. A check set by a view travels to the
 * triage's toggle, and the selectionToggled signal that comes back is what marks the row as
 * changed.
 */
#include "tessaly/Maintenance/JunkTriageListModel.h"

#include "Core/Clock.h"
#include "WidgetShared/FeedDateLabel.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"

namespace tessaly {

JunkTriageListModel::JunkTriageListModel(
    JunkTriageModel &triage, FeedThumbnailLoader &thumbnails, Clock &clock, QObject *parent)
    : QAbstractListModel(parent)
    , m_triage(triage)
    , m_thumbnails(thumbnails)
    , m_clock(clock)
{
    connect(&m_triage, &JunkTriageModel::rowsReplaced, this, &JunkTriageListModel::resetRows);
    // The selection shows in two roles, the check state and the spoken description, so both are
    // named as changed.
    connect(&m_triage, &JunkTriageModel::selectionToggled, this, [this](const QUuid &id) {
        updateRow(id, { Qt::CheckStateRole, Qt::AccessibleDescriptionRole });
    });
    connect(&m_thumbnails, &FeedThumbnailLoader::imageReady, this,
        [this](const QUuid &id) { updateRow(id, { Qt::DecorationRole }); });
    // The triage may already hold rows, and rowsReplaced announces only later changes.
    resetRows();
}

void JunkTriageListModel::resetRows()
{
    // One reset for the whole list, however long: the view lays out rows of one height at once
    // and paints only the visible ones.
    beginResetModel();
    const auto &entries = m_triage.junkTriageRows();
    m_count = int(entries.size());
    m_rowOf.clear();
    m_rowOf.reserve(m_count);
    for (int row = 0; row < m_count; ++row)
        m_rowOf.insert(entries[size_t(row)].id(), row);
    endResetModel();
}

void JunkTriageListModel::updateRow(const QUuid &id, const QList<int> &roles)
{
    // Ids without a row, such as that of a thumbnail arriving after its proposal has left, are
    // ignored.
    if (const std::optional<int> row = rowOf(id)) {
        const QModelIndex at = index(*row);
        Q_EMIT dataChanged(at, at, roles);
    }
}

int JunkTriageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

const JunkTriageModel::Entry *JunkTriageListModel::entryAt(int row) const
{
    const auto &entries = m_triage.junkTriageRows();
    // Both bounds count: m_count is what the views were told at the last reset, while the triage
    // changes its rows before it announces them. With m_count 5 and 3 rows left, row 4 yields
    // null.
    if (row < 0 || row >= m_count || size_t(row) >= entries.size())
        return nullptr;
    return &entries[size_t(row)];
}

std::optional<int> JunkTriageListModel::rowOf(const QUuid &id) const
{
    const auto found = m_rowOf.constFind(id);
    if (found == m_rowOf.constEnd())
        return std::nullopt;
    return *found;
}

bool JunkTriageListModel::isChecked(int row) const
{
    const JunkTriageModel::Entry *entry = entryAt(row);
    return entry && m_triage.junkTriageSelection().contains(entry->id());
}

QVariant JunkTriageListModel::data(const QModelIndex &index, int role) const
{
    const JunkTriageModel::Entry *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return entry->shot.displayName();
    case IdRole:
        return entry->id();
    case DateTextRole:
        return FeedDateLabel::accessibilityText(entry->shot.createdAt, m_clock.now());
    case ReasonRole:
        return entry->reason;
    case Qt::CheckStateRole:
        return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole:
        // The row is read as one element: its name, date and reason, then its state.
        return QStringList { entry->shot.displayName(),
            FeedDateLabel::accessibilityText(entry->shot.createdAt, m_clock.now()), entry->reason }
            .join(QStringLiteral(", "));
    case Qt::AccessibleDescriptionRole:
        return isChecked(index.row()) ? tr("Selected") : tr("Not selected");
    default:
        return {};
    }
}

bool JunkTriageListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const JunkTriageModel::Entry *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry || role != Qt::CheckStateRole)
        return false;
    // Any value but Checked, partially checked included, counts as unchecked.
    const bool checked = value.toInt() == Qt::Checked;
    // toggle flips rather than sets, so a state the row already has must not reach it: Checked on
    // a checked row would deselect it.
    if (checked != isChecked(index.row()))
        m_triage.toggle(entry->id()); // answered by selectionToggled, which updates the row
    return true;
}

Qt::ItemFlags JunkTriageListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows are not selectable in the view's own sense; being chosen is expressed by the check
    // state alone.
    return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

} // namespace tessaly
