#pragma once

#include "Drawing/AnnotationTextRegion.h"
#include "Drawing/CodableColor.h"
#include "Drawing/EditorSnapshot.h"
#include "Drawing/RedactPatch.h"
#include "Drawing/RedactPreview.h"
#include "Drawing/Stroke.h"
#include "Drawing/StrokePoint.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// The crop rectangle being adjusted while the crop tool is active. Its corners are not kept in
// order: readers take the smaller coordinates as the origin.
struct PendingCrop {
    StrokePoint topLeft;
    StrokePoint bottomRight;
};

// Whether a write changes nothing observers could see. Points and sizes compare exactly: Qt's
// own == for them is fuzzy, and a small real move must still be announced.
template<class T>
bool sameValue(const T &a, const T &b)
{
    return a == b;
}
bool sameValue(const QPointF &a, const QPointF &b);
bool sameValue(const std::optional<QPointF> &a, const std::optional<QPointF> &b);
bool sameValue(const QSizeF &a, const QSizeF &b);

// The state of the annotation editor while it edits one screenshot: the strokes and the image
// under them, the active tool and the ink of new strokes, the interactions that span several
// gestures (crop, inline text, redaction taps waiting for recognition), caches the editor
// screen fills, and the undo history. Every view of the editor reads it and every edit goes
// through it.
//
// Main thread only. Each property notifies through its `<name>Changed()` signal, and only when
// a write changed its value; pendingCrop, redactPatches, redactPreview and the two stacks have
// no equality and notify on every write. All points are normalized to the image (0...1, origin
// top-left, y down).
class AnnotationEditorModel : public QObject {
    Q_OBJECT
public:
    static constexpr size_t maximumUndoSteps = 50;
    // From this many snapshots on, the oldest go while the distinct base images they keep alive
    // (each baseGeneration counted once) exceed maximumHistoryImageBytes.
    static constexpr size_t imageTrimmingFloor = 6;
    static constexpr int64_t maximumHistoryImageBytes = 150 * 1024 * 1024;
    // The same bound for the distinct stroke arrays the snapshots hold (points and text).
    static constexpr int64_t maximumHistoryStrokeBytes = 150 * 1024 * 1024;

    explicit AnnotationEditorModel(std::vector<Stroke> strokes = {},
        std::optional<QByteArray> baseImageData = std::nullopt, QObject *parent = nullptr);
    ~AnnotationEditorModel() override;

    // ---- the picture -----------------------------------------------------------------------
    const std::vector<Stroke> &strokes() const { return *m_strokes; }
    // The same array, shared; an edit replaces it instead of changing it.
    const SharedStrokes &sharedStrokes() const { return m_strokes; }
    const std::optional<QByteArray> &baseImageData() const { return m_baseImageData; }
    int64_t baseGeneration() const { return m_baseGeneration; }
    bool hasContent() const { return !m_strokes->empty() || m_baseImageData.has_value(); }

    // ---- interaction state -----------------------------------------------------------------
    const std::optional<Stroke> &current() const { return m_current; }
    void setCurrent(std::optional<Stroke> stroke);
    const std::optional<QUuid> &selectedStrokeID() const { return m_selectedStrokeID; }
    void setSelectedStrokeID(std::optional<QUuid> id);
    const std::optional<Stroke> &liveEditStroke() const { return m_liveEditStroke; }
    void setLiveEditStroke(std::optional<Stroke> stroke);
    Stroke::Tool preCropTool() const { return m_preCropTool; }
    // In view points; needed to turn widths and text into normalized extents.
    QSizeF canvasSize() const { return m_canvasSize; }
    void setCanvasSize(QSizeF size);
    bool isEyedropperActive() const { return m_isEyedropperActive; }
    void setIsEyedropperActive(bool active);
    const std::optional<QPointF> &pendingTextLocation() const { return m_pendingTextLocation; }
    void setPendingTextLocation(std::optional<QPointF> location);
    const std::optional<QUuid> &pendingTextEditID() const { return m_pendingTextEditID; }
    void setPendingTextEditID(std::optional<QUuid> id);
    const std::optional<PendingCrop> &pendingCrop() const { return m_pendingCrop; }
    void setPendingCrop(std::optional<PendingCrop> crop);

