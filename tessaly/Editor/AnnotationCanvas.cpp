/*
 * Turns mouse events into calls on the model and paints the model's state, so a drag becomes
 * visible by way of the model and its signals. A press, move or release is first turned into a
 * point between 0 and 1 and then handed to the code for the active tool. The select tool works on
 * a copy of a stroke, kept in the model as the live edit, which the release commits or drops. What
 * a press decides, such as a resize or a crop mode, is remembered for the events that follow, so
 * they rely on the press having come first.
 */
#include "tessaly/Editor/AnnotationCanvas.h"

#include "Drawing/AnnotationDraw.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationGeometry.h"
#include "tessaly/Editor/AnnotationAccessibilityLayer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

using Tool = Stroke::Tool;

// Limits a coordinate to 0...1: -0.2 becomes 0, 0.4 stays and 1.3 becomes 1.
double clampedUnit(double value)
{
    // NaN falls to 0 as well: the comparison fails for it.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

// Strokes of the other tools can be moved but not resized. Both the press and the cursor ask here,
// so the cross cursor shows only where a press would resize.
bool resizesByHandles(Tool tool)
{
    return tool == Tool::arrow || tool == Tool::shape || tool == Tool::text || tool == Tool::redact;
}

bool isRedactionStroke(const Stroke &stroke)
{
    return stroke.tool == Tool::redact;
}

// The pointer leads into the vector passed in and is good only as long as that vector is
// unchanged; null when no stroke has the id.
const Stroke *findStroke(const std::vector<Stroke> &strokes, const QUuid &id)
{
    const auto found
        = std::find_if(strokes.begin(), strokes.end(), [&](const Stroke &s) { return s.id() == id; });
    return found == strokes.end() ? nullptr : &*found;
}

StrokePoint cornerPoint(double x, double y)
{
    return StrokePoint { x, y, 1 };
}

} // namespace

// The model is held by reference and has to outlive the canvas. The canvas is the context object
// of each connection, so Qt drops them when the canvas is destroyed.
AnnotationCanvas::AnnotationCanvas(AnnotationEditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    AnnotationAccessibilityLayer::installFactory();
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends move events only while a button is down, and the cursor would not
    // follow what the pointer hovers over.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(AnnotationAccessibilityLayer::canvasLabel());
    const auto repaint = [this] { update(); };
    connect(&m_model, &AnnotationEditorModel::strokesChanged, this, repaint);
    connect(&m_model, &AnnotationEditorModel::currentChanged, this, repaint);
    connect(&m_model, &AnnotationEditorModel::selectedStrokeIDChanged, this, repaint);
    connect(&m_model, &AnnotationEditorModel::liveEditStrokeChanged, this, repaint);
    connect(&m_model, &AnnotationEditorModel::redactPatchesChanged, this, [this] {
        // The patches are not part of the key by which the layers decide to reuse their images, so
        // a repaint alone could show redactions drawn with the old patches.
        m_layers.invalidate();
        update();
    });
    connect(&m_model, &AnnotationEditorModel::redactPreviewChanged, this, repaint);
    connect(&m_model, &AnnotationEditorModel::pendingCropChanged, this, repaint);
    connect(&m_model, &AnnotationEditorModel::toolChanged, this, &AnnotationCanvas::toolChanged);
    // The screen reader's elements follow what they describe.
    const auto rebuild = [this] { AnnotationAccessibilityLayer::announceChange(this); };
    connect(&m_model, &AnnotationEditorModel::strokesChanged, this, rebuild);
    connect(&m_model, &AnnotationEditorModel::toolChanged, this, rebuild);
    connect(&m_model, &AnnotationEditorModel::selectedStrokeIDChanged, this, rebuild);
    connect(&m_model, &AnnotationEditorModel::textRegionsChanged, this, rebuild);
    connect(&m_model, &AnnotationEditorModel::pendingCropChanged, this, rebuild);
    m_model.setCanvasSize(QSizeF(size()));
}

AnnotationCanvas::~AnnotationCanvas() = default;

void AnnotationCanvas::setBasePicture(QImage picture)
{
    m_basePicture = std::move(picture);
    // scaledPicture() compares only size and pixel ratio, so a new picture shown at the same size
    // would go unnoticed if the old scaled copy were kept.
    m_scaledPicture = QPixmap();
    update();
}

