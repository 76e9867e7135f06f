/*
 * Draws the annotations so that a drag does not redraw the strokes it leaves alone. The drawing
 * order is cut into runs of stored strokes, each kept as an image, and only the dragged and the
 * current stroke are drawn afresh between them. A key of what the images depend on decides whether
 * they are rebuilt before use. Rebuilding and drawing must walk the same order, because the images
 * are matched to their places by counting alone.
 */
#include "tessaly/Editor/AnnotationCanvasLayers.h"

#include "Drawing/AnnotationGeometry.h"

#include <QPainter>

namespace tessaly {

namespace {

bool isRedaction(const Stroke &stroke)
{
    return stroke.tool == Stroke::Tool::redact;
}

// Shared by the cached images and the direct drawing, so a stroke does not change its look when a
// drag takes it out of its run.
constexpr QPainter::RenderHints strokeHints
    = QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

// The badge each number stroke shows: the n-th number stroke of the array shows n.
std::vector<std::optional<int>> badgeNumbers(const std::vector<Stroke> &strokes, int &count)
{
    // The result runs parallel to the strokes: number, arrow, number gives 1, none, 2 and a count
    // of 2.
    std::vector<std::optional<int>> numbers(strokes.size());
    count = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i].tool == Stroke::Tool::number)
            numbers[i] = ++count;
    }
    return numbers;
}

std::optional<size_t> indexOf(const std::vector<Stroke> &strokes, const QUuid &id)
{
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i].id() == id)
            return i;
    }
    return std::nullopt;
}

bool previewMatches(const AnnotationDraw::Layer &layer)
{
    // A preview made for another style is refused, so a change of style does not show the old
    // effect. A redaction without a style counts as blur on both sides.
    return layer.current && isRedaction(*layer.current) && layer.redactPreview
        && layer.redactPreview->style == layer.current->redactStyle.value_or(Stroke::RedactStyle::blur);
}

// The part of a stroke's box that lies on the picture, in view units; empty when none does.
QRectF shownBox(const Stroke &stroke, const QSizeF &size)
{
    // On a canvas 400 wide, a box from 0.8 to 1.2 is cut to 0.8...1 and shown from 320 with a
    // width of 80.
    const QRectF onPicture = AnnotationGeometry::spannedRect(stroke).intersected(QRectF(0, 0, 1, 1));
    if (!(onPicture.width() > 0) || !(onPicture.height() > 0))
        return {};
    return QRectF(onPicture.x() * size.width(), onPicture.y() * size.height(),
        onPicture.width() * size.width(), onPicture.height() * size.height());
}

// What a blur or pixelate redaction will look like once saved, under the outline the stroke
// itself draws: its patch when one was made for its present box, style and mask; for the
// redaction being drawn, the picture rendered whole in its style, shown inside its box. Solid
// and unmatched redactions are left to the stroke, which fills them black.
void paintRedactionPixels(const Stroke &stroke, QPainter &painter, const AnnotationDraw::Patches &patches,
    const RedactPreview *preview, const QSizeF &size)
{
    if (!isRedaction(stroke) || stroke.points.size() < 2
        || stroke.redactStyle.value_or(Stroke::RedactStyle::blur) == Stroke::RedactStyle::solid)
        return;
    const QRectF box = shownBox(stroke, size);
    if (box.isEmpty())
        return;
    // Tested before the patch is read, so an image made for an earlier box, style or mask is not
    // stretched into the present one.
    if (AnnotationDraw::patchMatches(stroke, patches)) {
        painter.drawImage(box, patches.value(stroke.id()).image);
        return;
    }
    if (!preview)
        return;
    painter.save();
    // Black goes under the preview, so that any part of it that is transparent does not let the
    // picture show through. The preview is then laid over the whole canvas and clipped, which
    // keeps its pixels in line with the picture.
    painter.fillRect(box, Qt::black);
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawImage(QRectF(QPointF(0, 0), size), preview->image);
    painter.restore();
}

} // namespace

std::vector<AnnotationCanvasLayers::Item> AnnotationCanvasLayers::drawingOrder(
    const AnnotationDraw::Layer &layer, std::optional<size_t> draggedIndex)
{
    std::vector<Item> order;
    order.reserve(layer.strokes.size() + 1);
    // Every redaction goes above all ink, as in the export, where redactions are applied after
    // everything else is drawn.
    for (const bool redactions : { false, true }) {
        // The dragged stroke keeps its place in the array, so it does not jump above its
        // neighbours while it moves. Stored ink A, redaction B and ink C with current ink come out
        // as A, C, current, B.
        for (size_t i = 0; i < layer.strokes.size(); ++i) {
            const bool dragged = draggedIndex == i;
            const Stroke &shown = dragged ? *layer.liveEditStroke : layer.strokes[i];
            if (isRedaction(shown) == redactions)
                order.push_back(Item { dragged ? Item::Kind::dragged : Item::Kind::stored, i });
        }
        if (layer.current && isRedaction(*layer.current) == redactions)
            order.push_back(Item { Item::Kind::current });
    }
    return order;
}

