// The editor model's state and history: defaults, change announcements, tool changes, undo and
// redo over every kind of step, and the bounds that keep the history from holding the machine's
// memory.

#include "Drawing/AnnotationEditorModel.h"

#include "EditorModelTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Tool = Stroke::Tool;

TEST(AnnotationEditorModelState, StartsWithTheDocumentedDefaults)
{
    AnnotationEditorModel empty;
    EXPECT_EQ(empty.tool(), Tool::pen);
    EXPECT_EQ(empty.preCropTool(), Tool::pen);
    EXPECT_EQ(empty.color(), (CodableColor { 1.0f, 0.231f, 0.188f, 1.0f }));
    EXPECT_EQ(empty.lineWidth(), 4.0);
    EXPECT_EQ(empty.redactStyle(), Stroke::RedactStyle::blur);
    EXPECT_EQ(empty.shapeKind(), Stroke::ShapeKind::rectangle);
    EXPECT_FALSE(empty.shapeFilled());
    EXPECT_FALSE(empty.canUndo());
    EXPECT_FALSE(empty.canRedo());
    EXPECT_FALSE(empty.hasContent());
    EXPECT_EQ(empty.baseGeneration(), 0);
    EXPECT_FALSE(empty.pendingCrop());

    // Either half alone counts as content: strokes without a base image, or a base image without
    // strokes.
    AnnotationEditorModel withStrokes({ namedStroke("a") });
    EXPECT_TRUE(withStrokes.hasContent());
    AnnotationEditorModel withBase({}, QByteArray("png"));
    EXPECT_TRUE(withBase.hasContent());
}

// Views redraw on every signal: a write that changes nothing must stay silent.
TEST(AnnotationEditorModelState, NotifiesOnlyWhenAValueChanges)
{
    AnnotationEditorModel model;
    QSignalSpy color(&model, &AnnotationEditorModel::colorChanged);
    QSignalSpy width(&model, &AnnotationEditorModel::lineWidthChanged);
    QSignalSpy canvas(&model, &AnnotationEditorModel::canvasSizeChanged);
    QSignalSpy location(&model, &AnnotationEditorModel::pendingTextLocationChanged);
    QSignalSpy selection(&model, &AnnotationEditorModel::selectedStrokeIDChanged);
    QSignalSpy regions(&model, &AnnotationEditorModel::textRegionsChanged);
    QSignalSpy strokes(&model, &AnnotationEditorModel::strokesChanged);
    QSignalSpy base(&model, &AnnotationEditorModel::baseImageDataChanged);

    // Each write repeats the value the model has held since construction, so all seven counters
    // must stay at zero. Counts cannot be negative, which makes one sum enough to check them
    // together.
    model.setColor(defaultAnnotationColor);
    model.setLineWidth(4.0);
    model.setCanvasSize(QSizeF(0, 0));
    model.setPendingTextLocation(std::nullopt);
    model.setSelectedStrokeID(std::nullopt);
    model.setTextRegions({});
    model.replaceStrokes({});
    EXPECT_EQ(color.count() + width.count() + canvas.count() + location.count() + selection.count()
            + regions.count() + strokes.count(),
        0);

    // The first blue differs from the default and announces; the second equals the stored value
    // and stays silent, which gives the count of 1 below.
    model.setColor(CodableColor { 0, 0, 1, 1 });
    model.setColor(CodableColor { 0, 0, 1, 1 });
    model.setLineWidth(6);
    model.setCanvasSize(QSizeF(800, 600));
    model.setCanvasSize(QSizeF(800, 600));
    // Qt's own point comparison is fuzzy; a real move of a tiny amount still counts.
    model.setPendingTextLocation(QPointF(0.5, 0.5));
    // The double 0.5 + 1e-13 differs from 0.5, yet QPointF's own comparison would treat the two as
    // equal. The expected count of 2 is the step from no location to the first point plus this
    // tiny move; the repeat after it adds nothing.
    model.setPendingTextLocation(QPointF(0.5, 0.5 + 1e-13));
    model.setPendingTextLocation(QPointF(0.5, 0.5 + 1e-13));
    model.setTextRegions({ { QRectF(0.1, 0.1, 0.2, 0.02), QStringLiteral("line") } });
    model.setTextRegions({ { QRectF(0.1, 0.1, 0.2, 0.02), QStringLiteral("line") } });
    EXPECT_EQ(color.count(), 1);
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(canvas.count(), 1);
    EXPECT_EQ(location.count(), 2);
    EXPECT_EQ(regions.count(), 1);

    // Equal bytes in a different buffer are the same image.
    model.adoptBaseImageData(QByteArray("image"));
    model.adoptBaseImageData(QByteArray("ima") + QByteArray("ge"));
    EXPECT_EQ(base.count(), 1);
}