QPointF AnnotationCanvas::normalized(const QPointF &viewPoint) const
{
    if (width() <= 0 || height() <= 0)
        return QPointF(0, 0);
    return QPointF(clampedUnit(viewPoint.x() / width()), clampedUnit(viewPoint.y() / height()));
}

// ---- drawing ------------------------------------------------------------------------------------

const QPixmap &AnnotationCanvas::scaledPicture()
{
    // Scaled once per size: smoothing a full screenshot down on every drag event would cost more
    // than all the annotations together.
    const qreal ratio = devicePixelRatioF();
    // In device pixels: a canvas of 400 x 300 at ratio 2 needs 800 x 600. The ratio is then set on
    // the pixmap as well, so that it still covers 400 x 300 view units when drawn.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_scaledPicture.size() != pixels || m_scaledPicture.devicePixelRatio() != ratio) {
        m_scaledPicture = QPixmap::fromImage(
            m_basePicture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaledPicture.setDevicePixelRatio(ratio);
    }
    return m_scaledPicture;
}

void AnnotationCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF area(size());
    if (!m_basePicture.isNull())
        painter.drawPixmap(QPointF(0, 0), scaledPicture());
    const std::optional<Stroke> &current = m_model.current();
    const std::optional<Stroke> &liveEdit = m_model.liveEditStroke();
    const bool redacting = current && isRedactionStroke(*current);
    // The preview is passed on only while a redaction is being drawn; for another current stroke
    // the layers get none.
    const RedactPreview *preview = redacting && m_model.redactPreview() ? &*m_model.redactPreview() : nullptr;
    m_layers.draw(painter, area, painter.device()->devicePixelRatioF(),
        AnnotationDraw::Layer { .strokes = m_model.strokes(),
            .current = current ? &*current : nullptr,
            .selectedStrokeID = m_model.selectedStrokeID(),
            .liveEditStroke = liveEdit ? &*liveEdit : nullptr,
            .patches = &m_model.redactPatches(),
            .redactPreview = preview,
            .inlinePatches = false },
        m_model.sharedStrokes().get());
    // Drawn even over a blacked-out layer: the crop still has to be adjustable.
    if (const std::optional<PendingCrop> &crop = m_model.pendingCrop()) {
        AnnotationDraw::drawCropOverlay(painter, AnnotationGeometry::viewPoint(crop->topLeft, area),
            AnnotationGeometry::viewPoint(crop->bottomRight, area), area);
    }
}

void AnnotationCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scaled picture needs no reset here, since the next paint notices the new size. The
    // accessible elements do need the announcement: their frames are normalized rectangles scaled
    // to the canvas, so they move with its size.
    m_model.setCanvasSize(QSizeF(size()));
    AnnotationAccessibilityLayer::announceChange(this);
}

// ---- pointer input ------------------------------------------------------------------------------

void AnnotationCanvas::mousePressEvent(QMouseEvent *event)
{
    // Only one drag runs at a time. A press of another button, or a second left press during a
    // drag, is passed on and leaves the running drag as it is.
    if (event->button() != Qt::LeftButton || m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = true;
    // A hidden canvas gets its resize event only when shown; the model measures text with it.
    m_model.setCanvasSize(QSizeF(size()));
    dragChanged(event->position(), true, event->modifiers().testFlag(Qt::ShiftModifier));
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // Without a drag a move is mere hovering. During one the cursor is left alone and is brought
    // up to date after the release.
    if (!m_dragging) {
        updateCursor(event->position());
        return;
    }
    dragChanged(event->position(), false, event->modifiers().testFlag(Qt::ShiftModifier));
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = false;
    dragEnded(event->position());
    // The drag may have moved, resized or selected the stroke under the pointer, so the cursor is
    // worked out anew even if the mouse now rests.
    updateCursor(event->position());
}

void AnnotationCanvas::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setCursor(Qt::ArrowCursor);
}

