#pragma once

#include "tessaly/Maintenance/TrashOperationFailure.h"
#include "tessaly/UIKit/ToastKind.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace tessaly {

class ScreenshotStore;

// The Trash window's state and its four operations over the library store: the expiry purge
// when the window shows, emptying the Trash, deleting chosen screenshots for good and restoring
// chosen screenshots. Batches call the store once per screenshot, one after another, never stop
// at a failed item, and report once at the end (a toast for the successes, `failure` for the
// failures). Main thread; the store does its database work off it.
class TrashViewModel : public QObject {
    Q_OBJECT
public:
    // Shows a toast; ToastHUD::shared() when unset.
    using ToastSink = std::function<void(const ToastKind &)>;

    explicit TrashViewModel(ScreenshotStore &store, ToastSink toasts = {}, QObject *parent = nullptr);

    ScreenshotStore &store() const { return *m_store; }

    bool showEmptyTrashConfirm() const { return m_showEmptyTrashConfirm; }
    void setShowEmptyTrashConfirm(bool value);
    bool showDeleteConfirm() const { return m_showDeleteConfirm; }
    void setShowDeleteConfirm(bool value);

    const QSet<QUuid> &selection() const { return m_selection; }
    // Keeps only ids still in the Trash: a screenshot that left it (emptied, purged, restored
    // elsewhere) must not count towards the batch buttons or be acted on again.
    void setSelection(QSet<QUuid> ids);
    const QSet<QUuid> &pendingDeleteIDs() const { return m_pendingDeleteIDs; }
    const std::optional<TrashOperationFailure> &failure() const { return m_failure; }

    // Raises the delete confirmation for these ids (a row's Delete, the header's batch button,
    // the context menu, the Delete key); nothing for an empty set.
    void requestDelete(QSet<QUuid> ids);
    // What a context menu on the row acts on: the whole selection when the row is part of it,
    // else the row alone.
    QSet<QUuid> contextTargets(const QUuid &row) const;

    QCoro::Task<> purgeExpiredTrash();
    QCoro::Task<> performEmptyTrash();
    QCoro::Task<> deleteScreenshots(QSet<QUuid> ids);
    QCoro::Task<> restoreScreenshots(QSet<QUuid> ids);
    // The delete confirmation's button: deletes the pending ids as they stand now.
    QCoro::Task<> confirmDelete() { return deleteScreenshots(m_pendingDeleteIDs); }

Q_SIGNALS:
    void showEmptyTrashConfirmChanged();
    void showDeleteConfirmChanged();
    void selectionChanged();
    void failureChanged();
    // After each restore or delete batch; the test of a batch waits for it.
    void operationFinished();

private:
    void setFailure(std::optional<TrashOperationFailure> failure);
    void removeFromSelection(const QSet<QUuid> &ids);
    void pruneSelection();
    void toast(const ToastKind &kind);

    QPointer<ScreenshotStore> m_store;
    ToastSink m_toasts;
    bool m_showEmptyTrashConfirm = false;
    bool m_showDeleteConfirm = false;
    QSet<QUuid> m_selection;
    QSet<QUuid> m_pendingDeleteIDs;
    std::optional<TrashOperationFailure> m_failure;
};

} // namespace tessaly
