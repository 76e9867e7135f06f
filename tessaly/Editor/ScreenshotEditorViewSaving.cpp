// Done: a pending crop baked first, the seal question for a shared screenshot, the edited base
// staged beside the original, "edit_saved", and the hand-off to onSave.

#include "tessaly/Editor/ScreenshotEditorView.h"

#include "Core/Logging.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Telemetry/AnalyticsBucket.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>

#include <set>

namespace tessaly {

// Carries a press of Done from the model to the save receiver: bake a pending crop or wait for the
// base still loading, ask about sealing if the screenshot is shared, stage a changed base, then
// call onSave. m_isSaving spans the whole path, including the time a question is open, and turns
// further presses away. The receiver answers through a completion, which clears the state and
// reports the new picture size or reverts to the original. Giving up on the way also clears the
// seal confirmation, so the next attempt asks again. Coroutines of the view hold it through a
// QPointer and recheck it after each await.
QCoro::Task<> ScreenshotEditorView::finishEditing()
{
    if (m_isSaving)
        co_return;
    m_isSaving = true;
    refreshBars();
    QPointer<ScreenshotEditorView> self(this);
    if (const std::optional<PendingCrop> crop = m_model->pendingCrop()) {
        auto baking = bakeCrop(*crop);
        const bool baked = co_await baking;
        if (!self)
            co_return;
        if (!baked) {
            resetSaveState();
            co_return;
        }
        m_model->cancelCrop();
    } else if (m_editedBaseLoading) {
        // A base still being read when the editor opened must not count as absent.
        co_await qCoro(this, &ScreenshotEditorView::editedBaseLoaded);
        if (!self)
            co_return;
    }
    auto saving = saveEdits();
    co_await saving;
}

// May run twice for one press of Done: the first pass stops at the seal question, and
// confirmSealAndSave starts the second with m_sealConfirmedForSession set, which skips the
// question.
QCoro::Task<> ScreenshotEditorView::saveEdits()
{
    QPointer<ScreenshotEditorView> self(this);
    // Missing annotations count as an empty list, so a screenshot without strokes that was left
    // alone is not taken as changed.
    const std::vector<Stroke> stored = m_inputs.screenshot.annotations.value_or(std::vector<Stroke> {});
    const bool changed
        = m_session.didChangeBackgroundThisSession || m_didCropThisSession || m_model->strokes() != stored;
    if (!m_sealConfirmedForSession && changed) {
        std::optional<Screenshot> row;
        // Sharing can change while the editor is open, so the stored row is asked first; the copy
        // handed in at opening serves only when no row comes back.
        if (m_inputs.store) {
            auto reading = m_inputs.store->screenshot(m_inputs.screenshot.id());
            row = co_await reading;
            if (!self)
                co_return;
        }
        const Screenshot &current = row ? *row : m_inputs.screenshot;
        if (current.isShared || current.sharedOut) {
            // With nobody to put the question to, the save is given up rather than sealing without
            // consent. m_isSaving stays true while the question is open, and either answer has to
            // come back through these callbacks.
            if (m_inputs.requestSealConfirmation) {
                m_inputs.requestSealConfirmation(
                    current.isShared,
                    [self] {
                        if (self)
                            self->confirmSealAndSave();
                    },
                    [self] {
                        if (self)
                            self->resetSaveState();
                    });
            } else {
                resetSaveState();
            }
            co_return;
        }
    }
    const std::optional<QString> original = m_inputs.screenshot.originalPath;
    const std::optional<QByteArray> &base = m_model->baseImageData();
    // Only a base changed in this session is staged. Edits to strokes alone, or a base that was
    // removed, go on without a file.
    if (!original || !base || !(m_session.didChangeBackgroundThisSession || m_didCropThisSession)) {
        commitSave(std::nullopt, std::nullopt);
        co_return;
    }
    // The new edited base is staged, not written under its name: it goes in place with the strokes
    // once the library holds them, so a failed save or a cancelled seal leaves the old one.
    setProcessing(true);
    auto staging = runDetached(TaskPriority::userInitiated,
        [original = *original, bytes = *base] { return EditedBaseFile::stage(original, bytes); });
    const Result<QString> staged = co_await staging;
    // The staged file has no other owner at this point, so it is discarded here if the view went
    // away during the write.
    if (!self) {
        if (staged.ok())
            EditedBaseFile::discard(staged.value());
        co_return;
    }
    setProcessing(false);
    if (!staged.ok()) {
        m_isSaving = false;
        m_sealConfirmedForSession = false;
        refreshBars();
        showSaveFailed(staged.error().message);
        co_return;
    }
    commitSave(staged.value(), EditedBaseFile::pixelSize(*base));
}

// Hands over the strokes and the staged file. From then on the completion decides the file's fate:
// false discards it, true leaves it to the receiver.
void ScreenshotEditorView::commitSave(std::optional<QString> stagedBase, std::optional<QSize> stagedSize)
{
    trackEditSaved();
    if (!m_inputs.onSave) {
        if (stagedBase)
            EditedBaseFile::discard(*stagedBase);
        resetSaveState();
        return;
    }
    QPointer<ScreenshotEditorView> self(this);
    // Shared by all copies of the completion, so only the first answer counts. A late false after
    // a true would otherwise discard the staged file and reset the state again.
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    const SaveCompletion completion = [self, answered, stagedBase, stagedSize](bool saved) {
        if (*answered)
            return;
        *answered = true;
        // A save that did not happen leaves no staged file behind.
        if (!saved && stagedBase)
            EditedBaseFile::discard(*stagedBase);
        // Comes after the discard, which needs no view: the file is cleaned up even if the editor
        // has closed meanwhile.
        if (self)
            self->saveFinished(saved, stagedSize);
    };
    m_inputs.onSave(m_model->strokes(), m_sealConfirmedForSession, stagedBase, completion);
}

void ScreenshotEditorView::saveFinished(bool saved, std::optional<QSize> stagedSize)
{
    if (!saved) {
        resetSaveState();
        return;
    }
    // A staged size means that a new base was saved, and its size is what the strokes now lie on.
    // Without one, the base may have been removed, which the next branch checks.
    if (stagedSize) {
        if (m_inputs.onCropBaked)
            m_inputs.onCropBaked(stagedSize->width(), stagedSize->height());
    } else if (!m_model->baseImageData() && m_loadedEditedBase && m_inputs.screenshot.originalPath) {
        // The user removed the edited base here (Clear all, or undo of a base change): the picture
        // is the original again. Never after a base that only failed to load.
        [[maybe_unused]] auto reverting
            = revertEditedBase(m_inputs.store, m_inputs.screenshot, m_inputs.onCropBaked);
    }
    resetSaveState();
}

// Static, with its arguments by value, because the editor may close right after the save while
// this still runs; dropping the returned QCoro task does not cancel it. The caller has checked
// that originalPath is set.
QCoro::Task<> ScreenshotEditorView::revertEditedBase(
    QPointer<ScreenshotStore> store, Screenshot screenshot, std::function<void(int64_t, int64_t)> onCropBaked)
{
    const QString original = *screenshot.originalPath;
    auto removing = runDetached(TaskPriority::utility, [original]() -> std::optional<QSize> {
        const QString edited = EditedBaseFile::pathFor(original);
        QFileInfo info(edited);
        // Removes only a regular file. A symbolic link under that name is left alone, and a
        // missing file is no error.
        if (info.isFile() && !info.isSymLink())
            QFile::remove(edited);
        QFile file(original);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return EditedBaseFile::pixelSize(file.read(EditedBaseFile::maximumBytes));
    });
    const std::optional<QSize> size = co_await removing;
    // The edited file is already gone by now, so the thumbnails are rebuilt after the removal, not
    // before. The store is tested again after the read because it can disappear during the await.
    if (store) {
        auto reading = store->screenshot(screenshot.id());
        const std::optional<Screenshot> row = co_await reading;
        if (store && row) {
            // From the original, every stroke flattened on.
            auto rebuilding = store->regenerateThumbnailsAfterAnnotationEdit(*row);
            co_await rebuilding;
        }
    }
    // Reported even if the original could not be opened or measured; the dimensions of the
    // screenshot row stand in then.
    if (onCropBaked)
        onCropBaked(size ? size->width() : screenshot.width, size ? size->height() : screenshot.height);
}

// Clears the flags before refreshing the bars and emitting the signal, so that both see the
// finished state.
void ScreenshotEditorView::resetSaveState()
{
    m_isSaving = false;
    m_sealConfirmedForSession = false;
    refreshBars();
    Q_EMIT saveStateChanged();
}

// Continues with saveEdits and not finishEditing, since a pending crop was already baked before
// the question was asked.
void ScreenshotEditorView::confirmSealAndSave()
{
    m_isSaving = true;
    m_sealConfirmedForSession = true;
    refreshBars();
    [[maybe_unused]] auto saving = saveEdits();
}

// Sent at the hand-off, before the receiver has answered. The stroke count covers the strokes
// still in the model, so those burnt in by a crop are missing from it, though their tools are
// listed.
void ScreenshotEditorView::trackEditSaved()
{
    bool hasRedaction = false;
    for (const Stroke &stroke : m_model->strokes())
        hasRedaction = hasRedaction || stroke.tool == Stroke::Tool::redact;
    m_inputs.track(QStringLiteral("edit_saved"),
        { { QStringLiteral("has_redaction"),
              hasRedaction ? QStringLiteral("true") : QStringLiteral("false") },
            { QStringLiteral("stroke_count_bucket"),
                AnalyticsBucket::smallCount(int64_t(m_model->strokes().size())) },
            { QStringLiteral("tools"), savedToolNames() },
            { QStringLiteral("edit_id"), m_editID.toString(QUuid::WithoutBraces).toUpper() } });
}

std::optional<QString> ScreenshotEditorView::savedToolName(Stroke::Tool tool)
{
    switch (tool) {
    case Stroke::Tool::pen:
    case Stroke::Tool::highlighter:
    case Stroke::Tool::arrow:
    case Stroke::Tool::text:
    case Stroke::Tool::redact:
        return toString(tool);
    default:
        return std::nullopt;
    }
}

// The set removes duplicates and sorts the names, so the text does not depend on drawing order: a
// crop and redacted faces with no strokes give "blur_faces,crop".
QString ScreenshotEditorView::savedToolNames() const
{
    // The tools of strokes a crop burnt into the picture this session count too: they were used.
    std::set<QString> names = m_bakedToolNames;
    for (const Stroke &stroke : m_model->strokes()) {
        if (const std::optional<QString> name = savedToolName(stroke.tool))
            names.insert(*name);
    }
    if (m_didCropThisSession)
        names.insert(QStringLiteral("crop"));
    if (m_session.didRedactFacesThisSession)
        names.insert(QStringLiteral("blur_faces"));
    if (m_session.didBlurBackgroundThisSession)
        names.insert(QStringLiteral("blur_background"));
    return QStringList(names.begin(), names.end()).join(QLatin1Char(','));
}

} // namespace tessaly
