/*
 * Checks how detected text, faces, subjects and backgrounds turn into redaction strokes, base
 * image edits and restores. The first tests call the stroke builders directly; the others drive
 * EditorImageActions through a context of lambdas that record into the fixture or answer from it.
 * A test sets what the store or the fake recognizer will answer, starts an action, lets posted
 * events run, then reads the model, the session flags and the recorded feedback, events and
 * toasts. Time moves only when a test advances the manual clock, so timeouts are exact. Detections
 * run on worker threads and may be held at a gate, which has to be opened before the background
 * work can be drained.
 */
#include "tessaly/Editor/EditorImageActions.h"
#include "tessaly/Editor/EditorRedactionStrokes.h"

#include "Core/ManualClock.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tests/Editor/SubjectMaskImage.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using Summary = ScreenshotStore::RestoreOriginalSummary;

// The fake recognizer's answers are scripted by picture colour, so these two must stay different:
// the colour decides whether the answer for the untouched picture or for the edited base comes
// back.
constexpr QRgb pictureColour = 0xff3366aa;
constexpr QRgb editedColour = 0xff22aa44;
const QString missed = QStringLiteral("Nothing detected there — try clicking right on it");

// PNG is lossless and the fill is opaque, so the exact colour survives encoding and decoding and
// can still select the scripted answer.
QByteArray png(QRgb colour, QSize size = QSize(200, 100))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return VisionEngine::encodePNG(image);
}

// The box is in recognizer space, with y measured from the bottom edge. y 0.7 with height 0.1 is
// therefore the band 0.2 to 0.3 from the top of the picture.
OCRLine line(double x, double y, double w, double h, QString text = QStringLiteral("line"))
{
    return OCRLine(std::move(text), Rect { x, y, w, h }, 0.9f);
}

// Flattens the stroke's points to plain pairs, so tests can compare them whole or coordinate by
// coordinate.
std::vector<std::pair<double, double>> corners(const Stroke &stroke)
{
    std::vector<std::pair<double, double>> result;
    for (const StrokePoint &p : stroke.points)
        result.emplace_back(p.x, p.y);
    return result;
}

