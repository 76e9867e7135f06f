// The image actions that go beyond strokes: the background, a picked subject and its chooser,
// and Restore Original.

#include "Drawing/AnnotationEditorModel.h"
#include "Intelligence/VisionEngine.h"
#include "tessaly/Editor/EditorImageActions.h"
#include "tessaly/Editor/EditorRedactionStrokes.h"
#include "tessaly/Editor/RestoreOriginalOutcome.h"
#include "tessaly/Editor/VisionTimeoutResumer.h"

#include <QPointer>

namespace tessaly {

// ---- background ----------------------------------------------------------------------------

QCoro::Task<> EditorImageActions::performBackground(BackgroundAction action)
{
    // Needed because the editor can close during either wait below; each one is followed by a test
    // of this pointer before members are used.
    QPointer<EditorImageActions> self(this);
    QCoro::Task<std::optional<QByteArray>> starting = startImageAction(QStringLiteral("performBackground"));
    const std::optional<QByteArray> bytes = co_await starting;
    if (!self || !bytes)
        co_return;
    const bool blur = action == BackgroundAction::blur;
    // No time limit: the user asked for this picture and waits for it.
    QCoro::Task<std::optional<QByteArray>> editing = blur
        ? m_context.vision->blurBackground(*bytes, backgroundBlurRadius)
        : m_context.vision->liftSubject(*bytes);
    const std::optional<QByteArray> edited = co_await editing;
    // A picture edited from an older base is thrown away here, so it cannot replace a newer one.
    if (!self || !resultStillApplies())
        co_return;
    if (edited) {
        // The flags are set only once there is a result. A blur sets both of them, while a removal
        // sets just didChangeBackgroundThisSession. The signal comes last, so listeners see the
        // final values.
        m_context.model->replaceBaseImage(*edited);
        m_context.session->didChangeBackgroundThisSession = true;
        if (blur)
            m_context.session->didBlurBackgroundThisSession = true;
        Q_EMIT sessionFlagsChanged();
    } else {
        feedback(blur ? tr("Couldn't blur background") : tr("No subject detected"));
    }
    endProcessing();
}

// ---- subjects ------------------------------------------------------------------------------

QCoro::Task<> EditorImageActions::selectSubject(QPointF point)
{
    QPointer<EditorImageActions> self(this);
    QCoro::Task<std::optional<QByteArray>> starting = startImageAction(QStringLiteral("selectSubject"));
    const std::optional<QByteArray> bytes = co_await starting;
    if (!self || !bytes)
        co_return;
    QCoro::Task<std::optional<std::optional<SegmentedObject>>> detecting = detectSubject(*bytes, point);
    const std::optional<std::optional<SegmentedObject>> found = co_await detecting;
    if (!self || !resultStillApplies())
        co_return;
    // The outer optional is tested before the inner one: no outer value is a timeout, an outer
    // value holding none is a missed tap, and `**found` is the subject itself. The busy flag is
    // released in all three cases.
    if (!found)
        feedback(tr("Object detection timed out"));
    else if (!*found)
        feedback(missedTargetMessage());
    else
        m_context.setPendingSubject(**found);
    endProcessing();
}

void EditorImageActions::dismissSubjectChooser()
{
    m_context.setPendingSubject(std::nullopt);
}

void EditorImageActions::cropToSubject(const SegmentedObject &subject)
{
    m_context.setPendingSubject(std::nullopt);
    const Rect box = subject.boundingBox;
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones. The tool is then left as it was.
    if (!(box.width > 0) || !(box.height > 0))
        return;
    AnnotationEditorModel &model = *m_context.model;
    model.setTool(Stroke::Tool::crop);
    // The crop is given as two opposite corners: a box at 0.2, 0.3 with width 0.4 and height 0.1
    // runs from (0.2, 0.3) to (0.6, 0.4).
    model.setPendingCrop(
        StrokePoint { box.x, box.y, 1.0 }, StrokePoint { box.x + box.width, box.y + box.height, 1.0 });
}

void EditorImageActions::redactSubject(const SegmentedObject &subject)
{
    m_context.setPendingSubject(std::nullopt);
    std::optional<Stroke> stroke
        = EditorRedactionStrokes::subjectRedactionStroke(subject, m_context.model->redactStyle());
    // A subject that yields no stroke adds no undo step and records no event.
    if (!stroke)
        return;
    addRedactions({ std::move(*stroke) });
}

// ---- the palette ---------------------------------------------------------------------------

EditorImageActionsMenu::Actions EditorImageActions::paletteActions(std::function<void()> askToRestore)
{
    QPointer<EditorImageActions> self(this);
    // The entries follow the field order of Actions: text, background, faces, restore. Each one
    // tests the QPointer, so a menu that outlives this object does nothing. The returned tasks can
    // be dropped, since a QCoro task starts at once and carries on without its handle.
    return {
        [self] {
            if (self)
                self->redactAllText();
        },
        [self](BackgroundAction action) {
            if (self)
                self->performBackground(action);
        },
        [self] {
            if (self)
                self->redactFaces();
        },
        [self, ask = std::move(askToRestore)] {
            // Checked before the question is asked and again in runRestoreOriginal(), because a
            // save may begin while the confirmation is open.
            if (self && ask && self->canRestoreOriginalNow())
                ask();
        },
    };
}

// ---- Restore Original ----------------------------------------------------------------------

bool EditorImageActions::canRestoreOriginalNow() const
{
    // A view without the isSaving callback counts as not saving.
    const bool saving = m_context.isSaving && m_context.isSaving();
    return !saving && !isBusy();
}

bool EditorImageActions::runRestoreOriginal()
{
    // A restore during a save or an image action would race the files those are about to write
    // (the edited base, the thumbnails), and could leave the edit it just removed behind.
    if (!canRestoreOriginalNow())
        return false;
    // Raised before the call is queued, so that isBusy() already refuses new image actions, and a
    // second restore, in the gap before the event loop gets there.
    setRestoring(true);
    // The editor closes at the end; start from the event loop, never inside the caller's handler.
    QMetaObject::invokeMethod(
        this, [this] { restoreAndClose(); }, Qt::QueuedConnection);
    return true;
}

void EditorImageActions::setRestoring(bool restoring)
{
    m_context.session->isRestoringOriginal = restoring;
    Q_EMIT sessionFlagsChanged();
}

// The editor closes even without a store callback; there is then nothing to wait for and no toast.
QCoro::Task<> EditorImageActions::restoreAndClose()
{
    QPointer<EditorImageActions> self(this);
    if (m_context.restoreOriginal) {
        QCoro::Task<ScreenshotStore::RestoreOriginalSummary> restoring
            = m_context.restoreOriginal(m_context.screenshotID);
        const ScreenshotStore::RestoreOriginalSummary summary = co_await restoring;
        if (!self)
            co_return;
        const std::optional<ToastKind> toast = RestoreOriginalOutcome::toast(summary);
        if (toast && m_context.showToast)
            m_context.showToast(*toast);
    }
    // Must come before onCancel(), which may destroy this object along with the editor; nothing
    // here touches a member after that call.
    setRestoring(false);
    if (m_context.onCancel)
        m_context.onCancel();
}

} // namespace tessaly
