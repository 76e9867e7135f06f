/*
 * Presents the annotation canvas to screen readers as a container with one flat level of child
 * elements. Qt asks canvasFactory for the widget's interface, and the container makes children
 * when they are requested. A child stores only its kind and stroke id and reads the model afresh
 * on each query, so it can outlive what it describes and has to be checked with isValid() before
 * its stroke or crop is used. Actions go back to the model through the static functions at the
 * end, which select an annotation before changing it. The container and its children share one
 * StrokeIndex.
 */
#include "tessaly/Editor/AnnotationAccessibilityLayer.h"

#include "Drawing/AnnotationDescriber.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationGeometry.h"
#include "tessaly/Editor/AnnotationCanvas.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tessaly {

namespace {

// The comment tells translators where the text is heard.
QString spoken(const char *text, const char *comment, int n = -1)
{
    // The default n of -1 means no count; a count of zero or more replaces %n and selects the
    // plural form.
    return QCoreApplication::translate("AnnotationAccessibilityLayer", text, comment, n);
}

const char *const actionComment = "Screen reader action on the annotation canvas.";

// Where each annotation stands in the stroke array, looked up once per array: a screen reader
// walks every element, and synced annotations may number a hundred thousand.
class StrokeIndex {
public:
    std::optional<size_t> find(const AnnotationEditorModel &model, const QUuid &id)
    {
        const std::vector<Stroke> &strokes = model.strokes();
        // The map counts as current while the model hands out the same shared array, so any change
        // to the order or ids of strokes has to come with a new array.
        if (m_identity != model.sharedStrokes().get()) {
            m_identity = model.sharedStrokes().get();
            m_byID.clear();
            // Filling from the end lets earlier strokes overwrite later ones: for ids A, B, A the
            // map gets A at 2, B at 1, then A at 0.
            m_byID.reserve(qsizetype(strokes.size()));
            // The first stroke with an id is the one the model edits.
            for (size_t i = strokes.size(); i-- > 0;)
                m_byID.insert(strokes[i].id(), i);
        }
        const auto found = m_byID.constFind(id);
        if (found == m_byID.cend())
            return std::nullopt;
        return *found;
    }

private:
    // Only compared, never dereferenced, so it may point to an array that is gone.
    const void *m_identity = nullptr;
    QHash<QUuid, size_t> m_byID;
};

// One clear element over the canvas: the canvas as a whole, one annotation, or the pending crop.
// It holds only what identifies it and reads everything else from the model when asked.
class ElementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    enum class Kind { canvas, annotation, crop };

    // The stroke id stays null for the canvas and crop elements, which their kind alone
    // identifies.
    ElementAccessible(
        AnnotationCanvas *canvas, std::shared_ptr<StrokeIndex> index, Kind kind, QUuid strokeID = {})
        : m_canvas(canvas)
        , m_index(std::move(index))
        , m_kind(kind)
        , m_strokeID(strokeID)
    {
    }

    Kind kind() const { return m_kind; }
    const QUuid &strokeID() const { return m_strokeID; }

    // The check that the private helpers rely on: label(), value(), localFrame() and
    // namedActions() dereference the stroke or crop without testing it again. An annotation is
    // valid as long as its id is found in the model, wherever it now stands in the drawing order.
    bool isValid() const override
    {
        if (!m_canvas)
            return false;
        switch (m_kind) {
        case Kind::canvas:
            return true;
        case Kind::annotation:
            return stroke() != nullptr;
        case Kind::crop:
            return model().pendingCrop().has_value();
        }
        return false;
    }
    // No QObject stands behind an element, so the container has to register it with Qt by hand and
    // keep its id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_canvas ? m_canvas->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        // Asks Qt for the widget's interface, which leads back to the container, so parent and
        // child agree on the tree.
        return m_canvas ? QAccessible::queryAccessibleInterface(m_canvas.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return label();
        case QAccessible::Value:
            return value();
        case QAccessible::Description:
        case QAccessible::Help:
            return hint();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Rounds outwards to whole pixels: a span from 10.4 to 40.6 becomes 10 to 41, 31 wide. The
        // corner is then moved to screen coordinates, as Qt expects from rect().
        const QRect frame = localFrame().toAlignedRect();
        return QRect(m_canvas->mapToGlobal(frame.topLeft()), frame.size());
    }
    // In the canvas's own units.
    QRectF localFrame() const
    {
        const QSizeF area(m_canvas->size());
        switch (m_kind) {
        case Kind::canvas:
            return QRectF(QPointF(0, 0), area);
        case Kind::annotation:
            // The bounds are fractions of the canvas; elementFrame multiplies them by the area.
            return AnnotationAccessibilityLayer::elementFrame(
                AnnotationGeometry::bounds(*stroke(), area), area);
        case Kind::crop:
            return AnnotationAccessibilityLayer::elementFrame(
                AnnotationAccessibilityLayer::cropRect(model()), area);
        }
        return {};
    }