// A worker-thread gate: a detection waits at it until the test opens it.
struct Gate {
    // Guards open, which the test thread writes and the worker reads.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // Nothing sets open back to false, so after one release later detections pass straight
        // through.
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Runs whatever the pools posted back to the main thread once they are idle: the late results.
void settleBackgroundWork()
{
    // Blocks until the global pool is idle, so a worker still held at a closed gate would hang
    // here. Open the gate first.
    QThreadPool::globalInstance()->waitForDone();
    // Several rounds, because delivering one event can resume a coroutine that posts the next.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

class EditorImageActionsTest : public ::testing::Test {
protected:
    // Built here rather than in an initializer, once the members the context points at exist. The
    // actions also react to model changes such as a parked tap or a tool switch, so tests that
    // only touch the model still need this object.
    void SetUp() override { actions = std::make_unique<EditorImageActions>(context()); }
    void TearDown() override
    {
        // A failed test may leave a detection waiting.
        gate.release();
        // The actions go before the late results are delivered, while the model, clock and
        // recorders those results might reach are still alive.
        actions.reset();
        settleBackgroundWork();
    }

    // Hands out the edited base when the model has one and the stored picture otherwise. It asks
    // the fixture's own model, so a test that runs actions on a fresh model still gets the picture
    // here.
    QCoro::Task<std::optional<QByteArray>> load(QString label)
    {
        loadLabels << label;
        // Copies: QCoro moves from what co_return names.
        std::optional<QByteArray> bytes = model.baseImageData() ? model.baseImageData() : picture;
        co_return bytes;
    }

    // Most entries capture the fixture and read its members when called, so a test can change
    // storedLines, picture or saving after the actions were built. screenshotID is copied at this
    // point instead.
    EditorImageActionsContext context()
    {
        EditorImageActionsContext c;
        c.model = &model;
        c.screenshotID = screenshotID;
        c.loadBaseImageData = [this](QString label) { return load(std::move(label)); };
        c.showFeedback = [this](const QString &message) { feedback << message; };
        c.isProcessing = [this] { return processing; };
        // Keeps the writes as well as the current value. An action that never became busy leaves
        // the list empty, while one that did and finished leaves true, false; the flag alone reads
        // false in both cases.
        c.setProcessing = [this](bool value) {
            processing = value;
            processingWrites.push_back(value);
        };
        c.isSaving = [this] { return saving; };
        c.setPendingSubject = [this](std::optional<SegmentedObject> value) { subject = std::move(value); };
        c.storedLines = [this] { return storedLines; };
        c.session = &session;
        c.onCancel = [this] { ++cancels; };
        c.restoreOriginal = [this](QUuid id) -> QCoro::Task<Summary> {
            restoredIDs.push_back(id);
            co_return restoreAnswer;
        };
        c.showToast = [this](ToastKind kind) { toasts.push_back(kind); };
        c.track = [this](const QString &name, const QMap<QString, QString> &properties) {
            events.emplace_back(name, properties);
        };
        c.clock = &clock;
        c.vision = &vision;
        return c;
    }

    QMap<QString, QString> redactionEvent(const QString &bucket)
    {
        return { { QStringLiteral("tool"), QStringLiteral("redact") },
            { QStringLiteral("count_bucket"), bucket } };
    }
    // Demands exactly one event since the list was last cleared. A failed ASSERT here leaves only
    // this helper, so the calling test carries on with its remaining checks.
    void expectOneRedactionEvent(const QString &bucket)
    {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, QStringLiteral("redaction_applied"));
        EXPECT_EQ(events[0].second, redactionEvent(bucket));
    }

    ManualClock clock;
    // Outlives the detections it holds back, which may still run when a test body ends.
    Gate gate;
    // Declared before the engine because the engine's initializer uses it. The same fake is passed
    // twice, so text answers and picture analysis are scripted on one object.
    std::shared_ptr<FakeVisionRecognizer> fake = std::make_shared<FakeVisionRecognizer>();
    VisionEngine vision { fake, 1, fake };
    AnnotationEditorModel model;
    EditorSessionFlags session;
    QUuid screenshotID = QUuid::createUuid();
    // Reset by a test to act out a picture that cannot be loaded.
    std::optional<QByteArray> picture = png(pictureColour);
    // No value and an empty list mean different things. Without a value the text has to be
    // recognised; an empty list says the picture is known to hold no text, and no recognition
    // runs.
    std::optional<std::vector<OCRLine>> storedLines;
    bool processing = false;
    bool saving = false;
    // Every value passed to setProcessing, in order.
    std::vector<bool> processingWrites;
    std::optional<SegmentedObject> subject;
    QStringList feedback;
    QStringList loadLabels;
    std::vector<std::pair<QString, QMap<QString, QString>>> events;
    int cancels = 0;
    std::vector<QUuid> restoredIDs;
    Summary restoreAnswer = Summary::restored;
    std::vector<ToastKind> toasts;
    // Last member, so it would be destroyed first, before anything its context points at.
    std::unique_ptr<EditorImageActions> actions;
};

// ---- strokes from detections ---------------------------------------------------------------

TEST(EditorRedactionStrokes, LinesFacesAndRegionsFlipIntoTheEditorsSpace)
{
    // Stands for a coordinate the recognizer could not compute; comparisons with it are false, so
    // ordinary clamping cannot be relied on to catch it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char *name;
        OCRLine line;
        std::vector<std::pair<double, double>> expected;
    };
    // The pad follows the line's height, 0.15 of it. Height 0.1 gives 0.015: x runs from 0.085 to
    // 0.415, and y 0.485 to 0.615 flips to 0.385 to 0.515. Height 0.05 gives 0.0075: the left edge
    // at -0.0075 is clipped to 0, the right edge is 0.5075, and y 0.9425 to 1.0075 is clipped at 1
    // and flips to 0 to 0.0575.
    const std::vector<Row> rows {
        // pad 0.015 on every side, then y' = 1 - y.
        { "inside", line(0.1, 0.5, 0.3, 0.1), { { 0.085, 0.385 }, { 0.415, 0.515 } } },
        { "clipped at the edges", line(0.0, 0.95, 0.5, 0.05), { { 0.0, 0.0 }, { 0.5075, 0.0575 } } },
        // Numbers nobody can place: the whole picture, never less.
        { "not finite", line(nan, 0.2, 0.3, nan), { { 0.0, 0.0 }, { 1.0, 1.0 } } },
    };
    for (const Row &row : rows) {
        const Stroke stroke
            = EditorRedactionStrokes::textRedactionStroke(row.line, Stroke::RedactStyle::pixelate);
        const auto got = corners(stroke);
        // Stops the test before the loop below indexes two corners that might not be there.
        ASSERT_EQ(got.size(), 2u) << row.name;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(got[i].first, row.expected[i].first, 1e-9) << row.name;
            EXPECT_NEAR(got[i].second, row.expected[i].second, 1e-9) << row.name;
        }
        EXPECT_EQ(stroke.tool, Stroke::Tool::redact) << row.name;
        EXPECT_EQ(stroke.redactStyle, Stroke::RedactStyle::pixelate) << row.name;
        EXPECT_EQ(stroke.color, defaultAnnotationColor) << row.name;
        EXPECT_EQ(stroke.lineWidth, 4.0) << row.name;
        EXPECT_FALSE(stroke.filled.has_value()) << row.name;
        EXPECT_FALSE(stroke.redactMask.has_value()) << row.name;
    }

    // Faces are flipped but not padded. Bottom-based y 0.3 to 0.5 becomes 0.5 to 0.7 from the top,
    // and x stays 0.2 to 0.3.
    const std::vector<Stroke> faces = EditorRedactionStrokes::faceRedactionStrokes(
        { Rect { 0.2, 0.3, 0.1, 0.2 } }, Stroke::RedactStyle::solid);
    ASSERT_EQ(faces.size(), 1u);
    const auto face = corners(faces[0]);
    EXPECT_NEAR(face[0].first, 0.2, 1e-12);
    EXPECT_NEAR(face[0].second, 0.5, 1e-12);
    EXPECT_NEAR(face[1].first, 0.3, 1e-12);
    EXPECT_NEAR(face[1].second, 0.7, 1e-12);

    // Regions are used for hit testing and keep the unpadded box: the top edge is 1 - (0.5 + 0.1)
    // = 0.4. Having no lines at all gives an empty list rather than an error.
    const auto regions = EditorRedactionStrokes::textRegions(std::vector { line(0.1, 0.5, 0.3, 0.1, "a") });
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(regions[0].rect.y(), 0.4, 1e-12);
    EXPECT_EQ(regions[0].text, QStringLiteral("a"));
    EXPECT_TRUE(EditorRedactionStrokes::textRegions(std::nullopt).empty());
}