// These setters do not compare old and new, so writing the value already held still announces once
// per call. Code that listens to these signals must not take them as proof of a change.
TEST(AnnotationEditorModelState, PropertiesWithoutEqualityNotifyOnEveryWrite)
{
    AnnotationEditorModel model;
    QSignalSpy crop(&model, &AnnotationEditorModel::pendingCropChanged);
    QSignalSpy patches(&model, &AnnotationEditorModel::redactPatchesChanged);
    QSignalSpy preview(&model, &AnnotationEditorModel::redactPreviewChanged);
    // Clearing through the one-argument overload goes through under the pen and announces, unlike
    // the two-corner overload, which is dropped without a signal when crop is not the active tool.
    model.setPendingCrop(std::nullopt);
    model.setRedactPatches({});
    model.setRedactPreview(std::nullopt);
    EXPECT_EQ(crop.count(), 1);
    EXPECT_EQ(patches.count(), 1);
    EXPECT_EQ(preview.count(), 1);

    // A step empties the redo stack and says so even when it was empty already.
    QSignalSpy redo(&model, &AnnotationEditorModel::redoStackChanged);
    // The spy starts just before this call, on a model with no history, so the single count comes
    // from the empty mutation alone.
    model.mutateStrokes([](std::vector<Stroke> &) {});
    EXPECT_EQ(redo.count(), 1);
}

TEST(AnnotationEditorModelState, DerivedValuesNotifyWhenTheyFlip)
{
    AnnotationEditorModel model;
    QSignalSpy canUndo(&model, &AnnotationEditorModel::canUndoChanged);
    QSignalSpy canRedo(&model, &AnnotationEditorModel::canRedoChanged);
    QSignalSpy content(&model, &AnnotationEditorModel::hasContentChanged);
    model.addStrokes({ namedStroke("a") });
    model.addStrokes({ namedStroke("b") });
    // Two steps but one flip: the first add turns canUndo and hasContent from false to true, and
    // the second leaves both true.
    EXPECT_EQ(canUndo.count(), 1);
    EXPECT_EQ(content.count(), 1);
    model.undo();
    model.undo();
    // The first undo turns canRedo on. Only the second undo empties both the undo stack and the
    // canvas, so canUndo and hasContent reach their second flip there.
    EXPECT_EQ(canUndo.count(), 2);
    EXPECT_EQ(canRedo.count(), 1);
    EXPECT_EQ(content.count(), 2);
    // One call flips all three: a new step makes undo possible again, empties the redo stack left
    // by the two undos, and gives the empty canvas a base image.
    model.replaceBaseImage("edited");
    EXPECT_EQ(canUndo.count(), 3);
    EXPECT_EQ(canRedo.count(), 2);
    EXPECT_EQ(content.count(), 3);
}

// ---- tool changes -------------------------------------------------------------------------------

TEST(AnnotationEditorModelTools, CropRemembersTheToolBeforeItAndCancelReturnsToIt)
{
    AnnotationEditorModel model;
    // Entering crop without a rectangle seeds one from 0.1 to 0.9 on both axes, so there is
    // something to adjust straight away.
    model.setTool(Tool::crop);
    EXPECT_EQ(model.preCropTool(), Tool::pen);
    ASSERT_TRUE(model.pendingCrop());
    EXPECT_EQ(model.pendingCrop()->topLeft, (StrokePoint { 0.1, 0.1, 1.0 }));
    EXPECT_EQ(model.pendingCrop()->bottomRight, (StrokePoint { 0.9, 0.9, 1.0 }));
    model.cancelCrop();
    EXPECT_FALSE(model.pendingCrop());
    EXPECT_EQ(model.tool(), Tool::pen);

    model.setTool(Tool::text);
    model.setTool(Tool::crop);
    EXPECT_EQ(model.preCropTool(), Tool::text);
    // Leaving crop by picking another tool drops the rectangle just as cancelCrop does, but the
    // chosen tool becomes active instead of the remembered one.
    model.setTool(Tool::arrow);
    EXPECT_FALSE(model.pendingCrop());
}

