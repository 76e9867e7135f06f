#pragma once

#include "tessaly/Editor/EditorTelemetry.h"

#include <QPointer>
#include <QWidget>

namespace tessaly {

class AnnotationEditorModel;
class EditorPaletteButton;

// The toolbar's Undo, Redo and Clear all. Buttons that cannot act stay visible, disabled at 0.35,
// with a tooltip that says why; while `isLocked` (a detected subject awaits the choice between
// cropping and redacting it) Undo and Redo wait. Clearing asks nothing: it is one undoable step.
// Only Undo is reported. Follows the model's history as it changes. Main thread.
class EditorHistoryButtons : public QWidget {
    Q_OBJECT
public:
    EditorHistoryButtons(AnnotationEditorModel &model, EditorTrack track, QWidget *parent = nullptr);

    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

    EditorPaletteButton *undoButton() const { return m_undo; }
    EditorPaletteButton *redoButton() const { return m_redo; }
    EditorPaletteButton *clearAllButton() const { return m_clearAll; }

private:
    void refresh();

    QPointer<AnnotationEditorModel> m_model;
    EditorTrack m_track;
    bool m_locked = false;
    EditorPaletteButton *m_undo = nullptr;
    EditorPaletteButton *m_redo = nullptr;
    EditorPaletteButton *m_clearAll = nullptr;
};

} // namespace tessaly