TEST(EditorRedactionStrokes, ASubjectIsMaskedByItsCellsOrCoveredWhole)
{
    // Two columns by two rows, with one diagonal set. Unlike lines and faces, a subject's box is
    // already measured from the top, so its corners come out neither flipped nor padded.
    SegmentedObject object { Rect { 0.2, 0.1, 0.4, 0.5 }, 2, 2, { true, false, false, true } };
    const std::optional<Stroke> masked
        = EditorRedactionStrokes::subjectRedactionStroke(object, Stroke::RedactStyle::blur);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->tool, Stroke::Tool::redact);
    // Compared exactly, without a tolerance, so the expected value carries the rounding of 0.2 +
    // 0.4 in doubles.
    EXPECT_EQ(corners(*masked),
        (std::vector<std::pair<double, double>> { { 0.2, 0.1 }, { 0.6000000000000001, 0.6 } }));
    EXPECT_EQ(masked->redactMask, Stroke::RedactMask::fromCells(object.cells, 2, 2));
    // Two empty optionals would also compare equal above, so this makes sure there really is a
    // mask.
    ASSERT_TRUE(masked->redactMask);

    // No cell set: the mask cannot say anything, so the whole box is redacted.
    object.cells = { false, false, false, false };
    const std::optional<Stroke> whole
        = EditorRedactionStrokes::subjectRedactionStroke(object, Stroke::RedactStyle::blur);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->redactMask.has_value());

    // A box without area has nothing to cover, so no stroke comes back, not even the whole-box
    // fallback.
    object.boundingBox.width = 0;
    EXPECT_FALSE(EditorRedactionStrokes::subjectRedactionStroke(object, Stroke::RedactStyle::blur));
}

// ---- redact all text -----------------------------------------------------------------------

TEST_F(EditorImageActionsTest, StoredLinesBecomeOneStrokeEachInOneStepWithoutTheBusyState)
{
    storedLines.emplace();
    // The tops stay within the picture: the last line starts at 229/240, about 0.954. The count of
    // 230 lands in the open-ended bucket, and the single undo step shows the strokes are added
    // together rather than one by one.
    for (int i = 0; i < 230; ++i)
        storedLines->push_back(line(0.1, i / 240.0, 0.5, 0.003));
    test::wait(actions->redactAllText());

    EXPECT_EQ(model.strokes().size(), 230u);
    EXPECT_EQ(model.undoStack().size(), 1u);
    expectOneRedactionEvent(QStringLiteral("200+"));
    // Stored lines need no picture and no recognition, so the action finishes without turning
    // busy, loading anything or calling the fake.
    EXPECT_TRUE(processingWrites.empty());
    EXPECT_EQ(fake->textCalls(), 0);
    EXPECT_TRUE(loadLabels.isEmpty());

    // A second run adds a second set; nothing is de-duplicated.
    test::wait(actions->redactAllText());
    EXPECT_EQ(model.strokes().size(), 460u);
    EXPECT_EQ(model.undoStack().size(), 2u);
    // One undo takes away the whole second set of 230 and leaves the first.
    model.undo();
    EXPECT_EQ(model.strokes().size(), 230u);
}

TEST_F(EditorImageActionsTest, EmptyStoredLinesRedactNothingAndRecordNothing)
{
    // Present but empty. Left unset, it would send the action to the recognizer instead.
    storedLines.emplace();
    test::wait(actions->redactAllText());
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(feedback.isEmpty());
    EXPECT_EQ(fake->textCalls(), 0);
}