TEST(AnnotationEditorModelTools, ChoosingTheActiveToolAgainRunsTheSteps)
{
    AnnotationEditorModel model;
    model.setTool(Tool::crop);
    // These corners differ from the seeded 0.1 and 0.9, so the check further down can tell a kept
    // rectangle from one that was seeded anew.
    model.setPendingCrop(StrokePoint { 0.2, 0.3, 1 }, StrokePoint { 0.6, 0.7, 1 });
    model.setIsEyedropperActive(true);
    // Both spies are created after the setup and so count only the repeated choice: no
    // toolChanged, since the value is the same, but the eyedropper is still switched off.
    QSignalSpy tool(&model, &AnnotationEditorModel::toolChanged);
    QSignalSpy eyedropper(&model, &AnnotationEditorModel::isEyedropperActiveChanged);

    model.setTool(Tool::crop);
    EXPECT_EQ(tool.count(), 0);
    EXPECT_EQ(eyedropper.count(), 1);
    EXPECT_FALSE(model.isEyedropperActive());
    // An existing rectangle stays; a missing one comes back.
    EXPECT_EQ(model.pendingCrop()->topLeft, (StrokePoint { 0.2, 0.3, 1 }));
    model.setPendingCrop(std::nullopt);
    model.setTool(Tool::crop);
    ASSERT_TRUE(model.pendingCrop());
    EXPECT_EQ(model.pendingCrop()->topLeft, (StrokePoint { 0.1, 0.1, 1.0 }));
    // Choosing crop while in crop must not record crop as the tool before it; otherwise cancelCrop
    // would return to crop and never leave it.
    EXPECT_EQ(model.preCropTool(), Tool::pen);
}

// One tool change and what must survive it. keepsSelection covers both the selected id and the
// live edit stroke; keepsTextRedactState covers both the pending text location and the preview.
struct ToolChangeRow {
    const char *name;
    Tool from;
    Tool to;
    bool keepsSelection;
    bool keepsObjectLocation;
    bool keepsTextRedactState;
};

class AnnotationEditorModelToolTable : public testing::TestWithParam<ToolChangeRow> { };

TEST_P(AnnotationEditorModelToolTable, ClearsWhatBelongsToOtherTools)
{
    const ToolChangeRow &row = GetParam();
    const Stroke stroke = namedStroke("a");
    AnnotationEditorModel model({ stroke });
    // The starting tool has to be set before the state below, because a tool change clears such
    // state and would leave the second change with nothing to prove.
    model.setTool(row.from);
    model.setSelectedStrokeID(stroke.id());
    model.setLiveEditStroke(stroke);
    model.setPendingObjectRedactLocation(QPointF(0.2, 0.2));
    model.setPendingTextRedactLocation(QPointF(0.3, 0.3));
    model.setRedactPreview(RedactPreview {});
    model.setDidMissRedactTarget(true);
    model.setCurrent(namedStroke("drawing"));
    model.setLineWidth(7);

    // Rows with the same tool on both sides still run the clearing steps: redact to redact drops
    // the selection and the object location although the tool does not change.
    model.setTool(row.to);
    EXPECT_EQ(model.selectedStrokeID().has_value(), row.keepsSelection);
    EXPECT_EQ(model.liveEditStroke().has_value(), row.keepsSelection);
    EXPECT_EQ(model.pendingObjectRedactLocation().has_value(), row.keepsObjectLocation);
    EXPECT_EQ(model.pendingTextRedactLocation().has_value(), row.keepsTextRedactState);
    EXPECT_EQ(model.redactPreview().has_value(), row.keepsTextRedactState);
    // Never touched by a tool change.
    EXPECT_TRUE(model.didMissRedactTarget());
    EXPECT_TRUE(model.current().has_value());
    EXPECT_EQ(model.lineWidth(), 7);
    // A tool change is no history step, so undo never goes back through one.
    EXPECT_FALSE(model.canUndo());
}

