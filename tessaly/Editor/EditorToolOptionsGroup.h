#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace tessaly {

class AnnotationEditorModel;
class EditorPaletteButton;
class EditorStrokeWidthControl;

// The options of the current tool, in one row: the redaction styles (redact, select subject) or
// the shape kinds with the fill toggle (shape; no fill for a line), then the stroke width for
// every drawing tool. Empty for select and crop. Each control writes the model; the row follows
// the model. Main thread.
class EditorToolOptionsGroup : public QWidget {
    Q_OBJECT
public:
    explicit EditorToolOptionsGroup(AnnotationEditorModel &model, QWidget *parent = nullptr);

    // The option buttons now shown, left to right (the fill toggle last when present).
    const std::vector<EditorPaletteButton *> &optionButtons() const { return m_options; }
    EditorPaletteButton *fillToggle() const { return m_fill; }
    EditorStrokeWidthControl *strokeWidth() const { return m_width; }
    // Whether the current tool has anything to show here.
    bool hasContent() const;

private:
    void rebuild();
    void refresh();

    QPointer<AnnotationEditorModel> m_model;
    QHBoxLayout *m_row = nullptr;
    std::vector<EditorPaletteButton *> m_options;
    EditorPaletteButton *m_fill = nullptr;
    EditorStrokeWidthControl *m_width = nullptr;
};

} // namespace tessaly
