#pragma once

#include "tessaly/Maintenance/MaintenanceViewEnvironment.h"
#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace tessaly {

class AppCanvas;
class FeedThumbnailLoader;
class ScreenshotStore;
class TrashRow;
class TrashViewModel;

// The content of the Trash window: the screenshots in the Trash, newest trash first as the store
// keeps them, each restorable or deletable for good, one or several at a time, and the whole
// Trash emptied. Permanent deletions are asked for first. The last failed operation stays in a
// banner under the title until the next one finishes. Keyboard: arrows move, Ctrl+A selects all,
// Return restores and Delete or Backspace deletes the selection. Each time it is shown it purges
// the screenshots whose 30 days are over.
class TrashView : public QWidget {
    Q_OBJECT
public:
    explicit TrashView(
        ScreenshotStore &store, MaintenanceViewEnvironment environment = {}, QWidget *parent = nullptr);
    ~TrashView() override;

    TrashViewModel &viewModel() const { return *m_vm; }
    QListWidget *list() const { return m_list; }
    QPushButton *restoreSelectionButton() const { return m_restoreBatch; }
    QPushButton *deleteSelectionButton() const { return m_deleteBatch; }
    QPushButton *emptyTrashButton() const { return m_emptyTrash; }
    QLabel *failureTitle() const { return m_failureTitle; }
    QLabel *failureNextStep() const { return m_failureNextStep; }
    QWidget *emptyState() const { return m_emptyState; }
    // The row of the screenshot; null when it is not listed.
    TrashRow *row(const QUuid &id) const;
    // The confirmation up now; null when none is.
    ConfirmationDialog *openConfirmation() const { return m_confirmation; }
    // The context menu's entries for a row, as the menu would show them.
    QStringList contextMenuTexts(const QUuid &row) const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void rebuildRows();
    void applySelectionToList();
    void updateHeader();
    void updateFailure();
    void restyle();
    void showContextMenu(const QPoint &at);
    void presentDeleteConfirmation();
    void presentEmptyConfirmation();
    ConfirmationDialog *openDialog(const QString &title, const QString &button);

    ScreenshotStore &m_store;
    MaintenanceViewEnvironment m_env;
    TrashViewModel *m_vm = nullptr;
    FeedThumbnailLoader *m_thumbnails = nullptr;
    AppCanvas *m_canvas = nullptr;
    QWidget *m_header = nullptr;
    QPushButton *m_restoreBatch = nullptr;
    QPushButton *m_deleteBatch = nullptr;
    QPushButton *m_emptyTrash = nullptr;
    QWidget *m_failureBanner = nullptr;
    QLabel *m_failureTitle = nullptr;
    QLabel *m_failureNextStep = nullptr;
    QStackedWidget *m_content = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_emptyState = nullptr;
    QPointer<ConfirmationDialog> m_confirmation;
    bool m_applyingSelection = false;
};

} // namespace tessaly