// In these rows the new tool alone decides what stays: select keeps the selection, objectRedact
// its location, redact the text state, while pen and crop keep none of them. The row names become
// part of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, AnnotationEditorModelToolTable,
    testing::Values(ToolChangeRow { "selectToPen", Tool::select, Tool::pen, false, false, false },
        ToolChangeRow { "selectToSelect", Tool::select, Tool::select, true, false, false },
        ToolChangeRow { "penToSelect", Tool::pen, Tool::select, true, false, false },
        ToolChangeRow { "redactToRedact", Tool::redact, Tool::redact, false, false, true },
        ToolChangeRow { "penToObjectRedact", Tool::pen, Tool::objectRedact, false, true, false },
        ToolChangeRow { "penToCrop", Tool::pen, Tool::crop, false, false, false }),
    [](const testing::TestParamInfo<ToolChangeRow> &info) { return std::string(info.param.name); });

TEST(AnnotationEditorModelTools, PendingCropIsIgnoredUnderOtherTools)
{
    AnnotationEditorModel model;
    QSignalSpy crop(&model, &AnnotationEditorModel::pendingCropChanged);
    // The pen is active here, so the two corners are discarded and no signal is sent; a late drag
    // update cannot bring a crop rectangle back under another tool.
    model.setPendingCrop(StrokePoint { 0.2, 0.2, 1 }, StrokePoint { 0.4, 0.4, 1 });
    EXPECT_FALSE(model.pendingCrop());
    EXPECT_EQ(crop.count(), 0);
}

// ---- undo and redo ------------------------------------------------------------------------------

