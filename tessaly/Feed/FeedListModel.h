#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "tessaly/Feed/CellSyncBadge.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>

namespace tessaly {

class FeedThumbnailLoader;
class FeedViewModel;

// The feed's items as a list model for a view: one row per display item (a screenshot or a
// stack), in feed order. A new arrangement resets the rows; a change of values only updates
// them in place, so scrolling and selection survive renames and new thumbnails.
class FeedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ItemIDRole = Qt::UserRole + 1, // QUuid of the item
        IsStackRole, // bool
        MemberCountRole, // int
        IsSelectedRole, // bool: the screenshot, or a member of the stack, is selected
        CoverIDRole, // QUuid of the screenshot drawn on top
        SelectedMemberCountRole, // int: how many of the item's screenshots are selected
        SearchQueryRole, // QString: the search text the card highlights
    };

    FeedListModel(FeedViewModel &viewModel, FeedThumbnailLoader &thumbnails, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const GridDisplayItem *itemAt(int row) const;
    std::optional<int> rowOfScreenshot(const QUuid &screenshotID) const;
    FeedViewModel &viewModel() const { return m_viewModel; }
    FeedThumbnailLoader &thumbnails() const { return m_thumbnails; }
    // The stack's title: its stored group name, else the cover's display name.
    QString titleOf(const GridDisplayItem &item) const;
    // What a screen reader says for the row: the cover's spoken name (private or not, origin,
    // date and time), a stack's with its size.
    QString accessibleText(const GridDisplayItem &item, int row) const;
    // The title, the date line, the text state and the sync badge's label: the description of a
    // card that is not an opened stack.
    QString accessibleDetails(const GridDisplayItem &item) const;
    bool isScreenshotSelected(const QUuid &screenshotID) const;
    // Screenshots whose original is being downloaded: their cards show the download badge.
    void setDownloadingOriginals(const QSet<QUuid> &ids);
    bool isDownloadingOriginal(const QUuid &screenshotID) const { return m_downloading.contains(screenshotID); }
    // The sync badge `screenshot`'s card shows: its state with the library's cloud, and its
    // original's download.
    CellSyncBadge::Glyph syncBadge(const Screenshot &screenshot) const;

    // The stack opened in place, if any. Opening one closes the other; a stack that leaves the
    // feed (or is no longer a stack, as while searching) closes. The rows are laid out again,
    // since the opened stack's row is as tall as its frame.
    const std::optional<QUuid> &expandedStackID() const { return m_expandedStackID; }
    void setExpandedStackID(std::optional<QUuid> id);
    std::optional<int> expandedRow() const;
    bool isExpanded(int row) const;

Q_SIGNALS:
    void expandedStackChanged();

private:
    void itemsChanged();
    void rebuildIndex();

    FeedViewModel &m_viewModel;
    FeedThumbnailLoader &m_thumbnails;
    std::vector<GridDisplayItem> m_items;
    int64_t m_shownVersion = -1;
    QHash<QUuid, int> m_rowOfScreenshot;
    std::optional<QUuid> m_expandedStackID;
    std::optional<int> m_expandedRow;
    QSet<QUuid> m_downloading;
};

} // namespace tessaly
