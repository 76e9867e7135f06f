/*
 * Holds the Trash window's selection, confirmation flags and last failure, and runs the store
 * operations as coroutines. Setters signal only real changes, which lets the view react to each
 * signal without causing loops. Every operation works on local copies and guarded pointers,
 * because the view model or the store may be destroyed while it waits. Emptying, deleting and
 * restoring check that the view model still exists before they write results to its members.
 */
#include "tessaly/Maintenance/TrashViewModel.h"

#include "Core/Logging.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcTrashView, "trash")

namespace {

QSet<QUuid> trashedIDs(const ScreenshotStore &store)
{
    QSet<QUuid> ids;
    for (const Screenshot &shot : store.trashedScreenshots())
        ids.insert(shot.id());
    return ids;
}

} // namespace

TrashViewModel::TrashViewModel(ScreenshotStore &store, ToastSink toasts, QObject *parent)
    : QObject(parent)
    , m_store(&store)
    , m_toasts(std::move(toasts))
{
    connect(&store, &ScreenshotStore::trashedScreenshotsChanged, this, &TrashViewModel::pruneSelection);
}

void TrashViewModel::setShowEmptyTrashConfirm(bool value)
{
    if (value == m_showEmptyTrashConfirm)
        return;
    m_showEmptyTrashConfirm = value;
    Q_EMIT showEmptyTrashConfirmChanged();
}

void TrashViewModel::setShowDeleteConfirm(bool value)
{
    if (value == m_showDeleteConfirm)
        return;
    m_showDeleteConfirm = value;
    Q_EMIT showDeleteConfirmChanged();
}

void TrashViewModel::setSelection(QSet<QUuid> ids)
{
    // With the store gone there is nothing to compare with, and the ids are taken as given.
    if (m_store)
        ids.intersect(trashedIDs(*m_store));
    // Ends the round trip with the view: applying a selection that already matches raises no
    // further signal.
    if (ids == m_selection)
        return;
    m_selection = std::move(ids);
    Q_EMIT selectionChanged();
}

void TrashViewModel::pruneSelection()
{
    // Passing the current selection through the setter drops the ids that have left the Trash, and
    // signals only if there were some.
    setSelection(m_selection);
}

void TrashViewModel::removeFromSelection(const QSet<QUuid> &ids)
{
    QSet<QUuid> remaining = m_selection;
    remaining.subtract(ids);
    setSelection(std::move(remaining));
}

void TrashViewModel::requestDelete(QSet<QUuid> ids)
{
    if (ids.isEmpty())
        return;
    // Stored before any signal, since the view reads the pending ids for the dialog's text while
    // handling it. Lowering the flag later leaves them in place, so confirmDelete still finds
    // them.
    m_pendingDeleteIDs = std::move(ids);
    // A request while the dialog is up re-targets it; the view re-reads the pending ids.
    if (m_showDeleteConfirm)
        Q_EMIT showDeleteConfirmChanged();
    // Returns early if the flag was already up, so a request raises one signal in either case.
    setShowDeleteConfirm(true);
}

QSet<QUuid> TrashViewModel::contextTargets(const QUuid &row) const
{
    if (m_selection.contains(row))
        return m_selection;
    return { row };
}

