#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace tessaly {

class AnnotationEditorModel;

// The editor's keyboard, as an event filter on the editor's content: Space held for panning,
// Delete, Escape, Return (confirm a crop; with Ctrl, place a default annotation), Ctrl+Z and
// Ctrl+Shift+Z, Ctrl+] and Ctrl+[ through the annotations, ] and [ for the stroke width, and
// the arrows to move (Alt: ten times farther) or, with Shift, resize the selection or the
// pending crop. Rows are tried top-down and the first whose key and modifiers match decides;
// auto-repeated presses are ignored, so a held arrow moves once. The content takes the
// keyboard focus each time it is shown. Main thread.
class EditorKeyboardCommands : public QObject {
    Q_OBJECT
public:
    enum class Phase { down, up };

    EditorKeyboardCommands(AnnotationEditorModel &model, QWidget &content,
        std::function<void()> onConfirmCrop, QObject *parent = nullptr);
    ~EditorKeyboardCommands() override;

    void setProcessing(bool processing) { m_isProcessing = processing; }
    void setEditingCropSize(bool editing) { m_isEditingCropSize = editing; }
    void setSubjectSelectionActive(bool active) { m_isSubjectSelectionActive = active; }
    // The host owns the panning flag; it hears every write through isSpacePanningChanged().
    void setSpacePanning(bool panning);
    bool isSpacePanning() const { return m_isSpacePanning; }

    // One key press or release; true when it was handled (consumed). `dryRun` only answers
    // whether it would be.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, Phase phase, bool dryRun = false);

Q_SIGNALS:
    void isSpacePanningChanged(bool panning);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool textEntryOpen() const;
    bool editingGuard() const;
    bool cropPending() const;
    bool hasSelection() const;
    bool drawingTool() const;
    bool handleArrow(int key, Qt::KeyboardModifiers modifiers, bool dryRun);

    QPointer<AnnotationEditorModel> m_model;
    QPointer<QWidget> m_content;
    std::function<void()> m_onConfirmCrop;
    bool m_isProcessing = false;
    bool m_isEditingCropSize = false;
    bool m_isSubjectSelectionActive = false;
    bool m_isSpacePanning = false;
};

} // namespace tessaly
