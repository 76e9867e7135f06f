#pragma once

#include "tessaly/App/AppSettings.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace tessaly {

// One miniature screen with the panel and its handle docked on `edge`, outlined in the accent
// colour when it is the edge in force. A button: the whole drawing is the hit area.
class PanelEdgeDiagram : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelEdgeDiagram(PanelEdge edge, QWidget *parent = nullptr);

    PanelEdge edge() const { return m_edge; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PanelEdge m_edge;
};

// Chooses the screen edge the history panel docks on: one miniature screen per edge and the
// caption explaining why the edge matters. It only reports the choice; the caller writes it.
class PanelEdgePicker : public QWidget {
    Q_OBJECT
public:
    PanelEdgePicker(PanelEdge selection, std::function<void(PanelEdge)> select, QWidget *parent = nullptr);

    void setSelection(PanelEdge edge);
    PanelEdgeDiagram *diagram(PanelEdge edge) const;
    // "Left" or "Right".
    static QString title(PanelEdge edge);

private:
    PanelEdgeDiagram *m_left = nullptr;
    PanelEdgeDiagram *m_right = nullptr;
};

} // namespace tessaly
