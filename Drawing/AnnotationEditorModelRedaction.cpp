// AnnotationEditorModel: what a tap of the redaction tool targets.

#include "Drawing/AnnotationEditorModel.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// A recognized line is covered with a margin of this share of its height on every side, so
// that ascenders and descenders stay hidden.
constexpr double textRedactionMargin = 0.15;

// Left and top edges inside, right and bottom edges outside; a box without area or with a
// coordinate that is not a number holds nothing.
bool holds(const QRectF &rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

QRectF redactionBox(const Stroke &stroke)
{
    const StrokePoint &first = stroke.points.front(), &last = stroke.points.back();
    return QRectF(std::min(first.x, last.x), std::min(first.y, last.y), std::fabs(last.x - first.x),
        std::fabs(last.y - first.y));
}

} // namespace

bool AnnotationEditorModel::removeRedactStroke(QPointF at)
{
    const std::vector<Stroke> &all = *m_strokes;
    const auto topmost = std::find_if(all.rbegin(), all.rend(), [&](const Stroke &stroke) {
        return stroke.tool == Stroke::Tool::redact && stroke.points.size() >= 2
            && holds(redactionBox(stroke), at);
    });
    if (topmost == all.rend())
        return false;
    const QUuid id = topmost->id();
    if (m_selectedStrokeID == id)
        clearSelection();
    mutateStrokes([&](std::vector<Stroke> &strokes) {
        std::erase_if(strokes, [&](const Stroke &stroke) { return stroke.id() == id; });
    });
    return true;
}

bool AnnotationEditorModel::redactText(QPointF at)
{
    const AnnotationTextRegion *smallest = nullptr;
    double smallestArea = 0;
    for (const AnnotationTextRegion &region : m_textRegions) {
        if (!holds(region.rect, at))
            continue;
        const double area = region.rect.width() * region.rect.height();
        if (!smallest || area < smallestArea) {
            smallest = &region;
            smallestArea = area;
        }
    }
    if (!smallest)
        return false;
    const double margin = textRedactionMargin * smallest->rect.height();
    const QRectF grown = smallest->rect.adjusted(-margin, -margin, margin, margin);
    const QRectF clipped = grown.intersected(QRectF(0, 0, 1, 1));
    if (!(clipped.width() > 0) || !(clipped.height() > 0))
        return false;
    Stroke redaction(QUuid::createUuid(),
        { StrokePoint { clipped.left(), clipped.top(), 1.0 },
            StrokePoint { clipped.right(), clipped.bottom(), 1.0 } },
        m_color, m_lineWidth, Stroke::Tool::redact, std::nullopt, m_redactStyle);
    addStrokes({ std::move(redaction) });
    return true;
}

void AnnotationEditorModel::handleRedactTap(QPointF at)
{
    if (removeRedactStroke(at) || redactText(at))
        return;
    if (!m_textRegions.empty())
        setDidMissRedactTarget(true);
    else
        setPendingTextRedactLocation(at);
}

} // namespace tessaly