TEST_F(EditorImageActionsTest, AnEditedBaseIsRecognisedAfreshAndItsRegionsReplaceTheStoredOnes)
{
    // Covers the entire picture, so using it by mistake would show up as one stroke instead of
    // two. Stored lines describe the picture before the edit and no longer fit once the base is
    // replaced.
    storedLines = std::vector { line(0.0, 0.0, 1.0, 1.0) };
    model.replaceBaseImage(png(editedColour));
    fake->script(editedColour,
        OCRResult(QStringLiteral("a\nb"), { line(0.1, 0.5, 0.3, 0.1, "a"), line(0.1, 0.2, 0.3, 0.1, "b") }));
    test::wait(actions->redactAllText());

    EXPECT_EQ(loadLabels, QStringList { QStringLiteral("redactAllText") });
    ASSERT_EQ(model.strokes().size(), 2u);
    EXPECT_EQ(model.undoStack().size(), 2u); // the base, then the strokes
    // The fresh lines also become the model's tap targets, so later taps hit text where it now is.
    ASSERT_EQ(model.textRegions().size(), 2u);
    EXPECT_EQ(model.textRegions()[1].text, QStringLiteral("b"));
    expectOneRedactionEvent(QStringLiteral("2-4"));
    EXPECT_EQ(processingWrites, (std::vector { true, false }));
}

TEST_F(EditorImageActionsTest, AStalledDetectorTimesOutAtFifteenSecondsAndItsLateResultIsDropped)
{
    model.replaceBaseImage(png(editedColour));
    fake->script(editedColour, OCRResult(QStringLiteral("late"), { line(0.1, 0.5, 0.3, 0.1, "late") }));
    // Runs on the worker thread just before the fake answers, which keeps the detection unfinished
    // until the gate opens.
    fake->beforeAnswer = [this](QRgb) { gate.wait(); };

    QCoro::Task<> running = actions->redactAllText();
    // Waits until the detection has reached the fake. Moving the clock earlier would not test a
    // detection that is already under way.
    ASSERT_TRUE(test::processEventsUntil([&] { return fake->textCalls() == 1; }));
    EXPECT_TRUE(processing);

    // One millisecond short of the limit nothing may happen yet. The last millisecond then brings
    // the message and ends the busy state within the advance call itself, with no event processing
    // in between.
    clock.advance(14'999ms);
    EXPECT_TRUE(feedback.isEmpty());
    EXPECT_TRUE(processing);
    clock.advance(1ms);
    EXPECT_EQ(feedback, QStringList { QStringLiteral("Text detection timed out") });
    EXPECT_FALSE(processing);
    // The task completes with the gate still closed, so the action does not wait for the stalled
    // detector.
    test::wait(running);

    // The next action may start while the old detection still runs.
    EXPECT_EQ(model.strokes().size(), 0u);
    gate.release();
    // Delivers the late answer. It must add no stroke, region, message or event, nor touch the
    // busy flag again.
    settleBackgroundWork();
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_TRUE(model.textRegions().empty());
    EXPECT_EQ(feedback.size(), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(processingWrites, (std::vector { true, false }));
}

TEST_F(EditorImageActionsTest, AQuickResultJustBeforeTheLimitIsAppliedAndTheTimerSaysNothingLater)
{
    model.replaceBaseImage(png(editedColour));
    fake->script(editedColour, OCRResult(QStringLiteral("a"), { line(0.1, 0.5, 0.3, 0.1, "a") }));
    fake->beforeAnswer = [this](QRgb) { gate.wait(); };
    QCoro::Task<> running = actions->redactAllText();
    ASSERT_TRUE(test::processEventsUntil([&] { return fake->textCalls() == 1; }));
    // The clock stands still from here until the result is in, so the answer counts as arriving at
    // 14.999 seconds however long the worker really takes.
    clock.advance(14'999ms);
    gate.release();
    test::wait(running);
    EXPECT_EQ(model.strokes().size(), 1u);
    // Far beyond the limit: a timer left running after success would report a timeout here.
    clock.advance(1h);
    EXPECT_TRUE(feedback.isEmpty());
    EXPECT_FALSE(processing);
}

TEST_F(EditorImageActionsTest, EveryActionReturnsSilentlyWhileAnotherRuns)
{
    // A face is there to be found, so an action that ignored the busy flag would leave a stroke
    // behind.
    fake->scriptAnalysis(pictureColour, { .faces = { Rect { 0.1, 0.1, 0.2, 0.2 } } });
    processing = true;
    test::wait(actions->redactFaces());
    test::wait(actions->redactAllText());
    test::wait(actions->redactTextUnderTap(QPointF(0.5, 0.5)));
    test::wait(actions->performBackground(BackgroundAction::blur));
    test::wait(actions->selectSubject(QPointF(0.5, 0.5)));
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_TRUE(feedback.isEmpty());
    // The busy check comes before the load, so not even the picture is asked for.
    EXPECT_TRUE(loadLabels.isEmpty());
    EXPECT_TRUE(processingWrites.empty());
}

TEST_F(EditorImageActionsTest, NoPictureShowsCouldntLoadImageAndEndsTheBusyState)
{
    picture.reset();
    test::wait(actions->redactFaces());
    test::wait(actions->performBackground(BackgroundAction::remove));
    test::wait(actions->selectSubject(QPointF(0.5, 0.5)));
    test::wait(actions->redactAllText());
    // Four messages also prove that each action ended the busy state, since the next one would
    // otherwise have returned silently without reporting anything.
    EXPECT_EQ(feedback, QStringList(4, QStringLiteral("Couldn't load image")));
    EXPECT_EQ(
        loadLabels, (QStringList { "redactFaces", "performBackground", "selectSubject", "redactAllText" }));
    EXPECT_FALSE(processing);
}

// ---- faces ---------------------------------------------------------------------------------

TEST_F(EditorImageActionsTest, FacesBecomeOneStepWithTheirCountBucket)
{
    struct Row {
        int faces;
        QString feedback;
        QString bucket;
    };
    for (const Row &row : std::vector<Row> { { 0, QStringLiteral("No faces detected"), {} },
             { 1, {}, QStringLiteral("1") }, { 3, {}, QStringLiteral("2-4") } }) {
        // A new model per row starts with no strokes and no undo steps. The session, events and
        // feedback belong to the fixture and are shared between rows, so they are cleared by hand.
        AnnotationEditorModel fresh;
        session = {};
        events.clear();
        feedback.clear();
        EditorImageActionsContext c = context();
        c.model = &fresh;
        EditorImageActions run(c);
        FakeVisionRecognizer::Analysis analysis;
        // Faces start at x 0.1, 0.4 and 0.7 with width 0.1, so three of them stay apart and inside
        // the picture.
        for (int i = 0; i < row.faces; ++i)
            analysis.faces.push_back(Rect { 0.1 + 0.3 * i, 0.2, 0.1, 0.2 });
        fake->scriptAnalysis(pictureColour, analysis);

        test::wait(run.redactFaces());
        EXPECT_EQ(fresh.strokes().size(), size_t(row.faces)) << row.faces;
        // Finding nothing must not leave an empty undo step that the user would have to undo for
        // no visible change.
        EXPECT_EQ(fresh.undoStack().size(), row.faces ? 1u : 0u) << row.faces;
        EXPECT_EQ(session.didRedactFacesThisSession, row.faces > 0) << row.faces;
        EXPECT_EQ(feedback, row.feedback.isEmpty() ? QStringList() : QStringList { row.feedback })
            << row.faces;
        if (row.faces) {
            expectOneRedactionEvent(row.bucket);
            EXPECT_TRUE(std::all_of(fresh.strokes().begin(), fresh.strokes().end(),
                [](const Stroke &s) { return s.tool == Stroke::Tool::redact; }));
        } else {
            EXPECT_TRUE(events.empty());
        }
        EXPECT_FALSE(processing);
    }
}

TEST_F(EditorImageActionsTest, AStalledFaceDetectionTimesOut)
{
    fake->beforeAnalysis = [this](QRgb, const char *) { gate.wait(); };
    QCoro::Task<> running = actions->redactFaces();
    // A pending timer shows that the timeout is armed. Advancing before that would move the clock
    // past nothing, and the action would then wait its full limit from the new time.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingCount() == 1; }));
    clock.advance(15s);
    test::wait(running);
    EXPECT_EQ(feedback, QStringList { QStringLiteral("Face detection timed out") });
    EXPECT_FALSE(session.didRedactFacesThisSession);
    gate.release();
}

TEST_F(EditorImageActionsTest, AResultForAPictureUndoneWhileItWasFoundIsDropped)
{
    fake->scriptAnalysis(pictureColour, { .faces = { Rect { 0.1, 0.1, 0.2, 0.2 } } });
    fake->beforeAnalysis = [this](QRgb, const char *) { gate.wait(); };
    // Replacing and undoing leaves the picture without an edit but with a step to redo, which is
    // the state the detection starts from.
    model.replaceBaseImage(png(editedColour));
    model.undo();
    QCoro::Task<> running = actions->redactFaces();
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingCount() == 1; }));
    // The crop or background edit comes back while the faces are being found on the picture
    // without it.
    model.redo();
    gate.release();
    test::wait(running);
    // The faces were located on a picture that is no longer the base, so their boxes could cover
    // the wrong places. The result is dropped without a message, but the busy state still ends.
    EXPECT_TRUE(model.strokes().empty());
    EXPECT_FALSE(session.didRedactFacesThisSession);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(feedback.isEmpty());
    EXPECT_FALSE(processing);
}

