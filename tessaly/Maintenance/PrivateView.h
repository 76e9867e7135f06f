#pragma once

#include "tessaly/Maintenance/MaintenanceViewEnvironment.h"

#include <QWidget>

class QListWidget;
class QStackedWidget;

namespace tessaly {

class AppCanvas;
class FeedThumbnailLoader;
class PrivateRow;
class PrivateViewModel;
class ScreenshotStore;

// The list of private screenshots, newest first as the store keeps them, each movable back to
// the main library with "Remove from Private" (its button, its context menu, or Return on the
// selected rows). It follows the store's private list and keeps no copy of its own.
class PrivateView : public QWidget {
    Q_OBJECT
public:
    explicit PrivateView(
        ScreenshotStore &store, MaintenanceViewEnvironment environment = {}, QWidget *parent = nullptr);

    PrivateViewModel &viewModel() const { return *m_vm; }
    QListWidget *list() const { return m_list; }
    QWidget *emptyState() const { return m_emptyState; }
    PrivateRow *row(const QUuid &id) const;
    QStringList listedIDs() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildRows();
    void removeSelected();
    void showContextMenu(const QPoint &at);

    ScreenshotStore &m_store;
    MaintenanceViewEnvironment m_env;
    PrivateViewModel *m_vm = nullptr;
    FeedThumbnailLoader *m_thumbnails = nullptr;
    AppCanvas *m_canvas = nullptr;
    QStackedWidget *m_content = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_emptyState = nullptr;
};

} // namespace tessaly