void AnnotationCanvas::dragChanged(const QPointF &viewPoint, bool firstEvent, bool shift)
{
    const QPointF point = normalized(viewPoint);
    // Computed back from the clamped point, so both describe the same place on the canvas: at a
    // width of 400 a pointer at 450 gives 1 and 400.
    const QPointF view(point.x() * width(), point.y() * height());
    if (m_model.tool() == Tool::select) {
        // For the select tool the missing mode, not the flag, marks the start of a drag. Thus a
        // drag that goes on after a change to this tool starts properly at its next event.
        if (!m_selectDragMode)
            selectDragStarted(point, view);
        else
            selectDragChanged(point);
        return;
    }
    toolDragChanged(point, view, firstEvent, shift);
}

void AnnotationCanvas::toolDragChanged(
    const QPointF &point, const QPointF &viewPoint, bool firstEvent, bool shift)
{
    // Object redaction reacts to taps alone and draws nothing while dragging. The redact tool
    // tracks the tap and draws its box at once, because only the release settles which of the two
    // was meant.
    switch (m_model.tool()) {
    case Tool::objectRedact:
        trackTap(point, firstEvent);
        return;
    case Tool::crop:
        cropDragChanged(point, viewPoint, firstEvent);
        return;
    case Tool::redact:
        trackTap(point, firstEvent);
        break;
    default:
        break;
    }
    // The text tool never has a current stroke, so its insertion point follows the pointer.
    if (!m_model.current())
        m_model.beginStroke(point);
    else
        m_model.continueStroke(point, shift);
}

void AnnotationCanvas::trackTap(const QPointF &point, bool firstEvent)
{
    // The press sets the origin that later events are measured from; trackTap() clears it for good
    // once the pointer leaves the square.
    if (firstEvent) {
        m_tapOrigin = point;
        return;
    }
    // Once outside the square the drag stays a drag, even when it comes back.
    if (m_tapOrigin && !isTap(point))
        m_tapOrigin.reset();
}

bool AnnotationCanvas::isTap(const QPointF &point) const
{
    // Each axis is checked by itself. From an origin of (0.50, 0.50), (0.509, 0.492) is still a
    // tap, while (0.52, 0.50) is not. Without an origin nothing is a tap.
    return m_tapOrigin && std::abs(point.x() - m_tapOrigin->x()) <= tapSlop
        && std::abs(point.y() - m_tapOrigin->y()) <= tapSlop;
}

void AnnotationCanvas::dragEnded(const QPointF &viewPoint)
{
    const QPointF point = normalized(viewPoint);
    switch (m_model.tool()) {
    case Tool::select:
        selectDragEnded();
        return;
    case Tool::objectRedact:
        // The release point is tested too, since it may lie farther out than the last move event
        // did.
        if (isTap(point))
            m_model.setPendingObjectRedactLocation(*m_tapOrigin);
        m_tapOrigin.reset();
        return;
    case Tool::redact:
        if (isTap(point)) {
            // The tap acts where it began; the one-point box it started is not a redaction.
            const QPointF origin = *m_tapOrigin;
            m_model.setCurrent(std::nullopt);
            m_model.handleRedactTap(origin);
        } else {
            m_model.endStroke();
        }
        m_tapOrigin.reset();
        return;
    case Tool::crop:
        m_model.endStroke();
        m_cropDragMode = CropDragMode {};
        return;
    default:
        m_model.endStroke();
        return;
    }
}

// ---- the select tool ----------------------------------------------------------------------------

std::optional<Stroke> AnnotationCanvas::selectedStroke() const
{
    const std::optional<QUuid> &id = m_model.selectedStrokeID();
    if (!id)
        return std::nullopt;
    // The live copy is not compared with the id. That holds because the canvas puts a stroke there
    // only when it is the selected one; code that sets another would have it taken for the
    // selection.
    if (m_model.liveEditStroke())
        return m_model.liveEditStroke();
    if (const Stroke *stored = findStroke(m_model.strokes(), *id))
        return *stored;
    return std::nullopt;
}

