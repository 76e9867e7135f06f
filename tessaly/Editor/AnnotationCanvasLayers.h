#pragma once

#include "Drawing/AnnotationDraw.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace tessaly {

// The canvas's annotation layer, drawn as AnnotationDraw::drawAnnotations draws it (ink in array
// order, every redaction above all ink, the selection chrome on top), with the blur or pixelate
// patch of each redaction (or, for the one being drawn, the live preview) painted under its
// outline, and with the strokes that do not change during a drag kept as images. Only the stroke being drawn and the dragged copy of the
// selected stroke are drawn afresh on each event; the finished strokes between them are copied,
// so a repaint while dragging does not redraw hundreds of annotations.
//
// The images are valid while the stroke array (compared by identity: an edit replaces it), the
// patches (invalidate()), the size, the pixel ratio and the place of the changing strokes in the
// drawing order stay the same. GUI thread only.
class AnnotationCanvasLayers {
public:
    // `strokesIdentity` names the array in layer.strokes; a new identity means new strokes.
    void draw(QPainter &painter, const QSizeF &size, qreal pixelRatio, const AnnotationDraw::Layer &layer,
        const void *strokesIdentity);
    // The patches changed: the next draw renders every image again.
    void invalidate() { ++m_generation; }
    // How many images the last draw kept (for tests).
    size_t cachedImageCount() const { return m_runs.size(); }

private:
    // One item of the drawing order: a stored stroke by index, the dragged copy of the selected
    // stroke (`selectedIndex`) or the stroke being drawn.
    struct Item {
        enum class Kind { stored, dragged, current } kind;
        size_t index = 0;
    };
    struct Run {
        std::vector<size_t> indices;
        QImage image;
    };
    struct Key {
        const void *strokes = nullptr;
        std::optional<size_t> draggedIndex;
        int currentPass = -1; // -1 none, 0 ink, 1 redaction
        QSizeF size;
        qreal ratio = 0;
        uint64_t generation = 0;
        bool operator==(const Key &) const = default;
    };

    static std::vector<Item> drawingOrder(
        const AnnotationDraw::Layer &layer, std::optional<size_t> draggedIndex);
    void rebuildRuns(const std::vector<Item> &order, const QSizeF &size, qreal pixelRatio,
        const AnnotationDraw::Layer &layer, const std::vector<std::optional<int>> &numbers);

    std::optional<Key> m_key;
    std::vector<Run> m_runs;
    uint64_t m_generation = 0;
};

} // namespace tessaly