// ---- taps ----------------------------------------------------------------------------------

TEST_F(EditorImageActionsTest, ATapOnAStoredLineRedactsItAndAMissReportsThroughTheMissedFlag)
{
    // Lower-left boxes: "first" spans y 0.7-0.8 (0.2-0.3 from the top), "second" 0.3-0.4.
    storedLines = std::vector { line(0.1, 0.7, 0.5, 0.1, "first"), line(0.1, 0.3, 0.5, 0.1, "second") };
    model.setTool(Stroke::Tool::redact);
    // Counts changes of the flag. It is raised and lowered within one call, so reading its value
    // afterwards could not show that it was ever up.
    QSignalSpy missedFlag(&model, &AnnotationEditorModel::didMissRedactTargetChanged);

    // No regions yet: the model parks the tap, the actions place it on the stored lines.
    model.handleRedactTap(QPointF(0.3, 0.25));
    // The tap is placed asynchronously through the actions, so the stroke appears only after
    // events have run.
    ASSERT_TRUE(test::processEventsUntil([&] { return model.strokes().size() == 1; }));
    EXPECT_FALSE(model.pendingTextRedactLocation());
    EXPECT_EQ(model.textRegions().size(), 2u);
    const auto covered = corners(model.strokes()[0]);
    // The tapped line covers 0.2 to 0.3 from the top, and its height of 0.1 adds a pad of 0.015 at
    // both ends.
    EXPECT_NEAR(covered[0].second, 0.2 - 0.015, 1e-9);
    EXPECT_NEAR(covered[1].second, 0.3 + 0.015, 1e-9);
    expectOneRedactionEvent(QStringLiteral("1"));
    EXPECT_TRUE(processingWrites.empty());

    // Regions known, nothing under the point: the flag is raised, reported and lowered again.
    model.handleRedactTap(QPointF(0.9, 0.9));
    // One change for raising and one for lowering. Because the flag is down again, the next miss
    // is a new change and gets reported too.
    EXPECT_EQ(missedFlag.count(), 2);
    EXPECT_FALSE(model.didMissRedactTarget());
    EXPECT_EQ(feedback, QStringList { missed });
    model.handleRedactTap(QPointF(0.9, 0.95));
    EXPECT_EQ(feedback, QStringList({ missed, missed }));
    EXPECT_EQ(model.strokes().size(), 1u);
}

