// AnnotationEditorModel: drawing drags, selection, moving and resizing.

#include "Drawing/AnnotationEditorModel.h"

#include "Drawing/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

using Tool = Stroke::Tool;

// Where insertDefaultAnnotation may centre its box, and the box's half extent.
constexpr double defaultCentreMinX = 0.15, defaultCentreMaxX = 0.85;
constexpr double defaultCentreMinY = 0.1, defaultCentreMaxY = 0.9;
constexpr double defaultHalfWidth = 0.15, defaultHalfHeight = 0.1;
constexpr double smallestPendingCrop = 0.05;
// Text and badges grow by their size in steps of one, the other strokes by their box.
constexpr double smallestTextSize = 1, largestTextSize = 12;
constexpr double smallestResizedSide = 0.02;

StrokePoint pointAt(QPointF p)
{
    return StrokePoint { p.x(), p.y(), 1.0 };
}

bool keepsEveryPointCount(Tool tool)
{
    return tool == Tool::pen || tool == Tool::highlighter || tool == Tool::number;
}

// A redaction with no width or no height hides nothing and could not be found by a tap.
bool isFlatRedaction(const Stroke &stroke)
{
    if (stroke.tool != Tool::redact || stroke.points.empty())
        return false;
    const StrokePoint &first = stroke.points.front(), &last = stroke.points.back();
    return first.x == last.x || first.y == last.y;
}

std::vector<Stroke>::const_iterator findStroke(const std::vector<Stroke> &strokes, const QUuid &id)
{
    return std::find_if(
        strokes.begin(), strokes.end(), [&](const Stroke &stroke) { return stroke.id() == id; });
}

QRectF cropRect(const PendingCrop &crop)
{
    return QRectF(std::min(crop.topLeft.x, crop.bottomRight.x), std::min(crop.topLeft.y, crop.bottomRight.y),
        std::fabs(crop.bottomRight.x - crop.topLeft.x), std::fabs(crop.bottomRight.y - crop.topLeft.y));
}

// The part of one axis of a move that keeps [low, high] inside 0...1; a box already past an
// edge comes back by its overhang.
double clampedMove(double delta, double low, double high)
{
    return delta < 0 ? std::max(delta, -low) : std::min(delta, 1 - high);
}

// The far edge of one axis of a resize: at least `smallest` beyond the near edge, at most 1.
double resizedFarEdge(double low, double high, double delta, double smallest)
{
    double far = high + delta;
    if (!(far > low + smallest))
        far = low + smallest;
    return std::min(far, 1.0);
}

bool isFinite(QPointF delta)
{
    return std::isfinite(delta.x()) && std::isfinite(delta.y());
}

// Outside 0...1 to the nearest edge; a coordinate that is not a number to 0.
double clampedToImage(double value)
{
    return value > 0 ? std::min(value, 1.0) : 0.0;
}

} // namespace

Stroke AnnotationEditorModel::newStroke(std::vector<StrokePoint> points) const
{
    // A shape that is not filled leaves the flag out instead of writing false.
    return Stroke(QUuid::createUuid(), std::move(points), m_color, m_lineWidth, m_tool, std::nullopt,
        m_tool == Tool::redact ? std::optional(m_redactStyle) : std::nullopt,
        m_tool == Tool::shape ? std::optional(m_shapeKind) : std::nullopt,
        m_tool == Tool::shape && m_shapeFilled ? std::optional(true) : std::nullopt);
}

// ---- drawing drags ------------------------------------------------------------------------------

void AnnotationEditorModel::beginStroke(QPointF at)
{
    switch (m_tool) {
    case Tool::text:
        setPendingTextLocation(at);
        return;
    case Tool::crop:
        setPendingCrop(PendingCrop { pointAt(at), pointAt(at) });
        return;
    case Tool::select:
    case Tool::objectRedact:
        return;
    case Tool::pen:
    case Tool::highlighter:
    case Tool::arrow:
    case Tool::shape:
    case Tool::redact:
    case Tool::number:
        setCurrent(newStroke({ pointAt(at) }));
        return;
    }
}

void AnnotationEditorModel::continueStroke(QPointF to, bool constrained)
{
    if (m_tool == Tool::crop) {
        if (m_pendingCrop)
            setPendingCrop(PendingCrop { m_pendingCrop->topLeft, pointAt(to) });
        return;
    }
    if (!m_current)
        return;
    Stroke stroke = *m_current;
    QPointF target = to;
    if (constrained && !stroke.points.empty()) {
        const QPointF start(stroke.points.front().x, stroke.points.front().y);
        const QPointF delta = to - start;
        const bool isLine = stroke.tool == Tool::shape && stroke.shapeKind == Stroke::ShapeKind::line;
        const bool isBox = stroke.tool == Tool::shape
            && (stroke.shapeKind == Stroke::ShapeKind::rectangle
                || stroke.shapeKind == Stroke::ShapeKind::ellipse);
        if (stroke.tool == Tool::arrow || isLine) {
            target = snapToAngleStep(start, delta);
        } else if (isBox) {
            const double side = std::min(std::fabs(delta.x()), std::fabs(delta.y()));
            target = QPointF(
                start.x() + (delta.x() < 0 ? -side : side), start.y() + (delta.y() < 0 ? -side : side));
        }
    }
    const StrokePoint point = pointAt(target);
    switch (stroke.tool) {
    case Tool::number:
        if (stroke.points.empty())
            stroke.points.push_back(point);
        else
            stroke.points.front() = point;
        break;
    case Tool::arrow:
    case Tool::shape:
    case Tool::redact:
        if (stroke.points.size() >= 2)
            stroke.points[1] = point;
        else
            stroke.points.push_back(point);
        break;
    default:
        stroke.points.push_back(point);
        break;
    }
    setCurrent(std::move(stroke));
}

