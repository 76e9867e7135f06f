// The editor view without a library: the crop size rules and fields, the eyedropper's pixel
// read, text regions from stored lines, the feedback line on the clock, Cancel, and the save
// hand-off (a staged base, the failures, "edit_saved").

#include "tessaly/Editor/ScreenshotEditorView.h"

#include "Core/ManualClock.h"
#include "Drawing/AnnotationDraw.h"
#include "Drawing/AnnotationEditorModel.h"
#include "Drawing/AnnotationTextRegion.h"
#include "Drawing/DisplayPicture.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tessaly/Editor/AnnotationCanvas.h"
#include "tessaly/Editor/CropSizeControls.h"
#include "tessaly/Editor/EditorImageActionsMenu.h"
#include "tessaly/Editor/EditorPaletteButton.h"
#include "tessaly/Editor/EditorToolPalette.h"
#include "tessaly/Editor/EditorZoomContainer.h"
#include "tessaly/Editor/EyedropperOverlay.h"
#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tests/support/FileMode.h"
#include "tests/Editor/SubjectMaskImage.h"
#include "tests/support/TaskWait.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// A short two-point pen line in coordinates normalized to the picture, from (0.1, y) to (0.3, y +
// 0.05). Each call makes a fresh id, so several of them can live in one model.
Stroke pen(double y = 0.1)
{
    return Stroke(QUuid::createUuid(), { { 0.1, y, 1 }, { 0.3, y + 0.05, 1 } }, CodableColor { 1, 0, 0, 1 },
        4, Stroke::Tool::pen);
}

// One call of the editor's save callback, kept so that the test can play the part of the saver.
// The view goes on saving until the test calls `completion` with true or false. `stagedBase` is
// the path of a newly written base picture, or empty when the base did not change.
struct SaveCall {
    std::vector<Stroke> strokes;
    bool sealConfirmed = false;
    std::optional<QString> stagedBase;
    ScreenshotEditorView::SaveCompletion completion;
};