TEST_F(EditorImageActionsTest, ATapWithoutStoredLinesRecognisesTheText)
{
    fake->script(pictureColour, OCRResult(QStringLiteral("x"), { line(0.1, 0.7, 0.5, 0.1, "x") }));
    struct Row {
        QPointF point;
        size_t strokes;
        QStringList feedback;
    };
    // The rows share one model, so the expected stroke count is cumulative: the first tap adds a
    // stroke and the second, outside x 0.1 to 0.6, adds none.
    for (const Row &row :
        std::vector<Row> { { QPointF(0.3, 0.25), 1, {} }, { QPointF(0.9, 0.9), 1, { missed } } }) {
        test::wait(actions->redactTextUnderTap(row.point));
        EXPECT_EQ(model.strokes().size(), row.strokes);
        EXPECT_EQ(feedback, row.feedback);
    }
    // One recognition and one load per tap, with hits and misses alike; the direct call does not
    // reuse the first tap's text.
    EXPECT_EQ(fake->textCalls(), 2);
    EXPECT_EQ(loadLabels, QStringList(2, QStringLiteral("redactTextUnderTap")));

    // A picture without text: the tap reports the miss.
    fake->script(pictureColour, OCRResult());
    feedback.clear();
    test::wait(actions->redactTextUnderTap(QPointF(0.3, 0.25)));
    EXPECT_EQ(feedback, QStringList { missed });
    EXPECT_FALSE(processing);
}

// ---- background ----------------------------------------------------------------------------

TEST_F(EditorImageActionsTest, BackgroundEditsReplaceTheBaseAsOneUndoStep)
{
    struct Row {
        BackgroundAction action;
        bool hasSubject;
        QString feedback;
        bool blurred;
    };
    for (const Row &row : std::vector<Row> {
             { BackgroundAction::blur, true, {}, true },
             { BackgroundAction::remove, true, {}, false },
             { BackgroundAction::blur, false, QStringLiteral("Couldn't blur background"), false },
             { BackgroundAction::remove, false, QStringLiteral("No subject detected"), false },
         }) {
        AnnotationEditorModel fresh;
        session = {};
        feedback.clear();
        // A placeholder that makes it visible whether the edit dropped the pending subject. A
        // failed edit leaves the base alone, and then the subject must survive as well.
        subject = SegmentedObject {};
        EditorImageActionsContext c = context();
        c.model = &fresh;
        EditorImageActions run(c);
        FakeVisionRecognizer::Analysis analysis;
        // Without a mask the analysis reports no subject, and the two actions word that failure
        // differently.
        if (row.hasSubject)
            analysis.subjectMask = test::subjectMaskImage(QSize(200, 100));
        fake->scriptAnalysis(pictureColour, analysis);

        test::wait(run.performBackground(row.action));
        EXPECT_EQ(fresh.baseImageData().has_value(), row.hasSubject);
        EXPECT_EQ(fresh.undoStack().size(), row.hasSubject ? 1u : 0u);
        EXPECT_EQ(session.didChangeBackgroundThisSession, row.hasSubject);
        // Only a blur sets this flag, while the one above is set by either kind of background
        // edit.
        EXPECT_EQ(session.didBlurBackgroundThisSession, row.blurred);
        EXPECT_EQ(feedback, row.feedback.isEmpty() ? QStringList() : QStringList { row.feedback });
        // A new base drops a pending subject.
        EXPECT_EQ(subject.has_value(), !row.hasSubject);
        EXPECT_FALSE(processing);
        if (row.hasSubject) {
            const QImage edited = QImage::fromData(*fresh.baseImageData());
            // The edit keeps the picture's size. Strokes are placed in fractions of it, so a
            // different size or crop would shift them.
            EXPECT_EQ(edited.size(), QSize(200, 100));
            fresh.undo();
            // There was no edited base before, so undo goes back to having none rather than to a
            // copy of the picture.
            EXPECT_FALSE(fresh.baseImageData().has_value());
            // Undo keeps what the session did.
            EXPECT_TRUE(session.didChangeBackgroundThisSession);
        }
    }
}