void AnnotationEditorModel::endStroke()
{
    if (m_tool == Tool::crop || !m_current)
        return;
    Stroke stroke = std::move(*m_current);
    setCurrent(std::nullopt);
    if (!keepsEveryPointCount(stroke.tool) && stroke.points.size() < 2)
        return;
    if (isFlatRedaction(stroke))
        return;
    addStrokes({ std::move(stroke) });
}

// ---- selection ----------------------------------------------------------------------------------

void AnnotationEditorModel::commitLiveEdit()
{
    if (!m_liveEditStroke) {
        setLiveEditStroke(std::nullopt);
        return;
    }
    if (!m_selectedStrokeID) {
        setLiveEditStroke(std::nullopt);
        return;
    }
    const Stroke edited = std::move(*m_liveEditStroke);
    setLiveEditStroke(std::nullopt);
    const auto stored = findStroke(*m_strokes, *m_selectedStrokeID);
    if (stored == m_strokes->end())
        return;
    // The stored stroke is copied and given the dragged fields rather than replaced by the
    // dragged copy: a stroke of a tool this version does not know keeps the object it was read
    // from, and with it the protection of a possible redaction.
    Stroke replacement = *stored;
    replacement.points = edited.points;
    replacement.color = edited.color;
    replacement.lineWidth = edited.lineWidth;
    replacement.text = edited.text;
    replacement.redactStyle = edited.redactStyle;
    replacement.shapeKind = edited.shapeKind;
    replacement.filled = edited.filled;
    replacement.redactMask = edited.redactMask;
    if (!stored->decodedUnknownTool())
        replacement.tool = edited.tool;
    // A click on the selected stroke hands back an unchanged copy; it is no edit, and an undo
    // step for it would make closing the editor ask to discard changes that do not exist.
    if (replacement == *stored)
        return;
    const QUuid id = *m_selectedStrokeID;
    mutateStrokes([&](std::vector<Stroke> &all) {
        const auto found
            = std::find_if(all.begin(), all.end(), [&](const Stroke &stroke) { return stroke.id() == id; });
        if (found != all.end())
            *found = std::move(replacement);
    });
}

void AnnotationEditorModel::beginEditingText(const QUuid &id)
{
    const auto found = std::find_if(m_strokes->begin(), m_strokes->end(),
        [&](const Stroke &stroke) { return stroke.id() == id && stroke.tool == Tool::text; });
    if (found == m_strokes->end() || found->points.empty())
        return;
    setPendingTextEditID(id);
    setPendingTextLocation(QPointF(found->points.front().x, found->points.front().y));
}

void AnnotationEditorModel::insertDefaultAnnotation(QPointF at)
{
    switch (m_tool) {
    case Tool::text:
        setPendingTextLocation(at);
        return;
    case Tool::objectRedact:
        setPendingObjectRedactLocation(at);
        return;
    case Tool::select:
    case Tool::crop:
        return;
    default:
        break;
    }
    const double x = std::clamp(at.x(), defaultCentreMinX, defaultCentreMaxX);
    const double y = std::clamp(at.y(), defaultCentreMinY, defaultCentreMaxY);
    std::vector<StrokePoint> points;
    switch (m_tool) {
    case Tool::arrow:
    case Tool::shape:
    case Tool::redact:
        points = { { x - defaultHalfWidth, y - defaultHalfHeight, 1.0 },
            { x + defaultHalfWidth, y + defaultHalfHeight, 1.0 } };
        break;
    case Tool::number:
        points = { { x, y, 1.0 } };
        break;
    default:
        points = { { x - defaultHalfWidth, y, 1.0 }, { x + defaultHalfWidth, y, 1.0 } };
        break;
    }
    Stroke stroke = newStroke(std::move(points));
    const QUuid id = stroke.id();
    addStrokes({ std::move(stroke) });
    setTool(Tool::select);
    setSelectedStrokeID(id);
    setLiveEditStroke(std::nullopt);
}

void AnnotationEditorModel::selectAdjacentStroke(bool forward)
{
    const std::vector<Stroke> &all = *m_strokes;
    if (all.empty())
        return;
    if (m_tool != Tool::select)
        setTool(Tool::select);
    const ptrdiff_t count = static_cast<ptrdiff_t>(all.size());
    const auto found = m_selectedStrokeID ? findStroke(all, *m_selectedStrokeID) : all.end();
    ptrdiff_t next = forward ? 0 : count - 1;
    if (found != all.end()) {
        const ptrdiff_t index = found - all.begin();
        next = forward ? (index + 1) % count : (index - 1 + count) % count;
    }
    setSelectedStrokeID(all[static_cast<size_t>(next)].id());
    setLiveEditStroke(std::nullopt);
}