    // ---- redaction targeting ---------------------------------------------------------------
    const std::vector<AnnotationTextRegion> &textRegions() const { return m_textRegions; }
    void setTextRegions(std::vector<AnnotationTextRegion> regions);
    const QHash<QUuid, RedactPatch> &redactPatches() const { return m_redactPatches; }
    void setRedactPatches(QHash<QUuid, RedactPatch> patches);
    const std::optional<RedactPreview> &redactPreview() const { return m_redactPreview; }
    void setRedactPreview(std::optional<RedactPreview> preview);
    const std::optional<QPointF> &pendingObjectRedactLocation() const
    {
        return m_pendingObjectRedactLocation;
    }
    void setPendingObjectRedactLocation(std::optional<QPointF> location);
    const std::optional<QPointF> &pendingTextRedactLocation() const { return m_pendingTextRedactLocation; }
    void setPendingTextRedactLocation(std::optional<QPointF> location);
    bool didMissRedactTarget() const { return m_didMissRedactTarget; }
    void setDidMissRedactTarget(bool missed);

    // ---- tool and ink ----------------------------------------------------------------------
    Stroke::Tool tool() const { return m_tool; }
    // Every write, of the active tool too, runs the tool-change handling; toolChanged() only
    // when the tool changed.
    void setTool(Stroke::Tool tool);
    const CodableColor &color() const { return m_color; }
    void setColor(CodableColor color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    Stroke::RedactStyle redactStyle() const { return m_redactStyle; }
    void setRedactStyle(Stroke::RedactStyle style);
    Stroke::ShapeKind shapeKind() const { return m_shapeKind; }
    void setShapeKind(Stroke::ShapeKind kind);
    bool shapeFilled() const { return m_shapeFilled; }
    void setShapeFilled(bool filled);

    // ---- history ---------------------------------------------------------------------------
    const std::vector<EditorSnapshot> &undoStack() const { return m_undoStack; }
    const std::vector<EditorSnapshot> &redoStack() const { return m_redoStack; }
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }

    // ---- edits of the whole picture --------------------------------------------------------
    // Appends behind the existing strokes as one step; an empty array does nothing.
    void addStrokes(std::vector<Stroke> strokes);
    // One step, always: the edit runs on a copy of the strokes, which then replaces them.
    void mutateStrokes(const std::function<void(std::vector<Stroke> &)> &edit);
    // Clears the selection; one step only when the strokes differ.
    void replaceStrokes(std::vector<Stroke> strokes);
    // One step; a new base generation.
    void replaceBaseImage(QByteArray data);
    // The edited base saved earlier for this screenshot, once it has loaded: no step.
    void adoptBaseImageData(QByteArray data);
    // One step back to the original screenshot without strokes; nothing without content.
    void clearAll();
    void undo();
    void redo();

    // ---- crop and inline text --------------------------------------------------------------
    // Ignored under any tool but crop.
    void setPendingCrop(const StrokePoint &topLeft, const StrokePoint &bottomRight);
    void cancelCrop();
    void commitPendingText(const QString &text, QPointF at);
    void cancelPendingText();
    // The point at the delta's length from the anchor, along the nearest multiple of 45 degrees.
    static QPointF snapToAngleStep(QPointF anchor, QPointF delta);

    // ---- redaction targeting ---------------------------------------------------------------
    // Removes the topmost redaction whose box holds the point, as one step.
    bool removeRedactStroke(QPointF at);
    // Covers the smallest recognized line under the point, grown and clipped, as one step.
    bool redactText(QPointF at);

