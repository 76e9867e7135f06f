#pragma once

#include "Drawing/Stroke.h"
#include "Drawing/StrokePoint.h"
#include "tessaly/Editor/AnnotationCanvasLayers.h"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace tessaly {

class AnnotationEditorModel;

// The interactive surface of the annotation editor, laid exactly over the screenshot: it draws
// the model's annotations (and, when given one, the picture under them) and turns pointer drags,
// clicks and hovering into calls on the model. Everything that lasts lives in the model; the
// canvas keeps only the bookkeeping of the drag in progress.
//
// A click is a drag without movement: there is no separate click handling, so pressing and
// releasing in place runs the same code as a drag that never moved. Shift is read from each event,
// so pressing or releasing it mid-drag takes effect on the next one.
//
// The screen reader sees the canvas as a container of one element per annotation, one for the
// canvas and one for a pending crop (AnnotationAccessibilityLayer).
class AnnotationCanvas : public QWidget {
    Q_OBJECT
public:
    // A redaction drag that stays within this of its start (normalized, either axis) is a tap.
    static constexpr double tapSlop = 0.01;
    // A click on a stroke becomes a move only past this (normalized), so a trembling click
    // still selects or opens the text.
    static constexpr double moveThreshold = 0.002;
    // In view units: how close to a corner of the selection a press resizes it.
    static constexpr double handleRadius = 14;
    static constexpr double selectedTolerance = 0.03;
    static constexpr double topmostTolerance = 0.025;
    // In view units: how close to a corner of the crop a press resizes the crop.
    static constexpr double cropCornerRadius = 24;
    static constexpr double minimumCropSide = 0.05;

    explicit AnnotationCanvas(AnnotationEditorModel &model, QWidget *parent = nullptr);
    ~AnnotationCanvas() override;

    AnnotationEditorModel &model() const { return m_model; }
    // The picture drawn under the annotations, scaled to the canvas; none leaves the canvas
    // transparent so that the editor can show the image beneath it.
    void setBasePicture(QImage picture);

    // A point in view units as a normalized image point, clamped into 0...1; (0, 0) while the
    // canvas has no area.
    QPointF normalized(const QPointF &viewPoint) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class SelectDragMode { justSelected, textPending, move, resize, miss };
    enum class CropDragKind { newCrop, move, resizeCorner };
    struct CropDragMode {
        CropDragKind kind = CropDragKind::newCrop;
        StrokePoint startTL;
        StrokePoint startBR;
        QPointF origin;
        StrokePoint anchor;
    };

    // One change event of the drag; translation zero marks its first.
    void dragChanged(const QPointF &viewPoint, bool firstEvent, bool shift);
    void dragEnded(const QPointF &viewPoint);
    void toolDragChanged(const QPointF &point, const QPointF &viewPoint, bool firstEvent, bool shift);
    void trackTap(const QPointF &point, bool firstEvent);
    bool isTap(const QPointF &point) const;
    void selectDragStarted(const QPointF &point, const QPointF &viewPoint);
    void selectDragChanged(const QPointF &point);
    void selectDragEnded();
    void moveLiveEdit(const QPointF &point);
    void resizeLiveEdit(const QPointF &point);
    void cropDragChanged(const QPointF &point, const QPointF &viewPoint, bool firstEvent);
    CropDragMode chosenCropMode(const QPointF &point, const QPointF &viewPoint) const;
    void toolChanged();
    // The selected stroke as it is shown: the dragged copy while there is one.
    std::optional<Stroke> selectedStroke() const;
    void updateCursor(const QPointF &viewPoint);
    const QPixmap &scaledPicture();

    AnnotationEditorModel &m_model;
    std::optional<SelectDragMode> m_selectDragMode;
    QPointF m_selectDragLastNorm;
    // The selected stroke and the pointer as a move began; each event moves that copy.
    struct MoveStart {
        Stroke stroke;
        QPointF origin;
    };
    std::optional<MoveStart> m_moveStart;
    double m_selectResizeAnchorX = 0;
    double m_selectResizeAnchorY = 0;
    CropDragMode m_cropDragMode;
    std::optional<QPointF> m_tapOrigin;
    // Whether the left button is down on the canvas: only such a press starts a drag.
    bool m_dragging = false;
    QImage m_basePicture;
    QPixmap m_scaledPicture;
    AnnotationCanvasLayers m_layers;
};

} // namespace tessaly