    QAccessible::Role role() const override
    {
        return m_kind == Kind::annotation ? QAccessible::Button : QAccessible::Graphic;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Covers the time between the removal of a stroke and the next pruning, when a screen
        // reader may still hold its element.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (m_kind == Kind::annotation) {
            state.selectable = true;
            state.selected = model().selectedStrokeID() == m_strokeID;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt reaches the actions only through this cast; without it the element would appear to
        // have none.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        // These names double as identifiers: doAction() compares the incoming name with the same
        // strings. The named ones are translated text, so they must be built the same way in both
        // places.
        QStringList names;
        if (!isValid())
            return names;
        if (m_kind == Kind::annotation)
            names << pressAction();
        if (m_kind != Kind::canvas)
            names << increaseAction() << decreaseAction();
        for (const AnnotationAccessibilityLayer::Action &action : namedActions())
            names << action.name;
        return names;
    }
    QString localizedActionName(const QString &name) const override
    {
        // Qt translates its standard names itself; the others are already in the user's language
        // and are returned as they are.
        if (name == pressAction() || name == increaseAction() || name == decreaseAction())
            return QAccessibleActionInterface::localizedActionName(name);
        return name;
    }
    QString localizedActionDescription(const QString &name) const override
    {
        if (name == pressAction() || name == increaseAction() || name == decreaseAction())
            return QAccessibleActionInterface::localizedActionDescription(name);
        return name;
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        AnnotationEditorModel &editor = model();
        // Standard actions are matched first. Pressing an annotation selects it, while increase
        // and decrease resize the annotation or the crop; the canvas element has neither.
        if (m_kind == Kind::annotation && name == pressAction()) {
            AnnotationAccessibilityLayer::ensureSelected(editor, m_strokeID);
            return;
        }
        if (m_kind != Kind::canvas && (name == increaseAction() || name == decreaseAction())) {
            const bool increase = name == increaseAction();
            if (m_kind == Kind::annotation)
                AnnotationAccessibilityLayer::adjustAnnotation(editor, m_strokeID, increase);
            else
                AnnotationAccessibilityLayer::adjustCrop(editor, increase);
            return;
        }
        // The list is built anew, so an action that no longer applies, such as Deselect with
        // nothing selected, finds no match and does nothing.
        for (const AnnotationAccessibilityLayer::Action &action : namedActions()) {
            if (action.name == name) {
                // Running may delete this element's own stroke, so nothing is read from the stroke
                // afterwards.
                action.run();
                return;
            }
        }
    }

private:
    AnnotationEditorModel &model() const { return m_canvas->model(); }
    std::optional<size_t> strokeIndex() const { return m_index->find(model(), m_strokeID); }
    // The pointer leads into the model's stroke array and must not be kept across a change to the
    // model.
    const Stroke *stroke() const
    {
        const std::optional<size_t> index = strokeIndex();
        return index ? &model().strokes()[*index] : nullptr;
    }