// Decides what the whole drag will do. The selected stroke is asked first, its handles before its
// body, so it can be grabbed even where another stroke lies above it. Only then is the topmost
// stroke at the point looked for, and a press that finds none clears the selection.
void AnnotationCanvas::selectDragStarted(const QPointF &point, const QPointF &)
{
    m_selectDragLastNorm = point;
    m_moveStart.reset();
    const QSizeF area(size());
    if (std::optional<Stroke> selected = selectedStroke()) {
        if (resizesByHandles(selected->tool)) {
            if (const auto anchor = AnnotationGeometry::resizeAnchor(*selected, point, area, handleRadius)) {
                // The anchor is found once, at the press; resizeLiveEdit() uses the same one for
                // each event, so the reference point does not change during the drag.
                m_selectResizeAnchorX = anchor->x;
                m_selectResizeAnchorY = anchor->y;
                m_selectDragMode = SelectDragMode::resize;
                m_model.setLiveEditStroke(std::move(selected));
                return;
            }
        }
        if (AnnotationGeometry::hitTest(*selected, point, selectedTolerance, area)) {
            // Text waits for the threshold because a click without movement opens it for editing;
            // other strokes can follow the pointer at once. The tool has to be read before the
            // stroke is moved into the model.
            m_selectDragMode
                = selected->tool == Tool::text ? SelectDragMode::textPending : SelectDragMode::move;
            m_model.setLiveEditStroke(std::move(selected));
            return;
        }
    }
    const std::optional<QUuid> hit
        = AnnotationGeometry::topmostStrokeID(point, m_model.strokes(), topmostTolerance, area);
    if (!hit) {
        m_model.setSelectedStrokeID(std::nullopt);
        m_model.setLiveEditStroke(std::nullopt);
        // The drag stays a miss until the release, so one begun on empty ground does not pick up a
        // stroke it passes over.
        m_selectDragMode = SelectDragMode::miss;
        return;
    }
    const Stroke *stroke = findStroke(m_model.strokes(), *hit);
    if (hit == m_model.selectedStrokeID() && stroke && stroke->tool == Tool::text) {
        m_selectDragMode = SelectDragMode::textPending;
        m_model.setLiveEditStroke(*stroke);
        return;
    }
    m_model.setSelectedStrokeID(hit);
    m_model.setLiveEditStroke(std::nullopt);
    // Looked up again: clearing the live edit may have changed the strokes.
    if (const Stroke *selected = findStroke(m_model.strokes(), *hit))
        m_model.setLiveEditStroke(*selected);
    // One gesture can select and move: past the threshold this mode turns into a move, while a
    // release before that leaves the stroke selected and unchanged.
    m_selectDragMode = SelectDragMode::justSelected;
}

void AnnotationCanvas::selectDragChanged(const QPointF &point)
{
    // The mode must be set; dragChanged() sees to that by calling selectDragStarted() while there
    // is none.
    switch (*m_selectDragMode) {
    case SelectDragMode::justSelected:
    case SelectDragMode::textPending:
        // A press at 0.500 that reaches 0.501 changes nothing; at 0.503 it becomes a move. The
        // move counts from 0.503, so the stroke does not jump by the distance already covered.
        if (std::abs(point.x() - m_selectDragLastNorm.x()) > moveThreshold
            || std::abs(point.y() - m_selectDragLastNorm.y()) > moveThreshold) {
            m_selectDragMode = SelectDragMode::move;
            m_selectDragLastNorm = point;
        }
        return;
    case SelectDragMode::move:
        moveLiveEdit(point);
        return;
    case SelectDragMode::resize:
        resizeLiveEdit(point);
        return;
    case SelectDragMode::miss:
        return;
    }
}

