/*
 * Connects a row of ink cells to the annotation model in both directions. A click on a swatch or a
 * pick in the custom cell only writes the colour to the model; the marks follow from the model's
 * colorChanged signal, which runs refresh(). An ink changed elsewhere therefore updates the row in
 * the same way.
 */
#include "tessaly/Editor/EditorInkColorRow.h"

#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/Editor/EditorColorSwatch.h"
#include "tessaly/Editor/EditorCustomColorCell.h"
#include "tessaly/Editor/GroupedRowLayout.h"

namespace tessaly {

EditorInkColorRow::EditorInkColorRow(AnnotationEditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    const int count = int(annotationColorPalette.size());
    // One group holds the swatches and, as the extra one, the custom cell.
    auto *layout = new GroupedRowLayout(44, 8, { count + 1 }, this);
    for (int i = 0; i < count; ++i) {
        auto *swatch = new EditorColorSwatch(i, annotationColorPalette[size_t(i)], this);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] {
            if (m_model)
                m_model->setColor(swatch->ink());
        });
        layout->addWidget(swatch);
        m_swatches.push_back(swatch);
    }
    m_custom = new EditorCustomColorCell(
        [this](CodableColor picked) {
            if (m_model)
                m_model->setColor(picked);
        },
        this);
    layout->addWidget(m_custom);
    connect(&model, &AnnotationEditorModel::colorChanged, this, &EditorInkColorRow::refresh);
    // The signal reports later changes only, so the first state is read here, once m_custom exists
    // for refresh() to use.
    refresh();
}

void EditorInkColorRow::setDifferentiateWithoutColor(bool on)
{
    for (EditorColorSwatch *swatch : m_swatches)
        swatch->setDifferentiateWithoutColor(on);
}

void EditorInkColorRow::refresh()
{
    if (!m_model)
        return;
    const CodableColor &ink = m_model->color();
    for (EditorColorSwatch *swatch : m_swatches)
        swatch->setSelected(swatch->ink() == ink);
    m_custom->setInk(ink);
}

} // namespace tessaly
