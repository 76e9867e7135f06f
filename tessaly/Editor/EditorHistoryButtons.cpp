/*
 * Keeps three history buttons in step with the annotation model. A click goes straight to the
 * model, and the model's change signals lead back to refresh(), which works out the state of all
 * three buttons at once. The lock flag is the one piece of state held here. The model is watched
 * through a QPointer, so clicks and refreshes do nothing once it is destroyed.
 */
#include "tessaly/Editor/EditorHistoryButtons.h"

#include "Drawing/AnnotationEditorModel.h"
#include "Telemetry/AnalyticsEnumerations.h"
#include "tessaly/Editor/EditorPaletteButton.h"

#include <QHBoxLayout>

namespace tessaly {

EditorHistoryButtons::EditorHistoryButtons(AnnotationEditorModel &model, EditorTrack track, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
    , m_track(std::move(track))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const auto button = [&](SymbolIcon icon, const QString &label) {
        auto *b = new EditorPaletteButton(icon, label, std::nullopt, std::nullopt, this);
        b->setInk(EditorPaletteButton::Ink::primary);
        row->addWidget(b, 0, Qt::AlignVCenter);
        return b;
    };
    m_undo = button(SymbolIcon::undo, tr("Undo"));
    m_redo = button(SymbolIcon::redo, tr("Redo"));
    m_clearAll = button(SymbolIcon::clearAll, tr("Clear all"));

    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        if (!m_model)
            return;
        // Reported after the model check, so a click without a model leaves no event.
        trackEditorToolSelected(m_track, EditorToolSelection::undo);
        m_model->undo();
    });
    connect(m_redo, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->redo();
    });
    connect(m_clearAll, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->clearAll();
    });
    for (auto signal : { &AnnotationEditorModel::canUndoChanged, &AnnotationEditorModel::canRedoChanged,
             &AnnotationEditorModel::hasContentChanged })
        connect(&model, signal, this, &EditorHistoryButtons::refresh);
    // The signals announce changes only, so the starting state has to be read once here.
    refresh();
}

void EditorHistoryButtons::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    refresh();
}

void EditorHistoryButtons::refresh()
{
    if (!m_model)
        return;
    const QString locked = tr("Choose Crop or Redact first");
    // The lock outranks the history: locked with a step to undo gives false and the "Choose Crop
    // or Redact first" reason.
    m_undo->setAvailability(!m_locked && m_model->canUndo(), m_locked ? locked : tr("Nothing to undo"));
    m_redo->setAvailability(!m_locked && m_model->canRedo(), m_locked ? locked : tr("Nothing to redo"));
    m_clearAll->setAvailability(m_model->hasContent(), tr("Nothing to clear"));
}

} // namespace tessaly
