#pragma once

#include "Intelligence/LiveTextAnalysis.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QUrl;

namespace tessaly {

class Pasteboard;

// Live Text over the preview's picture: the recognised lines can be selected by dragging across
// them, and the detected data and codes act on a click. It covers the picture exactly and takes
// only the presses it has a use for: one over an item, one over a line (a selection starts), and
// any while a selection exists (which ends it). Every other press goes on to the picture below
// (its drag, its zoom). Main thread.
class LiveTextView : public QWidget {
    Q_OBJECT
public:
    // Where an item's actions go: its copy, and the web address a click may open.
    struct Services {
        Pasteboard *pasteboard = nullptr; // none: items offer no copy
        std::function<void(const QUrl &)> openURL; // none: no item opens
    };

    explicit LiveTextView(QWidget *parent = nullptr);
    ~LiveTextView() override;

    // The analysis to show; none shows nothing. Another analysis object clears the selection;
    // the same one handed again keeps it.
    void setAnalysis(std::shared_ptr<const LiveTextAnalysis> analysis);
    const std::shared_ptr<const LiveTextAnalysis> &analysis() const { return m_analysis; }
    void setServices(Services services) { m_services = std::move(services); }
    // The actions of an item: "Open Link" for a web address, then "Copy".
    QMenu *itemMenu(const LiveTextAnalysis::Item &item);

    bool hasInteractiveItem(QPointF point) const;
    bool hasActiveTextSelection() const;
    QString selectedText() const;
    void resetSelection();
    // Selects from one position to another, as a drag between them does.
    void select(LiveTextAnalysis::Position from, LiveTextAnalysis::Position to);
    // Marks every line and item once, so the user sees what can be selected.
    void setSelectableItemsHighlighted(bool highlighted);
    bool selectableItemsHighlighted() const { return m_highlighted; }

    // Where a stretch or a box stands on this view.
    QRectF rectOf(const OCRSearchHighlight::MatchBox &box) const;
    QRectF rectOf(const Rect &normalized) const;
    // The position under a point: in a line's box, else (while dragging) the nearest line.
    std::optional<LiveTextAnalysis::Position> positionAt(QPointF point, bool nearest) const;

    // The view of the preview on screen, which the copy command reads; empty once it is gone or
    // the preview closed (set to null).
    static LiveTextView *current();
    static void setCurrent(LiveTextView *view);

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const LiveTextAnalysis::Item *itemAt(QPointF point) const;
    void updateCursor(QPointF point);

    std::shared_ptr<const LiveTextAnalysis> m_analysis;
    std::optional<LiveTextAnalysis::Position> m_anchor;
    std::optional<LiveTextAnalysis::Position> m_focus;
    bool m_dragging = false;
    bool m_highlighted = false;
    Services m_services;
};

} // namespace tessaly