// ---- subjects ------------------------------------------------------------------------------

TEST_F(EditorImageActionsTest, APickedSubjectWaitsForTheChooserAndBecomesAMaskedRedaction)
{
    fake->scriptAnalysis(pictureColour, { .subjectMask = test::subjectMaskImage(QSize(200, 100)) });
    model.setTool(Stroke::Tool::objectRedact);
    model.setPendingObjectRedactLocation(QPointF(0.3, 0.3));
    // The actions take the location as soon as it is set, so it is already cleared when the setter
    // returns.
    EXPECT_FALSE(model.pendingObjectRedactLocation());
    ASSERT_TRUE(test::processEventsUntil([&] { return subject.has_value(); }));
    EXPECT_TRUE(model.strokes().empty());
    // Approximate, since the box is derived from a mask sampled on a coarse grid.
    EXPECT_NEAR(subject->boundingBox.x, 0.25, 0.02);
    EXPECT_NEAR(subject->boundingBox.y, 0.25, 0.02);
    // Holds for the longer side, so neither dimension of the cell grid exceeds the limit.
    EXPECT_LE(std::max(subject->columns, subject->rows), EditorImageActions::subjectGridSize);
    // The subject can be handed over before the busy state ends, and a later action started too
    // early would be ignored.
    ASSERT_TRUE(test::processEventsUntil([&] { return !processing; }));

    // A copy, because redacting clears the pending subject and a reference into it would be left
    // dangling.
    const SegmentedObject picked = *subject;
    actions->redactSubject(picked);
    EXPECT_FALSE(subject.has_value());
    ASSERT_EQ(model.strokes().size(), 1u);
    const Stroke &stroke = model.strokes()[0];
    EXPECT_EQ(stroke.tool, Stroke::Tool::redact);
    EXPECT_EQ(stroke.redactMask, Stroke::RedactMask::fromCells(picked.cells, picked.columns, picked.rows));
    // Rules out that the comparison above passed with both sides empty.
    EXPECT_TRUE(stroke.redactMask.has_value());
    expectOneRedactionEvent(QStringLiteral("1"));

    // Off the subject: the miss message, nothing pending.
    test::wait(actions->selectSubject(QPointF(0.9, 0.9)));
    EXPECT_EQ(feedback, QStringList { missed });
    EXPECT_FALSE(subject.has_value());
}

TEST_F(EditorImageActionsTest, TheChooserClosesOnItsAnswersAndOnChangesToTheEdit)
{
    const SegmentedObject object { Rect { 0.2, 0.1, 0.4, 0.5 }, 1, 1, { true } };
    subject = object;
    actions->cropToSubject(object);
    EXPECT_FALSE(subject.has_value());
    // Cropping only switches the tool and proposes a crop; no stroke or new base is made yet.
    EXPECT_EQ(model.tool(), Stroke::Tool::crop);
    ASSERT_TRUE(model.pendingCrop());
    // The right edge is 0.2 + 0.4 and the bottom edge 0.1 + 0.5, both measured from the top left
    // like the subject's box.
    EXPECT_DOUBLE_EQ(model.pendingCrop()->bottomRight.x, 0.6000000000000001);
    EXPECT_DOUBLE_EQ(model.pendingCrop()->bottomRight.y, 0.6);

    model.setTool(Stroke::Tool::objectRedact);
    subject = object;
    model.setTool(Stroke::Tool::objectRedact);
    EXPECT_TRUE(subject.has_value()); // the subject tool keeps it
    model.setTool(Stroke::Tool::pen);
    EXPECT_FALSE(subject.has_value());

    subject = object;
    actions->dismissSubjectChooser();
    EXPECT_FALSE(subject.has_value());

    // A box without width only closes the chooser.
    SegmentedObject flat = object;
    flat.boundingBox.width = 0;
    subject = flat;
    actions->cropToSubject(flat);
    EXPECT_FALSE(subject.has_value());
    // Still the pen chosen earlier, so a flat box does not even switch to the crop tool.
    EXPECT_EQ(model.tool(), Stroke::Tool::pen);
    EXPECT_TRUE(model.strokes().empty());
}

// ---- the palette ---------------------------------------------------------------------------