void AnnotationCanvas::moveLiveEdit(const QPointF &point)
{
    const std::optional<Stroke> &live = m_model.liveEditStroke();
    if (!live)
        return;
    // Every event places the stroke by the whole way from where the move began, held inside the
    // image. Adding up each event's step instead drifts by rounding: a drag that comes back to
    // its start would leave the stroke a hair off its place, an edit nobody made.
    if (!m_moveStart)
        m_moveStart = MoveStart { *live, m_selectDragLastNorm };
    const QPointF delta = point - m_moveStart->origin;
    // The limits come from the stroke as the move began, because the delta counts from there too.
    // With a left edge of 0.1 and a delta of -0.3, dx is -0.1 and the stroke stops at the edge.
    // Measured on the live copy, now at 0, dx would become 0 and the stroke would spring back to
    // 0.1.
    const QRectF bounds = AnnotationGeometry::bounds(m_moveStart->stroke, QSizeF(size()));
    const double dx
        = delta.x() < 0 ? std::max(delta.x(), -bounds.left()) : std::min(delta.x(), 1 - bounds.right());
    const double dy
        = delta.y() < 0 ? std::max(delta.y(), -bounds.top()) : std::min(delta.y(), 1 - bounds.bottom());
    // The dragged stroke is a copy of the stored one, not a rebuilt stroke: one of a tool this
    // version does not know keeps what it was read from, and with it a newer version's redaction.
    Stroke moved = m_moveStart->stroke;
    if (dx != 0 || dy != 0) {
        for (StrokePoint &p : moved.points) {
            p.x += dx;
            p.y += dy;
        }
    }
    // While the pointer pushes on against an edge the result stays the same, and the model is not
    // told again.
    if (moved != *live)
        m_model.setLiveEditStroke(std::move(moved));
}

void AnnotationCanvas::resizeLiveEdit(const QPointF &point)
{
    const std::optional<Stroke> &live = m_model.liveEditStroke();
    if (!live)
        return;
    const StrokePoint anchor = cornerPoint(m_selectResizeAnchorX, m_selectResizeAnchorY);
    // Unlike a move, which restarts from its first copy, each event resizes the copy the last one
    // left in the model.
    m_model.setLiveEditStroke(AnnotationGeometry::resized(*live, anchor, point, QSizeF(size())));
}

void AnnotationCanvas::selectDragEnded()
{
    // There is no mode when the tool changed during the drag. The copy is then dropped rather than
    // committed.
    if (!m_selectDragMode) {
        m_model.setLiveEditStroke(std::nullopt);
        return;
    }
    switch (*m_selectDragMode) {
    case SelectDragMode::justSelected:
    case SelectDragMode::miss:
        m_model.setLiveEditStroke(std::nullopt);
        break;
    case SelectDragMode::move:
    case SelectDragMode::resize:
        // A click on the selected stroke ends here too, with an unchanged copy: the model takes
        // no history step for it, so closing the editor does not ask about changes never made.
        m_model.commitLiveEdit();
        break;
    case SelectDragMode::textPending:
        if (const std::optional<QUuid> id = m_model.selectedStrokeID())
            m_model.beginEditingText(*id);
        m_model.setLiveEditStroke(std::nullopt);
        break;
    }
    // This has to be cleared at the end: a mode left over would make the next press continue this
    // drag instead of starting its own.
    m_selectDragMode.reset();
    m_moveStart.reset();
}

// ---- the crop tool ------------------------------------------------------------------------------

AnnotationCanvas::CropDragMode AnnotationCanvas::chosenCropMode(
    const QPointF &point, const QPointF &viewPoint) const
{
    const std::optional<PendingCrop> &crop = m_model.pendingCrop();
    if (!crop)
        return CropDragMode {};
    // The stored corners may be in either order.
    const double left = std::min(crop->topLeft.x, crop->bottomRight.x);
    const double right = std::max(crop->topLeft.x, crop->bottomRight.x);
    const double top = std::min(crop->topLeft.y, crop->bottomRight.y);
    const double bottom = std::max(crop->topLeft.y, crop->bottomRight.y);
    const std::array<QPointF, 4> corners { QPointF(left, top), QPointF(right, top), QPointF(left, bottom),
        QPointF(right, bottom) };
    // Corners come before the inside, since their radius reaches into the crop and a press there
    // would otherwise move it. The distance is taken in view units, so the reach is equally wide
    // in both directions on a canvas that is not square.
    for (size_t i = 0; i < corners.size(); ++i) {
        const QPointF corner(corners[i].x() * width(), corners[i].y() * height());
        if (QLineF(corner, viewPoint).length() <= cropCornerRadius) {
            // The order of the array makes index 3 - i the diagonal opposite: top left (0) pairs
            // with bottom right (3), top right (1) with bottom left (2).
            const QPointF opposite = corners[3 - i];
            return CropDragMode { .kind = CropDragKind::resizeCorner,
                .anchor = cornerPoint(opposite.x(), opposite.y()) };
        }
    }
    if (left <= point.x() && point.x() <= right && top <= point.y() && point.y() <= bottom) {
        return CropDragMode { .kind = CropDragKind::move,
            .startTL = cornerPoint(left, top),
            .startBR = cornerPoint(right, bottom),
            .origin = point };
    }
    return CropDragMode {};
}