void TrashViewModel::setFailure(std::optional<TrashOperationFailure> failure)
{
    // Failures compare by their texts, so the same failure twice in a row leaves the banner as it
    // is without a signal.
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

void TrashViewModel::toast(const ToastKind &kind)
{
    if (m_toasts)
        m_toasts(kind);
    else
        ToastHUD::shared().show(kind);
}

QCoro::Task<> TrashViewModel::purgeExpiredTrash()
{
    QPointer<TrashViewModel> self(this);
    QPointer<ScreenshotStore> store = m_store;
    if (!store)
        co_return;
    try {
        auto purging = store->autoPurgeExpiredTrash();
        co_await purging;
    } catch (...) {
        // The store logs its own failures; the window's banner belongs to what the user did.
        qCDebug(lcTrashView).noquote() << "purgeExpiredTrash: failed, not shown:"
                                       << ScreenshotStore::errorDescription(std::current_exception());
    }
}

QCoro::Task<> TrashViewModel::performEmptyTrash()
{
    QPointer<TrashViewModel> self(this);
    QPointer<ScreenshotStore> store = m_store;
    if (!store)
        co_return;
    std::exception_ptr error;
    try {
        auto emptying = store->emptyTrash();
        co_await emptying;
    } catch (...) {
        error = std::current_exception();
    }
    // The view model may have been destroyed during the wait; from here on members are used.
    if (!self)
        co_return;
    // Success sets no failure, which clears the banner left by an earlier operation.
    setFailure(error ? TrashOperationFailure::emptyTrash(error) : std::nullopt);
    qCInfo(lcTrashView) << "emptyTrash:" << (error ? "failed" : "done");
}

QCoro::Task<> TrashViewModel::deleteScreenshots(QSet<QUuid> ids)
{
    QPointer<TrashViewModel> self(this);
    QPointer<ScreenshotStore> store = m_store;
    int64_t deleted = 0;
    int64_t failed = 0;
    std::exception_ptr firstError;
    // The loop uses only locals, so the batch goes on to its end even if the view model is
    // destroyed midway.
    for (const QUuid &id : std::as_const(ids)) {
        if (!store) {
            // Once the store is gone, the remaining ids count as failed. If the third of five ids
            // fails and the store then disappears, failed is 3 and the error shown is still the
            // third's, not the cancellation.
            ++failed;
            if (!firstError)
                firstError = std::make_exception_ptr(ScreenshotStore::Cancelled());
            continue;
        }
        try {
            auto deleting = store->deleteScreenshot(id);
            co_await deleting;
            ++deleted;
        } catch (...) {
            ++failed;
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (!self)
        co_return;
    setFailure(firstError ? TrashOperationFailure::deleteItems(failed, firstError) : std::nullopt);
    if (deleted > 0)
        toast(ToastKind::deleted(deleted));
    // Failed ids are deselected too, while rows the user selected during the wait stay selected.
    removeFromSelection(ids);
    qCInfo(lcTrashView) << "deleteScreenshots:" << deleted << "deleted," << failed << "failed";
    Q_EMIT operationFinished();
}

// Works like deleteScreenshots, but an id can end up in neither count: of three ids, one restored,
// one already gone and one throwing give restored 1 and failed 1.
QCoro::Task<> TrashViewModel::restoreScreenshots(QSet<QUuid> ids)
{
    QPointer<TrashViewModel> self(this);
    QPointer<ScreenshotStore> store = m_store;
    int64_t restored = 0;
    int64_t failed = 0;
    std::exception_ptr firstError;
    for (const QUuid &id : std::as_const(ids)) {
        if (!store) {
            ++failed;
            if (!firstError)
                firstError = std::make_exception_ptr(ScreenshotStore::Cancelled());
            continue;
        }
        try {
            auto restoring = store->restoreFromTrash(id, QStringLiteral("trash_view"), false);
            // A screenshot that had already left the Trash (restored or deleted elsewhere) was
            // not restored by this batch and is not counted.
            if (co_await restoring)
                ++restored;
        } catch (...) {
            ++failed;
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // Static, so it needs no living store; the batch is tracked with one call carrying its total,
    // which may be 0.
    ScreenshotStore::trackRestored(restored, QStringLiteral("trash_view"));
    setFailure(firstError ? TrashOperationFailure::restore(failed, firstError) : std::nullopt);
    if (restored > 0)
        toast(ToastKind::restored(restored));
    removeFromSelection(ids);
    qCInfo(lcTrashView) << "restoreScreenshots:" << restored << "restored," << failed << "failed";
    // Comes last, so listeners find the failure and the selection already updated.
    Q_EMIT operationFinished();
}

} // namespace tessaly