void AnnotationCanvasLayers::rebuildRuns(const std::vector<Item> &order, const QSizeF &size, qreal pixelRatio,
    const AnnotationDraw::Layer &layer, const std::vector<std::optional<int>> &numbers)
{
    std::vector<Run> runs;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].kind != Item::Kind::stored)
            continue;
        // A new run starts wherever a stored item does not follow another: stored, stored,
        // dragged, stored makes two images, with the dragged stroke drawn between them.
        if (i == 0 || order[i - 1].kind != Item::Kind::stored)
            runs.emplace_back();
        runs.back().indices.push_back(order[i].index);
    }
    const QSize pixels = (size * pixelRatio).toSize();
    const AnnotationDraw::Patches none;
    const AnnotationDraw::Patches &patches = layer.patches ? *layer.patches : none;
    for (size_t r = 0; r < runs.size(); ++r) {
        Run &run = runs[r];
        // An image of the same size from the last draw is reused rather than allocated again.
        if (r < m_runs.size() && m_runs[r].image.size() == pixels)
            run.image = std::move(m_runs[r].image);
        else
            run.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        run.image.setDevicePixelRatio(pixelRatio);
        // A reused image still holds the strokes of its last use, and a new one holds undefined
        // pixels.
        run.image.fill(Qt::transparent);
        QPainter painter(&run.image);
        painter.setRenderHints(strokeHints);
        for (const size_t index : run.indices) {
            paintRedactionPixels(layer.strokes[index], painter, patches, nullptr, size);
            AnnotationDraw::drawStroke(
                layer.strokes[index], numbers[index], painter, false, patches, size, false);
        }
    }
    m_runs = std::move(runs);
}

void AnnotationCanvasLayers::draw(QPainter &painter, const QSizeF &size, qreal pixelRatio,
    const AnnotationDraw::Layer &layer, const void *strokesIdentity)
{
    // Returns before the key is touched, so the images can be used again once the layer is no
    // longer blacked out.
    if (AnnotationDraw::blacksOutLayer(layer.strokes, layer.current)) {
        painter.fillRect(QRectF(QPointF(0, 0), size), Qt::black);
        return;
    }
    const std::optional<size_t> draggedIndex = layer.liveEditStroke && layer.selectedStrokeID
        ? indexOf(layer.strokes, *layer.selectedStrokeID)
        : std::nullopt;
    const std::vector<Item> order = drawingOrder(layer, draggedIndex);
    int numberCount = 0;
    const std::vector<std::optional<int>> numbers = badgeNumbers(layer.strokes, numberCount);

    // The live edit and the current stroke enter only by their place in the order, not by their
    // content, so their changes during a drag keep the images. The stored strokes are compared by
    // pointer alone: an array changed in place under the same pointer would go on showing the old
    // images.
    const Key key { strokesIdentity, draggedIndex, layer.current ? int(isRedaction(*layer.current)) : -1,
        size, pixelRatio, m_generation };
    if (m_key != key) {
        rebuildRuns(order, size, pixelRatio, layer, numbers);
        m_key = key;
    }

    const AnnotationDraw::Patches none;
    const AnnotationDraw::Patches &patches = layer.patches ? *layer.patches : none;
    painter.save();
    painter.setRenderHints(strokeHints);
    size_t run = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        const Item &item = order[i];
        switch (item.kind) {
        case Item::Kind::stored:
            // Only the first item of a run draws, as its image already holds the rest. The test
            // must stay the same as in rebuildRuns(), or the counter would pick the wrong image.
            if (i == 0 || order[i - 1].kind != Item::Kind::stored)
                painter.drawImage(QPointF(0, 0), m_runs[run++].image);
            break;
        case Item::Kind::dragged:
            paintRedactionPixels(*layer.liveEditStroke, painter, patches, nullptr, size);
            AnnotationDraw::drawStroke(
                *layer.liveEditStroke, numbers[item.index], painter, false, patches, size, false);
            break;
        case Item::Kind::current: {
            // The stroke being drawn is not in the array yet, so it shows the next number: 3 after
            // two stored ones.
            const std::optional<int> number = layer.current->tool == Stroke::Tool::number
                ? std::optional<int>(numberCount + 1)
                : std::nullopt;
            const bool matches = previewMatches(layer);
            paintRedactionPixels(*layer.current, painter, patches, matches ? layer.redactPreview : nullptr, size);
            AnnotationDraw::drawStroke(*layer.current, number, painter, false, patches, size, matches);
            break;
        }
        }
    }
    // The selection comes last, above the redactions too, and follows the dragged copy while there
    // is one.
    if (layer.selectedStrokeID) {
        const Stroke *selected = layer.liveEditStroke;
        if (!selected) {
            if (const std::optional<size_t> index = indexOf(layer.strokes, *layer.selectedStrokeID))
                selected = &layer.strokes[*index];
        }
        if (selected)
            AnnotationDraw::drawSelection(*selected, painter, size);
    }
    painter.restore();
}

} // namespace tessaly
