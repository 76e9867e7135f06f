#pragma once

#include "tessaly/Stacks/BatchCopyNotice.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QListView;
class QMessageBox;
class QShortcut;

namespace tessaly {

class Clock;
class FeedListModel;
class FeedThumbnailLoader;
class MacGridViewModel;
class Screenshot;
class ThumbnailCache;
class ToastHUD;
class TrashUndoBanner;

// What an import of dropped files came to.
struct FeedImportCounts {
    int inserted = 0;
    int duplicates = 0;
    int failed = 0;
};

// The neighbours the feed screen hands work to. Each is optional: an unset one (its subsystem is
// not built yet) leaves that action out.
struct FeedScreenNeighbours {
    std::function<void(const Screenshot &)> openPreview; // Quick Look on a screenshot
    std::function<void(const Screenshot &)> editShot; // the editor
    std::function<QCoro::Task<FeedImportCounts>(QStringList)> importFiles; // the import coordinator
    ToastHUD *toasts = nullptr; // ToastHUD::shared() when null
};

// A generic alert of the feed screen; a new one replaces the shown one.
struct MacGridAlert {
    QUuid id;
    QString title;
    QString message;
};

// The library feed: the search field and device filter above the feed of cards, with the keys,
// clicks, trash with undo, copy, export and drop import that act on it. Main thread.
class FeedScreen : public QWidget {
    Q_OBJECT
public:
    FeedScreen(MacGridViewModel &viewModel, ThumbnailCache &thumbnails, FeedScreenNeighbours neighbours = {},
        QWidget *parent = nullptr);
    ~FeedScreen() override;

    QLineEdit *searchField() const { return m_search; }
    QComboBox *sourceFilter() const { return m_source; }
    QListView *feedView() const { return m_view; }
    FeedListModel *feedModel() const { return m_model; }
    TrashUndoBanner *undoBanner() const { return m_undoBanner; }
    const std::optional<MacGridAlert> &gridAlert() const { return m_gridAlert; }
    const std::optional<BatchCopyNotice> &copyNotice() const { return m_copyNotice; }
    QMessageBox *shownAlert() const { return m_alertBox; }
    const QSet<QUuid> &lastBatchTrashedIDs() const { return m_lastBatchTrashedIDs; }
    bool isSearchFocused() const;
    // The confirmation waiting for an answer (Delete), or null.
    QWidget *trashConfirmation() const { return m_trashConfirmation; }

    // Actions, also reachable from the keys and the context menu.
    void moveSelection(int by);
    void jumpSelection(bool toFirst);
    void requestTrashOfSelection();
    QCoro::Task<> batchTrash(QSet<QUuid> ids, QString sourceLabel);
    QCoro::Task<> undoBatchTrash(QSet<QUuid> ids);
    QCoro::Task<> batchCopyImages(QSet<QUuid> ids);
    void copySelection();
    QCoro::Task<> importDropped(QStringList paths);
    // Files dropped from our own export folder are ours already and are not imported again.
    static QStringList filesToImport(const QList<QUrl> &urls, const QString &ownExportFolder);
    static std::optional<BatchCopyNotice> makeBatchCopyNotice(int copied, int attempted, int overflow, int failed);

Q_SIGNALS:
    void gridAlertChanged();
    void copyNoticeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    void buildShortcuts();
    void connectViewModel();
    bool handleKey(QKeyEvent *event);
    void handleClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void showAlert(const QString &title, const QString &message);
    void setCopyNotice(std::optional<BatchCopyNotice> notice);
    void presentFilterResetPrompt();
    void scrollToSelection();
    ToastHUD &toasts() const;

    MacGridViewModel &m_viewModel;
    FeedScreenNeighbours m_neighbours;
    FeedThumbnailLoader *m_thumbnails = nullptr;
    FeedListModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_source = nullptr;
    QListView *m_view = nullptr;
    TrashUndoBanner *m_undoBanner = nullptr;
    QWidget *m_trashConfirmation = nullptr;
    QMessageBox *m_alertBox = nullptr;
    QMessageBox *m_promptBox = nullptr;
    QList<QShortcut *> m_shortcuts;
    std::optional<MacGridAlert> m_gridAlert;
    std::optional<BatchCopyNotice> m_copyNotice;
    QSet<QUuid> m_lastBatchTrashedIDs;
};

} // namespace tessaly