    QString label() const
    {
        switch (m_kind) {
        case Kind::canvas:
            return AnnotationAccessibilityLayer::canvasLabel();
        case Kind::annotation: {
            const std::vector<Stroke> &strokes = model().strokes();
            // Dereferenced unchecked because text() has tested isValid(). The spoken position
            // counts from one: index 2 of 5 strokes is passed as 3 and 5.
            const size_t index = *strokeIndex();
            return AnnotationDescriber::label(strokes[index], int(index + 1), int(strokes.size()),
                model().textRegions(), QSizeF(m_canvas->size()));
        }
        case Kind::crop:
            return AnnotationAccessibilityLayer::cropLabel();
        }
        return {};
    }
    QString value() const
    {
        switch (m_kind) {
        case Kind::canvas:
            return AnnotationAccessibilityLayer::canvasSummary(model());
        case Kind::annotation:
            return AnnotationDescriber::positionDescription(*stroke(), QSizeF(m_canvas->size()));
        case Kind::crop: {
            // Present for the same reason: a crop element without a pending crop is not valid, and
            // text() returns before reaching this.
            const PendingCrop &crop = *model().pendingCrop();
            return AnnotationDescriber::cropPositionDescription(crop.topLeft, crop.bottomRight);
        }
        }
        return {};
    }
    QString hint() const
    {
        switch (m_kind) {
        case Kind::canvas:
            return AnnotationAccessibilityLayer::canvasHint();
        case Kind::annotation:
            return AnnotationAccessibilityLayer::annotationHint();
        case Kind::crop:
            return AnnotationAccessibilityLayer::cropHint();
        }
        return {};
    }
    std::vector<AnnotationAccessibilityLayer::Action> namedActions() const
    {
        switch (m_kind) {
        case Kind::canvas:
            return AnnotationAccessibilityLayer::canvasActions(model());
        case Kind::annotation:
            return AnnotationAccessibilityLayer::annotationActions(model(), *stroke());
        case Kind::crop:
            return AnnotationAccessibilityLayer::cropActions(model());
        }
        return {};
    }

    // Becomes null when the widget is destroyed, which makes isValid() false instead of leaving a
    // dangling pointer.
    QPointer<AnnotationCanvas> m_canvas;
    std::shared_ptr<StrokeIndex> m_index;
    Kind m_kind;
    QUuid m_strokeID;
};

// The canvas widget as a container of its elements: the canvas element first, then one per
// annotation in drawing order, then the crop element while there is a crop. Elements are made on
// demand and kept (registered with Qt's cache) so that a screen reader sees the same object for
// the same annotation; those of removed annotations are dropped when the children are next read.
class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(AnnotationCanvas *canvas)
        : QAccessibleWidget(canvas, QAccessible::Canvas)
    {
    }
    ~CanvasAccessible() override
    {
        // The elements belong to Qt's cache rather than to this object, so they are released by id
        // here.
        for (QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const AnnotationEditorModel &model = canvas()->model();
        // Three annotations and a crop give 5 children; three annotations alone give 4.
        return 1 + int(model.strokes().size()) + (model.pendingCrop() ? 1 : 0);
    }
    QAccessibleInterface *child(int index) const override
    {
        const AnnotationEditorModel &model = canvas()->model();
        const int strokeCount = int(model.strokes().size());
        // Done before an element is looked up, so a stale one is not returned. While strokes and
        // crop presence stay the same, further calls delete nothing, and pointers already handed
        // out remain usable.
        prune();
        if (index == 0)
            return element(ElementAccessible::Kind::canvas, {});
        // With three annotations, indices 1 to 3 are strokes 0 to 2 and index 4 is the crop, if
        // there is one.
        if (index >= 1 && index <= strokeCount)
            return element(ElementAccessible::Kind::annotation, model.strokes()[size_t(index - 1)].id());
        if (index == strokeCount + 1 && model.pendingCrop())
            return element(ElementAccessible::Kind::crop, {});
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *element = dynamic_cast<const ElementAccessible *>(child);
        // Turns away interfaces of other types and elements whose subject is gone; the unchecked
        // lookup for an annotation below depends on it.
        if (!element || !element->isValid())
            return -1;
        const AnnotationEditorModel &model = canvas()->model();
        switch (element->kind()) {
        case ElementAccessible::Kind::canvas:
            return 0;
        case ElementAccessible::Kind::annotation:
            return 1 + int(*m_index->find(model, element->strokeID()));
        case ElementAccessible::Kind::crop:
            return 1 + int(model.strokes().size());
        }
        return -1;
    }
    // The topmost element under the point: the crop, then annotations from the last drawn.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = canvas()->mapFromGlobal(QPoint(x, y));
        if (!canvas()->rect().contains(local))
            return nullptr;
        // Runs from the last child down to index 0. That is the canvas element, which covers the
        // whole widget, so a point that hits no annotation or crop still gives an element.
        // Candidates are compared in screen coordinates, because rect() returns those.
        for (int index = childCount() - 1; index >= 0; --index) {
            QAccessibleInterface *candidate = child(index);
            if (candidate && candidate->rect().contains(QPoint(x, y)))
                return candidate;
        }
        return nullptr;
    }

