// The feed's side of editing: choosing the image, opening the editor, and carrying its save,
// seal question, crop and close back into the library.

#include "tessaly/Feed/FeedScreen.h"

#include "Telemetry/ActionFailureReporter.h"
#include "tessaly/Feed/FeedEditImage.h"
#include "tessaly/Feed/FeedEditorWindow.h"
#include "tessaly/Feed/FeedOriginalFetcher.h"
#include "tessaly/Feed/FeedThumbnailLoader.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/ThumbnailCache.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QCoro/QCoroFuture>
#include <QListView>
#include <QPointer>

namespace tessaly {

// Finds the best image for a screenshot and opens the editor on it. Each await is followed by a
// check that the screen still exists, and each way of failing to get an image has its own alert.
QCoro::Task<> FeedScreen::editShot(Screenshot shot, bool fromPreview)
{
    if (!m_neighbours.editor)
        co_return;
    // This test applies to requests made outside the preview; it ends them silently for a shared
    // screenshot that can't be edited.
    if (!fromPreview && shot.isShared && !shot.sharedCanEdit)
        co_return;
    QPointer<FeedScreen> self(this);
    std::optional<QString> fetched;
    // A screenshot with a local path skips the download, and fetched stays empty.
    if ((!shot.originalPath || shot.originalPath->isEmpty()) && m_neighbours.originals) {
        // Not on this machine: the cloud's copy, when it comes, is the original.
        auto fetching = m_neighbours.originals->fetchOriginalIfNeeded(shot);
        fetched = co_await fetching;
        if (!self)
            co_return;
    }
    // The sibling check touches the disk: not on this thread.
    auto choosing = runDetached(TaskPriority::utility, [shot, fetched] { return FeedEditImage::choose(shot, fetched); });
    const FeedEditImage choice = co_await choosing;
    if (!self)
        co_return;
    // No file was found at all; a file that exists but can't be decoded is caught after loading,
    // by the null image.
    if (!choice.path) {
        showAlert(tr("Couldn't Open Image"), tr("The image file could not be found."));
        co_return;
    }
    auto loading = m_thumbnails->cache().image(*choice.path, TaskPriority::userInitiated, 3000);
    const QImage image = co_await loading;
    if (!self)
        co_return;
    if (image.isNull()) {
        showAlert(tr("Couldn't Open Image"), tr("The image could not be opened."));
        co_return;
    }
    // The lower-quality copy is opened only if the user agrees. The closure keeps its own copies
    // of the screenshot and image because this coroutine ends before the answer comes.
    if (choice.isPreview) {
        presentAlert(FeedAlert { QUuid::createUuid(), tr("Original Not Available"),
            tr("The full-resolution image couldn't be downloaded. Edit the lower-quality preview instead? Fine "
               "detail may be reduced."),
            tr("Edit Preview"), [self, shot, image, fromPreview] {
                if (self)
                    self->openEditor(shot, image, fromPreview);
            } });
        co_return;
    }
    openEditor(shot, image, fromPreview);
}

void FeedScreen::openEditor(const Screenshot &shot, const QImage &base, bool fromPreview)
{
    // Looked up again, since the awaits in editShot or the wait for its alert may lie between that
    // check and this call.
    FeedEditorWindow *editor = m_neighbours.editor;
    if (!editor)
        return;
    closeQuickLookPopover();
    m_view->setFocus(Qt::OtherFocusReason);
    m_viewModel.setPreviewShot(std::nullopt);
    QPointer<FeedScreen> self(this);
    FeedEditorCallbacks callbacks;
    // Called by the editor with its strokes and two ways out: finish when the save is over,
    // abandon when the editor should stay open. The screenshot is the copy taken at opening, so
    // changes are measured against its annotations from then.
    callbacks.onSave = [self, shot, fromPreview](std::vector<Stroke> strokes, bool sealConfirmed,
                           std::optional<QString> stagedBase, std::function<void()> abandon,
                           std::function<void()> finish) {
        // A screenshot never annotated counts as having an empty list, so saving no strokes on it
        // is no change.
        const std::vector<Stroke> current = shot.annotations.value_or(std::vector<Stroke> {});
        // With the screen gone nobody will save, so the staged base file is discarded here and the
        // editor is released from its saving state.
        if (!self) {
            if (stagedBase)
                EditedBaseFile::discard(*stagedBase);
            if (abandon)
                abandon();
            return;
        }
        // A staged base counts as a change by itself, even when the strokes are identical.
        if (strokes == current && !stagedBase) {
            // Nothing changed: the editor closes without a save or a toast.
            if (finish)
                finish();
            return;
        }
        self->saveEdit(shot, std::move(strokes), sealConfirmed, std::move(stagedBase), std::move(abandon),
            std::move(finish), fromPreview);
    };
    // Keeps only the id, which is all the store needs to record the new size.
    callbacks.onCropBaked = [self, id = shot.id()](int64_t width, int64_t height) {
        if (self)
            self->m_viewModel.store().updateDimensions(id, width, height, true);
    };
    callbacks.onSaveFinished = [self] {
        if (self && self->m_neighbours.revealPanel)
            self->m_neighbours.revealPanel();
    };
    editor->open(shot, base, std::move(callbacks));
}

// Saves once and acts on one of three results: saved, failed, or a seal that needs the user's
// consent. In the last case the confirmation calls this method again with sealConfirmed true.
QCoro::Task<> FeedScreen::saveEdit(Screenshot shot, std::vector<Stroke> strokes, bool sealConfirmed,
    std::optional<QString> stagedBase, std::function<void()> abandon, std::function<void()> finish, bool fromPreview)
{
    QPointer<FeedScreen> self(this);
    // Strokes and staged base are passed without being moved, because a seal confirmation needs
    // them again for the second save.
    auto saving = m_viewModel.saveAnnotations(shot.id(), strokes, sealConfirmed, stagedBase);
    const ScreenshotStore::AnnotationSaveResult result = co_await saving;
    if (!self)
        co_return;
    using Kind = ScreenshotStore::AnnotationSaveResult::Kind;
    if (result.kind == Kind::saved) {
        toasts().show(ToastKind::saved());
        if (finish)
            finish();
        co_return;
    }
    if (result.kind == Kind::failed) {
        ActionFailureReporter::report(
            fromPreview ? QStringLiteral("mac_grid_seal_save") : QStringLiteral("mac_grid_edit_seal_save"),
            QStringLiteral("Couldn't save — the screenshot could not be sealed"));
        toasts().show(ToastKind::failed(tr("Couldn't save the edit")));
        // The editor stays open with the user's strokes, so nothing is lost and they can try
        // again (or close it themselves): it leaves its saving state and may save once more.
        if (abandon)
            abandon();
        co_return;
    }
    // A shared screenshot: the editor asks first; confirming saves again, sealed.
    PendingSealConfirmation seal;
    seal.kind = SealConfirmationKind::save;
    seal.isParticipant = result.isParticipant;
    // Everything is captured by value, as this call has returned by the time the user answers. If
    // the screen has gone by then, the save is abandoned so that the editor doesn't wait for it.
    seal.onConfirm = [self, shot, strokes, stagedBase, abandon, finish, fromPreview] {
        if (self)
            self->saveEdit(shot, strokes, true, stagedBase, abandon, finish, fromPreview);
        else if (abandon)
            abandon();
    };
    // Declining takes the same way out as a failed save, but without a toast or a report.
    seal.onCancel = abandon;
    if (m_neighbours.editor)
        m_neighbours.editor->presentSeal(std::move(seal));
}

} // namespace tessaly