void AnnotationCanvas::cropDragChanged(const QPointF &point, const QPointF &viewPoint, bool firstEvent)
{
    // Chosen at the press only; otherwise a corner dragged across the crop could turn into a move
    // midway.
    if (firstEvent)
        m_cropDragMode = chosenCropMode(point, viewPoint);
    switch (m_cropDragMode.kind) {
    case CropDragKind::newCrop:
        // Never constrained: a crop follows the pointer, Shift or not.
        if (firstEvent)
            m_model.beginStroke(point);
        else
            m_model.continueStroke(point, false);
        return;
    case CropDragKind::resizeCorner: {
        // The dragged corner may cross the fixed one, but the crop never gets thinner than the
        // minimum on either axis.
        const StrokePoint &a = m_cropDragMode.anchor;
        // With the fixed corner at 0.5 and a minimum of 0.05, a pointer at 0.48 gives 0.45, one at
        // 0.52 gives 0.55 and one at 0.8 stays. The dragged corner thus leaps over the band around
        // the fixed one.
        const auto limited = [](double pointer, double fixed) {
            return pointer <= fixed ? std::min(fixed - minimumCropSide, pointer)
                                    : std::max(fixed + minimumCropSide, pointer);
        };
        const double x = limited(point.x(), a.x);
        const double y = limited(point.y(), a.y);
        m_model.setPendingCrop(
            cornerPoint(std::min(x, a.x), std::min(y, a.y)), cornerPoint(std::max(x, a.x), std::max(y, a.y)));
        return;
    }
    case CropDragKind::move: {
        const StrokePoint &start = m_cropDragMode.startTL;
        const StrokePoint &end = m_cropDragMode.startBR;
        const double width = end.x - start.x;
        const double height = end.y - start.y;
        const QPointF offset = point - m_cropDragMode.origin;
        // Only the position is limited, so the crop keeps its size at the edge: one from 0.6 to
        // 0.9 moved by 0.3 would start at 0.9, is held at 0.7 and ends at 1.
        const double left = std::min(std::max(start.x + offset.x(), 0.0), 1 - width);
        const double top = std::min(std::max(start.y + offset.y(), 0.0), 1 - height);
        m_model.setPendingCrop(cornerPoint(left, top), cornerPoint(left + width, top + height));
        return;
    }
    }
}

// ---- tool changes and the cursor ----------------------------------------------------------------

void AnnotationCanvas::toolChanged()
{
    // What one tool remembered must not steer the next. The dragging flag stays as it is, because
    // the button may still be down.
    m_selectDragMode.reset();
    m_moveStart.reset();
    m_cropDragMode = CropDragMode {};
    m_tapOrigin.reset();
    setCursor(Qt::ArrowCursor);
}

void AnnotationCanvas::updateCursor(const QPointF &viewPoint)
{
    const QSizeF area = m_model.canvasSize();
    // Before the model knows the size nothing can be aimed at.
    if (area.width() == 0 && area.height() == 0)
        return;
    const QPointF point(
        clampedUnit(viewPoint.x() / area.width()), clampedUnit(viewPoint.y() / area.height()));
    if (m_model.tool() != Tool::select) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    // The order and the tolerances match selectDragStarted(), so the cursor foretells what a press
    // would do. A change to one has to be made in the other.
    if (const std::optional<Stroke> selected = selectedStroke()) {
        if (resizesByHandles(selected->tool)
            && AnnotationGeometry::resizeAnchor(*selected, point, area, handleRadius)) {
            setCursor(Qt::CrossCursor);
            return;
        }
        if (AnnotationGeometry::hitTest(*selected, point, selectedTolerance, area)) {
            setCursor(selected->tool == Tool::text ? Qt::IBeamCursor : Qt::OpenHandCursor);
            return;
        }
    }
    const bool overStroke
        = AnnotationGeometry::topmostStrokeID(point, m_model.strokes(), topmostTolerance, area).has_value();
    setCursor(overStroke ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace tessaly