struct Observed {
    // The strokes as a line of names, in order; a changed line width shows up in it, as in "a@9 b"
    // for a stroke a of width 9.
    QString strokes;
    // An optional, so that having no base image stays distinct from having one with empty bytes.
    std::optional<QByteArray> base;
    int64_t generation = 0;
    size_t undo = 0;
    size_t redo = 0;
    friend bool operator==(const Observed &, const Observed &) = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it in failure messages, so
// it has to stay in the same namespace as Observed.
void PrintTo(const Observed &state, std::ostream *out)
{
    *out << "{strokes \"" << state.strokes.toStdString() << "\", base "
         << (state.base ? state.base->toStdString() : std::string("none")) << ", generation "
         << state.generation << ", undo " << state.undo << ", redo " << state.redo << "}";
}

Observed observe(const AnnotationEditorModel &model)
{
    // The values are matched to the members by position, so this list has to follow the order in
    // which Observed declares them.
    return Observed { namesOf(model.strokes()), model.baseImageData(), model.baseGeneration(),
        model.undoStack().size(), model.redoStack().size() };
}

// One step and the full state expected after it. The step name serves only the failure message.
struct HistoryRow {
    const char *step;
    std::function<void(AnnotationEditorModel &)> action;
    Observed after;
};

// Runs the steps, then undoes all of them and redoes all of them, checking the state after
// every single move: undo must give back exactly the state before each step, redo the state
// after it, with the selection and the stroke being drawn dropped every time.
void runHistoryTable(AnnotationEditorModel &model, const std::vector<HistoryRow> &rows)
{
    // states[k] is the state after k recorded steps, with the starting state at index 0. That
    // holds only if the model comes in with an empty undo stack and each row records at most one
    // step.
    std::vector<Observed> states { observe(model) };
    for (const HistoryRow &row : rows) {
        row.action(model);
        EXPECT_EQ(observe(model), row.after) << "after " << row.step;
        // A row that records no step, such as adding an empty list, leaves the undo depth alone
        // and adds no state; otherwise the undo walk below would be off by one.
        if (row.after.undo > states.back().undo)
            states.push_back(row.after);
    }
    const size_t steps = model.undoStack().size();
    EXPECT_EQ(states.size(), steps + 1);
    for (size_t k = 0; k < steps; ++k) {
        // A stroke in progress is planted before each undo, so the check that it is gone has
        // something to find.
        model.setCurrent(namedStroke("drawing"));
        model.undo();
        // With nine steps, the first undo (k = 0) must show states[8] with undo depth 8 and redo
        // depth 1. The depths are set here because the recorded states all have a redo depth of 0.
        Observed expected = states[steps - 1 - k];
        expected.undo = steps - 1 - k;
        expected.redo = k + 1;
        EXPECT_EQ(observe(model), expected) << "undo " << k + 1;
        EXPECT_FALSE(model.selectedStrokeID());
        EXPECT_FALSE(model.current());
    }
    for (size_t k = 0; k < steps; ++k) {
        model.redo();
        // Redo walks the same list forwards: with nine steps, the first redo must show states[1]
        // with undo depth 1 and redo depth 8.
        Observed expected = states[k + 1];
        expected.undo = k + 1;
        expected.redo = steps - 1 - k;
        EXPECT_EQ(observe(model), expected) << "redo " << k + 1;
    }
}

TEST(AnnotationEditorModelHistory, UndoAndRedoRetraceEveryKindOfStep)
{
    AnnotationEditorModel model;
    // Filled in by the "text commit" row and read by the two rows after it, so those three must
    // run in this order. The lambdas capture it by reference because it is still null when the
    // table is built.
    QUuid textID;
    const std::vector<HistoryRow> rows {
        { "add",
            [](auto &m) {
                m.addStrokes({ namedStroke("a"), namedStroke("b") });
            },
            { "a b", {}, 0, 1, 0 } },
        { "add nothing", [](auto &m) { m.addStrokes({}); }, { "a b", {}, 0, 1, 0 } },
        { "mutate", [](auto &m) { m.mutateStrokes([](std::vector<Stroke> &all) { all[0].lineWidth = 9; }); },
            { "a@9 b", {}, 0, 2, 0 } },
        { "replace base", [](auto &m) { m.replaceBaseImage("edited"); }, { "a@9 b", "edited", 1, 3, 0 } },
        // A crop commit: the cropped base first, then the strokes moved into its coordinates.
        { "crop base", [](auto &m) { m.replaceBaseImage("cropped"); }, { "a@9 b", "cropped", 2, 4, 0 } },
        { "crop strokes", [](auto &m) { m.replaceStrokes({ namedStroke("b") }); },
            { "b", "cropped", 2, 5, 0 } },
        { "text commit",
            [&](auto &m) {
                m.setPendingTextLocation(QPointF(0.4, 0.4));
                m.commitPendingText(QStringLiteral("  word \n"), QPointF(0.4, 0.4));
                // New text is appended at the end of the strokes, so the last one is the text just
                // committed.
                textID = m.strokes().back().id();
            },
            { "b word", "cropped", 2, 6, 0 } },
        { "text retyped",
            [&](auto &m) {
                // With an edit id set, the commit rewrites that stroke instead of adding another:
                // the result is "b other", still two strokes.
                m.setPendingTextEditID(textID);
                m.commitPendingText(QStringLiteral("other"), QPointF(0.4, 0.4));
            },
            { "b other", "cropped", 2, 7, 0 } },
        { "text removed",
            [&](auto &m) {
                m.setPendingTextEditID(textID);
                // Blank text removes the stroke being edited and counts as a step. For new text a
                // blank entry records nothing.
                m.commitPendingText(QStringLiteral(" \t\n"), QPointF(0.4, 0.4));
            },
            { "b", "cropped", 2, 8, 0 } },
        { "clear", [](auto &m) { m.clearAll(); }, { "", {}, 3, 9, 0 } },
        { "clear nothing", [](auto &m) { m.clearAll(); }, { "", {}, 3, 9, 0 } },
    };
    // Eleven rows make nine steps: "add nothing" and "clear nothing" leave no trace. The base
    // generation rises with each replaced base and with the clear, from 0 to 3, and undo has to
    // bring the old numbers back too.
    runHistoryTable(model, rows);
}

TEST(AnnotationEditorModelHistory, UndoKeepsToolInkAndPendingCrop)
{
    AnnotationEditorModel model({ namedStroke("a") });
    model.replaceBaseImage("edited");
    model.setTool(Tool::crop);
    model.setPendingCrop(StrokePoint { 0.2, 0.2, 1 }, StrokePoint { 0.5, 0.5, 1 });
    model.setColor(CodableColor { 0, 1, 0, 1 });
    // Undo restores strokes, base image and base generation only; the tool, the colour and the
    // crop rectangle set after the step must come through untouched.
    model.undo();
    EXPECT_FALSE(model.baseImageData());
    EXPECT_EQ(model.baseGeneration(), 0);
    EXPECT_EQ(model.tool(), Tool::crop);
    EXPECT_EQ(model.color(), (CodableColor { 0, 1, 0, 1 }));
    ASSERT_TRUE(model.pendingCrop());
    EXPECT_EQ(model.pendingCrop()->topLeft, (StrokePoint { 0.2, 0.2, 1 }));
}

TEST(AnnotationEditorModelHistory, AStepAfterUndoEmptiesRedoAndEmptyStacksDoNothing)
{
    AnnotationEditorModel model;
    QSignalSpy strokes(&model, &AnnotationEditorModel::strokesChanged);
    model.undo();
    model.redo();
    EXPECT_EQ(strokes.count(), 0);
    model.addStrokes({ namedStroke("a") });
    model.addStrokes({ namedStroke("b") });
    model.undo();
    EXPECT_EQ(model.redoStack().size(), 1u);
    // A step that changes nothing is still a step: the caller decides whether there is work.
    model.mutateStrokes([](std::vector<Stroke> &) {});
    EXPECT_EQ(model.redoStack().size(), 0u);
    // One step left after the undo plus the empty mutation makes two.
    EXPECT_EQ(model.undoStack().size(), 2u);
    // The same strokes again are no step.
    model.replaceStrokes(model.strokes());
    EXPECT_EQ(model.undoStack().size(), 2u);
}

TEST(AnnotationEditorModelHistory, ReplacingEqualStrokesStillClearsTheSelection)
{
    const Stroke stroke = namedStroke("a");
    AnnotationEditorModel model({ stroke });
    model.setTool(Tool::select);
    model.selectStroke(stroke.id());
    // Equal strokes record no step, but the selection is dropped all the same, so a caller cannot
    // count on it surviving this call.
    model.replaceStrokes({ stroke });
    EXPECT_FALSE(model.selectedStrokeID());
    EXPECT_FALSE(model.canUndo());
}

TEST(AnnotationEditorModelHistory, SnapshotsShareTheImageBytes)
{
    const QByteArray image(1024, 'x');
    AnnotationEditorModel model({}, image);
    model.addStrokes({ namedStroke("a") });
    ASSERT_TRUE(model.undoStack().front().baseImageData);
    // Comparing addresses rather than contents shows that the snapshot refers to the original
    // buffer. A deep copy per step would cost the whole image size each time.
    EXPECT_EQ(model.undoStack().front().baseImageData->constData(), image.constData());
    // A snapshot holds the state before its step, here the empty list from before the add.
    EXPECT_EQ(model.undoStack().front().strokes->size(), 0u);
}

// ---- trimming -----------------------------------------------------------------------------------

TEST(AnnotationEditorModelHistory, FiftyOneStepsKeepFifty)
{
    AnnotationEditorModel model;
    for (int step = 0; step < 51; ++step)
        model.addStrokes({ namedStroke(QString::number(step)) });
    EXPECT_EQ(model.undoStack().size(), 50u);
    // The oldest snapshot left is the state after the first step: that step cannot be undone.
    EXPECT_EQ(model.undoStack().front().strokes->size(), 1u);
    while (model.canUndo())
        model.undo();
    // Of the strokes "0" to "50", undoing everything that is left still keeps "0", because the
    // snapshot from before it was trimmed.
    EXPECT_EQ(namesOf(model.strokes()), QStringLiteral("0"));
    EXPECT_EQ(model.redoStack().size(), 50u);
}

// Built once and handed out by reference. Copies of a QByteArray share its buffer, so the tests
// can act out many large images while holding about 30 MiB.
const QByteArray &thirtyMiB()
{
    static const QByteArray bytes(30 * 1024 * 1024, '\0');
    return bytes;
}

TEST(AnnotationEditorModelHistory, SixDistinctLargeBasesKeepFive)
{
    // One buffer serves for all six images: what counts is the generation, not the address.
    AnnotationEditorModel model({}, thirtyMiB());
    // Each step saves the state before it, so these five leave snapshots of generations 0 to 4.
    for (int step = 0; step < 5; ++step)
        model.replaceBaseImage(thirtyMiB());
    EXPECT_EQ(model.undoStack().size(), 5u);
    model.replaceBaseImage(thirtyMiB());
    ASSERT_EQ(model.undoStack().size(), 5u);
    // The sixth step saved generation 5 and pushed out generation 0, the oldest, so the front is
    // now generation 1.
    EXPECT_EQ(model.undoStack().front().baseGeneration, 1);
    // Never below five for size.
    for (int step = 0; step < 4; ++step)
        model.replaceBaseImage(thirtyMiB());
    EXPECT_EQ(model.undoStack().size(), 5u);
}

TEST(AnnotationEditorModelHistory, OneBaseUnderOneGenerationCountsOnce)
{
    AnnotationEditorModel model({}, thirtyMiB());
    // None of these steps touches the base, so all eight snapshots carry generation 0 and its 30
    // MiB is counted once. Counted per snapshot it would come to 240 MiB, and the history would be
    // trimmed as with distinct bases.
    for (int step = 0; step < 8; ++step)
        model.addStrokes({ namedStroke(QString::number(step)) });
    EXPECT_EQ(model.undoStack().size(), 8u);
}

TEST(AnnotationEditorModelHistory, AMillionPointsDoNotPileUpInTheHistory)
{
    std::vector<StrokePoint> points(1'000'000, StrokePoint { 0.5, 0.5, 1 });
    const Stroke huge(QUuid::createUuid(), std::move(points), defaultAnnotationColor, 4, Tool::pen);
    const Stroke small = namedStroke("a");
    AnnotationEditorModel model({ huge, small });
    model.setTool(Tool::select);
    // Only the small stroke is selected and moved, yet each snapshot counts the points of the
    // whole list, the untouched huge stroke included.
    model.selectStroke(small.id());
    // Alternating left and right keeps the stroke close to its place while every move is still a
    // real change.
    for (int step = 0; step < 20; ++step)
        model.moveSelected(QPointF(step % 2 ? 0.01 : -0.01, 0));
    // Each copy is 24 MB: six of them fit the bound, a seventh does not.
    EXPECT_EQ(model.undoStack().size(), 6u);
    while (model.canUndo())
        model.undo();
    // Trimming removes whole snapshots and never thins one out: after all remaining undos the huge
    // stroke still has every point.
    EXPECT_EQ(model.strokes().front().points.size(), 1'000'000u);
    // Ordinary annotations never come near the bound.
    AnnotationEditorModel ordinary({ namedStroke("a") });
    for (int step = 0; step < 50; ++step)
        ordinary.addStrokes({ namedStroke(QString::number(step)) });
    EXPECT_EQ(ordinary.undoStack().size(), 50u);
}

// ---- the adopted base image ---------------------------------------------------------------------

TEST(AnnotationEditorModelHistory, AdoptedBaseReachesEarlierSnapshotsOfItsGeneration)
{
    AnnotationEditorModel model;
    model.addStrokes({ namedStroke("a") });
    model.addStrokes({ namedStroke("b") });
    // This leaves one snapshot on each stack, both of generation 0, so the adoption below has to
    // reach the redo side as well as the undo side.
    model.undo();
    model.adoptBaseImageData("saved edit");
    EXPECT_EQ(model.baseImageData(), QByteArray("saved edit"));
    // Adopting is no step and no new image: the generation stays 0 and the undo depth stays 1.
    EXPECT_EQ(model.baseGeneration(), 0);
    EXPECT_EQ(model.undoStack().size(), 1u);
    // Every way back or forth keeps the edited base: a save from any of them keeps the crop.
    model.redo();
    EXPECT_EQ(model.baseImageData(), QByteArray("saved edit"));
    model.undo();
    model.undo();
    EXPECT_EQ(namesOf(model.strokes()), QString());
    EXPECT_EQ(model.baseImageData(), QByteArray("saved edit"));
}

TEST(AnnotationEditorModelHistory, AdoptLeavesOtherGenerationsAlone)
{
    AnnotationEditorModel model;
    // The history now runs through three generations: 0 without a base, 1 with "cropped", and 2
    // after the clear, again without one.
    model.replaceBaseImage("cropped");
    model.clearAll();
    // Generation 2 is the cleared picture; what arrives now belongs to it and to nothing older.
    model.adoptBaseImageData("late");
    model.undo();
    EXPECT_EQ(model.baseImageData(), QByteArray("cropped"));
    model.undo();
    EXPECT_FALSE(model.baseImageData());
}

TEST(AnnotationEditorModelHistory, ClearAllOfABaseImageAlone)
{
    AnnotationEditorModel model({}, QByteArray("edited"));
    // There are no strokes here, but the base image alone is enough to make clearing a step with a
    // new generation. On an empty model the same call records nothing.
    model.clearAll();
    EXPECT_EQ(model.undoStack().size(), 1u);
    EXPECT_FALSE(model.baseImageData());
    EXPECT_EQ(model.baseGeneration(), 1);
    EXPECT_FALSE(model.hasContent());
}

// ---- inline text --------------------------------------------------------------------------------

TEST(AnnotationEditorModelText, CommitTrimsAndUsesTheInk)
{
    AnnotationEditorModel model;
    model.setColor(CodableColor { 0, 0, 1, 1 });
    model.setLineWidth(6);
    model.setPendingTextLocation(QPointF(0.3, 0.6));
    // Trimming has to take the Unicode em space and no-break space as well as the plain space and
    // the newline, leaving just "word".
    model.commitPendingText(QStringLiteral("\u2003 word\u00a0\n"), QPointF(0.3, 0.6));
    EXPECT_FALSE(model.pendingTextLocation());
    ASSERT_EQ(model.strokes().size(), 1u);
    const Stroke &text = model.strokes().front();
    EXPECT_EQ(text.text, QStringLiteral("word"));
    EXPECT_EQ(text.tool, Tool::text);
    // Text is stored as a stroke with a single point, the location passed to the commit.
    EXPECT_EQ(text.points, pointsOf({ { 0.3, 0.6 } }));
    EXPECT_EQ(text.color, (CodableColor { 0, 0, 1, 1 }));
    EXPECT_EQ(text.lineWidth, 6);
    EXPECT_FALSE(text.redactStyle || text.shapeKind || text.filled || text.redactMask);
}

TEST(AnnotationEditorModelText, BlankNewTextOnlyClosesTheEntry)
{
    AnnotationEditorModel model;
    model.setPendingTextLocation(QPointF(0.3, 0.6));
    model.commitPendingText(QStringLiteral(" \n\t"), QPointF(0.3, 0.6));
    EXPECT_FALSE(model.pendingTextLocation());
    EXPECT_FALSE(model.canUndo());
    model.setPendingTextLocation(QPointF(0.3, 0.6));
    // This id belongs to no stroke; cancelling must clear it together with the location, or the
    // next commit would be taken for an edit.
    model.setPendingTextEditID(QUuid::createUuid());
    model.cancelPendingText();
    EXPECT_FALSE(model.pendingTextLocation());
    EXPECT_FALSE(model.pendingTextEditID());
}

// ---- angle snapping -----------------------------------------------------------------------------

struct SnapRow {
    QPointF delta;
    QPointF expected;
};

TEST(AnnotationEditorModelSnap, SnapsToTheNearestFortyFiveDegrees)
{
    const auto polar = [](double degrees, double length) {
        const double radians = degrees * std::numbers::pi / 180;
        return QPointF(std::cos(radians) * length, std::sin(radians) * length);
    };
    // Snapping changes the direction and keeps the length: (1, 0.3) points at about 16.7 degrees,
    // so it turns to 0 with length sqrt(1.09), about 1.044. The boundary between 0 and 45 lies at
    // 22.5, hence the rows at 22 and 23; the tie itself goes to 45. A zero delta has no direction
    // and must stay zero.
    const std::vector<SnapRow> rows {
        { { 1, 0.3 }, { 1.0440306508910551, 0 } },
        { { 1, 1 }, { 1, 1 } },
        { polar(23, 2), polar(45, 2) },
        { polar(22, 2), polar(0, 2) },
        { polar(-23, 2), polar(-45, 2) },
        { polar(22.5, 1), polar(45, 1) },
        { { 0, 0 }, { 0, 0 } },
    };
    // The anchor is away from the origin, so a result returned as an offset rather than as a
    // position would fail.
    const QPointF anchor(0.25, 0.5);
    for (const SnapRow &row : rows) {
        const QPointF snapped = AnnotationEditorModel::snapToAngleStep(anchor, row.delta);
        // The tolerance absorbs the rounding of sine and cosine; an exact comparison could fail on
        // the diagonal rows.
        EXPECT_TRUE(near(snapped, anchor + row.expected, 1e-9))
            << "delta (" << row.delta.x() << ", " << row.delta.y() << ") gave (" << snapped.x() << ", "
            << snapped.y() << ")";
    }
}

} // namespace