// Runs a real editor view against a small picture on disk, with its callbacks recorded in the
// members below. A test that needs another picture, path or shared state changes `picture`,
// `original` or `shot` first and then calls `make`, because the view gets its inputs there.
// Nothing is built in SetUp beyond the files and settings, so a test that forgets `make` has a
// null `view`.
class ScreenshotEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Settings go to an INI file in the temporary folder, so a run neither reads nor changes
        // the settings of the user who starts the tests.
        settings = std::make_unique<QSettings>(folder.filePath("Tessaly.conf"), QSettings::IniFormat);
        picture = QImage(200, 100, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        original = folder.filePath(QStringLiteral("shot.png"));
        ASSERT_TRUE(picture.save(original));
        shot.originalPath = original;
        shot.width = 200;
        shot.height = 100;
    }
    void TearDown() override
    {
        // The order matters. The view goes first, so that late results find no editor to change.
        // Then the pool is drained, and the events its workers posted are delivered while `vision`
        // and the rest of the fixture still exist.
        view.reset();
        // The vision engine's late answers are delivered before it goes.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // Builds and shows the view, then waits until the edited base, if there is one, has been
    // looked up. The view has to be shown because `isVisible` is false for any child of a hidden
    // window. Without vision the engine pointer keeps its default, which the view takes as having
    // no image actions.
    void make(bool withVision = true)
    {
        ScreenshotEditorView::Inputs inputs;
        if (withVision)
            inputs.vision = &vision;
        inputs.showToast = [this](ToastKind kind) { toasts.push_back(kind); };
        inputs.screenshot = shot;
        inputs.baseImage = picture;
        inputs.clock = &clock;
        inputs.settings = settings.get();
        inputs.track = [this](const QString &name, const QMap<QString, QString> &properties) {
            events.emplace_back(name, properties);
        };
        inputs.onSave = [this](std::vector<Stroke> strokes, bool sealed, std::optional<QString> staged,
                            ScreenshotEditorView::SaveCompletion completion) {
            // Everything is moved into the record and nothing is answered here, so a test can
            // inspect the view in the middle of a save.
            saves.push_back(
                SaveCall { std::move(strokes), sealed, std::move(staged), std::move(completion) });
        };
        inputs.onCancel = [this] { ++cancels; };
        inputs.onCropBaked = [this](int64_t w, int64_t h) { baked.emplace_back(w, h); };
        inputs.requestSealConfirmation
            = [this](bool participant, std::function<void()> confirm, std::function<void()> cancel) {
                  sealAsks.push_back(participant);
                  sealConfirm = std::move(confirm);
                  sealCancel = std::move(cancel);
              };
        view = std::make_unique<ScreenshotEditorView>(std::move(inputs));
        view->resize(900, 700);
        view->show();
        // Without this wait a test could edit or save while the base is still loading. The ASSERT
        // only leaves `make`, not the test that called it, but the failure is still recorded.
        ASSERT_TRUE(test::processEventsUntil([&] { return !view->isLoadingEditedBase(); }, 10'000));
    }
    // Presses Done without waiting for the outcome. The returned object is held in a local only to
    // use the result and is dropped at once, so tests wait for an effect instead: an entry in
    // `saves` or `sealAsks`, or the failure alert.
    void done() { [[maybe_unused]] auto finishing = view->finishEditing(); }
    QStringList hiddenSiblings() const
    {
        // Staged bases are dot files, which a directory listing leaves out unless `QDir::Hidden`
        // is given. An empty result means that no temporary file was left beside the original.
        return QDir(folder.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp-"));
    }

    // Declared first and therefore destroyed last: the settings object may still write its file
    // into this folder when it is destroyed.
    QTemporaryDir folder;
    std::unique_ptr<QSettings> settings;
    // Time moves only when a test calls `advance`, so message durations are checked exactly and
    // without sleeping.
    ManualClock clock;
    QImage picture;
    QString original;
    Screenshot shot { QUuid::createUuid() };
    // Scripted by the colour of the picture's top-left pixel.
    std::shared_ptr<FakeVisionRecognizer> fake = std::make_shared<FakeVisionRecognizer>();
    // Must stay below `fake`, because members are initialized in the order of declaration and this
    // one takes the pointer.
    VisionEngine vision { fake, 1, fake };
    std::vector<ToastKind> toasts;
    std::unique_ptr<ScreenshotEditorView> view;
    std::vector<std::pair<QString, QMap<QString, QString>>> events;
    std::vector<SaveCall> saves;
    std::vector<std::pair<int64_t, int64_t>> baked;
    std::vector<bool> sealAsks;
    std::function<void()> sealConfirm;
    std::function<void()> sealCancel;
    int cancels = 0;
};

// ---- redaction display ------------------------------------------------------------------------------

// Vertical stripes, black and white, four pixels each: any of them left inside a redaction shows.
QImage stripedPicture()
{
    // Columns 0 to 3 are black, 4 to 7 white, and so on. Any stretch of eight columns therefore
    // holds both extremes, while a blur or a pixel block much wider than a stripe comes out near
    // the middle grey of 127.
    QImage image(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// The grey levels the canvas shows along its middle row between two normalized x positions,
// kept a few view pixels inside them (clear of the dashed outline).
std::vector<int> shownRow(AnnotationCanvas &canvas, double fromX, double toX, double y)
{
    const QImage shown = canvas.grab().toImage();
    std::vector<int> levels;
    const int row = int(y * shown.height());
    for (int x = int(fromX * shown.width()) + 4; x < int(toX * shown.width()) - 4; ++x)
        levels.push_back(qGray(shown.pixel(x, row)));
    return levels;
}

// The distance between the darkest and the lightest level: 255 where a black and a white stripe
// both show, near 0 on an even surface. The list must not be empty, since both iterators are
// dereferenced.
int spread(const std::vector<int> &levels)
{
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    return *high - *low;
}

// The average level, cut to a whole number. It needs at least one level to divide by. Spread alone
// cannot tell a patch from a black box, since both are even, so the tests check this too.
int mean(const std::vector<int> &levels)
{
    return int(std::accumulate(levels.begin(), levels.end(), 0LL) / int64_t(levels.size()));
}

TEST_F(ScreenshotEditorViewTest, AFinishedBlurOrPixelateRedactionShowsItsPatchOverThePicture)
{
    // Replaced before `make`, which hands the picture to the view.
    picture = stripedPicture();
    make();
    AnnotationEditorModel &model = view->model();
    AnnotationCanvas *canvas = view->canvas();
    ASSERT_TRUE(canvas);
    struct Row {
        const char *name;
        Stroke::RedactStyle style;
        std::vector<StrokePoint> points;
    };
    // The second row gives its corners in reverse order, so the box has to be normalized before
    // the patch is cut and drawn.
    const Row rows[] = {
        { "blur", Stroke::RedactStyle::blur, { { 0.2, 0.2, 1 }, { 0.6, 0.8, 1 } } },
        { "pixelate", Stroke::RedactStyle::pixelate, { { 0.6, 0.8, 1 }, { 0.2, 0.2, 1 } } },
        // A redaction written elsewhere with more points: its box is its first and last point.
        { "blur of three points", Stroke::RedactStyle::blur,
            { { 0.2, 0.2, 1 }, { 0.45, 0.5, 1 }, { 0.6, 0.8, 1 } } },
    };
    for (const Row &row : rows) {
        model.clearAll();
        // Unredacted, the stripes show in full.
        EXPECT_GT(spread(shownRow(*canvas, 0.2, 0.6, 0.5)), 200) << row.name;
        const Stroke redaction(QUuid::createUuid(), row.points, CodableColor {}, 4, Stroke::Tool::redact,
            std::nullopt, row.style);
        model.addStrokes({ redaction });
        // The patch is computed in the background after the stroke is added. Reading the canvas
        // before it matches the stroke would catch whatever stands in for it, not the finished
        // patch.
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return AnnotationDraw::patchMatches(redaction, model.redactPatches()); }, 10'000))
            << row.name;
        const std::vector<int> inside = shownRow(*canvas, 0.2, 0.6, 0.5);
        EXPECT_LT(spread(inside), 40) << row.name << ": a stripe shows through the redaction";
        // The stripes average to about 127. A mean between 60 and 200 together with a small spread
        // therefore says that the box shows the blended picture, neither solid black nor plain
        // white.
        EXPECT_GT(mean(inside), 60) << row.name << ": the redaction is black, not its patch";
        EXPECT_LT(mean(inside), 200) << row.name;
        EXPECT_GT(spread(shownRow(*canvas, 0.02, 0.18, 0.5)), 200) << row.name << ": beside it the picture shows";
    }
}

TEST_F(ScreenshotEditorViewTest, ARedactionBeingDrawnShowsTheLivePreviewInsideItsBox)
{
    picture = stripedPicture();
    make();
    AnnotationEditorModel &model = view->model();
    AnnotationCanvas *canvas = view->canvas();
    model.setTool(Stroke::Tool::redact);
    model.setRedactStyle(Stroke::RedactStyle::blur);
    // While a stroke is being drawn there is no finished patch for it. The canvas cuts the box out
    // of a preview of the whole picture, which is made in the background once the tool and the
    // style are set, so it has to exist before the drag starts.
    ASSERT_TRUE(test::processEventsUntil([&] { return model.redactPreview().has_value(); }, 10'000));
    model.beginStroke(QPointF(0.2, 0.2));
    model.continueStroke(QPointF(0.6, 0.8), false);
    const std::vector<int> inside = shownRow(*canvas, 0.2, 0.6, 0.5);
    EXPECT_LT(spread(inside), 40) << "a stripe shows through the redaction being drawn";
    EXPECT_GT(mean(inside), 60);
    EXPECT_GT(spread(shownRow(*canvas, 0.62, 0.98, 0.5)), 200) << "the preview shows only inside the box";
    // Solid shows no preview: the box is black while it is drawn.
    model.endStroke();
    // The style is changed only after the first stroke has ended. Switching to solid drops the
    // preview at once, without a wait, and the next box is drawn black from its first movement.
    model.setRedactStyle(Stroke::RedactStyle::solid);
    EXPECT_FALSE(model.redactPreview());
    model.beginStroke(QPointF(0.2, 0.2));
    model.continueStroke(QPointF(0.6, 0.8), false);
    EXPECT_LT(mean(shownRow(*canvas, 0.2, 0.6, 0.5)), 5);
}

// ---- crop size ---------------------------------------------------------------------------------------

TEST(ScreenshotEditorCrop, SizeFromCornersAndTypedSizes)
{
    const QSize image(1000, 500);
    // The box spans 0.25 of 1000 and 0.4 of 500 pixels, which gives 250 × 200. The later cases set
    // the floor: a box without area, or one with a corner that is not a number, gives 1 × 1 and
    // never 0.
    const PendingCrop crop { { 0.1, 0.2, 1 }, { 0.35, 0.6, 1 } };
    EXPECT_EQ(ScreenshotEditorView::cropPixelSize(crop, image), QSize(250, 200));
    // Reversed corners give the same size.
    EXPECT_EQ(ScreenshotEditorView::cropPixelSize(PendingCrop { crop.bottomRight, crop.topLeft }, image),
        QSize(250, 200));
    EXPECT_EQ(
        ScreenshotEditorView::cropPixelSize(PendingCrop { { NAN, 0, 1 }, { 1, 1, 1 } }, image), QSize(1, 1));
    EXPECT_EQ(ScreenshotEditorView::cropPixelSize(PendingCrop { { 0.5, 0.5, 1 }, { 0.5, 0.5, 1 } }, image),
        QSize(1, 1));
}

TEST_F(ScreenshotEditorViewTest, TypedCropSizesAreClampedIntoThePictureOnWholePixels)
{
    make();
    AnnotationEditorModel &model = view->model();
    struct Case {
        const char *name;
        int64_t width;
        int64_t height;
        QRectF expected; // in pixels of the 1000 × 500 picture
    };
    // Each row starts from the crop at (100, 100) of 250 × 200 pixels. A size is first limited to
    // between 1 and the picture's own, and then the box is moved back inside if it sticks out. A
    // height of 480 from 100 would end at 580, so the top moves up to 20 and the height is kept.
    const Case cases[] = {
        { "as typed", 300, 100, QRectF(100, 100, 300, 100) },
        { "wider than the picture", 2000, 200, QRectF(0, 100, 1000, 200) },
        { "negative", -5, 200, QRectF(100, 100, 1, 200) },
        { "zero", 0, 0, QRectF(100, 100, 1, 1) },
        { "past the bottom", 250, 480, QRectF(100, 20, 250, 480) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Tool and crop are set again in each round, so that a row does not start from the result
        // of the one before.
        model.setTool(Stroke::Tool::crop);
        model.setPendingCrop(StrokePoint { 0.1, 0.2, 1 }, StrokePoint { 0.35, 0.6, 1 });
        view->applyCropSize(c.width, c.height, QSize(1000, 500));
        const PendingCrop crop = *model.pendingCrop();
        EXPECT_NEAR(crop.topLeft.x * 1000, c.expected.left(), 1e-9);
        EXPECT_NEAR(crop.topLeft.y * 500, c.expected.top(), 1e-9);
        EXPECT_NEAR(crop.bottomRight.x * 1000, c.expected.right(), 1e-9);
        EXPECT_NEAR(crop.bottomRight.y * 500, c.expected.bottom(), 1e-9);
    }
}

TEST(ScreenshotEditorCrop, SizeFieldsTakeOnlyStrictSignedWholeNumbers)
{
    // A sign is allowed, but spaces are not trimmed, a number followed by letters is not cut
    // short, and a value too large for 64 bits is refused instead of being wrapped or limited.
    // Negative numbers pass here; it is `applyCropSize` that raises them to 1.
    const std::pair<const char *, std::optional<int64_t>> cases[] = {
        { "640", 640 },
        { "+12", 12 },
        { "-5", -5 },
        { "12a", std::nullopt },
        { "", std::nullopt },
        { " 5", std::nullopt },
        { "1.5", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "--1", std::nullopt },
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CropSizeControls::parseStrictInteger(QString::fromLatin1(text)), expected);
    }
}

TEST(ScreenshotEditorCrop, FieldsCommitOnlyWhenFocusLeavesThem)
{
    std::vector<std::pair<int64_t, int64_t>> commits;
    QWidget window;
    auto *controls = new CropSizeControls([&](int64_t w, int64_t h) { commits.emplace_back(w, h); }, &window);
    auto *elsewhere = new QLineEdit(&window);
    elsewhere->move(0, 80);
    controls->setPixelSize(QSize(250, 200));
    window.show();
    // Focus changes reach the fields only in the active window, and the commit hangs on the focus
    // leaving.
    QApplication::setActiveWindow(&window);
    controls->widthField()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(controls->isEditingSize());
    controls->widthField()->setText(QStringLiteral("640"));
    EXPECT_TRUE(commits.empty()); // typing alone never commits
    // The text is invalid, so the commit falls back to the known height: 640 is taken from the
    // first field and 200 from `setPixelSize`. One bad field does not discard the other.
    controls->heightField()->setText(QStringLiteral("12a"));
    elsewhere->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0], std::make_pair(int64_t(640), int64_t(200)));
    EXPECT_FALSE(controls->isEditingSize());
    // The controls only report the wish. Their label follows `setPixelSize`, which the owner calls
    // once it has accepted a size, so it still shows the old one here.
    EXPECT_EQ(controls->sizeLabel()->text(), QStringLiteral("250 × 200"));
}

TEST_F(ScreenshotEditorViewTest, ACropIsBakedIntoANewBaseWithRedactionsKeptLiveAndTwoUndoSteps)
{
    make();
    AnnotationEditorModel &model = view->model();
    Stroke redaction(QUuid::createUuid(), { { 0.5, 0.5, 1 }, { 0.7, 0.7, 1 } }, CodableColor {}, 4,
        Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    Stroke outside(QUuid::createUuid(), { { 0.0, 0.0, 1 }, { 0.05, 0.05, 1 } }, CodableColor {}, 4,
        Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::blur);
    model.addStrokes({ pen(0.6), redaction, outside });
    const size_t stepsBefore = model.undoStack().size();
    // The corners are given in reverse. In the 200 × 100 picture the box runs from (50, 25) to
    // (100, 50), hence the 50 × 25 base. Strokes are mapped by (x - 0.25) / 0.25, so 0.5 becomes
    // 1.0 and 0.7 becomes 1.8. Redactions stay live strokes even when they fall outside the new
    // picture, so their points must not be limited to 0...1.
    const bool ok = test::wait(view->bakeCrop(PendingCrop { { 0.5, 0.5, 1 }, { 0.25, 0.25, 1 } }));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(model.baseImageData());
    EXPECT_EQ(EditedBaseFile::pixelSize(*model.baseImageData()), QSize(50, 25));
    ASSERT_EQ(model.strokes().size(), 2u); // the pen stroke is burnt in
    EXPECT_EQ(model.strokes()[0].id(), redaction.id());
    EXPECT_NEAR(model.strokes()[0].points[0].x, 1.0, 1e-9);
    EXPECT_NEAR(model.strokes()[0].points[1].x, 1.8, 1e-9);
    EXPECT_LT(model.strokes()[1].points[0].x, 0); // outside the crop: kept, outside 0...1
    EXPECT_EQ(model.undoStack().size(), stepsBefore + 2);
    EXPECT_TRUE(view->didCropThisSession());
    // The bake adds two undo steps. The first undo still leaves the new base in place, and only
    // the second takes it away.
    model.undo();
    EXPECT_TRUE(model.baseImageData());
    model.undo();
    EXPECT_FALSE(model.baseImageData());
}

TEST_F(ScreenshotEditorViewTest, ACropAtFractionalCornersLeavesEveryCoveredColumnCoveredInTheSavedPicture)
{
    make();
    AnnotationEditorModel &model = view->model();
    // Columns 50 to 60 covered, the last one only in part (its box ends at 60.3 pixels).
    const Stroke redaction(QUuid::createUuid(), { { 0.25, 0.2, 1 }, { 60.3 / 200, 0.8, 1 } }, CodableColor {},
        4, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
    model.addStrokes({ redaction });
    // The crop starts and ends half a pixel into a column (50.5 to 150.5): the cut keeps
    // columns 50 to 150.
    model.setTool(Stroke::Tool::crop);
    // The strokes have to be mapped against the whole-pixel cut, not against the fractional
    // corners. Columns 50 to 150 make 101 columns, so the redaction that began at column 50 must
    // begin at 0. Mapped from 50.5 it would start half a column too early and end too early as
    // well, which could uncover column 60.
    model.setPendingCrop(StrokePoint { 50.5 / 200, 0, 1 }, StrokePoint { 150.5 / 200, 1, 1 });
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    ASSERT_TRUE(saves[0].stagedBase);
    const QImage base(*saves[0].stagedBase);
    ASSERT_EQ(base.size(), QSize(101, 100));
    const std::optional<QImage> saved = DisplayPicture::render(base, saves[0].strokes, false);
    ASSERT_TRUE(saved);
    // Column n of the saved picture is column n + 50 of the original, so 0, 10 and 12 stand for
    // 50, 60 and 62. The rows from 25 to 70 lie well inside the redaction, which covers 20 to 80.
    for (int y = 25; y < 75; y += 5) {
        EXPECT_EQ(qGray(saved->pixel(0, y)), 0) << "column 50 uncovered at row " << y;
        EXPECT_EQ(qGray(saved->pixel(10, y)), 0) << "column 60 uncovered at row " << y;
        EXPECT_EQ(saved->pixel(12, y), picture.pixel(62, y)) << "column 62 covered at row " << y;
    }
}

TEST_F(ScreenshotEditorViewTest, ACropIsRefusedForATinyBoxAndForAStrokeOfAnUnknownTool)
{
    make();
    AnnotationEditorModel &model = view->model();
    // The box is 0.0005 × 200 = 0.1 pixels wide, so the height of 40 pixels does not save it.
    EXPECT_FALSE(test::wait(view->bakeCrop(PendingCrop { { 0.2, 0.2, 1 }, { 0.2005, 0.6, 1 } })));
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Couldn't crop image"));
    // A stroke of a tool this version does not know may be a redaction: it is never burnt in.
    const QByteArray json
        = R"([{"id":"8C1F2A3B-0000-4000-8000-000000000001","points":[{"x":0.3,"y":0.3,"pressure":1},{"x":0.6,"y":0.6,"pressure":1}],"color":{"red":0,"green":0,"blue":0,"alpha":1},"lineWidth":4,"tool":"futureRedact"}])";
    const Result<FailableStrokes> decoded = decodeStrokesJSON(json);
    ASSERT_TRUE(decoded.ok());
    ASSERT_EQ(decoded.value().strokes.size(), 1u);
    ASSERT_TRUE(decoded.value().strokes[0].decodedUnknownTool());
    model.addStrokes(decoded.value().strokes);
    // Lets the first message run out. Otherwise the same text would still be on show and the next
    // check would pass without a second refusal.
    clock.advance(3s);
    EXPECT_FALSE(test::wait(view->bakeCrop(PendingCrop { { 0.1, 0.1, 1 }, { 0.9, 0.9, 1 } })));
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Couldn't crop image"));
    EXPECT_FALSE(model.baseImageData());
    EXPECT_FALSE(view->isProcessing());
}

// ---- eyedropper ----------------------------------------------------------------------------------

TEST(ScreenshotEditorEyedropper, PixelsAreReadUnpremultipliedAndAlwaysOpaque)
{
    QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
    image.setPixel(0, 0, qRgba(128, 0, 0, 128)); // premultiplied: full red at half alpha
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    // The stored red of 128 is divided by the alpha of 128, which gives 1, and the alpha is then
    // replaced by 1. A fully transparent pixel has nothing to divide by and reads as opaque black.
    // Coordinates outside the image give no colour instead of the nearest one.
    const std::optional<CodableColor> half = ScreenshotEditorView::pixelColor(image, 0, 0);
    ASSERT_TRUE(half);
    EXPECT_FLOAT_EQ(half->red, 1);
    EXPECT_FLOAT_EQ(half->green, 0);
    EXPECT_FLOAT_EQ(half->alpha, 1);
    EXPECT_EQ(ScreenshotEditorView::pixelColor(image, 1, 0), (CodableColor { 0, 0, 0, 1 }));
    EXPECT_FALSE(ScreenshotEditorView::pixelColor(image, 2, 0));
    EXPECT_FALSE(ScreenshotEditorView::pixelColor(image, 0, -1));
}

TEST(ScreenshotEditorEyedropper, ClicksBesideTheFittedPictureSampleNothing)
{
    // A 2:1 picture in a square overlay: bands above and below.
    const QSizeF size(100, 100);
    // The picture is 100 × 50 here and covers y from 25 to 75, so y = 10 is in the upper band.
    // Points on the edge still count: (100, 75) is the far corner, exactly (1, 1). Without an
    // aspect ratio there is no picture to hit.
    EXPECT_FALSE(EyedropperOverlay::normalizedSamplePoint(QPointF(50, 10), size, 2.0));
    EXPECT_EQ(EyedropperOverlay::normalizedSamplePoint(QPointF(100, 75), size, 2.0), QPointF(1, 1));
    EXPECT_EQ(EyedropperOverlay::normalizedSamplePoint(QPointF(0, 25), size, 2.0), QPointF(0, 0));
    EXPECT_FALSE(EyedropperOverlay::normalizedSamplePoint(QPointF(50, 50), size, std::nullopt));
    // The sample starts in the centre. Four steps to the left end at 0.3, so a step is 0.05, and
    // ten more would reach -0.2 but stop at exactly 0.
    EyedropperOverlay overlay(2.0, [](std::optional<QPointF>) {});
    for (int i = 0; i < 4; ++i)
        overlay.moveSample(-EyedropperOverlay::step, 0);
    EXPECT_NEAR(overlay.samplePoint().x(), 0.3, 1e-9);
    for (int i = 0; i < 10; ++i)
        overlay.moveSample(-EyedropperOverlay::step, 0);
    EXPECT_EQ(overlay.samplePoint().x(), 0);
}

TEST_F(ScreenshotEditorViewTest, SamplingTheRightEdgeTakesTheLastColumnAndEndsTheEyedropper)
{
    picture.setPixel(199, 99, qRgb(10, 200, 30));
    make();
    AnnotationEditorModel &model = view->model();
    model.setIsEyedropperActive(true);
    EXPECT_TRUE(view->findChild<EyedropperOverlay *>());
    // A position of 1 times 200 columns would be column 200, one past the end. It has to be
    // brought back to column 199 and row 99, the single pixel that was coloured for this test.
    view->sampleColor(QPointF(1, 1));
    EXPECT_FLOAT_EQ(model.color().green, 200 / 255.0f);
    EXPECT_FALSE(model.isEyedropperActive());
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Color sampled"));
    // Beside the picture: the eyedropper ends without a change or a message.
    clock.advance(3s);
    model.setIsEyedropperActive(true);
    view->sampleColor(std::nullopt);
    EXPECT_FALSE(model.isEyedropperActive());
    EXPECT_FALSE(view->backgroundFeedback());
}

TEST_F(ScreenshotEditorViewTest, TheScreenReaderMovesTheSamplePointByNamedActionsAndSamplesWithTheDefault)
{
    // Left half dark, right half light: where the sample lands decides the colour picked.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, x < 100 ? qRgb(20, 20, 20) : qRgb(240, 240, 240));
    make();
    AnnotationEditorModel &model = view->model();
    model.setIsEyedropperActive(true);
    auto *overlay = view->findChild<EyedropperOverlay *>();
    ASSERT_TRUE(overlay);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(overlay);
    ASSERT_TRUE(element);
    // The actions are called through the accessibility interface, the way a screen reader does it,
    // so the names and the value text checked here are what its user hears.
    QAccessibleActionInterface *actions = element->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Color sampler"));
    EXPECT_EQ(element->text(QAccessible::Description), QStringLiteral("Activate to sample the color at this point"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("50% from the left, 50% from the top"));
    EXPECT_EQ(actions->actionNames(),
        QStringList({ QAccessibleActionInterface::pressAction(), QStringLiteral("Move Sample Left"),
            QStringLiteral("Move Sample Right"), QStringLiteral("Move Sample Up"),
            QStringLiteral("Move Sample Down") }));

    // The named moves never sample; they stop at the picture's edges.
    for (int i = 0; i < 4; ++i)
        actions->doAction(QStringLiteral("Move Sample Left"));
    // One move down goes to 55%, and the twenty moves up that follow stop at 0. The sample ends at
    // 30% across, which is column 60 in the dark half. Column 100, where it started, is light, so
    // the picked colour shows that the moves were used.
    actions->doAction(QStringLiteral("Move Sample Down"));
    for (int i = 0; i < 20; ++i)
        actions->doAction(QStringLiteral("Move Sample Up"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("30% from the left, 0% from the top"));
    EXPECT_TRUE(model.isEyedropperActive());
    EXPECT_FALSE(view->backgroundFeedback());

    // The default action samples there (the dark half) and ends the eyedropper.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FLOAT_EQ(model.color().red, 20 / 255.0f);
    EXPECT_FALSE(model.isEyedropperActive());
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Color sampled"));
}

// ---- text regions, feedback, cancel --------------------------------------------------------------

TEST_F(ScreenshotEditorViewTest, TheFeedbackLineShowsEachMessageForItsOwnTwoAndAHalfSeconds)
{
    make();
    view->showFeedback(QStringLiteral("first"));
    EXPECT_TRUE(view->feedbackLine()->isVisible());
    clock.advance(2s);
    view->showFeedback(QStringLiteral("first")); // the same message keeps its wait
    // The text was set at 0 s and repeated at 2 s. At 2.6 s it is gone, so the repetition did not
    // restart the 2.5 s.
    clock.advance(600ms);
    EXPECT_FALSE(view->backgroundFeedback());
    EXPECT_FALSE(view->feedbackLine()->isVisible());
    view->showFeedback(QStringLiteral("one"));
    clock.advance(2s);
    view->showFeedback(QStringLiteral("two")); // a new message gets a full 2.5 s
    // Now 3 s after "one" and 1 s after "two". If the timer of the first message were still
    // running, it would have cleared the second at 2.5 s.
    clock.advance(1s);
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("two"));
    clock.advance(1600ms);
    EXPECT_FALSE(view->backgroundFeedback());
}

TEST_F(ScreenshotEditorViewTest, AMessageLiesOverThePictureAreaWithoutMovingThePicture)
{
    make();
    AnnotationCanvas *canvas = view->canvas();
    // Delivers pending layout requests, so that the rectangles taken before and after the message
    // are both final. Without this a later shift of the picture would go unnoticed.
    QCoreApplication::sendPostedEvents();
    const QRect picture(canvas->mapTo(view.get(), QPoint(0, 0)), canvas->size());
    view->showFeedback(QStringLiteral("Color sampled"));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(view->feedbackLine()->isVisible());
    EXPECT_EQ(QRect(canvas->mapTo(view.get(), QPoint(0, 0)), canvas->size()), picture);
    // At the foot of the picture's area, just above the palette.
    const QRect line = view->feedbackLine()->geometry();
    EXPECT_EQ(line.bottom(), view->zoomContainer()->geometry().bottom());
    EXPECT_EQ(line.width(), view->zoomContainer()->width());
    clock.advance(3s);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(view->feedbackLine()->isVisible());
    EXPECT_EQ(QRect(canvas->mapTo(view.get(), QPoint(0, 0)), canvas->size()), picture);
}

TEST_F(ScreenshotEditorViewTest, CancelAsksOnlyWhileThereIsSomethingToUndo)
{
    make();
    // Nothing has been edited yet, so the callback runs directly and no dialog appears.
    view->handleCancel();
    EXPECT_EQ(cancels, 1);
    view->model().addStrokes({ pen() });
    view->handleCancel();
    ASSERT_TRUE(view->discardConfirmation());
    EXPECT_EQ(view->discardConfirmation()->titleLabel()->text(), QStringLiteral("Discard Changes?"));
    EXPECT_EQ(view->discardConfirmation()->cancelButton()->text(), QStringLiteral("Keep Editing"));
    EXPECT_EQ(view->discardConfirmation()->cancelButton()->accessibleName(), QStringLiteral("Keep Editing"));
    view->discardConfirmation()->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(view->model().strokes().size(), 1u);
    // Lets the events of the closed dialog run before Cancel is pressed again.
    QApplication::processEvents();
    view->handleCancel();
    ASSERT_TRUE(view->discardConfirmation());
    // The callback only counts, so the view stays open and the same test can go on to the case
    // where the stroke has been undone.
    view->discardConfirmation()->destructiveButton()->click();
    EXPECT_EQ(cancels, 2);
    // All undone: no question again.
    view->model().undo();
    view->handleCancel();
    EXPECT_EQ(cancels, 3);
}

// ---- saving --------------------------------------------------------------------------------------

TEST_F(ScreenshotEditorViewTest, DoneStagesACroppedBaseBesideTheOriginalAndReportsItsSizeOnlyOnceSaved)
{
    make();
    AnnotationEditorModel &model = view->model();
    model.addStrokes({ pen() });
    model.setTool(Stroke::Tool::crop);
    // The pending crop is not baked by the test. Done has to apply it first, then write the new
    // base of 100 × 50 pixels to a temporary file beside the original, and only then call the save
    // callback.
    model.setPendingCrop(StrokePoint { 0, 0, 1 }, StrokePoint { 0.5, 0.5, 1 });
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    const SaveCall &call = saves[0];
    ASSERT_TRUE(call.stagedBase);
    // The file under the final name is left alone until the save has succeeded, so the new picture
    // waits under a sibling name. Being in the same folder, it can later take its final name by a
    // rename. Mode 0600 keeps it readable by its owner only.
    EXPECT_TRUE(EditedBaseFile::isStagedSiblingOf(*call.stagedBase, EditedBaseFile::pathFor(original)));
    EXPECT_FALSE(QFileInfo::exists(EditedBaseFile::pathFor(original))); // nothing under the final name
    EXPECT_EQ(test::modeOf(*call.stagedBase), 0600);
    EXPECT_EQ(QImage(*call.stagedBase).size(), QSize(100, 50));
    // The size is held back until the completion says true. Reported earlier, it would be wrong
    // for a save that then fails, as the next test shows.
    EXPECT_TRUE(baked.empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, QStringLiteral("edit_saved"));
    EXPECT_EQ(events.back().second.value(QStringLiteral("tools")), QStringLiteral("crop,pen")); // the pen is burnt in by the crop
    EXPECT_EQ(model.tool(), Stroke::Tool::pen); // crop mode left
    // Saved: the new size is reported.
    call.completion(true);
    ASSERT_EQ(baked.size(), 1u);
    EXPECT_EQ(baked[0], std::make_pair(int64_t(100), int64_t(50)));
    EXPECT_FALSE(view->isSaving());
}

TEST_F(ScreenshotEditorViewTest, AFailedOrGivenUpSaveRemovesTheStagedBaseAndKeepsTheEdit)
{
    make();
    AnnotationEditorModel &model = view->model();
    model.setTool(Stroke::Tool::crop);
    model.setPendingCrop(StrokePoint { 0, 0, 1 }, StrokePoint { 0.5, 0.5, 1 });
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    ASSERT_TRUE(QFileInfo::exists(*saves[0].stagedBase));
    // The view, not the saver, removes the staged file after a failure. The cropped base itself
    // lives in the model and is not touched, which is why the second Done can stage it again
    // without a new crop.
    saves[0].completion(false);
    EXPECT_FALSE(QFileInfo::exists(*saves[0].stagedBase));
    EXPECT_TRUE(hiddenSiblings().isEmpty());
    EXPECT_TRUE(baked.empty());
    EXPECT_FALSE(view->isSaving());
    EXPECT_TRUE(model.baseImageData()); // the crop stays, ready for another Done
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 2; }, 10'000));
    EXPECT_TRUE(saves[1].stagedBase);
}

TEST_F(ScreenshotEditorViewTest, AStagingWriteThatFailsShowsSaveFailedAndKeepsTheEditor)
{
    // The original's folder goes after the crop: the staged base cannot be written beside it.
    const QString sub = folder.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    original = sub + QStringLiteral("/shot.png");
    ASSERT_TRUE(picture.save(original));
    shot.originalPath = original;
    make();
    AnnotationEditorModel &model = view->model();
    // The crop is baked first, while the folder still exists. The result is kept in memory, so
    // removing the folder breaks only the write that Done makes.
    ASSERT_TRUE(test::wait(view->bakeCrop(PendingCrop { { 0, 0, 1 }, { 0.5, 0.5, 1 } })));
    ASSERT_TRUE(QDir(sub).removeRecursively());
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return view->saveFailedAlert() != nullptr; }, 10'000));
    // The alert passes on the system's own reason for the failed write. Since the write comes
    // before the save callback and the event, neither of them may have happened, and the editor
    // must be ready for another attempt.
    EXPECT_TRUE(view->saveFailedAlert()->text().contains(QStringLiteral("No such file or directory")))
        << view->saveFailedAlert()->text().toStdString();
    EXPECT_TRUE(saves.empty());
    EXPECT_FALSE(view->isSaving());
    EXPECT_FALSE(view->isProcessing());
    EXPECT_TRUE(model.baseImageData());
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                  [](const auto &e) { return e.first == QStringLiteral("edit_saved"); }),
        0);
}

TEST_F(ScreenshotEditorViewTest, AChangedSharedScreenshotAsksBeforeSavingAndConfirmingSavesSealed)
{
    shot.sharedOut = true;
    make();
    view->model().addStrokes({ pen() });
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return sealAsks.size() == 1; }, 10'000));
    EXPECT_FALSE(sealAsks[0]);
    EXPECT_TRUE(saves.empty());
    // The view counts as saving while the question is open, so a second Done cannot start another
    // save. Cancelling clears that state, and only then does the next Done ask again.
    EXPECT_TRUE(view->isSaving());
    sealCancel();
    EXPECT_FALSE(view->isSaving());
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return sealAsks.size() == 2; }, 10'000));
    // The save goes on from here and reaches the callback later, carrying the answer in
    // `sealConfirmed`. The first, cancelled round must leave no entry in `saves`.
    sealConfirm();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    EXPECT_TRUE(saves[0].sealConfirmed);
}

TEST_F(ScreenshotEditorViewTest, AnEditedBaseIsLoadedAtOpenAndItsTextRegionsGo)
{
    QImage edited(60, 40, QImage::Format_RGB32);
    edited.fill(Qt::yellow);
    // The file has to be in place before `make`, since the view looks for it while opening. Its 60
    // × 40 size differs from the original's 200 × 100, so `displayBase` shows which of the two was
    // loaded.
    ASSERT_TRUE(edited.save(EditedBaseFile::pathFor(original)));
    make();
    ASSERT_TRUE(view->model().baseImageData());
    ASSERT_TRUE(
        test::processEventsUntil([&] { return view->displayBase().size() == QSize(60, 40); }, 10'000));
    EXPECT_TRUE(view->model().textRegions().empty());
    // Unchanged: Done writes nothing and reports no size.
    done();
    // A save callback still comes when nothing was changed, but without a staged path, and a
    // successful completion then has no size to report.
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    EXPECT_FALSE(saves[0].stagedBase);
    saves[0].completion(true);
    EXPECT_TRUE(baked.empty());
}

TEST_F(ScreenshotEditorViewTest, AnEditedBaseThatIsALinkIsNeverFollowed)
{
    QImage secret(60, 40, QImage::Format_RGB32);
    secret.fill(Qt::red);
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.png"));
    ASSERT_TRUE(secret.save(elsewhere));
    // The link points to a readable picture, so a loader that followed it would succeed and set a
    // base. The test therefore fails if the link is followed, not because the target is missing.
    ASSERT_TRUE(QFile::link(elsewhere, EditedBaseFile::pathFor(original)));
    make();
    EXPECT_FALSE(view->model().baseImageData());
    // And since it was never loaded, Done does not remove it either.
    view->model().addStrokes({ pen() });
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    saves[0].completion(true);
    QApplication::processEvents();
    // `isSymLink` looks at the link itself, while `exists` would look at its target. The stroke
    // was added so that this Done saves a real change and still leaves the link alone.
    EXPECT_TRUE(QFileInfo(EditedBaseFile::pathFor(original)).isSymLink());
}

TEST_F(ScreenshotEditorViewTest, SavedToolNamesAreSortedAndLeaveObjectRedactionsOut)
{
    make();
    AnnotationEditorModel &model = view->model();
    Stroke arrow = pen();
    arrow.tool = Stroke::Tool::arrow;
    Stroke object = pen();
    object.tool = Stroke::Tool::objectRedact;
    // The object redaction counts neither as a tool name nor as a redaction. The bucket would read
    // the same for two strokes as for three.
    model.addStrokes({ pen(), arrow, object });
    EXPECT_EQ(view->savedToolNames(), QStringLiteral("arrow,pen"));
    done();
    ASSERT_TRUE(test::processEventsUntil([&] { return saves.size() == 1; }, 10'000));
    const QMap<QString, QString> &saved = events.back().second;
    EXPECT_EQ(saved.value(QStringLiteral("has_redaction")), QStringLiteral("false"));
    EXPECT_EQ(saved.value(QStringLiteral("stroke_count_bucket")), QStringLiteral("2-4"));
    EXPECT_EQ(
        saved.value(QStringLiteral("edit_id")), view->editID().toString(QUuid::WithoutBraces).toUpper());
    // A second Done while saving is ignored.
    done();
    QApplication::processEvents();
    EXPECT_EQ(saves.size(), 1u);
}

// ---- image actions -------------------------------------------------------------------------------

QAction *menuItem(ScreenshotEditorView &view, const QString &title)
{
    // Finds an entry by its exact visible title and gives null when there is none.
    for (QAction *action : view.palette()->imageActionsMenu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

TEST_F(ScreenshotEditorViewTest, ThePalettesImageActionsReachTheActionsOfThisEditor)
{
    OCRLine first;
    first.text = QStringLiteral("Account 1234");
    first.boundingBox = Rect { 0.1, 0.6, 0.4, 0.1 };
    OCRLine second = first;
    second.boundingBox = Rect { 0.1, 0.2, 0.4, 0.1 };
    // The recognizer is scripted by the top-left colour, and the picture is one even colour. Both
    // lines carry the same text but have different boxes, so two strokes show that the action
    // covers every line by its place and does not merge equal texts.
    fake->script(picture.pixel(0, 0), OCRResult(QStringLiteral("Account 1234"), { first, second }));
    make();
    ASSERT_TRUE(view->imageActions());
    EXPECT_TRUE(view->palette()->imageActionsButton()->isVisibleTo(view.get()));

    QAction *redactText = menuItem(*view, QStringLiteral("Redact all text"));
    ASSERT_TRUE(redactText);
    redactText->trigger();
    ASSERT_TRUE(test::processEventsUntil([&] { return view->model().strokes().size() == 2; }, 10'000));
    for (const Stroke &stroke : view->model().strokes())
        EXPECT_EQ(stroke.tool, Stroke::Tool::redact);
    // The strokes can appear before the action has finished its work. The undo waits for the end,
    // so that it meets a completed step.
    ASSERT_TRUE(test::processEventsUntil([&] { return !view->isProcessing(); }, 10'000));
    // One run, one undo step.
    view->model().undo();
    EXPECT_TRUE(view->model().strokes().empty());

    // Faces: the message comes through the view's one feedback line.
    menuItem(*view, QStringLiteral("Redact faces"))->trigger();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return view->backgroundFeedback() == QStringLiteral("No faces detected"); }, 10'000));
    EXPECT_FALSE(view->sessionFlags().didRedactFacesThisSession);
}

TEST_F(ScreenshotEditorViewTest, WithoutAVisionEngineThePaletteOffersNoImageActions)
{
    make(false);
    EXPECT_FALSE(view->imageActions());
    EXPECT_FALSE(view->palette()->imageActionsButton()->isVisibleTo(view.get()));
    // Missed taps still say so, once per miss.
    view->model().setDidMissRedactTarget(true);
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Nothing detected there — try clicking right on it"));
    EXPECT_FALSE(view->model().didMissRedactTarget());
}

TEST_F(ScreenshotEditorViewTest, AMissedTapIsReportedOnceByTheImageActions)
{
    make();
    int changes = 0;
    QObject::connect(view.get(), &ScreenshotEditorView::feedbackChanged, [&] { ++changes; });
    view->model().setDidMissRedactTarget(true);
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Nothing detected there — try clicking right on it"));
    // Counting the signal shows that the view and the image actions do not both answer the same
    // miss; the text alone would look the same in either case.
    EXPECT_EQ(changes, 1);
}

TEST_F(ScreenshotEditorViewTest, ASubjectTapOpensTheChooserWhoseButtonsAnswerWithThatSubject)
{
    // The mask has the size of the picture and is scripted before the view exists. The same tap at
    // (0.3, 0.3) then finds the same subject in each of the rounds below.
    fake->scriptAnalysis(picture.pixel(0, 0), { .subjectMask = test::subjectMaskImage(picture.size()) });
    make();
    AnnotationEditorModel &model = view->model();
    // Brings the view to the point where the chooser is open. The tool is set before the location,
    // since a change of tool closes a pending choice. The subject and the end of processing are
    // awaited separately, because the first can arrive before the second.
    const auto pick = [&] {
        model.setTool(Stroke::Tool::objectRedact);
        model.setPendingObjectRedactLocation(QPointF(0.3, 0.3));
        ASSERT_TRUE(test::processEventsUntil([&] { return view->pendingSubject().has_value(); }, 10'000));
        ASSERT_TRUE(test::processEventsUntil([&] { return !view->isProcessing(); }, 10'000));
        EXPECT_EQ(view->barMode(), ScreenshotEditorView::BarMode::subjectSelection);
        EXPECT_TRUE(view->subjectChooser()->isVisible());
        EXPECT_FALSE(view->palette()->isVisible());
        EXPECT_FALSE(view->doneButton()->isVisible());
        EXPECT_FALSE(view->cancelButton()->isVisible());
    };

    // The visible titles are short; what a screen reader says names the subject.
    EXPECT_EQ(view->subjectRedactButton()->text(), QStringLiteral("Redact"));
    EXPECT_EQ(view->subjectRedactButton()->accessibleName(), QStringLiteral("Redact this subject"));
    EXPECT_EQ(view->subjectCropButton()->text(), QStringLiteral("Crop"));
    EXPECT_EQ(view->subjectCropButton()->accessibleName(), QStringLiteral("Crop to this subject"));

    pick();
    // Copied out, because a click on any of the chooser's buttons clears the pending subject. The
    // copy is also used for the crop round further down.
    const SegmentedObject subject = *view->pendingSubject();
    view->subjectRedactButton()->click();
    EXPECT_FALSE(view->pendingSubject());
    ASSERT_EQ(model.strokes().size(), 1u);
    EXPECT_EQ(model.strokes()[0].tool, Stroke::Tool::redact);
    // The stroke keeps the outline of the subject as a cell mask, so the redaction covers its
    // shape and not just its bounding box.
    EXPECT_EQ(model.strokes()[0].redactMask,
        Stroke::RedactMask::fromCells(subject.cells, subject.columns, subject.rows));
    EXPECT_TRUE(view->palette()->isVisible());
    EXPECT_EQ(view->barMode(), ScreenshotEditorView::BarMode::normal);

    pick();
    view->subjectCancelButton()->click();
    EXPECT_FALSE(view->pendingSubject());
    EXPECT_EQ(model.strokes().size(), 1u);
    EXPECT_TRUE(view->palette()->isVisible());

    pick();
    view->subjectCropButton()->click();
    EXPECT_FALSE(view->pendingSubject());
    // The crop button cuts nothing yet. It switches to the crop tool with the subject's bounding
    // box as the pending crop, which the user can still adjust before Done.
    EXPECT_EQ(model.tool(), Stroke::Tool::crop);
    ASSERT_TRUE(model.pendingCrop());
    EXPECT_NEAR(model.pendingCrop()->topLeft.x, subject.boundingBox.x, 1e-9);
    EXPECT_NEAR(model.pendingCrop()->topLeft.y, subject.boundingBox.y, 1e-9);
    EXPECT_TRUE(view->cropBar()->isVisible());

    // Another tool closes a pending chooser.
    model.setTool(Stroke::Tool::pen);
    pick();
    model.setTool(Stroke::Tool::pen);
    EXPECT_FALSE(view->pendingSubject());
    EXPECT_FALSE(view->subjectChooser()->isVisible());
}

TEST_F(ScreenshotEditorViewTest, RestoreOriginalAsksWindowModallyAndClosesTheEditorWhenConfirmed)
{
    make();
    view->askToRestoreOriginal();
    ConfirmationDialog *dialog = view->restoreConfirmation();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Restore Original?"));
    EXPECT_EQ(dialog->messageLabel()->text(),
        QStringLiteral(
            "Removes every edit from this screenshot. This can't be undone."));
    EXPECT_EQ(dialog->destructiveButton()->text(), QStringLiteral("Restore Original"));
    dialog->cancelButton()->click();
    // The dialog does not vanish within the click, so the test runs events until the view has let
    // go of it before it opens another.
    ASSERT_TRUE(test::processEventsUntil([&] { return view->restoreConfirmation() == nullptr; }));
    EXPECT_EQ(cancels, 0);

    // While an image action runs the restore stays off: it would race the files the action writes.
    view->setProcessing(true);
    view->askToRestoreOriginal();
    ASSERT_TRUE(view->restoreConfirmation());
    view->restoreConfirmation()->destructiveButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return view->restoreConfirmation() == nullptr; }));
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(view->backgroundFeedback(), QStringLiteral("Wait for the current operation to finish"));
    view->setProcessing(false);

    // Without a library nothing is restored and no toast shows, and the editor still closes.
    view->askToRestoreOriginal();
    ASSERT_TRUE(view->restoreConfirmation());
    view->restoreConfirmation()->destructiveButton()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return cancels == 1; }));
    EXPECT_TRUE(toasts.empty());
}

} // namespace
} // namespace tessaly