TEST_F(EditorImageActionsTest, ThePalettesMenuStartsTheActions)
{
    // Two stored lines let the text action finish without recognition and give it a stroke count
    // of its own to wait for.
    storedLines = std::vector { line(0.1, 0.5, 0.3, 0.1), line(0.1, 0.2, 0.3, 0.1) };
    fake->scriptAnalysis(pictureColour,
        { .faces = { Rect { 0.6, 0.6, 0.1, 0.1 } }, .subjectMask = test::subjectMaskImage(QSize(200, 100)) });
    // Declared before the menu, whose restore callback holds a reference to it.
    int asked = 0;
    EditorImageActionsMenu menu(actions->paletteActions([&asked] { ++asked; }), {});
    menu.setShowRestoreOriginal(true);
    // Does nothing when no entry has the title, so a renamed entry shows up as a failed wait or
    // count below.
    const auto trigger = [&menu](const QString &title) {
        for (QAction *action : menu.actions())
            if (action->text() == title)
                action->trigger();
    };

    trigger(QStringLiteral("Redact all text"));
    // Stroke counts add up across the entries: two for the text lines, then a third for the face.
    ASSERT_TRUE(test::processEventsUntil([&] { return model.strokes().size() == 2; }));
    trigger(QStringLiteral("Redact faces"));
    ASSERT_TRUE(test::processEventsUntil([&] { return model.strokes().size() == 3; }));
    trigger(QStringLiteral("Blur background"));
    ASSERT_TRUE(test::processEventsUntil([&] { return model.baseImageData().has_value(); }));
    // The new base can appear before the busy flag drops, and Restore Original is not offered
    // while it is up.
    ASSERT_TRUE(test::processEventsUntil([&] { return !processing; }));
    EXPECT_TRUE(session.didBlurBackgroundThisSession);

    trigger(QStringLiteral("Restore Original"));
    EXPECT_EQ(asked, 1);
    // Not offered while an image action runs.
    processing = true;
    trigger(QStringLiteral("Restore Original"));
    EXPECT_EQ(asked, 1);
}

// ---- Restore Original ----------------------------------------------------------------------

TEST_F(EditorImageActionsTest, RestoreIsRefusedWhileASaveOrAnImageActionRuns)
{
    // One condition at a time, so each is shown to block the restore on its own.
    for (const auto &[isProcessing, isSaving] :
        std::vector<std::pair<bool, bool>> { { true, false }, { false, true } }) {
        processing = isProcessing;
        saving = isSaving;
        EXPECT_FALSE(actions->canRestoreOriginalNow());
        EXPECT_FALSE(actions->runRestoreOriginal());
        // Gives a wrongly started restore the chance to run, so the checks below do not pass just
        // because it was still queued.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(restoredIDs.empty());
        EXPECT_EQ(cancels, 0);
        EXPECT_FALSE(session.isRestoringOriginal);
    }
}

TEST_F(EditorImageActionsTest, RestoreShowsTheStoresAnswerAndClosesTheEditorWhatever)
{
    struct Row {
        Summary summary;
        std::optional<ToastKind> toast;
    };
    for (const Row &row : std::vector<Row> {
             { Summary::restored, ToastKind::restoredOriginal(false) },
             { Summary::restoredInTessalyOnly, ToastKind::restoredOriginal(true) },
             { Summary::revertAttemptFailed, ToastKind::keptInTessalyOnly() },
             { Summary::localRestoreFailed, ToastKind::restoreFailed() },
             { Summary::nothingRestored, std::nullopt },
             { Summary::offlineOrSharingFailed, ToastKind::restoreNeedsInternet() },
         }) {
        restoredIDs.clear();
        toasts.clear();
        cancels = 0;
        // Read when the restore runs, so it has to be set before the call below.
        restoreAnswer = row.summary;
        ASSERT_TRUE(actions->runRestoreOriginal());
        // Up as soon as the call returns, although the store answers at once: the end of the
        // restore is left to the event loop, which gives the checks below a running restore to
        // test against.
        EXPECT_TRUE(session.isRestoringOriginal);
        // While it runs, neither a second restore nor an image action starts.
        EXPECT_FALSE(actions->runRestoreOriginal());
        test::wait(actions->redactFaces());
        // The restore flag blocks image actions just as the busy flag does, before the picture is
        // loaded.
        EXPECT_TRUE(loadLabels.isEmpty());

        ASSERT_TRUE(test::processEventsUntil([&] { return cancels == 1; }));
        // Exactly one request, for this screenshot; the refused second call did not reach the
        // store.
        EXPECT_EQ(restoredIDs, std::vector { screenshotID });
        EXPECT_EQ(toasts, row.toast ? std::vector { *row.toast } : std::vector<ToastKind> {});
        // Lowered whatever the answer, failures included. The next row could not start otherwise.
        EXPECT_FALSE(session.isRestoringOriginal);
    }

    // Without a store: no toast, the editor still closes.
    EditorImageActionsContext c = context();
    // An empty function is accepted and the call still returns true; there is just no answer to
    // show.
    c.restoreOriginal = nullptr;
    EditorImageActions storeless(c);
    cancels = 0;
    toasts.clear();
    ASSERT_TRUE(storeless.runRestoreOriginal());
    ASSERT_TRUE(test::processEventsUntil([&] { return cancels == 1; }));
    EXPECT_TRUE(toasts.empty());
}

} // namespace
} // namespace tessaly
