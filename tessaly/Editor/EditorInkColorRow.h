#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace tessaly {

class AnnotationEditorModel;
class EditorColorSwatch;
class EditorCustomColorCell;

// The ink row of the palette: one swatch per palette ink and the custom colour cell, laid out
// by GroupedRowLayout (cells of 44, spacing 8, one group). A swatch is selected only when the
// ink equals it exactly; any other ink rings the custom cell. Main thread.
class EditorInkColorRow : public QWidget {
    Q_OBJECT
public:
    explicit EditorInkColorRow(AnnotationEditorModel &model, QWidget *parent = nullptr);

    void setDifferentiateWithoutColor(bool on);
    const std::vector<EditorColorSwatch *> &swatches() const { return m_swatches; }
    EditorCustomColorCell *customCell() const { return m_custom; }

private:
    void refresh();

    QPointer<AnnotationEditorModel> m_model;
    std::vector<EditorColorSwatch *> m_swatches;
    EditorCustomColorCell *m_custom = nullptr;
};

} // namespace tessaly
