/*
 * Keeps a row of controls in step with the model in two ways. A change of tool or shape kind
 * replaces the controls through rebuild(), which ends in refresh(); a change of redaction style,
 * fill, line width or pending text only updates those already there. Click handlers just write to
 * the model, and its signals then bring the new state back to the row.
 */
#include "tessaly/Editor/EditorToolOptionsGroup.h"

#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorStrokeWidthControl.h"

#include <QHBoxLayout>

namespace tessaly {

namespace {

using Tool = Stroke::Tool;

bool showsStyleOptions(Tool tool)
{
    return tool == Tool::shape || tool == Tool::redact || tool == Tool::objectRedact;
}

bool showsInkControls(Tool tool)
{
    return tool != Tool::crop && tool != Tool::select;
}

// Kinds other than ellipse get the square symbols; a line never shows them, since rebuild() gives
// it no toggle.
SymbolIcon fillIcon(Stroke::ShapeKind kind, bool filled)
{
    if (kind == Stroke::ShapeKind::ellipse)
        return filled ? SymbolIcon::fillCircle : SymbolIcon::outlineCircle;
    return filled ? SymbolIcon::fillSquare : SymbolIcon::outlineSquare;
}

} // namespace

EditorToolOptionsGroup::EditorToolOptionsGroup(AnnotationEditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    for (auto signal : { &AnnotationEditorModel::toolChanged, &AnnotationEditorModel::shapeKindChanged })
        connect(&model, signal, this, &EditorToolOptionsGroup::rebuild);
    for (auto signal :
        { &AnnotationEditorModel::redactStyleChanged, &AnnotationEditorModel::shapeFilledChanged,
            &AnnotationEditorModel::lineWidthChanged, &AnnotationEditorModel::pendingTextLocationChanged })
        connect(&model, signal, this, &EditorToolOptionsGroup::refresh);
    // The signals report only later changes, so the first row is built here.
    rebuild();
}

bool EditorToolOptionsGroup::hasContent() const
{
    return m_model && (showsStyleOptions(m_model->tool()) || showsInkControls(m_model->tool()));
}

void EditorToolOptionsGroup::rebuild()
{
    // Later, not now: the button whose click changed the tool or shape may still be emitting.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so hiding keeps the old control from showing
            // beside its replacement until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it leaves the widget itself alive.
        delete item;
    }
    // These pointers are about to dangle; refresh() and the accessors must not meet them.
    m_options.clear();
    m_fill = nullptr;
    m_width = nullptr;
    if (!m_model)
        return;
    AnnotationEditorModel &model = *m_model;
    const Tool tool = model.tool();
    const auto option = [&](SymbolIcon icon, const QString &label, auto select) {
        auto *button = new EditorPaletteButton(icon, label, std::nullopt, std::nullopt, this);
        connect(button, &QAbstractButton::clicked, this, select);
        m_row->addWidget(button);
        m_options.push_back(button);
    };
    // Options are added in the order of the enum's values, because refresh() turns a button's
    // position back into a style or kind.
    if (tool == Tool::redact || tool == Tool::objectRedact) {
        using S = Stroke::RedactStyle;
        option(SymbolIcon::redactStyleBlur, tr("Blur"), [this] { m_model->setRedactStyle(S::blur); });
        option(SymbolIcon::redactStylePixelate, tr("Pixelate"),
            [this] { m_model->setRedactStyle(S::pixelate); });
        option(SymbolIcon::fillSquare, tr("Solid"), [this] { m_model->setRedactStyle(S::solid); });
    } else if (tool == Tool::shape) {
        using K = Stroke::ShapeKind;
        option(SymbolIcon::shapeTool, tr("Rectangle"), [this] { m_model->setShapeKind(K::rectangle); });
        option(SymbolIcon::ellipseShape, tr("Ellipse"), [this] { m_model->setShapeKind(K::ellipse); });
        option(SymbolIcon::lineShape, tr("Line"), [this] { m_model->setShapeKind(K::line); });
        if (model.shapeKind() != K::line) {
            m_fill
                = new EditorPaletteButton(SymbolIcon::fillSquare, QString(), std::nullopt, QChar(u'f'), this);
            connect(m_fill, &QAbstractButton::clicked, this,
                [this] { m_model->setShapeFilled(!m_model->shapeFilled()); });
            // Not added to m_options: after the three kinds it would sit at position 3 and be
            // compared with ShapeKind(3).
            m_row->addWidget(m_fill);
        }
    }
    if (showsInkControls(tool)) {
        m_width = new EditorStrokeWidthControl([this](double width) { m_model->setLineWidth(width); }, this);
        m_row->addWidget(m_width);
    }
    refresh();
    // The row's size hint may have changed, so the enclosing layout has to ask again.
    updateGeometry();
}

void EditorToolOptionsGroup::refresh()
{
    if (!m_model)
        return;
    const AnnotationEditorModel &model = *m_model;
    const bool typing = model.pendingTextLocation().has_value();
    const Tool tool = model.tool();
    for (size_t i = 0; i < m_options.size(); ++i) {
        bool selected = false;
        // Position stands for value: button 1, Ellipse, is selected when shapeKind() equals
        // ShapeKind(1). The other branch serves both redaction tools; for the remaining tools
        // m_options is empty and the loop does not run.
        if (tool == Tool::shape)
            selected = model.shapeKind() == Stroke::ShapeKind(i);
        else
            selected = model.redactStyle() == Stroke::RedactStyle(i);
        m_options[i]->setSelected(selected);
        m_options[i]->setTyping(typing);
    }
    if (m_fill) {
        const bool filled = model.shapeFilled();
        m_fill->setSymbol(fillIcon(model.shapeKind(), filled));
        m_fill->setLabel(filled ? tr("Filled shape") : tr("Outlined shape"));
        m_fill->setSelected(filled);
        m_fill->setTyping(typing);
    }
    if (m_width)
        m_width->setLineWidth(model.lineWidth());
}

} // namespace tessaly
