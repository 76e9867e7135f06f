/*
 * Runs the feed's trash, undo, copy and drop-import actions and reports their outcome through
 * toasts, alerts and a banner. The long ones are coroutines: they gather their input first, await
 * the store, the exporter or the importer, then check a QPointer to the screen, which may have
 * been destroyed meanwhile. Trashing several screenshots keeps their ids in the screen until
 * undoBatchTrash clears them, while trashing one puts the undo in its own toast. copySelection
 * chooses between the batch copy and a single-image copy, and dropEvent filters the files before
 * importDropped hands them on.
 */
#include "Platform/Pasteboard/QtPasteboard.h"
#include "tessaly/Export/ScreenshotPasteboardCopy.h"
#include "tessaly/Feed/FeedFileExport.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Feed/FeedViewModel.h"

#include "Core/PathComponent.h"
#include "Core/PrivateTempFolder.h"
#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/FirstValueMilestones.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/TrashUndoBanner.h"

#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(gridLog, "halvrn7.tessaly.grid")

} // namespace

// ---- trash and undo ----------------------------------------------------------------------------

QCoro::Task<> FeedScreen::batchTrash(QSet<QUuid> ids, QString sourceLabel)
{
    const std::vector<Screenshot> shots
        = ScreenshotStore::actionableSelectionForTrash(ids, m_viewModel.filtered());
    // Failures are later counted against this set, not against ids, so a screenshot the selection
    // step left out is not reported as one that couldn't be deleted.
    QSet<QUuid> chosen;
    for (const Screenshot &shot : shots)
        chosen.insert(shot.id());
    if (chosen.isEmpty())
        co_return;
    QPointer<FeedScreen> self(this);
    ScreenshotStore *store = &m_viewModel.store();
    QSet<QUuid> trashed;
    // One at a time, each awaited before the next. The set lives in the coroutine's frame, so id
    // stays valid while the loop is suspended.
    for (const QUuid &id : std::as_const(chosen)) {
        auto trash = store->trash(id, sourceLabel, false);
        const bool done = co_await trash;
        if (!self)
            co_return;
        if (done) {
            trashed.insert(id);
            // Pruned as soon as the store confirms it, so the selection doesn't hold a trashed
            // screenshot while the rest are still pending.
            m_viewModel.pruneSelection({ id });
        }
    }
    ScreenshotStore::trackTrashed(trashed.size(), sourceLabel);
    m_viewModel.clearMultiSelection();
    // Replaces the ids of the previous batch, even with an empty set when nothing could be
    // trashed.
    m_lastBatchTrashedIDs = trashed;
    if (!trashed.isEmpty()) {
        m_undoBanner->setMessage(tr("Moved %n screenshots to Trash", nullptr, int(trashed.size())));
        m_undoBanner->setPresented(true);
    }
    // Banner and alert can both appear: with 5 chosen and 3 trashed, the banner says 3 were moved
    // and the alert says 2 couldn't be deleted.
    const qsizetype failed = chosen.size() - trashed.size();
    if (failed > 0) {
        ActionFailureReporter::report(QStringLiteral("mac_grid_batch_trash"),
            failed == 1 ? QStringLiteral("Couldn't delete screenshot")
                        : QStringLiteral("Couldn't delete %1 screenshots").arg(failed));
        showAlert(tr("Action Failed"),
            failed == 1 ? tr("Couldn't delete screenshot")
                        : tr("Couldn't delete %1 screenshots").arg(failed));
    }
}

// Trashes one screenshot; its toast carries the undo, so m_lastBatchTrashedIDs and the banner are
// left alone.
QCoro::Task<> FeedScreen::trashWithUndoToast(Screenshot shot, QString sourceLabel)
{
    QPointer<FeedScreen> self(this);
    // Guarded separately from the screen because the undo closure below keeps it, and the toast's
    // button may be pressed much later.
    QPointer<ScreenshotStore> store = &m_viewModel.store();
    auto trash = store->trash(shot.id(), sourceLabel, true);
    const bool done = co_await trash;
    if (!self)
        co_return;
    if (!done) {
        ActionFailureReporter::report(
            QStringLiteral("mac_grid_single_trash"), QStringLiteral("Couldn't delete screenshot"));
        toasts().show(ToastKind::failed(tr("Couldn't delete screenshot")));
        co_return;
    }
    m_viewModel.pruneSelection({ shot.id() });
    // Holds the store and the id but not the screen, so undo still works after this screen is
    // gone. For the same reason its failure goes to the shared toast.
    const auto undo = [store, id = shot.id()] {
        // Store and id are parameters, not captures: the closure is a temporary that dies at the
        // first suspension, while parameters are copied into the coroutine's frame.
        [](QPointer<ScreenshotStore> store, QUuid id) -> QCoro::Task<> {
            if (!store)
                co_return;
            try {
                auto restore = store->restoreFromTrash(id, QStringLiteral("undo"), true);
                co_await restore;
            } catch (...) {
                ActionFailureReporter::report(QStringLiteral("quicklook_trash_undo_restore"),
                    ScreenshotStore::errorDescription(std::current_exception()));
                ToastHUD::shared().show(ToastKind::failed(FeedScreen::tr("Couldn't restore screenshot")));
            }
        }(store, id);
    };
    toasts().show(ToastKind::trashed(1), ToastAction { tr("Undo"), undo });
}