private:
    AnnotationCanvas *canvas() const { return static_cast<AnnotationCanvas *>(widget()); }

    static QString keyOf(ElementAccessible::Kind kind, const QUuid &id)
    {
        // The kind's number goes in front because the canvas and crop elements both have a null id
        // and would otherwise share a key.
        return QString::number(int(kind)) + id.toString(QUuid::WithoutBraces);
    }
    QAccessibleInterface *element(ElementAccessible::Kind kind, const QUuid &id) const
    {
        const QString key = keyOf(kind, id);
        const auto found = m_ids.constFind(key);
        // The map holds ids rather than pointers, so the interface is fetched from Qt's cache each
        // time.
        if (found != m_ids.cend())
            return QAccessible::accessibleInterface(*found);
        auto *made = new ElementAccessible(canvas(), m_index, kind, id);
        // Registration hands ownership to Qt's cache; the id is kept for later lookups and for
        // deletion.
        m_ids.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // Elements whose annotation or crop is gone are deleted, once per change of what they show.
    void prune() const
    {
        const AnnotationEditorModel &model = canvas()->model();
        const bool hasCrop = model.pendingCrop().has_value();
        // Only whether a crop exists matters here, not its position: moving the crop keeps its
        // element, while cancelling it triggers a pass.
        if (m_prunedFor == model.sharedStrokes().get() && m_prunedWithCrop == hasCrop)
            return;
        m_prunedFor = model.sharedStrokes().get();
        m_prunedWithCrop = hasCrop;
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            QAccessibleInterface *held = QAccessible::accessibleInterface(*it);
            if (held && held->isValid()) {
                ++it;
                continue;
            }
            // An id that Qt no longer knows has nothing to delete, and only its map entry goes.
            if (held)
                QAccessible::deleteAccessibleInterface(*it);
            it = m_ids.erase(it);
        }
    }

    // Mutable, like the two pruning markers, because Qt's child queries are const while elements
    // are made and dropped inside them.
    mutable QHash<QString, QAccessible::Id> m_ids;
    // Shared with every element, so one rebuild after a change serves them all.
    std::shared_ptr<StrokeIndex> m_index = std::make_shared<StrokeIndex>();
    mutable const void *m_prunedFor = nullptr;
    mutable bool m_prunedWithCrop = false;
};

QAccessibleInterface *canvasFactory(const QString &className, QObject *object)
{
    // The class name has to include the namespace, as the meta-object reports it, and it is what
    // justifies the static_cast. Null leaves the object to Qt's other factories.
    if (className == QLatin1String("tessaly::AnnotationCanvas") && object && object->isWidgetType())
        return new CanvasAccessible(static_cast<AnnotationCanvas *>(object));
    return nullptr;
}

} // namespace

