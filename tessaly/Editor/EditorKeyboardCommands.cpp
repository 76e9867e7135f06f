/*
 * Turns key events on the editor's content into calls on the annotation model. A key may pass
 * through handleKey() twice: first as a dry run for ShortcutOverride, which claims it from
 * shortcuts, then as the real press that has the effect. Both passes must give the same answer, so
 * conditions are tested apart from effects. The flags set by the host (processing, crop size
 * editing, subject selection) and the model's own state decide which rows apply.
 */
#include "tessaly/Editor/EditorKeyboardCommands.h"

#include "Drawing/AnnotationEditorModel.h"

#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace tessaly {

namespace {

// The modifiers that take part in matching: the keypad flag says where a key sits, not what
// the user held.
Qt::KeyboardModifiers held(Qt::KeyboardModifiers modifiers)
{
    // With the keypad flag removed, Enter on the keypad compares equal to NoModifier and confirms
    // a crop as Return does.
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

EditorKeyboardCommands::EditorKeyboardCommands(
    AnnotationEditorModel &model, QWidget &content, std::function<void()> onConfirmCrop, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_content(&content)
    , m_onConfirmCrop(std::move(onConfirmCrop))
{
    content.setFocusPolicy(Qt::StrongFocus);
    content.installEventFilter(this);
    // Content that is already visible gets no Show event for the filter to see, so it takes the
    // focus here.
    if (content.isVisible())
        content.setFocus(Qt::OtherFocusReason);
}

EditorKeyboardCommands::~EditorKeyboardCommands()
{
    // The pointer is null when the content was destroyed first.
    if (m_content)
        m_content->removeEventFilter(this);
}

void EditorKeyboardCommands::setSpacePanning(bool panning)
{
    // Writing the same value again is silent, so listeners hear changes only.
    if (panning == m_isSpacePanning)
        return;
    m_isSpacePanning = panning;
    Q_EMIT isSpacePanningChanged(panning);
}

bool EditorKeyboardCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        // The editor takes keys without a click, once the window has placed it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // This runs from the event queue, by which time the content may have been deleted
                // or hidden again.
                if (m_content && m_content->isVisible())
                    m_content->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        // The event is only observed; the content still has to receive it.
        return false;
    case QEvent::ShortcutOverride: {
        // A key this filter will handle is not taken by a shortcut elsewhere (the menu's Undo).
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, where the
        // effect happens. A declined key, such as Ctrl+Z with nothing to undo, stays available to
        // shortcuts.
        if (!key->isAutoRepeat() && handleKey(key->key(), key->modifiers(), Phase::down, true)) {
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        // A held key can repeat as pairs of release and press; acting on those would switch Space
        // panning off and on while the key is down.
        if (key->isAutoRepeat())
            return false;
        const Phase phase = event->type() == QEvent::KeyPress ? Phase::down : Phase::up;
        if (!handleKey(key->key(), key->modifiers(), phase))
            return false;
        event->accept();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool EditorKeyboardCommands::textEntryOpen() const
{
    return m_model->pendingTextLocation().has_value();
}

bool EditorKeyboardCommands::editingGuard() const
{
    // Rows that test this leave their keys alone while text is being typed into an annotation or a
    // crop size is being edited.
    return !textEntryOpen() && !m_isEditingCropSize;
}

bool EditorKeyboardCommands::cropPending() const
{
    return m_model->pendingCrop().has_value();
}

bool EditorKeyboardCommands::hasSelection() const
{
    // A stroke ID left in the model counts only under the select tool; with another tool, Delete
    // does not touch it.
    return m_model->tool() == Stroke::Tool::select && m_model->selectedStrokeID().has_value();
}

bool EditorKeyboardCommands::drawingTool() const
{
    return m_model->tool() != Stroke::Tool::select && m_model->tool() != Stroke::Tool::crop;
}

bool EditorKeyboardCommands::handleKey(int key, Qt::KeyboardModifiers modifiers, Phase phase, bool dryRun)
{
    if (!m_model)
        return false;
    const Qt::KeyboardModifiers mods = held(modifiers);
    // Each row: whether it applies, then its effect. A matching row whose condition fails ends
    // the search unhandled.
    const auto row = [dryRun](bool applies, auto &&effect) {
        // A dry run returns the same answer without the effect, so an effect must not decide
        // whether its row applies.
        if (applies && !dryRun)
            effect();
        return applies;
    };

    // Space is tested before releases are dropped, because its release ends the panning. Its
    // modifiers are not compared.
    if (key == Qt::Key_Space) {
        return row(editingGuard(), [&] { setSpacePanning(phase == Phase::down); });
    }
    if (phase == Phase::up)
        return false;
    // The Delete key of a PC keyboard deletes as Backspace does.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return row(editingGuard() && hasSelection(), [&] { m_model->deleteSelected(); });
    // Under the select tool this applies even with nothing selected, so Escape is still consumed
    // there.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        // Not guarded by the crop size fields: Escape leaves the crop from there too.
        return row(
            !m_isProcessing && !textEntryOpen() && (cropPending() || m_model->tool() == Stroke::Tool::select),
            [&] {
                // A pending crop goes first: one Escape cancels it and leaves the selection for
                // the next.
                if (cropPending())
                    m_model->cancelCrop();
                else
                    m_model->selectStroke(std::nullopt);
            });
    }
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (isReturn && mods == Qt::ControlModifier) {
        return row(editingGuard() && !cropPending() && drawingTool(),
            [&] { m_model->insertDefaultAnnotation(QPointF(0.5, 0.5)); });
    }
    if (isReturn && mods == Qt::NoModifier) {
        // The key is consumed even when no confirm callback was given.
        return row(!m_isProcessing && editingGuard() && cropPending(), [&] {
            if (m_onConfirmCrop)
                m_onConfirmCrop();
        });
    }
    // Undo and redo do not wait for the text entry or the crop fields: the history is the
    // model's, whatever has the focus inside the editor.
    if (key == Qt::Key_Z && mods == Qt::ControlModifier)
        return row(!m_isSubjectSelectionActive && m_model->canUndo(), [&] { m_model->undo(); });
    // Modifiers are compared as a whole, so Ctrl+Shift+Z cannot match the undo row above.
    if (key == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return row(!m_isSubjectSelectionActive && m_model->canRedo(), [&] { m_model->redo(); });
    const bool forward = key == Qt::Key_BracketRight;
    if ((forward || key == Qt::Key_BracketLeft) && mods == Qt::ControlModifier)
        return row(
            editingGuard() && !m_model->strokes().empty(), [&] { m_model->selectAdjacentStroke(forward); });
    if ((forward || key == Qt::Key_BracketLeft) && mods == Qt::NoModifier) {
        return row(editingGuard() && drawingTool(), [&] {
            // One step per press, kept within 1 to 12: 3.5 becomes 4.5, and 12 stays 12 although
            // the key still counts as handled.
            m_model->setLineWidth(std::min(12.0, std::max(1.0, m_model->lineWidth() + (forward ? 1 : -1))));
        });
    }
    return handleArrow(key, mods, dryRun);
}

// Tries the key as an arrow, after the other rows have passed it by. The modifiers choose between
// moving and resizing, and the model's state chooses between the pending crop and the selected
// stroke.
bool EditorKeyboardCommands::handleArrow(int key, Qt::KeyboardModifiers mods, bool dryRun)
{
    // y grows downwards, so Up is negative.
    QPointF direction;
    switch (key) {
    case Qt::Key_Left:
        direction = { -1, 0 };
        break;
    case Qt::Key_Right:
        direction = { 1, 0 };
        break;
    case Qt::Key_Up:
        direction = { 0, -1 };
        break;
    case Qt::Key_Down:
        direction = { 0, 1 };
        break;
    default:
        return false;
    }
    bool resize = false;
    double step = 0.01;
    // Shift resizes by 0.01 and Alt moves by 0.1. Shift and Alt together equal neither and leave
    // the key unhandled.
    if (mods == Qt::ShiftModifier)
        resize = true;
    else if (mods == Qt::AltModifier)
        step = 0.1;
    else if (mods != Qt::NoModifier)
        return false;
    if (!editingGuard())
        return false;
    const bool crop = cropPending() && !m_isProcessing;
    if (!crop && !hasSelection())
        return false;
    // The dry run ends here, after every test that can refuse the key and before the model is
    // changed.
    if (dryRun)
        return true;
    // Alt+Right gives (0.1, 0); Shift+Up gives (0, -0.01), applied as a resize.
    const QPointF delta = direction * step;
    if (cropPending()) {
        resize ? m_model->resizePendingCrop(delta) : m_model->movePendingCrop(delta);
    } else {
        resize ? m_model->resizeSelected(delta) : m_model->moveSelected(delta);
    }
    return true;
}

} // namespace tessaly