QCoro::Task<> FeedScreen::undoBatchTrash(QSet<QUuid> ids)
{
    QPointer<FeedScreen> self(this);
    ScreenshotStore *store = &m_viewModel.store();
    int restored = 0;
    int failed = 0;
    for (const QUuid &id : std::as_const(ids)) {
        // The try sits inside the loop, so one failed restore is counted and the remaining ids
        // still get their turn.
        try {
            auto restore = store->restoreFromTrash(id, QStringLiteral("undo"), false);
            co_await restore;
            ++restored;
        } catch (...) {
            ActionFailureReporter::report(QStringLiteral("mac_grid_undo_batch_trash"),
                QStringLiteral("%1").arg(ScreenshotStore::errorDescription(std::current_exception())));
            ++failed;
        }
        // Placed after the catch so that it covers both outcomes; the store is not used again and
        // no alert is raised once the screen is gone.
        if (!self)
            co_return;
    }
    ScreenshotStore::trackRestored(restored, QStringLiteral("undo"));
    // Cleared even when some restores failed; those ids are not kept for a second undo.
    m_lastBatchTrashedIDs.clear();
    if (failed > 0)
        showAlert(tr("Action Failed"),
            failed == 1 ? tr("Couldn't restore screenshot")
                        : tr("Couldn't restore %1 screenshots").arg(failed));
}

// ---- copy ------------------------------------------------------------------------------------------

std::optional<BatchCopyNotice> FeedScreen::makeBatchCopyNotice(
    int copied, int attempted, int overflow, int failed)
{
    // With nothing left out there is no notice, and the caller shows the plain copied toast
    // instead.
    if (overflow < 1 && failed < 1)
        return std::nullopt;
    QStringList lines;
    if (overflow >= 1)
        lines << tr("Only %1 screenshots can be copied at once. Select the remaining %2 and copy again.")
                     .arg(FeedFileExport::copyLimit)
                     .arg(overflow);
    if (failed == 1)
        lines << tr("1 screenshot couldn't be prepared and was left out.");
    else if (failed >= 2)
        lines << tr("%1 screenshots couldn't be prepared and were left out.").arg(failed);
    // For copied 3, attempted 5, overflow 0 and failed 2, the title reads "Copied 3 of 5
    // Screenshots" and the text holds just the line about 2 left out. When both reasons apply, a
    // blank line separates them.
    return BatchCopyNotice { QUuid::createUuid(),
        tr("Copied %1 of %2 Screenshots").arg(copied).arg(attempted), lines.join(QStringLiteral("\n\n")) };
}

QCoro::Task<> FeedScreen::batchCopyImages(QSet<QUuid> ids)
{
    std::vector<Screenshot> shots = ScreenshotStore::actionableSelection(ids, m_viewModel.filtered());
    // This only logs. The whole list goes to the exporter, whose result brings back the overflow
    // for the notice.
    if (shots.size() > size_t(FeedFileExport::copyLimit))
        qCInfo(gridLog, "multiselect copy: capped %ld selected to %ld", long(shots.size()),
            long(FeedFileExport::copyLimit));
    // Read before the list is moved into the exporter, for the log line below.
    const long requested = long(shots.size());
    QPointer<FeedScreen> self(this);
    auto exporting = FeedFileExport::exportImageFiles(std::move(shots), &FeedFileExport::exportImageFile);
    const FeedFileExport::BatchResult result = co_await exporting;
    if (!self)
        co_return;
    // When no file could be made, the clipboard and the selection stay as they were, so the user
    // can try again.
    if (result.files.empty()) {
        qCCritical(gridLog, "multiselect copy: all %ld images failed to export", requested);
        setCopyNotice(BatchCopyNotice::nothingPrepared());
        co_return;
    }
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(FeedFileExport::clipboardData(result.files));
    m_viewModel.clearMultiSelection();
    if (auto notice
        = makeBatchCopyNotice(int(result.files.size()), result.attempted, result.overflow, result.failed))
        setCopyNotice(std::move(notice));
    else
        toasts().show(ToastKind::copied());
    TelemetryService::track(QStringLiteral("share_completed"),
        { { QStringLiteral("destination"), QStringLiteral("copy") },
            { QStringLiteral("item_count_bucket"),
                AnalyticsBucket::smallCount(int64_t(result.files.size())) } });
    FirstValueMilestones::markReached(FirstValueMilestones::Milestone::firstShare, m_viewModel.clock().now());
}