void AnnotationAccessibilityLayer::installFactory()
{
    // The function-local static runs its initialiser once, so repeated calls install nothing
    // further.
    static const bool installed = [] {
        QAccessible::installFactory(canvasFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void AnnotationAccessibilityLayer::announceChange(AnnotationCanvas *canvas)
{
    if (!QAccessible::isActive())
        return;
    // Reports that the children changed, upon which a client reads them again and stale elements
    // are pruned. Nothing is sent when no assistive client is active.
    QAccessibleEvent event(canvas, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

// Converts fractions of the canvas to its units, enlarges small elements to the minimum side about
// their centre, then pushes the result back inside the canvas. A vertical line of zero width at x
// = 0 gets the minimum width m; its left edge would be at -m/2 and is moved to 0. At the right
// edge of a canvas 400 wide it ends up at 400 - m.
QRectF AnnotationAccessibilityLayer::elementFrame(const QRectF &rect, const QSizeF &canvasSize)
{
    const QRectF scaled(rect.x() * canvasSize.width(), rect.y() * canvasSize.height(),
        rect.width() * canvasSize.width(), rect.height() * canvasSize.height());
    const double w = std::max(minimumElementSide, scaled.width());
    const double h = std::max(minimumElementSide, scaled.height());
    // The max on the first operand matters when the element is wider than the canvas: the limit
    // would be negative, and x becomes 0 instead.
    const double x
        = std::min(std::max(0.0, canvasSize.width() - w), std::max(0.0, scaled.center().x() - w / 2));
    const double y
        = std::min(std::max(0.0, canvasSize.height() - h), std::max(0.0, scaled.center().y() - h / 2));
    return QRectF(x, y, w, h);
}

QString AnnotationAccessibilityLayer::canvasLabel()
{
    return spoken("Screenshot canvas", "Screen reader label of the annotation canvas.");
}

QString AnnotationAccessibilityLayer::canvasHint()
{
    return spoken(
        "Use the actions to add or select an annotation", "Screen reader hint of the annotation canvas.");
}

QString AnnotationAccessibilityLayer::canvasSummary(const AnnotationEditorModel &model)
{
    // The translation call takes an int, so a larger count is capped rather than wrapped.
    const int count = int(std::min<size_t>(model.strokes().size(), size_t(std::numeric_limits<int>::max())));
    // The singular has its own text so that English reads "1 annotation" without a translation
    // file; the plural carries the count for the languages whose forms depend on it.
    const QString countText = count == 1
        ? spoken("1 annotation", "Screen reader count of annotations on the canvas, singular.")
        : spoken("%n annotations", "Screen reader count of annotations on the canvas, plural.", count);
    // Both values go into one arg() call, so a percent sequence inside the first is not taken for
    // a placeholder.
    return spoken(
        "%1. %2 tool", "Screen reader summary combining the annotation count and the active tool name.")
        .arg(countText, AnnotationDescriber::toolName(model.tool()));
}

// The actions depend on the model's state at the time of the call and capture the model by
// reference, so they must be run while it still exists.
std::vector<AnnotationAccessibilityLayer::Action> AnnotationAccessibilityLayer::canvasActions(
    AnnotationEditorModel &model)
{
    std::vector<Action> actions;
    const Stroke::Tool tool = model.tool();
    // The select and crop tools draw no annotation, so there is nothing to place. For the others
    // the new one goes to the middle of the canvas, at (0.5, 0.5).
    if (tool != Stroke::Tool::select && tool != Stroke::Tool::crop) {
        actions.push_back({ spoken("Place %1", actionComment).arg(AnnotationDescriber::toolName(tool)),
            [&model] { model.insertDefaultAnnotation(QPointF(0.5, 0.5)); } });
    }
    if (!model.strokes().empty()) {
        actions.push_back(
            { spoken("Next Annotation", actionComment), [&model] { model.selectAdjacentStroke(true); } });
        actions.push_back({ spoken("Previous Annotation", actionComment),
            [&model] { model.selectAdjacentStroke(false); } });
    }
    if (model.selectedStrokeID())
        actions.push_back(
            { spoken("Deselect", actionComment), [&model] { model.selectStroke(std::nullopt); } });
    return actions;
}

QString AnnotationAccessibilityLayer::annotationHint()
{
    return spoken("Adjust to resize", "Screen reader hint of an annotation on the canvas.");
}

std::vector<AnnotationAccessibilityLayer::Action> AnnotationAccessibilityLayer::annotationActions(
    AnnotationEditorModel &model, const Stroke &stroke)
{
    // The id is copied because an action may run after the stroke reference has become invalid.
    // The inner lambda refers to the model itself and holds its own delta, so it outlives the
    // helper that made it.
    const QUuid id = stroke.id();
    const auto moving = [&model, id](QPointF delta) {
        return [&model, id, delta] {
            ensureSelected(model, id);
            model.moveSelected(delta);
        };
    };
    // The y axis points down, so moving up takes a negative step.
    std::vector<Action> actions {
        { spoken("Move Left", actionComment), moving(QPointF(-step, 0)) },
        { spoken("Move Right", actionComment), moving(QPointF(step, 0)) },
        { spoken("Move Up", actionComment), moving(QPointF(0, -step)) },
        { spoken("Move Down", actionComment), moving(QPointF(0, step)) },
    };
    if (stroke.tool == Stroke::Tool::text) {
        actions.push_back({ spoken("Edit Text", actionComment), [&model, id] {
                               ensureSelected(model, id);
                               model.beginEditingText(id);
                           } });
    }
    // deleteSelected() works on the selection, so the stroke has to be selected first; without
    // that another annotation could be removed.
    actions.push_back({ spoken("Delete", actionComment), [&model, id] {
                           ensureSelected(model, id);
                           model.deleteSelected();
                       } });
    return actions;
}

// Brings the model to the state that the selection-based edits need: select tool active and this
// stroke selected. The tool is switched first, so that the comparison sees the selection as it
// stands after the switch. A stroke that is already selected keeps its live edit; choosing another
// clears it, so that a half-made change does not carry over.
void AnnotationAccessibilityLayer::ensureSelected(AnnotationEditorModel &model, const QUuid &id)
{
    if (model.tool() != Stroke::Tool::select)
        model.setTool(Stroke::Tool::select);
    if (model.selectedStrokeID() == id)
        return;
    model.setSelectedStrokeID(id);
    model.setLiveEditStroke(std::nullopt);
}

void AnnotationAccessibilityLayer::adjustAnnotation(
    AnnotationEditorModel &model, const QUuid &id, bool increase)
{
    // Comes first because resizeSelected() takes no id and acts on whatever is selected. One step
    // then changes both dimensions by the same delta.
    ensureSelected(model, id);
    const double delta = increase ? step : -step;
    model.resizeSelected(QPointF(delta, delta));
}

QString AnnotationAccessibilityLayer::cropLabel()
{
    return spoken("Crop region", "Screen reader label of the pending crop rectangle.");
}

QString AnnotationAccessibilityLayer::cropHint()
{
    return spoken("Adjust to resize the crop", "Screen reader hint of the pending crop rectangle.");
}

// Sorts the corners, which may have crossed: (0.8, 0.6) and (0.2, 0.9) give x 0.2, y 0.6, width
// 0.6 and height 0.3. Without a crop the rectangle is empty.
QRectF AnnotationAccessibilityLayer::cropRect(const AnnotationEditorModel &model)
{
    const std::optional<PendingCrop> &crop = model.pendingCrop();
    if (!crop)
        return {};
    const StrokePoint &a = crop->topLeft;
    const StrokePoint &b = crop->bottomRight;
    return QRectF(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

std::vector<AnnotationAccessibilityLayer::Action> AnnotationAccessibilityLayer::cropActions(
    AnnotationEditorModel &model)
{
    // Unlike the annotation actions these select nothing, since the model has at most one pending
    // crop.
    const auto moving = [&model](QPointF delta) { return [&model, delta] { model.movePendingCrop(delta); }; };
    return {
        { spoken("Move Left", actionComment), moving(QPointF(-step, 0)) },
        { spoken("Move Right", actionComment), moving(QPointF(step, 0)) },
        { spoken("Move Up", actionComment), moving(QPointF(0, -step)) },
        { spoken("Move Down", actionComment), moving(QPointF(0, step)) },
    };
}

void AnnotationAccessibilityLayer::adjustCrop(AnnotationEditorModel &model, bool increase)
{
    // Decreasing passes the same step negated on both axes.
    const double delta = increase ? step : -step;
    model.resizePendingCrop(QPointF(delta, delta));
}

} // namespace tessaly
