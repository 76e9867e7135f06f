#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

namespace tessaly {

class AnnotationCanvas;
class AnnotationEditorModel;
class Stroke;

// The screen reader's view of the annotation canvas. The canvas is an accessible container whose
// children are clear elements laid over what they describe: one for the canvas as a whole, one
// per annotation (in drawing order) and one for the pending crop while there is one. Through
// their actions a user who cannot aim a pointer places, walks through, selects, moves, resizes,
// edits and deletes annotations and moves and resizes the crop, all through the model.
//
// The elements are made when the screen reader asks for them and always read the model afresh,
// so an element's label, value and state follow every change; an element whose annotation is
// gone reports itself invalid. Texts are translated in the context "AnnotationAccessibilityLayer";
// the words for tools, annotations and positions come from AnnotationDescriber.
class AnnotationAccessibilityLayer {
public:
    AnnotationAccessibilityLayer() = delete;

    // Every element is at least this large (view units) so that it can be found by touch.
    static constexpr double minimumElementSide = 44;
    // The step of a move or resize action (normalized).
    static constexpr double step = 0.02;

    struct Action {
        QString name;
        std::function<void()> run;
    };

    // Makes the canvas's accessible interface; idempotent.
    static void installFactory();
    // Tells the screen reader that the elements of the canvas changed.
    static void announceChange(AnnotationCanvas *canvas);

    // The normalized rectangle scaled to the canvas, grown to the minimum side around its centre
    // and moved inside the canvas where it would stick out.
    static QRectF elementFrame(const QRectF &rect, const QSizeF &canvasSize);

    static QString canvasLabel();
    static QString canvasHint();
    // The number of annotations and the active tool.
    static QString canvasSummary(const AnnotationEditorModel &model);
    static std::vector<Action> canvasActions(AnnotationEditorModel &model);

    static QString annotationHint();
    // Move, edit (text only) and delete; each first selects the stroke.
    static std::vector<Action> annotationActions(AnnotationEditorModel &model, const Stroke &stroke);
    // Selects the stroke the way the user would: under the select tool, with no dragged copy.
    static void ensureSelected(AnnotationEditorModel &model, const QUuid &id);
    // Grows (positive) or shrinks the stroke by one step, selecting it first.
    static void adjustAnnotation(AnnotationEditorModel &model, const QUuid &id, bool increase);

    static QString cropLabel();
    static QString cropHint();
    // The crop's rectangle, its corners put in order.
    static QRectF cropRect(const AnnotationEditorModel &model);
    static std::vector<Action> cropActions(AnnotationEditorModel &model);
    static void adjustCrop(AnnotationEditorModel &model, bool increase);
};

} // namespace tessaly