void AnnotationEditorModel::selectStroke(std::optional<QUuid> id)
{
    setSelectedStrokeID(id);
    setLiveEditStroke(std::nullopt);
}

void AnnotationEditorModel::moveSelected(QPointF delta)
{
    if (!m_selectedStrokeID || !isFinite(delta))
        return;
    const auto found = findStroke(*m_strokes, *m_selectedStrokeID);
    if (found == m_strokes->end())
        return;
    const QRectF bounds = AnnotationGeometry::bounds(*found, m_canvasSize);
    const double dx = clampedMove(delta.x(), bounds.left(), bounds.right());
    const double dy = clampedMove(delta.y(), bounds.top(), bounds.bottom());
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
        return;
    // A copy of the stored stroke, so that a stroke of an unknown tool keeps its object.
    Stroke moved = *found;
    for (StrokePoint &point : moved.points) {
        point.x += dx;
        point.y += dy;
    }
    replaceStrokeAt(static_cast<size_t>(found - m_strokes->begin()), std::move(moved));
}

void AnnotationEditorModel::resizeSelected(QPointF delta)
{
    if (!m_selectedStrokeID || !isFinite(delta))
        return;
    const auto found = findStroke(*m_strokes, *m_selectedStrokeID);
    if (found == m_strokes->end())
        return;
    const size_t index = static_cast<size_t>(found - m_strokes->begin());
    Stroke resized = *found;
    if (found->tool == Tool::text || found->tool == Tool::number) {
        const double step = delta.x() + delta.y() < 0 ? -1 : 1;
        resized.lineWidth = std::min(largestTextSize, std::max(smallestTextSize, found->lineWidth + step));
        if (resized.lineWidth != found->lineWidth)
            replaceStrokeAt(index, std::move(resized));
        return;
    }
    const QRectF from = AnnotationGeometry::bounds(*found, m_canvasSize);
    const double farX = resizedFarEdge(from.left(), from.right(), delta.x(), smallestResizedSide);
    const double farY = resizedFarEdge(from.top(), from.bottom(), delta.y(), smallestResizedSide);
    const QRectF to = QRectF(QPointF(from.left(), from.top()), QPointF(farX, farY)).normalized();
    // A flat box (a straight horizontal or vertical line) has no extent to scale along; a box
    // that is not a number has nothing to scale at all, and a redaction must not be moved off
    // what it hides by arithmetic on such values.
    const double side = AnnotationGeometry::minimumResizeSide;
    if (!(to.width() >= side) || !(to.height() >= side) || !(from.width() >= side)
        || !(from.height() >= side))
        return;
    for (StrokePoint &point : resized.points) {
        point.x = clampedToImage(to.left() + (point.x - from.left()) / from.width() * to.width());
        point.y = clampedToImage(to.top() + (point.y - from.top()) / from.height() * to.height());
    }
    if (resized != *found)
        replaceStrokeAt(index, std::move(resized));
}

void AnnotationEditorModel::replaceStrokeAt(size_t index, Stroke stroke)
{
    mutateStrokes([&](std::vector<Stroke> &all) { all[index] = std::move(stroke); });
}

void AnnotationEditorModel::deleteSelected()
{
    if (!m_selectedStrokeID)
        return;
    const QUuid id = *m_selectedStrokeID;
    clearSelection();
    mutateStrokes([&](std::vector<Stroke> &all) {
        std::erase_if(all, [&](const Stroke &stroke) { return stroke.id() == id; });
    });
}

// ---- the pending crop ---------------------------------------------------------------------------

void AnnotationEditorModel::movePendingCrop(QPointF delta)
{
    if (!m_pendingCrop || !std::isfinite(delta.x()) || !std::isfinite(delta.y()))
        return;
    const QRectF rect = cropRect(*m_pendingCrop);
    const double dx = clampedMove(delta.x(), rect.left(), rect.right());
    const double dy = clampedMove(delta.y(), rect.top(), rect.bottom());
    if (!(dx != 0 || dy != 0))
        return;
    setPendingCrop(PendingCrop {
        { rect.left() + dx, rect.top() + dy, 1.0 }, { rect.right() + dx, rect.bottom() + dy, 1.0 } });
}

void AnnotationEditorModel::resizePendingCrop(QPointF delta)
{
    if (!m_pendingCrop || !std::isfinite(delta.x()) || !std::isfinite(delta.y()))
        return;
    const QRectF rect = cropRect(*m_pendingCrop);
    const double farX = resizedFarEdge(rect.left(), rect.right(), delta.x(), smallestPendingCrop);
    const double farY = resizedFarEdge(rect.top(), rect.bottom(), delta.y(), smallestPendingCrop);
    if (farX == rect.right() && farY == rect.bottom())
        return;
    setPendingCrop(PendingCrop { { rect.left(), rect.top(), 1.0 }, { farX, farY, 1.0 } });
}

} // namespace tessaly
