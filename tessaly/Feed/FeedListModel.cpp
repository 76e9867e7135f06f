/*
 * Keeps a copy of the view model's display items as list rows, together with lookups derived from
 * them: the row of each screenshot and the row of the opened stack. Signals from the view model,
 * the thumbnail loader and the store become either a full reset or a dataChanged, mostly limited
 * to the roles that changed. A view reads this copy, so what it sees changes only inside these
 * notifications. Each time the items are copied the index has to be rebuilt, or lookups by
 * screenshot would name rows of the former arrangement.
 */
#include "tessaly/Feed/FeedListModel.h"

#include "WidgetShared/FeedDateLabel.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Feed/ScreenshotAccessibilityLabel.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QStringList>

namespace tessaly {

FeedListModel::FeedListModel(FeedViewModel &viewModel, FeedThumbnailLoader &thumbnails, QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
    , m_thumbnails(thumbnails)
{
    connect(&viewModel, &FeedViewModel::displayItemsChanged, this, &FeedListModel::itemsChanged);
    connect(&viewModel, &FeedViewModel::allSelectedIDsChanged, this, [this] {
        // An empty model has no last row: the range would run from row 0 to row -1, both invalid
        // indexes, so the signals for the whole feed are skipped then.
        if (!m_items.empty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { IsSelectedRole, SelectedMemberCountRole });
    });
    connect(&thumbnails, &FeedThumbnailLoader::imageReady, this, [this](const QUuid &id) {
        if (const auto row = rowOfScreenshot(id))
            Q_EMIT dataChanged(index(*row), index(*row), { Qt::DecorationRole });
    });
    // The cards highlight the search text: a new query repaints them even when it finds the same
    // screenshots in the same order (no new arrangement, no changed value).
    connect(&viewModel, &FeedViewModel::searchQueryChanged, this, [this] {
        if (!m_items.empty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { SearchQueryRole });
    });
    connect(&viewModel.store(), &ScreenshotStore::groupNamesChanged, this, [this] {
        if (!m_items.empty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { Qt::DisplayRole });
    });
    // Takes over the items the view model already holds, since no signal announces what was there
    // before the connections were made.
    itemsChanged();
}

void FeedListModel::itemsChanged()
{
    const auto &items = m_viewModel.displayItems();
    // An equal count is not enough to call the arrangement unchanged, since one item may have
    // taken another's place; the display version tells these cases apart.
    const bool sameShape = items.size() == m_items.size() && m_shownVersion == m_viewModel.displayVersion();
    if (sameShape) {
        m_items = items;
        // The rows stay where they are, but the lookup also covers the members of stacks, which
        // may differ in the new values.
        rebuildIndex();
        if (!m_items.empty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    beginResetModel();
    m_items = items;
    m_shownVersion = m_viewModel.displayVersion();
    rebuildIndex();
    // rebuildIndex leaves the opened row empty when no stack carries the opened identifier any
    // more. The identifier is dropped inside the reset, while the signal waits until after
    // endResetModel, when listeners may ask the model for rows again.
    const bool expandedGone = m_expandedStackID && !m_expandedRow;
    if (expandedGone)
        m_expandedStackID.reset();
    endResetModel();
    if (expandedGone)
        Q_EMIT expandedStackChanged();
}

void FeedListModel::setExpandedStackID(std::optional<QUuid> id)
{
    std::optional<int> row;
    if (id) {
        for (int at = 0; at < int(m_items.size()); ++at) {
            if (m_items[size_t(at)].isCluster() && m_items[size_t(at)].id() == *id)
                row = at;
        }
        // An identifier that is not in the feed, or that belongs to a single screenshot, turns
        // into a request to close. The comparison below comes after this, so such a request with
        // nothing open emits no signal.
        if (!row)
            id.reset();
    }
    if (id == m_expandedStackID)
        return;
    // No row moves, so persistent indexes stay right without an update. The identifier and its row
    // change together between the two signals, so that a view never measures one against the
    // other's old value.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_expandedStackID = id;
    m_expandedRow = row;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_EMIT expandedStackChanged();
}

std::optional<int> FeedListModel::expandedRow() const
{
    return m_expandedRow;
}

bool FeedListModel::isExpanded(int row) const
{
    return m_expandedRow && *m_expandedRow == row;
}

bool FeedListModel::isScreenshotSelected(const QUuid &screenshotID) const
{
    return m_viewModel.allSelectedIDs().contains(screenshotID);
}

void FeedListModel::setDownloadingOriginals(const QSet<QUuid> &ids)
{
    // Works out the identifiers that are in just one of the two sets. With A and B downloading
    // before and B and C now, the union is A, B, C; taking away the shared B leaves A and C, the
    // cards whose badge changes.
    QSet<QUuid> changed = ids;
    changed.unite(m_downloading);
    changed.subtract(ids & m_downloading);
    // Stored before the signals go out, since a view that repaints on dataChanged asks for the new
    // state.
    m_downloading = ids;
    for (const QUuid &id : std::as_const(changed)) {
        if (const auto row = rowOfScreenshot(id)) {
            const QModelIndex at = index(*row);
            Q_EMIT dataChanged(at, at);
        }
    }
}

void FeedListModel::rebuildIndex()
{
    m_expandedRow.reset();
    m_rowOfScreenshot.clear();
    m_rowOfScreenshot.reserve(qsizetype(m_items.size()));
    for (int row = 0; row < int(m_items.size()); ++row) {
        const GridDisplayItem &item = m_items[size_t(row)];
        if (item.isCluster()) {
            if (m_expandedStackID && item.id() == *m_expandedStackID)
                m_expandedRow = row;
            // Each member maps to the row of its stack, so a lookup by a hidden member still finds
            // the card that stands for it.
            for (const Screenshot &member : item.clusterValue().memberScreenshots)
                m_rowOfScreenshot.insert(member.id(), row);
        } else {
            m_rowOfScreenshot.insert(item.singleScreenshot().id(), row);
        }
    }
}

int FeedListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent has to report 0 rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

const GridDisplayItem *FeedListModel::itemAt(int row) const
{
    if (row < 0 || row >= int(m_items.size()))
        return nullptr;
    // The pointer leads into m_items and holds until the next itemsChanged, which assigns the
    // whole list anew.
    return &m_items[size_t(row)];
}

std::optional<int> FeedListModel::rowOfScreenshot(const QUuid &screenshotID) const
{
    const auto it = m_rowOfScreenshot.constFind(screenshotID);
    if (it == m_rowOfScreenshot.constEnd())
        return std::nullopt;
    return *it;
}

QString FeedListModel::titleOf(const GridDisplayItem &item) const
{
    if (item.isCluster()) {
        const QString name = m_viewModel.store().groupNames().value(item.clusterValue().groupKey);
        if (!name.isEmpty())
            return name;
    }
    return item.coverScreenshot().displayName();
}

QString FeedListModel::accessibleText(const GridDisplayItem &item, int row) const
{
    // The screenshot's spoken name: private or not, where it came from, when it was taken.
    const QString spoken = ScreenshotAccessibilityLabel::spoken(item.coverScreenshot());
    if (!item.isCluster())
        return spoken;
    const QString stack
        = isExpanded(row) ? tr("%1, opened stack of %2 screenshots") : tr("%1, stack of %2 screenshots");
    return stack.arg(spoken).arg(item.screenshotCount());
}

QString FeedListModel::accessibleDetails(const GridDisplayItem &item) const
{
    // What the card shows besides: its title and date line, and whether its text was read.
    const Screenshot &cover = item.coverScreenshot();
    const QString date = FeedDateLabel::accessibilityText(cover.createdAt, m_viewModel.clock().now());
    const QString details
        = tr("%1, %2, %3").arg(titleOf(item), date, ScreenshotAccessibilityLabel::textState(cover));
    const QString badge = CellSyncBadge::accessibilityLabel(syncBadge(cover));
    return badge.isEmpty() ? details : tr("%1, %2").arg(details, badge);
}

CellSyncBadge::Glyph FeedListModel::syncBadge(const Screenshot &screenshot) const
{
    const ScreenshotStore &store = m_viewModel.store();
    return CellSyncBadge::glyph(screenshot, store.isCloudConfigured(), store.iCloudAvailable(),
        isDownloadingOriginal(screenshot.id()));
}

QVariant FeedListModel::data(const QModelIndex &index, int role) const
{
    // The range check in itemAt also covers an invalid index, whose row is -1.
    const GridDisplayItem *item = itemAt(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(*item);
    case Qt::AccessibleTextRole:
        return accessibleText(*item, index.row());
    case Qt::AccessibleDescriptionRole: {
        // An opened stack names its members, the selected one marked, since they share one row.
        if (!isExpanded(index.row()))
            return accessibleDetails(*item);
        QStringList names;
        for (const Screenshot &member : item->clusterValue().memberScreenshots) {
            names << (isScreenshotSelected(member.id()) ? tr("%1 (selected)").arg(member.displayName())
                                                        : member.displayName());
        }
        return names.join(QStringLiteral("; "));
    }
    case SearchQueryRole:
        return m_viewModel.searchQuery();
    case ItemIDRole:
        return QVariant::fromValue(item->id());
    case CoverIDRole:
        return QVariant::fromValue(item->coverScreenshot().id());
    case IsStackRole:
        return item->isCluster();
    case MemberCountRole:
        return int(item->screenshotCount());
    case IsSelectedRole: {
        const QSet<QUuid> &selected = m_viewModel.allSelectedIDs();
        if (selected.isEmpty())
            return false;
        if (!item->isCluster())
            return selected.contains(item->singleScreenshot().id());
        for (const Screenshot &member : item->clusterValue().memberScreenshots) {
            if (selected.contains(member.id()))
                return true;
        }
        return false;
    }
    case SelectedMemberCountRole: {
        const QSet<QUuid> &selected = m_viewModel.allSelectedIDs();
        if (selected.isEmpty())
            return 0;
        if (!item->isCluster())
            return selected.contains(item->singleScreenshot().id()) ? 1 : 0;
        // Counts members, not items: a stack of five with two of them selected gives 2, where
        // IsSelectedRole stops at the first and gives true.
        int count = 0;
        for (const Screenshot &member : item->clusterValue().memberScreenshots)
            count += selected.contains(member.id()) ? 1 : 0;
        return count;
    }
    default:
        return {};
    }
}

} // namespace tessaly