// Needs a selected screenshot even when several are marked. An empty marked set falls back to that
// one; two or more ids take the batch path.
void FeedScreen::copySelection()
{
    const auto &selected = m_viewModel.selectedShot();
    if (!selected)
        return;
    QSet<QUuid> ids = m_viewModel.allSelectedIDs();
    if (ids.isEmpty())
        ids.insert(selected->id());
    if (ids.size() >= 2) {
        // The returned task may be dropped: a QCoro task starts at once and keeps running without
        // its handle. The ids are passed by value for that reason.
        batchCopyImages(ids);
        return;
    }
    // One screenshot: the same file export, and a toast either way.
    const Screenshot shot = *selected;
    // Shared with the user for viewing only: it does not leave the program.
    if (shot.isReadOnlyShare()) {
        toasts().show(ToastKind::failed(tr("Shared for viewing only")));
        return;
    }
    // The screenshot as it looks, annotations drawn in, as the preview's copy makes it.
    QPointer<FeedScreen> self(this);
    [](QPointer<FeedScreen> self, Screenshot shot) -> QCoro::Task<> {
        // Static, so the fallback clipboard is still there when the copy resumes after its await;
        // a pasteboard supplied by the neighbours takes precedence.
        static QtPasteboard desktopClipboard;
        Pasteboard &pasteboard = self->m_neighbours.pasteboard ? *self->m_neighbours.pasteboard : desktopClipboard;
        ScreenshotPasteboardCopy copier(pasteboard);
        QCoro::Task<bool> copying = copier.copyScreenshot(shot);
        const bool copied = co_await std::move(copying);
        if (!self)
            co_return;
        if (!copied) {
            ActionFailureReporter::report(
                QStringLiteral("mac_grid_copy_shortcut"), QStringLiteral("Copy image to clipboard failed"));
            self->toasts().show(ToastKind::failed(tr("Couldn't copy image")));
            co_return;
        }
        self->toasts().show(ToastKind::copied());
    }(self, shot);
}

// ---- drop import --------------------------------------------------------------------------------------

QStringList FeedScreen::filesToImport(const QList<QUrl> &urls, const QString &ownExportFolder)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!ownExportFolder.isEmpty() && isInsideFolder(path, ownExportFolder))
            continue;
        files << path;
    }
    return files;
}

void FeedScreen::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag of our own (screenshots dragged out of the feed) is not an import.
    if (event->source())
        return event->ignore();
    // Any URL is enough at this point, even a web link; dropEvent sorts out which ones are local
    // files.
    if (event->mimeData()->hasUrls() && m_neighbours.importFiles)
        event->acceptProposedAction();
}

void FeedScreen::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !m_neighbours.importFiles)
        return;
    const Result<QString> base = PrivateTempFolder::base();
    // If the temporary base can't be had, the name stays empty and filesToImport skips no folder.
    const QString ownFolder
        = base.ok() ? QDir(base.value()).filePath(QStringLiteral("TessalyDragExports")) : QString();
    const QStringList files = filesToImport(urls, ownFolder);
    // Accepted even when the filter left no files: such a drop ends here without an import or a
    // toast.
    event->acceptProposedAction();
    if (!files.isEmpty())
        importDropped(files);
}

QCoro::Task<> FeedScreen::importDropped(QStringList paths)
{
    QPointer<FeedScreen> self(this);
    FeedImportCounts counts;
    if (m_neighbours.importFiles) {
        auto importing = m_neighbours.importFiles(paths);
        counts = co_await importing;
    }
    if (!self)
        co_return;
    // Duplicates count as success, since those screenshots are already in the library. With 2
    // inserted, 1 duplicate and 1 failed, the toast gets 2 of 4; with 3 duplicates alone it gets 0
    // of 3.
    if (counts.inserted > 0 || counts.duplicates > 0) {
        toasts().show(
            ToastKind::imported(counts.inserted, counts.inserted + counts.duplicates + counts.failed));
        co_return;
    }
    ActionFailureReporter::report(
        QStringLiteral("mac_grid_drop_import"), QStringLiteral("Dropped file import failed"));
    toasts().show(ToastKind::failed(tr("Couldn't import those screenshots")));
}

} // namespace tessaly