    // ---- drawing, selecting, moving and resizing --------------------------------------------
    // A drawing drag of the active tool: text opens an entry, crop starts a new rectangle, the
    // drawing tools start `current`.
    void beginStroke(QPointF at);
    // `constrained` (Shift held) snaps arrows and lines to 45 degrees and shapes to squares.
    void continueStroke(QPointF to, bool constrained);
    // Appends `current` as one step, or drops it when it cannot be a stroke.
    void endStroke();
    // Removes the redaction under the point, else covers the text under it, else reports the
    // miss or parks the point until text has been recognized.
    void handleRedactTap(QPointF at);
    // Writes the dragged copy of the selected stroke back as one step.
    void commitLiveEdit();
    void beginEditingText(const QUuid &id);
    // A default-sized annotation of the active tool around the point, then selected.
    void insertDefaultAnnotation(QPointF at);
    void selectAdjacentStroke(bool forward);
    void selectStroke(std::optional<QUuid> id);
    // Moves the selected stroke by the delta, held so that its bounds end inside the image.
    void moveSelected(QPointF delta);
    // Text and badges by one size step, other strokes by their bottom-right corner.
    void resizeSelected(QPointF delta);
    void deleteSelected();
    void movePendingCrop(QPointF delta);
    void resizePendingCrop(QPointF delta);

Q_SIGNALS:
    void strokesChanged();
    void baseImageDataChanged();
    void baseGenerationChanged();
    void currentChanged();
    void selectedStrokeIDChanged();
    void liveEditStrokeChanged();
    void preCropToolChanged();
    void canvasSizeChanged();
    void isEyedropperActiveChanged();
    void pendingTextLocationChanged();
    void pendingTextEditIDChanged();
    void pendingCropChanged();
    void textRegionsChanged();
    void redactPatchesChanged();
    void redactPreviewChanged();
    void pendingObjectRedactLocationChanged();
    void pendingTextRedactLocationChanged();
    void didMissRedactTargetChanged();
    void toolChanged();
    void colorChanged();
    void lineWidthChanged();
    void redactStyleChanged();
    void shapeKindChanged();
    void shapeFilledChanged();
    void undoStackChanged();
    void redoStackChanged();
    // The derived values, only when they flip.
    void canUndoChanged();
    void canRedoChanged();
    void hasContentChanged();

private:
    template<class T, class Signal>
    bool assign(T &field, T value, Signal changed)
    {
        if (sameValue(field, value))
            return false;
        field = std::move(value);
        Q_EMIT(this->*changed)();
        return true;
    }
    void runToolChange(Stroke::Tool old);
    // A stroke of the active tool with the ink of new strokes.
    Stroke newStroke(std::vector<StrokePoint> points) const;
    // One step that puts the stroke at an index the caller has just looked up.
    void replaceStrokeAt(size_t index, Stroke stroke);
    EditorSnapshot snapshot() const;
    void takeHistoryStep();
    void trimUndoStack();
    void restore(EditorSnapshot state);
    void setStrokes(SharedStrokes strokes);
    void setBaseImageData(std::optional<QByteArray> data);
    void setBaseGeneration(int64_t generation);
    void announceHasContent(bool hadContent);
    // Both stacks changed (a step, an undo or a redo).
    void announceStacks(bool couldUndo, bool couldRedo);
    void clearSelection();

    SharedStrokes m_strokes;
    std::optional<QByteArray> m_baseImageData;
    int64_t m_baseGeneration = 0;
    std::optional<Stroke> m_current;
    std::optional<QUuid> m_selectedStrokeID;
    std::optional<Stroke> m_liveEditStroke;
    Stroke::Tool m_preCropTool = Stroke::Tool::pen;
    QSizeF m_canvasSize { 0, 0 };
    std::vector<AnnotationTextRegion> m_textRegions;
    QHash<QUuid, RedactPatch> m_redactPatches;
    bool m_isEyedropperActive = false;
    std::optional<QPointF> m_pendingObjectRedactLocation;
    std::optional<QPointF> m_pendingTextRedactLocation;
    bool m_didMissRedactTarget = false;
    std::optional<RedactPreview> m_redactPreview;
    Stroke::Tool m_tool = Stroke::Tool::pen;
    CodableColor m_color = defaultAnnotationColor;
    double m_lineWidth = 4.0;
    Stroke::RedactStyle m_redactStyle = Stroke::RedactStyle::blur;
    Stroke::ShapeKind m_shapeKind = Stroke::ShapeKind::rectangle;
    bool m_shapeFilled = false;
    std::optional<QPointF> m_pendingTextLocation;
    std::optional<QUuid> m_pendingTextEditID;
    std::optional<PendingCrop> m_pendingCrop;
    std::vector<EditorSnapshot> m_undoStack;
    std::vector<EditorSnapshot> m_redoStack;
};

} // namespace tessaly
