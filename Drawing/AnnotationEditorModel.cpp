// AnnotationEditorModel: state, tool changes, the history and the edits of the whole picture.

#include "Drawing/AnnotationEditorModel.h"

#include "Drawing/AnnotationGeometry.h"

#include <QSet>

#include <algorithm>

namespace tessaly {

// The sameValue overloads compare exactly, where Qt's == for points and sizes allows a tolerance,
// so even a tiny move counts as a change. A NaN coordinate is unequal even to itself.
bool sameValue(const QPointF &a, const QPointF &b)
{
    return a.x() == b.x() && a.y() == b.y();
}

bool sameValue(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    // Two empty values are equal, and an empty one differs from any point, (0, 0) included.
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameValue(*a, *b);
}

bool sameValue(const QSizeF &a, const QSizeF &b)
{
    return a.width() == b.width() && a.height() == b.height();
}

namespace {

// The array becomes const once shared, so the model and its snapshots can hold the same one. An
// edit has to build a new array, as mutateStrokes does.
SharedStrokes share(std::vector<Stroke> strokes)
{
    return std::make_shared<const std::vector<Stroke>>(std::move(strokes));
}

// Bytes of the distinct base images the snapshots keep alive: each generation once, at its
// oldest snapshot.
int64_t distinctImageBytes(const std::vector<EditorSnapshot> &stack)
{
    QSet<int64_t> counted;
    int64_t total = 0;
    for (const EditorSnapshot &state : stack) {
        // A snapshot without an image does not mark its generation as counted, so a later one of
        // that generation that has the image still adds its bytes. Generations 0, 0 and 1 with
        // images of 10, 10 and 20 MB give 30 MB.
        if (!state.baseImageData || counted.contains(state.baseGeneration))
            continue;
        counted.insert(state.baseGeneration);
        total += state.baseImageData->size();
    }
    return total;
}

// Bytes the distinct stroke arrays of the snapshots hold, each shared array once: the points
// dominate, and synced annotations may carry a million of them in one stroke.
int64_t distinctStrokeBytes(const std::vector<EditorSnapshot> &stack)
{
    // Arrays are told apart by address. That holds because the snapshots keep them alive during
    // the count, so no address can be reused. Steps that changed only the base image share one
    // array.
    QSet<const void *> counted;
    int64_t total = 0;
    for (const EditorSnapshot &state : stack) {
        if (!state.strokes || counted.contains(state.strokes.get()))
            continue;
        counted.insert(state.strokes.get());
        for (const Stroke &stroke : *state.strokes) {
            // An estimate from element counts, not from reserved capacity. QString stores two
            // bytes per UTF-16 unit, so a text of 10 units adds 20.
            total += int64_t(sizeof(Stroke)) + int64_t(stroke.points.size() * sizeof(StrokePoint))
                + (stroke.text ? int64_t(stroke.text->size()) * 2 : 0);
        }
    }
    return total;
}

} // namespace

// The strokes are wrapped at once, even when there are none, because setStrokes and mutateStrokes
// dereference m_strokes without a null check.
AnnotationEditorModel::AnnotationEditorModel(
    std::vector<Stroke> strokes, std::optional<QByteArray> baseImageData, QObject *parent)
    : QObject(parent)
    , m_strokes(share(std::move(strokes)))
    , m_baseImageData(std::move(baseImageData))
{
}

AnnotationEditorModel::~AnnotationEditorModel() = default;

// ---- plain properties ---------------------------------------------------------------------------

void AnnotationEditorModel::setCurrent(std::optional<Stroke> stroke)
{
    assign(m_current, std::move(stroke), &AnnotationEditorModel::currentChanged);
}

void AnnotationEditorModel::setSelectedStrokeID(std::optional<QUuid> id)
{
    assign(m_selectedStrokeID, id, &AnnotationEditorModel::selectedStrokeIDChanged);
}

void AnnotationEditorModel::setLiveEditStroke(std::optional<Stroke> stroke)
{
    assign(m_liveEditStroke, std::move(stroke), &AnnotationEditorModel::liveEditStrokeChanged);
}

void AnnotationEditorModel::setCanvasSize(QSizeF size)
{
    assign(m_canvasSize, size, &AnnotationEditorModel::canvasSizeChanged);
}

void AnnotationEditorModel::setIsEyedropperActive(bool active)
{
    assign(m_isEyedropperActive, active, &AnnotationEditorModel::isEyedropperActiveChanged);
}

void AnnotationEditorModel::setPendingTextLocation(std::optional<QPointF> location)
{
    assign(m_pendingTextLocation, location, &AnnotationEditorModel::pendingTextLocationChanged);
}

void AnnotationEditorModel::setPendingTextEditID(std::optional<QUuid> id)
{
    assign(m_pendingTextEditID, id, &AnnotationEditorModel::pendingTextEditIDChanged);
}

void AnnotationEditorModel::setPendingCrop(std::optional<PendingCrop> crop)
{
    // Stored and signalled without a comparison, so setting an equal crop, or clearing one that is
    // already empty, still emits. The patch and preview setters below work the same way.
    m_pendingCrop = crop;
    Q_EMIT pendingCropChanged();
}

void AnnotationEditorModel::setTextRegions(std::vector<AnnotationTextRegion> regions)
{
    assign(m_textRegions, std::move(regions), &AnnotationEditorModel::textRegionsChanged);
}

void AnnotationEditorModel::setRedactPatches(QHash<QUuid, RedactPatch> patches)
{
    m_redactPatches = std::move(patches);
    Q_EMIT redactPatchesChanged();
}

void AnnotationEditorModel::setRedactPreview(std::optional<RedactPreview> preview)
{
    m_redactPreview = std::move(preview);
    Q_EMIT redactPreviewChanged();
}

void AnnotationEditorModel::setPendingObjectRedactLocation(std::optional<QPointF> location)
{
    assign(
        m_pendingObjectRedactLocation, location, &AnnotationEditorModel::pendingObjectRedactLocationChanged);
}

void AnnotationEditorModel::setPendingTextRedactLocation(std::optional<QPointF> location)
{
    assign(m_pendingTextRedactLocation, location, &AnnotationEditorModel::pendingTextRedactLocationChanged);
}

void AnnotationEditorModel::setDidMissRedactTarget(bool missed)
{
    assign(m_didMissRedactTarget, missed, &AnnotationEditorModel::didMissRedactTargetChanged);
}

void AnnotationEditorModel::setColor(CodableColor color)
{
    assign(m_color, color, &AnnotationEditorModel::colorChanged);
}

void AnnotationEditorModel::setLineWidth(double width)
{
    assign(m_lineWidth, width, &AnnotationEditorModel::lineWidthChanged);
}

void AnnotationEditorModel::setRedactStyle(Stroke::RedactStyle style)
{
    assign(m_redactStyle, style, &AnnotationEditorModel::redactStyleChanged);
}

void AnnotationEditorModel::setShapeKind(Stroke::ShapeKind kind)
{
    assign(m_shapeKind, kind, &AnnotationEditorModel::shapeKindChanged);
}

void AnnotationEditorModel::setShapeFilled(bool filled)
{
    assign(m_shapeFilled, filled, &AnnotationEditorModel::shapeFilledChanged);
}

void AnnotationEditorModel::setStrokes(SharedStrokes strokes)
{
    // The pointer test comes first and spares the comparison of all points when both are the same
    // array. When only the contents match, the new pointer is still adopted, without a signal, so
    // the model shares its array with the snapshot it came from. Unless it is the current pointer,
    // strokes must not be null.
    if (m_strokes == strokes || *m_strokes == *strokes) {
        m_strokes = std::move(strokes);
        return;
    }
    // Has to be read before the swap; announceHasContent compares it with the state afterwards.
    const bool hadContent = hasContent();
    m_strokes = std::move(strokes);
    Q_EMIT strokesChanged();
    announceHasContent(hadContent);
}

void AnnotationEditorModel::setBaseImageData(std::optional<QByteArray> data)
{
    const bool hadContent = hasContent();
    // hasContent can only flip when the image was really replaced, so nothing further is announced
    // when assign returns false.
    if (assign(m_baseImageData, std::move(data), &AnnotationEditorModel::baseImageDataChanged))
        announceHasContent(hadContent);
}

void AnnotationEditorModel::announceHasContent(bool hadContent)
{
    if (hadContent != hasContent())
        Q_EMIT hasContentChanged();
}

// Both stacks are reported on each call, but canUndo and canRedo only when their answer flipped.
// Callers therefore read both before they touch a stack and call this afterwards.
void AnnotationEditorModel::announceStacks(bool couldUndo, bool couldRedo)
{
    Q_EMIT undoStackChanged();
    Q_EMIT redoStackChanged();
    if (couldUndo != canUndo())
        Q_EMIT canUndoChanged();
    if (couldRedo != canRedo())
        Q_EMIT canRedoChanged();
}

void AnnotationEditorModel::setBaseGeneration(int64_t generation)
{
    assign(m_baseGeneration, generation, &AnnotationEditorModel::baseGenerationChanged);
}

// The id and the live edit go together: AnnotationDraw shows the live stroke in place of whichever
// stroke is selected, so one left behind could appear in place of the next selection.
void AnnotationEditorModel::clearSelection()
{
    setSelectedStrokeID(std::nullopt);
    setLiveEditStroke(std::nullopt);
}

// ---- tool changes -------------------------------------------------------------------------------

void AnnotationEditorModel::setTool(Stroke::Tool tool)
{
    // Has to be read before the assignment, since runToolChange needs to know which tool was left.
    const Stroke::Tool old = m_tool;
    assign(m_tool, tool, &AnnotationEditorModel::toolChanged);
    // Choosing the active tool again still ends the eyedropper and brings back a crop
    // rectangle, so the steps run on every write.
    runToolChange(old);
}

// Ends whatever belongs to a tool other than the new one: pending redaction clicks, the preview,
// the selection and the crop rectangle. It expects m_tool to hold the new tool already and old the
// one before.
void AnnotationEditorModel::runToolChange(Stroke::Tool old)
{
    using Tool = Stroke::Tool;
    setIsEyedropperActive(false);
    if (m_tool != Tool::objectRedact)
        setPendingObjectRedactLocation(std::nullopt);
    if (m_tool != Tool::redact) {
        setPendingTextRedactLocation(std::nullopt);
        // setRedactPreview signals on every call, so the check avoids a signal on tool changes
        // where no preview exists.
        if (m_redactPreview)
            setRedactPreview(std::nullopt);
    }
    if (m_tool != Tool::select)
        clearSelection();
    // Remembers where cancelCrop returns to. Choosing crop while it is already active leaves the
    // value alone: pen, crop, crop still returns to pen. The last condition only avoids a signal
    // without a change.
    if (old != Tool::crop && m_tool == Tool::crop && m_preCropTool != old) {
        m_preCropTool = old;
        Q_EMIT preCropToolChanged();
    }
    // The first rectangle leaves a tenth free on each side: on 800 x 600 it runs from (80, 60) to
    // (720, 540). A rectangle that is already pending is kept.
    if (m_tool == Tool::crop && !m_pendingCrop)
        setPendingCrop(PendingCrop { { 0.1, 0.1, 1.0 }, { 0.9, 0.9, 1.0 } });
    if (old == Tool::crop && m_tool != Tool::crop)
        setPendingCrop(std::nullopt);
}

// ---- history ------------------------------------------------------------------------------------

EditorSnapshot AnnotationEditorModel::snapshot() const
{
    // Cheap to take: the stroke array is shared by pointer and QByteArray shares its bytes, so
    // neither points nor image data are duplicated.
    return EditorSnapshot { m_strokes, m_baseImageData, m_baseGeneration };
}

// Must run before the edit, because it records the state that undo returns to. The redo steps are
// dropped, since they continue from a state that the coming edit leaves behind.
void AnnotationEditorModel::takeHistoryStep()
{
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    m_undoStack.push_back(snapshot());
    trimUndoStack();
    m_redoStack.clear();
    announceStacks(couldUndo, couldRedo);
}

// Steps go from the front, the oldest first; three steps over the maximum remove three. The byte
// limits below recompute the sum after each removal, because dropping a step frees an image or
// array only when no later step shares it. They stop once fewer than imageTrimmingFloor steps are
// left, so with a floor of 5 four steps would stay.
void AnnotationEditorModel::trimUndoStack()
{
    if (m_undoStack.size() > maximumUndoSteps)
        m_undoStack.erase(m_undoStack.begin(), m_undoStack.end() - maximumUndoSteps);
    // Each replaced base image (a background edit, a crop) may be tens of megabytes; the
    // history gives up its oldest steps rather than keep many of them alive, but keeps a few
    // steps whatever their size.
    while (m_undoStack.size() >= imageTrimmingFloor
        && distinctImageBytes(m_undoStack) > maximumHistoryImageBytes)
        m_undoStack.erase(m_undoStack.begin());
    // Every step holds its own copy of the strokes, so annotations of a million points would
    // otherwise keep fifty copies of themselves alive; the same floor of steps stays.
    while (m_undoStack.size() >= imageTrimmingFloor
        && distinctStrokeBytes(m_undoStack) > maximumHistoryStrokeBytes)
        m_undoStack.erase(m_undoStack.begin());
}

// Takes no history step itself; undo and redo have already moved the stacks. The stroke in
// progress and the selection are dropped, since the selected stroke may not exist in the restored
// state.
void AnnotationEditorModel::restore(EditorSnapshot state)
{
    setStrokes(std::move(state.strokes));
    setBaseImageData(std::move(state.baseImageData));
    setBaseGeneration(state.baseGeneration);
    setCurrent(std::nullopt);
    clearSelection();
}

void AnnotationEditorModel::undo()
{
    if (m_undoStack.empty())
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    // With A and B on the undo stack and C on screen, undo leaves A there, puts C on the redo
    // stack and shows B. The snapshot of C has to be taken before restore overwrites it.
    EditorSnapshot state = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    m_redoStack.push_back(snapshot());
    // Sent before restore, so a listener to the stack signals still sees the old strokes and
    // image.
    announceStacks(couldUndo, couldRedo);
    restore(std::move(state));
}

void AnnotationEditorModel::redo()
{
    if (m_redoStack.empty())
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    EditorSnapshot state = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    // Pushed directly rather than through takeHistoryStep, which would clear the remaining redo
    // steps. No trimming by count is needed: undo and redo only move steps between the stacks, so
    // their total does not grow.
    m_undoStack.push_back(snapshot());
    announceStacks(couldUndo, couldRedo);
    restore(std::move(state));
}

// ---- edits of the whole picture -----------------------------------------------------------------

void AnnotationEditorModel::addStrokes(std::vector<Stroke> strokes)
{
    // Returns before the history step, so an empty list leaves no undo step that does nothing.
    if (strokes.empty())
        return;
    // All strokes are added in one edit, so a single undo removes them together.
    mutateStrokes([&](std::vector<Stroke> &all) {
        all.insert(
            all.end(), std::make_move_iterator(strokes.begin()), std::make_move_iterator(strokes.end()));
    });
}

void AnnotationEditorModel::mutateStrokes(const std::function<void(std::vector<Stroke> &)> &edit)
{
    // The step is taken whatever edit goes on to do, so callers should first check that there is
    // something to change.
    takeHistoryStep();
    // The current array is now also held by the snapshot just taken; changing it in place would
    // change the history too. The edit therefore works on a copy.
    std::vector<Stroke> copy = *m_strokes;
    edit(copy);
    setStrokes(share(std::move(copy)));
}

void AnnotationEditorModel::replaceStrokes(std::vector<Stroke> strokes)
{
    clearSelection();
    // The selection is cleared even if the strokes are equal, but in that case no history step is
    // taken and the redo steps survive.
    if (strokes == *m_strokes)
        return;
    takeHistoryStep();
    setStrokes(share(std::move(strokes)));
}

void AnnotationEditorModel::replaceBaseImage(QByteArray data)
{
    // The snapshot pairs the old image with the old generation before either changes. With image A
    // at generation 3, the history keeps 3 with A and the model moves on to 4 with the new data.
    takeHistoryStep();
    // The number identifies the image in distinctImageBytes and adoptBaseImageData, so a new image
    // needs a new one. After an undo from 4 to 3 the next image is 4 again; this does not clash,
    // because takeHistoryStep cleared the redo step that held the earlier 4.
    setBaseGeneration(m_baseGeneration + 1);
    setBaseImageData(std::move(data));
}

void AnnotationEditorModel::adoptBaseImageData(QByteArray data)
{
    // The bytes are the base this generation always had; they only finished loading late.
    // States of the history under the same generation that still say "no base image" would
    // otherwise bring back the original screenshot on undo, and a save from there would drop
    // the crop or background edit saved earlier.
    const auto fill = [&](std::vector<EditorSnapshot> &stack) {
        bool filled = false;
        for (EditorSnapshot &state : stack) {
            // States of another generation belong to a different base, and states that already
            // have an image keep it.
            if (state.baseGeneration == m_baseGeneration && !state.baseImageData) {
                state.baseImageData = data;
                filled = true;
            }
        }
        return filled;
    };
    if (fill(m_undoStack))
        Q_EMIT undoStackChanged();
    if (fill(m_redoStack))
        Q_EMIT redoStackChanged();
    // Comes last because it moves the data that both fills copy from. No history step is taken, so
    // loading is not something the user can undo.
    setBaseImageData(std::move(data));
}

void AnnotationEditorModel::clearAll()
{
    if (!hasContent())
        return;
    // Strokes and base image leave in one step, so a single undo brings both back. An already
    // empty picture returned above and adds no step.
    takeHistoryStep();
    clearSelection();
    setStrokes(share({}));
    // Having no base image is a state of its own with its own number. From generation 2 with an
    // image the model goes to 3 without one, and undo restores 2 together with its image.
    setBaseGeneration(m_baseGeneration + 1);
    setBaseImageData(std::nullopt);
}

// ---- crop ---------------------------------------------------------------------------------------

void AnnotationEditorModel::setPendingCrop(const StrokePoint &topLeft, const StrokePoint &bottomRight)
{
    // Ignored while another tool is active, so a late call cannot bring back a rectangle that
    // runToolChange has removed. The corners are stored as given, without sorting them.
    if (m_tool != Stroke::Tool::crop)
        return;
    setPendingCrop(PendingCrop { topLeft, bottomRight });
}

void AnnotationEditorModel::cancelCrop()
{
    // Cleared here so that the rectangle goes whichever tool follows. When crop is left for
    // another tool, setTool clears it once more, so pendingCropChanged is emitted twice.
    setPendingCrop(std::nullopt);
    setTool(m_preCropTool);
}

// ---- inline text --------------------------------------------------------------------------------

void AnnotationEditorModel::commitPendingText(const QString &text, QPointF at)
{
    // Has to be read first, because cancelPendingText resets it.
    const std::optional<QUuid> editID = m_pendingTextEditID;
    cancelPendingText();
    // QString::trimmed takes the Unicode white space and line breaks from both ends.
    const QString trimmed = text.trimmed();
    // Text for an existing stroke replaces its text, and blank text deletes that stroke. Without
    // an edit id, text creates a new stroke and blank text does nothing, not even a history step.
    // An input of a space, Hello and a line break is stored as Hello; one of spaces alone counts
    // as blank.
    if (editID && !trimmed.isEmpty()) {
        mutateStrokes([&](std::vector<Stroke> &all) {
            const auto found = std::find_if(
                all.begin(), all.end(), [&](const Stroke &stroke) { return stroke.id() == *editID; });
            // The stored stroke is copied, not rebuilt, so whatever it carries besides the
            // text (an unknown tool's object included) stays.
            if (found != all.end())
                found->text = trimmed;
        });
    } else if (editID) {
        mutateStrokes([&](std::vector<Stroke> &all) {
            std::erase_if(all, [&](const Stroke &stroke) { return stroke.id() == *editID; });
        });
    } else if (!trimmed.isEmpty()) {
        // A text stroke has a single point, the place given by the caller, and takes the colour
        // and line width set at the moment of the commit.
        Stroke stroke(QUuid::createUuid(), { StrokePoint { at.x(), at.y(), 1.0 } }, m_color, m_lineWidth,
            Stroke::Tool::text, trimmed);
        mutateStrokes([&](std::vector<Stroke> &all) { all.push_back(std::move(stroke)); });
    }
}

void AnnotationEditorModel::cancelPendingText()
{
    // Location and edit id describe the same open text entry; an id left behind would make the
    // next commit change or delete an old stroke instead of adding a new one.
    setPendingTextLocation(std::nullopt);
    setPendingTextEditID(std::nullopt);
}

// ---- angle snapping -----------------------------------------------------------------------------

QPointF AnnotationEditorModel::snapToAngleStep(QPointF anchor, QPointF delta)
{
    return AnnotationGeometry::snapToAngleStep(anchor, delta);
}

} // namespace tessaly
