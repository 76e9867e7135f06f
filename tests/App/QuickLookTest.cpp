// The preview window (Quick Look): its size rule, the picture's fit and zoom, when it closes and
// how often the feed hears of it, and what a redacted or unreadable screenshot shows of itself
// in a real library.

#include "QrPictureSupport.h"
#include "QuickLookTestSupport.h"
#include "StoreTestSupport.h"
#include "StoreTrashFakes.h"

#include "Core/ManualClock.h"
#include "Core/Json.h"
#include "Intelligence/LiveTextAnalysisCache.h"
#include "Intelligence/VisionEngine.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tessaly/Detail/DetectedBarcodesSection.h"
#include "tessaly/Detail/DetectedDataSection.h"
#include "tessaly/Detail/OcrTextSection.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/QuickLook/LiveTextView.h"
#include "tessaly/QuickLook/QuickLookContentView.h"
#include "tessaly/QuickLook/QuickLookInfoColumn.h"
#include "tessaly/QuickLook/QuickLookPictureFrame.h"
#include "tessaly/QuickLook/QuickLookSizeRule.h"
#include "tessaly/QuickLook/QuickLookSummarizer.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Stacks/TagsRowView.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/RestoreOriginalConfirmation.h"
#include "tessaly/UIKit/SharedBadge.h"
#include "tessaly/UIKit/WindowPlacement.h"

#include "Core/ExportFileName.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/Export/ScreenshotPasteboardCopy.h"

#include <QApplication>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// Builds the smallest record the size rules need. Each call draws a new random id, so two records
// of one size still count as different screenshots, which the zoom test relies on for its reset.
// The creation time is fixed in UTC so nothing depends on the machine's clock or zone. No
// thumbnail path, text or tags are set; tests that need them add them to the copy.
Screenshot shotOfSize(int64_t width, int64_t height)
{
    Screenshot shot(QUuid::createUuid());
    shot.width = width;
    shot.height = height;
    shot.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
    return shot;
}

// ---- size rule ---------------------------------------------------------------------------------

TEST(QuickLookSizeRule, ContentSizesForLandscapePortraitAndMissingSizes)
{
    // `area` and `scale` are optional because a window may have to be sized with no screen to ask;
    // `info` is the height of the information block in points, passed in so that the table doesn't
    // depend on fonts.
    struct Case {
        const char *name;
        int64_t width, height;
        std::optional<QSizeF> area;
        std::optional<double> scale;
        double info;
        QSizeF expected;
    };
    // The numbers that the notes below leave out: 1000 x 1000 at 2x is 500 points square, so 524
    // is 500 + 24. The 100 x 200 shot is 50 x 100 points, so its width is 50 + 290 = 340, while
    // the 300 high column beats the picture and gives 300 + 64 = 364. Without a screen 1280 x 0.70
    // = 896 leaves 872 for the picture, hence a height of 218. A side of zero or less has no shape
    // to follow, so the window becomes a fixed share of the area.
    const Case cases[] = {
        // 2000 x 500 points; maxW = 1008 - 24 = 984 limits: 984 x 246, plus 24 and info + 76.
        { "wide shot on a 2x screen", 4000, 1000, QSizeF(1440, 875), 2, 60, QSizeF(1008, 322 + 60) },
        { "1000 x 1000 counts as landscape", 1000, 1000, QSizeF(1440, 875), 2, 60,
            QSizeF(524, 500 + 60 + 76) },
        // 585 x 1266 points; maxW = 792 - 290 = 502, maxH = 805 - 64 = 741: the height limits.
        { "tall phone shot beside the column", 1170, 2532, QSizeF(1440, 875), 2, 60, QSizeF(632, 805) },
        { "short portrait shot grows to the column", 100, 200, QSizeF(1440, 875), 2, 300, QSizeF(340, 364) },
        { "no screen: 1280 x 800 at 2x", 4000, 1000, std::nullopt, std::nullopt, 60, QSizeF(896, 218 + 136) },
        { "no pixel size", 0, 1000, QSizeF(1440, 875), 2, 60, QSizeF(1440 * 0.65, 875 * 0.8) },
        { "negative height", 1000, -5, QSizeF(1440, 875), 2, 60, QSizeF(1440 * 0.65, 875 * 0.8) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickLookSizeRule::contentSize(shotOfSize(c.width, c.height), c.area, c.scale, c.info),
            c.expected);
    }
}

// A limit of zero or less would give the picture an empty or negative size. Here 20 x 0.70 = 14,
// less 24 of chrome, is already -10, so the rule has to stop at 1.
TEST(QuickLookSizeRule, ATinyScreenStillLeavesThePictureAPoint)
{
    // round(20 x 0.70) - 24 and the height's share are below 1: both limits stay at 1.
    const QSizeF size = QuickLookSizeRule::contentSize(shotOfSize(4000, 1000), QSizeF(20, 20), 1, 200);
    // Lower bounds rather than exact sizes: what matters is that a point is left for the picture
    // after the chrome is added. The result may therefore be larger than the 20 x 20 area itself.
    EXPECT_GE(size.width(), 1 + QuickLookSizeRule::landscapeExtraWidth);
    EXPECT_GE(size.height(), 200 + QuickLookSizeRule::landscapeReserve);
}

// Adds up the information block part by part, so that a change in one part's spacing shows as a
// wrong sum. The window is sized from this height before the column is laid out, so a part counted
// wrongly takes room from the picture or leaves a gap.
TEST(QuickLookSizeRule, InfoHeightCountsTextFileRowAndTags)
{
    // Two different round line heights, independent of the installed fonts, so that a part counted
    // with the wrong one changes the total.
    const QuickLookSizeRule::LineHeights lines { 10, 20 };
    Screenshot bare = shotOfSize(100, 100);
    EXPECT_EQ(QuickLookSizeRule::infoHeight(bare, lines), 24);
    Screenshot full = bare;
    full.ocrText = QStringLiteral("Hello");
    full.thumbnailPath = QStringLiteral("/tmp/a.png");
    full.tags = std::vector<QString> { QStringLiteral("receipt") };
    // The three brackets are the text, the file row and the tags: 24 + 90 + 88 + 32 = 234.
    EXPECT_EQ(QuickLookSizeRule::infoHeight(full, lines),
        24 + (12 + 10 + 8 + 60) + (40 + 12 + 36) + (12 + 10 + 10));
    // A view-only share shows no file, so the 88 of the file row drop out and 146 remain. The text
    // and the tags still count, and so does the outer 24.
    Screenshot viewOnly = full;
    viewOnly.isShared = true;
    EXPECT_EQ(QuickLookSizeRule::infoHeight(viewOnly, lines), 24 + 90 + 32);
}

// ---- fit and zoom ------------------------------------------------------------------------------

TEST(QuickLookZoomableImage, FitsByTheRecordsPixelSize)
{
    // The box is the room offered and the two integers are the record's pixel size. No picture is
    // involved, which lets the layout be settled before one has loaded.
    struct Case {
        const char *name;
        QSizeF box;
        int64_t width, height;
        QSizeF expected;
    };
    // The side that runs out first sets the size: 400 wide at 16:9 gives 400 x 1080 / 1920 = 225,
    // which is under 300, so the width decides. 1170 x 2532 in 400 x 422 would be 866 high by
    // width, so the height decides and the width is 422 x 1170 / 2532 = 195. A box side of 0 means
    // "not known yet" for the height, but leaves nothing to fit for the width.
    const Case cases[] = {
        { "16:9 in a taller box fits the width", QSizeF(400, 300), 1920, 1080, QSizeF(400, 225) },
        { "195:422 in a wide box fits the height", QSizeF(400, 422), 1170, 2532, QSizeF(195, 422) },
        { "height 0 fits at 16:9", QSizeF(320, 900), 500, 0, QSizeF(320, 180) },
        { "box height 0 fits by width", QSizeF(320, 0), 1920, 1080, QSizeF(320, 180) },
        { "box width 0 leaves it open", QSizeF(0, 300), 1920, 1080, QSizeF(0, 0) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with a small tolerance, because the fit divides and multiplies floating point
        // numbers and may miss a whole number by a rounding error.
        const QSizeF fitted = QuickLookZoomableImage::fittedSize(c.box, c.width, c.height);
        EXPECT_NEAR(fitted.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(fitted.height(), c.expected.height(), 1e-9);
    }
    // The ratio is reduced by the greatest common divisor and not matched to a familiar format:
    // 1920 and 1080 share 120, which gives 16:9, while 1170 and 2532 share just 6, which gives
    // 195:422. With a side of 0 there is no ratio and a dash stands in its place.
    EXPECT_EQ(QuickLookInfoColumn::aspectRatioText(1920, 1080), QStringLiteral("16:9"));
    EXPECT_EQ(QuickLookInfoColumn::aspectRatioText(1170, 2532), QStringLiteral("195:422"));
    EXPECT_EQ(QuickLookInfoColumn::aspectRatioText(0, 2532), QStringLiteral("–"));
}

// Covers the scroll offset that keeps the centre still, the limits 1 and 5 on the scale, and the
// return to 1 for another screenshot. The limits have to hold for both ways in, a scale set
// directly and a zoom step.
TEST(QuickLookZoomableImage, ZoomStaysWithinItsBoundsAroundTheCentre)
{
    // The centre of a 400 x 300 view is (200, 150). At 1.5 times that point moves to (300, 225),
    // so the view has to scroll by (100, 75) to keep it in the middle. Below 1 there is nothing to
    // scroll and the offset stays at zero instead of turning negative.
    EXPECT_EQ(QuickLookZoomableImage::zoomedOffset(QPointF(0, 0), QSizeF(400, 300), 1.5), QPointF(100, 75));
    EXPECT_EQ(QuickLookZoomableImage::zoomedOffset(QPointF(0, 0), QSizeF(400, 300), 0.5), QPointF(0, 0));
    QuickLookZoomableImage image;
    image.resize(400, 300);
    QImage picture(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    image.setContent(picture, shotOfSize(1920, 1080), false);
    // Smaller than the fitted picture isn't allowed, so 0.5 becomes 1 and the next step starts
    // from 1: 1 x 1.5 = 1.5. Had 0.5 been kept, the step would give 0.75.
    image.setScale(0.5);
    EXPECT_EQ(image.scale(), 1);
    image.zoomIn();
    EXPECT_DOUBLE_EQ(image.scale(), 1.5);
    image.setScale(7);
    EXPECT_EQ(image.scale(), 5);
    // A step from the upper limit would reach 7.5 and is cut back to 5 as well.
    image.zoomIn();
    EXPECT_EQ(image.scale(), 5);
    // Another screenshot starts whole again.
    image.setContent(picture, shotOfSize(1920, 1080), false);
    // The picture is the same object as before; the reset comes from the new record, which has an
    // id of its own.
    EXPECT_EQ(image.scale(), 1);
}

// ---- closing -----------------------------------------------------------------------------------

struct WindowFixture {
    // Sets up the preview with two other windows of the same program: `panel`, which the preview
    // is told to leave out of its outside-press rule, and `other`, which gets no such exception.
    // The callbacks capture `this`, so a fixture must stay where it was built.
    WindowFixture()
    {
        QuickLookWindow::Dependencies deps;
        deps.preview.clock = &clock;
        // Answers at once with a null image. Closing doesn't depend on a picture, and without one
        // no file has to exist.
        deps.preview.loadImage = [](QString, double) -> QCoro::Task<QImage> { co_return QImage(); };
        deps.content.pasteboard = &pasteboard;
        // Asked through a function, so the window to leave out is looked up when it is needed and
        // not fixed at construction.
        deps.excludedWindow = [this] { return &panel; };
        window = std::make_unique<QuickLookWindow>(std::move(deps));
        // Counting, instead of setting a flag, shows a hook that runs twice for one close.
        window->setCloseHook([this] { ++hooks; });
        panel.resize(300, 600);
        // Both helper windows must be shown before a press: a top-level widget has no window
        // handle until its native window exists, and `press` sends its events to that handle.
        panel.show();
        other.resize(200, 200);
        other.show();
    }
    void open() { window->present(shotOfSize(1920, 1080), QRect(900, 100, 200, 120), {}); }
    // Sends the press to the native window and not to the widget, so it takes the path through the
    // application that a real press takes, where the preview can notice presses meant for other
    // windows. The target must therefore have been shown.
    static void press(QWidget &target)
    {
        QTest::mousePress(target.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    }

    ManualClock clock;
    FakePasteboard pasteboard;
    QWidget panel;
    QWidget other;
    // Declared after the clock, the pasteboard and both widgets, so it is destroyed before them;
    // it holds pointers to the first two and may ask for the panel.
    std::unique_ptr<QuickLookWindow> window;
    int hooks = 0;
};

// The hook tells the feed that the preview has gone for a reason the feed doesn't know. When the
// feed itself closes the preview through `closeByProgram`, calling back would be an echo, so that
// row expects 0; the user's, the window manager's and the focus closes expect exactly 1.
TEST(QuickLookWindow, TheCloseHookRunsOncePerCloseTheFeedDidNotMake)
{
    // `hooks` is the count right after the action. `stillShown` also decides whether the monitors
    // must still be installed, since they are needed as long as the preview is open.
    struct Case {
        const char *name;
        std::function<void(WindowFixture &)> close;
        int hooks;
        bool stillShown;
    };
    const Case cases[] = {
        { "a press in another window of ours", [](WindowFixture &f) { WindowFixture::press(f.other); }, 1,
            false },
        { "a press in the panel", [](WindowFixture &f) { WindowFixture::press(f.panel); }, 0, true },
        { "a press in the preview", [](WindowFixture &f) { WindowFixture::press(*f.window); }, 0, true },
        { "the program loses the focus",
            [](WindowFixture &) { Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive); }, 1,
            false },
        { "the feed closes it", [](WindowFixture &f) { f.window->closeByProgram(); }, 0, false },
        { "the window manager closes it", [](WindowFixture &f) { f.window->close(); }, 1, false },
        { "Escape", [](WindowFixture &f) { QTest::keyClick(f.window.get(), Qt::Key_Escape); }, 1, false },
        { "Space", [](WindowFixture &f) { QTest::keyClick(f.window.get(), Qt::Key_Space); }, 1, false },
        { "its close button", [](WindowFixture &f) { f.window->contentView()->closeButton()->click(); }, 1,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row, so the count starts at 0 and no monitor or window of the
        // row before can take part.
        WindowFixture f;
        f.open();
        ASSERT_TRUE(f.window->isShown());
        // Checked before the action as well: without monitors the outside press would do nothing,
        // and the rows that expect no close would pass for the wrong reason.
        ASSERT_TRUE(f.window->monitorsInstalled());
        c.close(f);
        // Lets events queued by the action, such as a hide, run before the count is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.hooks, c.hooks);
        EXPECT_EQ(f.window->isShown(), c.stillShown);
        EXPECT_EQ(f.window->monitorsInstalled(), c.stillShown);
        // Whatever follows a close (its hide, a second close) adds nothing.
        f.window->closeQuickLook();
        f.window->closeByProgram();
        // A preview that stayed open, as after a press in the panel, is closed for the first time
        // by `closeQuickLook`, which counts as a close the feed didn't make: 0 + 1 = 1. One that
        // was already closed keeps its count, 1 after Escape and 0 after the feed's own close.
        EXPECT_EQ(f.hooks, c.hooks + (c.stillShown ? 1 : 0));
    }
}

// Checks the placement as plain geometry, with no window opened. The vertical position centres the
// preview on its anchor: the anchor from 300 to 399 has its integer centre at 349, and 349 - 400 /
// 2 = 149.
TEST(QuickLookWindow, OpensBesideTheAnchorOnTheSideAwayFromTheScreenEdge)
{
    // On this screen the first anchor lies to the right, so the preview ends where the anchor
    // begins: 1100 - 500 = 600. The second has just 40 points on its left, so the preview starts
    // at the anchor's right side: 40 + 300 = 340. The third would start at 829 - 200 = 629 and run
    // past the bottom, so it moves up to 875 - 400 = 475.
    const QRect screen(0, 0, 1440, 875);
    EXPECT_EQ(
        WindowPlacement::beside(QRect(1100, 300, 300, 100), QSize(500, 400), screen), QPoint(600, 149));
    EXPECT_EQ(
        WindowPlacement::beside(QRect(40, 300, 300, 100), QSize(500, 400), screen), QPoint(340, 149));
    // Kept on the screen.
    EXPECT_EQ(
        WindowPlacement::beside(QRect(1100, 800, 300, 60), QSize(500, 400), screen), QPoint(600, 475));
}

// ---- what a screenshot shows of itself in a real library ---------------------------------------

// Scripted language model: answers from a list and counts its calls.
class ScriptedSummarizer final : public QuickLookSummarizer {
public:
    // Read from a field, so one class can play both a working model and one that isn't configured.
    bool isAvailable() override { return available; }
    QCoro::Task<std::optional<QString>> summarize(
        ScreenshotContext context, std::optional<QImage> image, std::optional<QString> previous) override
    {
        // The count goes up for each request and is what tells a summary made anew from one
        // reused. The arguments are kept as they came, so a test can check what the model was
        // told, which matters most for redacted screenshots.
        ++calls;
        lastText = context.ocrText;
        lastPrevious = previous;
        lastContext = context;
        lastImage = std::move(image);
        // Takes the answer as it stands at the time of the call; a test may change `answer`
        // between two previews to tell the second summary from the first.
        std::optional<QString> reply = answer;
        co_return reply;
    }
    bool available = true;
    int calls = 0;
    QString lastText;
    std::optional<QString> lastPrevious;
    // Empty until the first call, so a test can assert that a request was made before it looks
    // inside.
    std::optional<ScreenshotContext> lastContext;
    std::optional<QImage> lastImage;
    std::optional<QString> answer = QStringLiteral("A receipt from the corner shop.");
};

class PreviewFixture : public StoreFixture {
public:
    // Draws a plain white picture and writes it to a real file, because the loader given to the
    // window reads from the path. On white, a painted redaction or stroke shows in a single pixel.
    PreviewFixture()
    {
        picture = QImage(400, 300, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        thumbnail = dir.filePath(QStringLiteral("thumb.png"));
        picture.save(thumbnail);
    }

    // A stored row with two recognised lines; the second lies under `strokes` when given.
    Screenshot storedRow(int n, std::optional<std::vector<Stroke>> strokes, bool unreadable = false)
    {
        // `n` picks the sample, so tests that need several rows in one library pass different
        // numbers.
        Screenshot row = sampleScreenshot(n);
        row.width = 400;
        row.height = 300;
        row.thumbnailPath = thumbnail;
        // With no original the thumbnail is the one file left to show, so the path, the size and
        // the pixels in the tests all come from the picture drawn above.
        row.originalPath.reset();
        row.annotations = strokes;
        row.annotationsUnreadable = unreadable;
        // The row must be in the library first: the index result is applied to an existing row,
        // found by its id and accepted for the content revision it was made from.
        insert(row);
        const ScreenshotStore::IndexResult result = twoLineIndexResult(row);
        EXPECT_TRUE(wait(store->applyIndexResult(row.id(), row.contentRevision, result)));
        // The index result went to the library by id, so the caller's copy is marked by hand. The
        // preview is given this copy and must see the row as indexed.
        row.ocrIndexed = true;
        return row;
    }

    // Builds a window over the fixture's library. The window keeps pointers to the store, the
    // clock and the pasteboard, so it must go before the fixture does; the tests see to that by
    // declaring it later. A null summarizer stands for no language model at all.
    std::unique_ptr<QuickLookWindow> makeWindow(ScriptedSummarizer *summarizer = nullptr,
        const std::function<void(QuickLookWindow::Dependencies &)> &adjust = {})
    {
        QuickLookWindow::Dependencies deps;
        deps.preview.store = store.get();
        deps.preview.clock = &clock;
        deps.preview.summarizer = summarizer;
        // Reads the file at once and ignores the requested size, so pixel positions in the tests
        // match the saved picture. A path that can't be read gives a null image.
        deps.preview.loadImage = [](QString path, double) -> QCoro::Task<QImage> { co_return QImage(path); };
        deps.content.pasteboard = &pasteboard;
        // Runs last, so a test can add to the dependencies or replace any of the defaults above.
        if (adjust)
            adjust(deps);
        return std::make_unique<QuickLookWindow>(std::move(deps));
    }

    // Call after `present`. The manual clock stands still by itself, so it is moved a little first
    // and the event loop then runs until the content signals have a key. Returns false if the key
    // never comes, which is why callers assert on it. The picture loads on its own path and has to
    // be waited for separately.
    bool settle(QuickLookWindow &window)
    {
        clock.advance(1ms);
        return processEventsUntil([&] { return window.preview().contentSignalsKey().has_value(); });
    }

    // Removes its folder and the pictures in it when the fixture is destroyed.
    QTemporaryDir dir;
    QString thumbnail;
    QImage picture;
    FakePasteboard pasteboard;
};

// The stored lines are "INVOICE TOTAL: 12" and "PIN 4821 7730", and the redaction lies over the
// second. The test follows that line through each way it could surface: the text, the text section
// on screen, the detected data, the lines and the pixels.
TEST(QuickLookPreview, ARedactedLineIsAbsentFromTheShownTextAndThePictureIsTheComposite)
{
    PreviewFixture f;
    const Screenshot row = f.storedRow(1, redactionOverTheBottom());
    auto window = f.makeWindow();
    window->present(row, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    const QuickLookPreview &preview = window->preview();
    EXPECT_EQ(preview.recognizedText(), QStringLiteral("INVOICE TOTAL: 12"));
    QuickLookInfoColumn *info = window->contentView()->infoColumn();
    // The column is filled after the preview has its text, so the widget is polled, and first
    // checked for existence, since the section isn't there until there is text.
    EXPECT_TRUE(processEventsUntil([&] {
        return info->textSection()
            && info->textSection()->textView()->toPlainText() == QStringLiteral("INVOICE TOTAL: 12");
    }));
    // Looks for part of the hidden number in each item and not for an empty list, because the line
    // that stays visible may yield items of its own.
    for (const DetectedDataItem &item : preview.detectedDataItems())
        EXPECT_FALSE(item.value.contains(QStringLiteral("4821"))) << item.value.toStdString();
    ASSERT_EQ(preview.safeLines().size(), 1u);
    // The composite is made after the picture has loaded; reading the shown image before that
    // would test an intermediate state.
    ASSERT_TRUE(processEventsUntil([&] { return !preview.compositedImage().isNull(); }));
    EXPECT_EQ(window->contentView()->imageState(), QuickLookContentView::ImageState::picture);
    // The strokes are already painted into the composite, so the view must not draw them a second
    // time on top.
    EXPECT_FALSE(preview.drawsAnnotations());
    // The composite, with the redaction painted in, is what is shown: black at the bottom.
    const QImage shown = preview.shownImage();
    // In a picture 300 high, row 280 is 20 above the bottom and lies under the redaction, while
    // row 20 is near the top and must stay white. The second check rules out an image that is
    // black all over.
    EXPECT_EQ(QColor(shown.pixel(200, 280)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(200, 20)), QColor(Qt::white));
    // Redactions hide the file from the info column.
    EXPECT_FALSE(window->contentView()->infoColumn()->copyPathButton()->isVisibleTo(window.get()));
}

// When the stored annotations can't be read, nobody can tell whether they held a redaction or
// where. The preview therefore treats the whole screenshot as hidden and shows neither text nor
// picture, even though the record given here has no strokes.
TEST(QuickLookPreview, AnUnreadableRowShowsNoTextAndNoPictureAndCannotBeCopied)
{
    // Starts to listen before anything can be reported, so the failure event further down isn't
    // missed.
    AnalyticsCapture analytics;
    PreviewFixture f;
    const Screenshot row = f.storedRow(2, std::nullopt, true);
    auto window = f.makeWindow();
    window->present(row, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    const QuickLookPreview &preview = window->preview();
    // The file itself loads, which separates this case from a broken picture: `displayImage` holds
    // it, while `shownImage` stays null below. Code that draws or exports must go by the shown
    // image.
    ASSERT_TRUE(processEventsUntil([&] { return !preview.displayImage().isNull(); }));
    EXPECT_FALSE(preview.recognizedText());
    EXPECT_TRUE(preview.detectedDataItems().empty());
    EXPECT_TRUE(preview.safeLines().empty());
    EXPECT_TRUE(preview.compositeFailed());
    EXPECT_TRUE(preview.shownImage().isNull());
    EXPECT_EQ(window->contentView()->imageState(), QuickLookContentView::ImageState::previewUnavailable);

    window->contentView()->copyImage();
    // A copy runs asynchronously. The pasteboard is read after the copy has ended, since zero
    // writes while it is still running would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return !window->contentView()->isCopyingImage(); }));
    EXPECT_EQ(f.pasteboard.writes, 0);
    const auto failures = analytics.events(QStringLiteral("action_failed"));
    // Exactly one event: the refusal is reported, and reported once.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.front().value(QStringLiteral("operation")), QStringLiteral("mac_quicklook_copy"));
}

// The opposite of the two tests above: without redactions nothing is held back. Text, file path,
// file size and strokes are all offered, and a copy goes through.
TEST(QuickLookPreview, APlainRowShowsItsPictureWithStrokesAndItsWholeText)
{
    PreviewFixture f;
    Screenshot row = f.storedRow(3, std::nullopt);
    // A name from sync or a share may try to leave its folder.
    row.generatedName = QStringLiteral("../../.config/autostart/evil");
    auto window = f.makeWindow();
    window->present(row, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    const QuickLookPreview &preview = window->preview();
    ASSERT_TRUE(processEventsUntil([&] { return !preview.displayImage().isNull(); }));
    EXPECT_EQ(preview.recognizedText(), QStringLiteral("INVOICE TOTAL: 12\nPIN 4821 7730"));
    // No composite is needed here, so the strokes are drawn live over the loaded picture.
    EXPECT_TRUE(preview.drawsAnnotations());
    EXPECT_EQ(preview.displayImageSourcePath(), f.thumbnail);
    EXPECT_TRUE(preview.fileSizeString().has_value());
    EXPECT_TRUE(window->contentView()->infoColumn()->copyPathButton()->isVisibleTo(window.get()));
    // No cloud is configured: the pending row shows no upload state.
    ASSERT_FALSE(preview.isCloudConfigured());
    EXPECT_FALSE(window->contentView()->infoColumn()->factsText().contains(QStringLiteral("upload")))
        << window->contentView()->infoColumn()->factsText().toStdString();

    EXPECT_EQ(window->contentView()->sharedBadge(), nullptr);

    // Copy Image puts the picture on the clipboard under its safe export name.
    window->contentView()->copyImage();
    ASSERT_TRUE(processEventsUntil([&] { return !window->contentView()->isCopyingImage(); }));
    ASSERT_EQ(f.pasteboard.writes, 1);
    ASSERT_TRUE(f.pasteboard.current);
    EXPECT_TRUE(
        f.pasteboard.current->hasImage() || f.pasteboard.current->hasFormat(QStringLiteral("image/png")));
    // The file beside the data carries the safe export name, inside its own new folder.
    ASSERT_EQ(f.pasteboard.current->urls().size(), 1);
    const QString file = f.pasteboard.current->urls().front().toLocalFile();
    // The expected name is built with the same export function from the display name and the
    // fallback title, so the test pins the rule and not one spelling. Together with the two checks
    // below it shows that a name full of "../" can neither add a folder nor leave the export
    // folder.
    EXPECT_EQ(QFileInfo(file).fileName(),
        exportFileName(row.displayName(), Screenshot::fallbackTitle(row.createdAt)) + QStringLiteral(".png"));
    EXPECT_FALSE(QFileInfo(file).fileName().contains(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(file).absolutePath().contains(ScreenshotPasteboardCopy::exportFolderName))
        << file.toStdString();
}

TEST(QuickLookPreview, ASharedScreenshotCarriesItsBadgeAndAViewOnlyOneRefusesCopySilently)
{
    PreviewFixture f;
    Screenshot row = f.storedRow(6, std::nullopt);
    // A share without edit access is what makes a screenshot view-only; `isShared` by itself isn't
    // enough, as the badge's `canEdit` shows.
    row.isShared = true;
    row.sharedCanEdit = false;
    auto window = f.makeWindow();
    int trashed = 0;
    FeedQuickLookActions actions;
    actions.trash = [&trashed](const Screenshot &) { ++trashed; };
    window->present(row, std::nullopt, actions);
    ASSERT_TRUE(f.settle(*window));
    ASSERT_TRUE(processEventsUntil([&] { return !window->preview().displayImage().isNull(); }));
    ASSERT_NE(window->contentView()->sharedBadge(), nullptr);
    EXPECT_FALSE(window->contentView()->sharedBadge()->canEdit());
    window->contentView()->copyImage();
    // Nothing can be waited for when nothing should start, so the event loop runs once and the
    // test then checks that no copy is under way. This differs from the unreadable row, where the
    // copy begins, fails and is reported.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->contentView()->isCopyingImage());
    EXPECT_EQ(f.pasteboard.writes, 0);
    // A view-only screenshot shows no file either.
    EXPECT_FALSE(window->contentView()->infoColumn()->copyPathButton()->isVisibleTo(window.get()));
}

// Decimal units count in thousands: 1500 bytes are 1.5 kB and 1,500,000 bytes are 1.5 MB. The
// binary form would be written "MiB", which doesn't contain "MB". The first check formats with the
// same locale, so it doesn't depend on the decimal sign.
TEST(QuickLookPreview, FileSizesUseDecimalUnits)
{
    EXPECT_EQ(QuickLookPreview::formattedFileSize(1500),
        QLocale().formattedDataSize(1500, 1, QLocale::DataSizeSIFormat));
    EXPECT_TRUE(QuickLookPreview::formattedFileSize(1'500'000).contains(QStringLiteral("MB")));
}

// Follows one summary through four looks at the preview: made, reused, made again after an edit,
// and not asked for without a model. Two different values guard it: the content key decides
// whether a stored summary still fits, and the content revision decides whether a new one may be
// written.
TEST(QuickLookPreview, SummaryIsReusedForItsContentKeyAndStoredOnlyWhileTheRevisionHolds)
{
    PreviewFixture f;
    Screenshot row = f.storedRow(4, std::nullopt);
    // The row also has to be in the store's own list, as it would be for a preview opened from the
    // feed.
    f.store->setScreenshots({ row });
    ScriptedSummarizer model;

    // First look: generated and stored under the content key.
    {
        auto window = f.makeWindow(&model);
        window->present(row, std::nullopt, {});
        ASSERT_TRUE(f.settle(*window));
        ASSERT_TRUE(processEventsUntil([&] { return window->preview().aiSummary().has_value(); }));
        EXPECT_EQ(model.calls, 1);
        EXPECT_EQ(model.lastText, QStringLiteral("INVOICE TOTAL: 12\nPIN 4821 7730"));
    }
    // Stored after it is shown: read until the write has landed.
    std::optional<Screenshot> stored;
    ASSERT_TRUE(processEventsUntil([&] {
        stored = wait(f.store->database().screenshot(row.id(), std::nullopt));
        return stored && stored->aiSummary;
    }));
    ASSERT_EQ(stored->aiSummary, model.answer);
    // The key is saved beside the summary; comparing it with the key of a later record is what
    // allows reuse without asking the model.
    EXPECT_EQ(stored->aiSummaryRevision, indexContentKey(row));

    // Reopened with the stored summary: shown without a model call.
    {
        // Stands for the record as a later load would bring it, with the stored summary and its
        // key.
        Screenshot again = row;
        again.aiSummary = stored->aiSummary;
        again.aiSummaryRevision = stored->aiSummaryRevision;
        auto window = f.makeWindow(&model);
        window->present(again, std::nullopt, {});
        ASSERT_TRUE(f.settle(*window));
        ASSERT_TRUE(processEventsUntil([&] { return window->preview().aiSummary().has_value(); }));
        // Still 1 from the first look: the stored summary was taken as it was.
        EXPECT_EQ(model.calls, 1);
        EXPECT_TRUE(window->contentView()->infoColumn()->summaryLabel()->isVisibleTo(window.get()));
    }

    // After an edit the key differs: made again, refining the stored one; but the row moved on
    // to another revision meanwhile, so the new summary is shown and not stored.
    {
        Screenshot edited = row;
        edited.aiSummary = stored->aiSummary;
        edited.aiSummaryRevision = stored->aiSummaryRevision;
        // The edit time is part of what the key is made from, so the stored key no longer matches
        // and the model is asked a second time.
        edited.editedAt = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);
        edited.contentRevision = row.contentRevision + 7; // the row itself still has the old one
        model.answer = QStringLiteral("An edited receipt.");
        auto window = f.makeWindow(&model);
        window->present(edited, std::nullopt, {});
        ASSERT_TRUE(f.settle(*window));
        // Waits for the new answer itself. Merely waiting for some summary could succeed at once
        // with the stored one.
        ASSERT_TRUE(processEventsUntil([&] { return window->preview().aiSummary() == model.answer; }));
        EXPECT_EQ(model.calls, 2);
        // The outdated summary isn't thrown away: it goes to the model as the text to refine.
        EXPECT_EQ(model.lastPrevious, stored->aiSummary);
        // The library's writes run one after another: once a later one is done, the refused
        // summary write before it is too.
        wait(f.store->markAccessed(row.id()));
        const auto after = wait(f.store->database().screenshot(row.id(), std::nullopt));
        // The write carried a revision 7 ahead of the row's, so it was refused and the first
        // summary is still there. Without that check a slow model could overwrite the summary of
        // newer content.
        EXPECT_EQ(after->aiSummary, stored->aiSummary);
    }

    // No model configured: no summary, nothing asked.
    {
        ScriptedSummarizer absent;
        absent.available = false;
        auto window = f.makeWindow(&absent);
        Screenshot other = f.storedRow(5, std::nullopt);
        window->present(other, std::nullopt, {});
        ASSERT_TRUE(f.settle(*window));
        // There is no result to wait for, so pending work is run to its end before the zero is
        // believed.
        AnalyticsCapture::drain();
        EXPECT_EQ(absent.calls, 0);
        EXPECT_FALSE(window->preview().aiSummary());
        EXPECT_FALSE(window->contentView()->infoColumn()->summaryLabel()->isVisibleTo(window.get()));
    }
}

// ---- Live Text -----------------------------------------------------------------------------

TEST(QuickLookLiveText, RestsBeforeAnalysingReusesItsCacheAndHighlightsOnlyOnce)
{
    PreviewFixture f;
    LiveTextAnalysisCache cache;
    QSettings &defaults = f.settings->defaults();
    const Screenshot first = f.storedRow(11, std::nullopt);
    const Screenshot second = f.storedRow(12, std::nullopt);
    auto window = f.makeWindow(nullptr, [&](QuickLookWindow::Dependencies &deps) {
        deps.preview.liveTextCache = &cache;
        deps.preview.defaults = &defaults;
    });
    const QuickLookPreview &preview = window->preview();
    // Waits for both the content signals and the picture. The rest is measured on the same clock
    // that `settle` moves, so the exact times are advanced after this helper has returned.
    const auto shown = [&](const Screenshot &shot) {
        window->present(shot, std::nullopt, {});
        return f.settle(*window) && processEventsUntil([&] { return !preview.displayImage().isNull(); });
    };
    // The key joins the id and the edit time, so an edited screenshot doesn't get the analysis of
    // its earlier state.
    const auto keyOf
        = [](const Screenshot &shot) { return LiveTextAnalysisCache::key(shot.id(), shot.editedAt); };

    // Passed over within the rest: never analysed.
    ASSERT_TRUE(shown(first));
    // One millisecond short of the rest. Going on to the second screenshot moves the clock a
    // little further, past the moment the first would have been due, so a rest that wasn't
    // cancelled would show up in the cache check below.
    f.clock.advance(399ms);
    AnalyticsCapture::drain();
    EXPECT_FALSE(preview.liveTextAnalysis());
    ASSERT_TRUE(shown(second));
    f.clock.advance(400ms);
    ASSERT_TRUE(processEventsUntil([&] { return preview.liveTextAnalysis() != nullptr; }));
    EXPECT_FALSE(cache.object(keyOf(first)));
    // Compares pointers: the cache and the preview share one object, and no copy is made. The view
    // relies on this, since it keeps a selection for the same object.
    EXPECT_EQ(cache.object(keyOf(second)), preview.liveTextAnalysis());
    EXPECT_EQ(preview.liveTextAnalysis()->lines.size(), 2u);
    LiveTextView *view = window->contentView()->zoomableImage()->liveTextView();
    EXPECT_EQ(view->analysis(), preview.liveTextAnalysis());
    EXPECT_EQ(LiveTextView::current(), view);

    // The first fresh analysis highlights its items once the user had two seconds to look.
    EXPECT_FALSE(view->selectableItemsHighlighted());
    f.clock.advance(2000ms);
    ASSERT_TRUE(processEventsUntil([&] { return view->selectableItemsHighlighted(); }));
    // The setting outlives the window, so the highlight is shown once for the user and not once
    // per preview.
    EXPECT_TRUE(defaults.value(QStringLiteral("liveText.firstRunDemoShown")).toBool());

    // Back to one analysed before: the cached object at once, no rest.
    view->setSelectableItemsHighlighted(false);
    ASSERT_TRUE(shown(first));
    // The first screenshot was never analysed, so it has nothing to show yet, and the analysis of
    // the one before must be gone at once or its text would lie over the wrong picture.
    EXPECT_FALSE(preview.liveTextAnalysis());
    const std::shared_ptr<const LiveTextAnalysis> cached = cache.object(keyOf(second));
    ASSERT_TRUE(shown(second));
    EXPECT_EQ(preview.liveTextAnalysis(), cached);
    // Well beyond both the 400 ms rest and the 2 seconds, so a highlight that was still to come
    // would have come by now.
    f.clock.advance(5000ms);
    AnalyticsCapture::drain();
    EXPECT_FALSE(view->selectableItemsHighlighted());

    // Closing the preview lets go of its Live Text.
    window->closeQuickLook();
    EXPECT_EQ(LiveTextView::current(), nullptr);
}

// Live Text makes text selectable on the picture, so it must follow the same rule as the text
// column: no hidden line, and nothing at all for a screenshot whose annotations can't be read.
// Both are shown in one window, which also tests the change from one to the other.
TEST(QuickLookLiveText, ARedactedLineAndAnUnreadableRowGiveNoLiveText)
{
    PreviewFixture f;
    LiveTextAnalysisCache cache;
    const Screenshot redacted = f.storedRow(13, redactionOverTheBottom());
    const Screenshot unreadable = f.storedRow(14, std::nullopt, true);
    auto window = f.makeWindow(
        nullptr, [&](QuickLookWindow::Dependencies &deps) { deps.preview.liveTextCache = &cache; });
    const QuickLookPreview &preview = window->preview();

    window->present(redacted, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    ASSERT_TRUE(processEventsUntil([&] { return !preview.displayImage().isNull(); }));
    f.clock.advance(400ms);
    ASSERT_TRUE(processEventsUntil([&] { return preview.liveTextAnalysis() != nullptr; }));
    // Two lines were stored; the one under the redaction is left out before the analysis is built,
    // so it can't be selected, found as an item or cached.
    ASSERT_EQ(preview.liveTextAnalysis()->lines.size(), 1u);
    EXPECT_EQ(preview.liveTextAnalysis()->lines.front().text, QStringLiteral("INVOICE TOTAL: 12"));
    for (const LiveTextAnalysis::Item &item : preview.liveTextAnalysis()->items)
        EXPECT_FALSE(item.value.contains(QStringLiteral("4821"))) << item.value.toStdString();
    // With Live Text over it the picture is not dragged out.
    EXPECT_FALSE(window->contentView()->zoomableImage()->offersDrag());

    window->present(unreadable, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    ASSERT_TRUE(processEventsUntil([&] { return !preview.displayImage().isNull(); }));
    // The full rest passes, so a missing analysis can't be explained by one that simply wasn't
    // due.
    f.clock.advance(400ms);
    AnalyticsCapture::drain();
    EXPECT_FALSE(preview.liveTextAnalysis());
    // The cache is checked too, as an entry there would be served without a rest on the next look.
    EXPECT_FALSE(cache.object(LiveTextAnalysisCache::key(unreadable.id(), unreadable.editedAt)));
    // The view held the redacted screenshot's analysis a moment ago and must have let go of it.
    EXPECT_FALSE(window->contentView()->zoomableImage()->liveTextView()->analysis());
}

// Live Text lies over the picture, so a press it has no use for has to pass through, or dragging
// the picture would stop working. `pressTaken` reports whether the view kept the press.
TEST(QuickLookLiveText, TakesOnlyThePressesItHasAUseForAndKeepsItsSelectionForTheSameAnalysis)
{
    LiveTextView view;
    view.resize(400, 300);
    DetectedDataItem pin;
    pin.kind = DetectedDataItem::Kind::code;
    pin.value = QStringLiteral("918273");
    pin.display = pin.value;
    auto analysis = std::make_shared<const LiveTextAnalysis>(LiveTextAnalysis::make(
        { OCRLine(QStringLiteral("INVOICE TOTAL: 12"), Rect { 0.1, 0.8, 0.6, 0.1 }, 0.9f),
            OCRLine(QStringLiteral("Your code 918273"), Rect { 0.1, 0.6, 0.6, 0.1 }, 0.9f) },
        { pin }, {}));
    view.setAnalysis(analysis);
    // Gives the point at a share of the line's length, as the centre of a box with no width. For
    // the 17 characters of "INVOICE TOTAL: 12" a share of 8 / 17 is the boundary after "INVOICE ";
    // for the 16 of "Your code 918273", 4 / 16 is the end of "Your" and 13 / 16 lies inside the
    // number, which begins after 10.
    const auto at = [&](int line, double share) {
        return view
            .rectOf(OCRSearchHighlight::MatchBox { analysis->lines[size_t(line)].boundingBox, share, share })
            .center();
    };

    // An empty part of the picture with no selection: the press goes on to the picture.
    EXPECT_FALSE(pressTaken(&view, QPointF(390, 290)));
    EXPECT_FALSE(view.hasInteractiveItem(QPointF(390, 290)));
    // Over the code: an item.
    EXPECT_TRUE(view.hasInteractiveItem(at(1, 13.0 / 16.0)));

    // A drag from the 9th character of the first line to the 4th of the second.
    ASSERT_TRUE(pressTaken(&view, at(0, 8.0 / 17.0)));
    // The selection runs across lines: from the T of "TOTAL" to the end of the first line, a line
    // break, then the first four characters of the second.
    moveWithButton(&view, at(1, 4.0 / 16.0));
    releaseButton(&view, at(1, 4.0 / 16.0));
    EXPECT_TRUE(view.hasActiveTextSelection());
    EXPECT_EQ(view.selectedText(), QStringLiteral("TOTAL: 12\nYour"));

    // While it stands, a press anywhere is Live Text's (and ends it).
    view.setAnalysis(analysis);
    // The same object set again, as a repeated refresh would do, must not cost the user the
    // selection.
    EXPECT_EQ(view.selectedText(), QStringLiteral("TOTAL: 12\nYour"));
    EXPECT_TRUE(pressTaken(&view, QPointF(390, 290)));
    EXPECT_FALSE(view.hasActiveTextSelection());

    // Another analysis object, even of the same lines, starts without a selection.
    view.select({ 0, 0 }, { 0, 7 });
    // Positions are pairs of line and character, and the end isn't included: 0 to 7 gives the
    // seven letters of "INVOICE".
    EXPECT_EQ(view.selectedText(), QStringLiteral("INVOICE"));
    // The copy has equal contents but another address. Identity decides, which is why the cache
    // has to hand out one shared object.
    view.setAnalysis(std::make_shared<const LiveTextAnalysis>(*analysis));
    EXPECT_FALSE(view.hasActiveTextSelection());
    view.setAnalysis(nullptr);
    // Without an analysis even a press where text stood goes to the picture. The helper still
    // works because the local `analysis` keeps the old lines alive.
    EXPECT_FALSE(pressTaken(&view, at(0, 0.5)));
}

// Codes in a picture can hold any address, so opening is limited to web addresses and the rest can
// just be copied. One-time codes are marked when copied, ordinary values are not.
TEST(QuickLookLiveText, ItemsOpenOnlyWebAddressesAndCopyCodesConcealed)
{
    FakePasteboard pasteboard;
    QList<QUrl> opened;
    LiveTextView view;
    view.setServices({ &pasteboard, [&](const QUrl &url) { opened << url; } });
    // Two kinds share the name `code`: an item of kind `code` comes from a code in the picture and
    // has no data kind, while the data kind `code` is a number found in the text. Passing no kind
    // builds the former.
    const auto item = [](std::optional<DetectedDataItem::Kind> kind, const QString &value) {
        LiveTextAnalysis::Item i;
        i.kind = kind ? LiveTextAnalysis::Item::Kind::data : LiveTextAnalysis::Item::Kind::code;
        i.dataKind = kind;
        i.value = value;
        i.display = value;
        return i;
    };
    struct Case {
        LiveTextAnalysis::Item item;
        QStringList actions;
    };
    // The payloads with the schemes javascript and smb get no open action, though both parse as
    // addresses. The order of the titles counts as well, since Copy is triggered below as the last
    // entry.
    const Case cases[] = {
        { item(DetectedDataItem::Kind::link, QStringLiteral("https://example.com/pay")),
            { QStringLiteral("Open Link"), QStringLiteral("Copy") } },
        { item(std::nullopt, QStringLiteral("javascript:alert(1)")), { QStringLiteral("Copy") } },
        { item(std::nullopt, QStringLiteral("smb://server/share")), { QStringLiteral("Copy") } },
        { item(DetectedDataItem::Kind::code, QStringLiteral("918273")), { QStringLiteral("Copy") } },
    };
    for (const Case &c : cases) {
        // The caller owns the menu, so it is held in a smart pointer. It is never popped up; its
        // actions are triggered directly.
        std::unique_ptr<QMenu> menu(view.itemMenu(c.item));
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << action->text();
        EXPECT_EQ(titles, c.actions) << c.item.value.toStdString();
        menu->actions().constLast()->trigger();
        ASSERT_TRUE(pasteboard.current);
        EXPECT_EQ(pasteboard.current->text(), c.item.value);
        // Codes go concealed, so clipboard managers keep them out of their history.
        EXPECT_EQ(pasteboard.current->hasFormat(QStringLiteral("x-kde-passwordManagerHint")),
            c.item.dataKind == DetectedDataItem::Kind::code);
    }
    // Copy was the one action triggered, so nothing may have been opened, not even for the link,
    // which does offer it.
    EXPECT_TRUE(opened.isEmpty());
}

// Checks in absolute positions that the Live Text layer lies on the drawn picture and not on the
// whole view. A layer stretched over the empty bars would still give consistent selections, but
// beside the words.
TEST(QuickLookLiveText, UnderlinesAndSelectionsStandOnTheirTextWhereverThePictureIsDrawn)
{
    // A line of 30 characters whose link is characters 6 to 25, in a picture's normalised
    // coordinates (origin lower left): the line stands at 20 %...80 % across, 40 %...45 % up.
    const Rect lineBox { 0.2, 0.4, 0.6, 0.05 };
    // "Visit " is 6 characters, the address 19 and " now!" 5, together 30. The link therefore
    // covers the shares 6 / 30 to 25 / 30 of the line, which is 0.32 to 0.70 of the picture's
    // width.
    const QString text = QStringLiteral("Visit https://example.com now!");
    ASSERT_EQ(text.size(), 30);
    DetectedDataItem link;
    link.kind = DetectedDataItem::Kind::link;
    link.value = QStringLiteral("https://example.com");
    link.display = link.value;
    auto analysis = std::make_shared<const LiveTextAnalysis>(
        LiveTextAnalysis::make({ OCRLine(text, lineBox, 0.9f) }, { link }, {}));
    ASSERT_EQ(analysis->items.size(), 1u);

    struct Case {
        const char *name;
        QSize view;
        int64_t width, height;
        double scale;
    };
    // 1920 x 1080 in 660 x 600 is drawn 660 x 371.25, with bars of about 114 above and below; in
    // 900 x 380 it is about 676 x 380, with bars of about 112 at the sides. The zoomed row grows
    // from 640 x 360 to 960 x 540 and has to scroll.
    const Case cases[] = {
        { "full screen 1920x1080, letterboxed top and bottom", QSize(660, 600), 1920, 1080, 1 },
        { "full screen 1920x1080, pillarboxed left and right", QSize(900, 380), 1920, 1080, 1 },
        { "full screen 3840x2160 zoomed in", QSize(640, 360), 3840, 2160, 1.5 },
        { "window 800x500", QSize(500, 400), 800, 500, 1 },
        { "portrait window 500x900", QSize(600, 400), 500, 900, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuickLookZoomableImage image;
        image.resize(c.view);
        QImage picture(int(c.width), int(c.height), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        image.setContent(picture, shotOfSize(c.width, c.height), false);
        image.setLiveTextAnalysis(analysis);
        image.setScale(c.scale);
        image.show();
        ASSERT_TRUE(processEventsUntil([&] { return image.isVisible(); }));
        QWidget *viewport = image.viewport();
        LiveTextView *live = image.liveTextView();

        // Where the picture is drawn on the view: fitted by the record's aspect, centred, zoomed.
        const QSizeF fitted = QuickLookZoomableImage::fittedSize(QSizeF(c.view), c.width, c.height) * c.scale;
        // At scale 1 the origin is worked out from the centring alone, independent of the view.
        // Zoomed in, the scroll position moves the picture, so the origin is read from the layer
        // and the check covers the size and the place within it.
        const QPointF origin = c.scale > 1
            ? QPointF(live->mapTo(viewport, QPoint(0, 0)))
            : QPointF((c.view.width() - fitted.width()) / 2, (c.view.height() - fitted.height()) / 2);
        const auto onView = [&](double x, double yFromTop) {
            return origin + QPointF(x * fitted.width(), yFromTop * fitted.height());
        };
        // The line's box counts from the bottom and widgets count from the top, so its upper edge
        // 0.45 becomes 1 - 0.45 = 0.55 and its lower edge 0.40 becomes 0.60.
        const QRectF expectedLink(onView(0.2 + 0.6 * 6 / 30, 1 - 0.45), onView(0.2 + 0.6 * 25 / 30, 1 - 0.4));

        const QPointF liveOrigin(live->mapTo(viewport, QPoint(0, 0)));
        const QRectF underline = live->rectOf(analysis->items.front().box).translated(liveOrigin);
        // One point of tolerance, because widgets stand on whole pixels while the fitted size may
        // have a fraction.
        EXPECT_NEAR(underline.left(), expectedLink.left(), 1);
        EXPECT_NEAR(underline.right(), expectedLink.right(), 1);
        EXPECT_NEAR(underline.top(), expectedLink.top(), 1);
        EXPECT_NEAR(underline.bottom(), expectedLink.bottom(), 1);

        // A drag from the line's start to the link's selects the word before it: the selection
        // stands on the same picture.
        const QPointF from = onView(0.2, 1 - 0.425) - liveOrigin;
        const QPointF to = onView(0.2 + 0.6 * 6 / 30, 1 - 0.425) - liveOrigin;
        ASSERT_TRUE(pressTaken(live, from));
        moveWithButton(live, to);
        releaseButton(live, to);
        EXPECT_EQ(live->selectedText(), QStringLiteral("Visit "));
    }
}

// ---- Restore Original and the upload retry -------------------------------------------------------

TEST(QuickLookPreview, RestoreOriginalAsksFirstAndRestoresThroughTheStore)
{
    PreviewFixture f;
    // The strokes are turned from a redaction into pen lines, so the row has an edit to undo and
    // nothing hidden that would change the preview.
    std::vector<Stroke> pen = redactionOverTheBottom();
    pen.front().tool = Stroke::Tool::pen;
    const Screenshot edited = f.storedRow(15, pen);
    const Screenshot plain = f.storedRow(16, std::nullopt);
    auto window = f.makeWindow();
    QuickLookContentView *content = window->contentView();

    // Nothing to go back to: no button.
    window->present(plain, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    // The button would appear some time after the row is shown, so pending work is finished before
    // its absence is checked.
    AnalyticsCapture::drain();
    EXPECT_FALSE(content->restoreButton()->isVisibleTo(window.get()));

    window->present(edited, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    ASSERT_TRUE(processEventsUntil([&] { return content->restoreButton()->isVisibleTo(window.get()); }));
    content->restoreButton()->click();
    ASSERT_NE(content->restoreConfirmation(), nullptr);
    ConfirmationDialog *dialog = content->restoreConfirmation()->dialog();
    ASSERT_NE(dialog, nullptr);
    // The click on the button above merely opens the question; the strokes go when the destructive
    // button of the dialog is pressed.
    dialog->destructiveButton()->click();
    // Read from the library and not from the preview, since that is where the change must last. No
    // annotations and an empty list both count as restored.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto row = wait(f.store->database().screenshot(edited.id(), std::nullopt));
        return row && (!row->annotations || row->annotations->empty());
    }));
}

TEST(QuickLookPreview, RetryOfAFailedUploadShowsOnlyWithSyncAndPutsTheRowBackInTheQueue)
{
    PreviewFixture f;
    Screenshot failed = f.storedRow(17, std::nullopt);
    // Puts the failed state straight into the library, so that a return to pending there can be
    // traced to the retry. The copy gets the same state below, because the window works from the
    // record it is given.
    f.write([id = failed.id()](SqlConnection &db) {
        return db.execute(QStringLiteral("UPDATE screenshot SET syncState = 'failed' WHERE id = ?"), id);
    });
    failed.syncState = Screenshot::SyncState::failed;

    {
        // The default window has no function to start a retry, so the button stays hidden although
        // the upload did fail.
        auto window = f.makeWindow();
        window->present(failed, std::nullopt, {});
        ASSERT_TRUE(f.settle(*window));
        EXPECT_FALSE(window->contentView()->infoColumn()->retryButton()->isVisibleTo(window.get()));
    }

    int enqueued = 0;
    auto window = f.makeWindow(nullptr, [&](QuickLookWindow::Dependencies &deps) {
        deps.content.info.enqueueUserRetry = [&enqueued]() -> QCoro::Task<> {
            ++enqueued;
            co_return;
        };
    });
    window->present(failed, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    QPushButton *retry = window->contentView()->infoColumn()->retryButton();
    ASSERT_TRUE(retry->isVisibleTo(window.get()));
    retry->click();
    ASSERT_TRUE(processEventsUntil([&] { return enqueued == 1; }));
    // The row is read as soon as the queue has been asked, so the change back to pending must come
    // no later than that request; otherwise the queue would find nothing to do.
    const auto row = wait(f.store->database().screenshot(failed.id(), std::nullopt));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->syncState, Screenshot::SyncState::pending);
}

// ---- the picture's room, the toolbar, the column's order and tags ------------------------------

// A window over no library whose pictures load at once, in a plain colour.
struct PictureFixture {
    PictureFixture()
    {
        QuickLookWindow::Dependencies deps;
        deps.preview.clock = &clock;
        // The picture is 64 x 48 whatever the record says, which makes the tests of the layout
        // depend on the record's pixel size and not on the loaded image.
        deps.preview.loadImage = [](QString, double) -> QCoro::Task<QImage> {
            QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::darkCyan);
            co_return image;
        };
        deps.content.pasteboard = &pasteboard;
        deps.content.info.setSearchQuery = [this](const QString &query) { searches << query; };
        window = std::make_unique<QuickLookWindow>(std::move(deps));
        window->setCloseHook([this] { ++hooks; });
    }
    // Shows `shot` and waits until its picture stands.
    bool show(Screenshot shot, FeedQuickLookActions actions = {})
    {
        // Gives a record from `shotOfSize` a path to load; the loader above ignores which one, so
        // no file has to exist.
        if (!shot.thumbnailPath)
            shot.thumbnailPath = QStringLiteral("/nowhere/thumb.png");
        window->present(shot, QRect(700, 100, 80, 60), std::move(actions));
        // Waits for the window to be exposed as well as for the picture, because layout, focus and
        // input can't be relied on before the window is really on the screen.
        return processEventsUntil([&] {
            return window->contentView()->imageState() == QuickLookContentView::ImageState::picture
                && window->windowHandle() && window->windowHandle()->isExposed();
        });
    }
    QuickLookContentView &content() { return *window->contentView(); }

    ManualClock clock;
    FakePasteboard pasteboard;
    std::unique_ptr<QuickLookWindow> window;
    QStringList searches;
    int hooks = 0;
};

// A button without an effect is drawn in full, so both no effect and one of another type count as
// 1.0; the cast gives null for either.
double drawnOpacity(const QWidget *button)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(button->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

TEST(QuickLookContentView, ThePictureTakesTheRoomTheSizeRuleSizedTheWindowFor)
{
    struct Case {
        const char *name;
        int64_t width, height;
    };
    // On the test screen (800 x 600 at 1x) some are limited by the width, some by the height.
    const Case cases[] = {
        { "full HD", 1920, 1080 },
        { "wide strip", 4000, 1000 },
        { "square counts as landscape", 1000, 1000 },
        { "small landscape", 400, 300 },
        { "tall phone shot", 1170, 2532 },
        { "short portrait beside a taller column", 150, 200 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureFixture f;
        const Screenshot shot = shotOfSize(c.width, c.height);
        ASSERT_TRUE(f.show(shot));
        // The test works backwards from the size the window really got, so it holds whatever part
        // of the screen was available.
        const QSize window = f.window->size();
        const bool landscape = c.width >= c.height;
        const double info = QuickLookSizeRule::infoHeight(shot, QuickLookSizeRule::desktopLineHeights());
        // The box the rule sized the window around: the window less the chrome beside and above.
        const QSizeF box = landscape
            ? QSizeF(window.width() - QuickLookSizeRule::landscapeExtraWidth,
                window.height() - info - QuickLookSizeRule::landscapeReserve)
            : QSizeF(window.width() - QuickLookSizeRule::portraitExtraWidth,
                window.height() - QuickLookSizeRule::portraitReserve);
        const QSizeF expected = QuickLookZoomableImage::fittedSize(box, c.width, c.height);
        // The layout may need more than one pass after the window is shown, so the size is polled;
        // the drawn rectangle is in whole pixels, hence the tolerance of 1.
        ASSERT_TRUE(processEventsUntil([&] {
            const QRect drawn = f.content().pictureFrame()->pictureRect();
            return std::abs(drawn.width() - expected.width()) <= 1
                && std::abs(drawn.height() - expected.height()) <= 1;
        })) << "window " << window.width() << "x" << window.height() << ", picture "
            << f.content().pictureFrame()->pictureRect().width() << "x"
            << f.content().pictureFrame()->pictureRect().height() << ", expected " << expected.width() << "x"
            << expected.height();
        // The picture fills the window's width less its chrome, as the rule meant it to.
        EXPECT_NEAR(f.content().zoomableImage()->width(), box.width(), 1);
        EXPECT_EQ(f.content().zoomableImage()->size(), f.content().pictureFrame()->pictureRect().size());
    }
}

TEST(QuickLookContentView, ViewOnlyButtonsAreFaintAndTheTrashTellsHowLongItKeeps)
{
    // The first row has `canEdit` false but isn't shared: the user's own screenshot is fully
    // editable whatever that field says.
    struct Case {
        const char *name;
        bool shared, canEdit;
        double refusedOpacity;
        QString trashHint;
    };
    // One text for the trash hint and both tooltips, so the user gets the same reason wherever the
    // action is refused.
    const QString owner = QStringLiteral("The owner hasn't granted edit access");
    const Case cases[] = {
        { "own screenshot", false, false, 1.0, QStringLiteral("Recoverable for 30 days") },
        { "shared with edit access", true, true, 1.0, QStringLiteral("Recoverable for 30 days") },
        { "view-only", true, false, 0.4, owner },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureFixture f;
        Screenshot shot = shotOfSize(400, 300);
        shot.isShared = c.shared;
        shot.sharedCanEdit = c.canEdit;
        int trashed = 0;
        FeedQuickLookActions actions;
        actions.trash = [&trashed](const Screenshot &) { ++trashed; };
        ASSERT_TRUE(f.show(shot, actions));
        QuickLookContentView &content = f.content();
        EXPECT_EQ(content.trashButton()->accessibleDescription(), c.trashHint);
        EXPECT_DOUBLE_EQ(drawnOpacity(content.copyButton()), c.refusedOpacity);
        EXPECT_DOUBLE_EQ(drawnOpacity(content.trashButton()), c.refusedOpacity);
        const bool viewOnly = c.shared && !c.canEdit;
        EXPECT_EQ(content.viewOnlyButton()->isVisibleTo(f.window.get()), viewOnly);
        if (viewOnly) {
            EXPECT_DOUBLE_EQ(drawnOpacity(content.viewOnlyButton()), 0.6);
            EXPECT_EQ(content.trashButton()->toolTip(), owner);
            EXPECT_EQ(content.copyButton()->toolTip(), owner);
        }
        // The trash asks first, except for a view-only screenshot, which it refuses silently.
        content.trashButton()->click();
        // The dialog is a child of the preview window, so finding none there means that no
        // question was asked.
        auto *dialog = f.window->findChild<ConfirmationDialog *>();
        EXPECT_EQ(dialog != nullptr, !viewOnly);
        if (dialog) {
            EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move to Trash?"));
            dialog->destructiveButton()->click();
        }
        // The action runs after the confirmation, not on the first click, and a confirmed one
        // closes the preview. A refusal leaves it open and changes nothing.
        EXPECT_EQ(trashed, viewOnly ? 0 : 1);
        EXPECT_EQ(f.window->isShown(), viewOnly);
    }
}

// A key goes to the focused widget first, so zooming has to work from a button in the toolbar,
// from one in the column and from the picture itself.
TEST(QuickLookContentView, ZoomKeysActWhereverTheFocusIsInThePreview)
{
    PictureFixture f;
    Screenshot shot = shotOfSize(1920, 1080);
    ASSERT_TRUE(f.show(shot));
    f.window->activateWindow();
    QApplication::setActiveWindow(f.window.get());
    // Focus belongs to the active window; until the activation has arrived, `focusWidget` wouldn't
    // name the targets below.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == f.window.get(); }));
    QuickLookZoomableImage *image = f.content().zoomableImage();
    QWidget *targets[] = { f.content().closeButton(), f.content().infoColumn()->copyPathButton(), image };
    for (QWidget *target : targets) {
        SCOPED_TRACE(target->accessibleName().toStdString());
        target->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == target; }));
        QTest::keyClick(target, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(image->scale(), 1.5);
        // Plus shares its key with the equals sign on many keyboards, so Ctrl with either zooms
        // in: 1 x 1.5 = 1.5, then 2.25. Minus divides by the same factor and returns to 1.5, and 0
        // resets to 1, so each target starts from the same scale.
        QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(image->scale(), 2.25);
        QTest::keyClick(target, Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(image->scale(), 1.5);
        QTest::keyClick(target, Qt::Key_0, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(image->scale(), 1.0);
    }
}

TEST(QuickLookContentView, ThePictureIsOutlinedAndBadgedUntilItsUploaded)
{
    PreviewFixture f;
    FixedAccountStatus account;
    // Sync badges need a configured cloud, which the default store lacks. The store is replaced
    // here, before the window is made, because the window takes its pointer to the store when it
    // is built.
    f.makeStore([&](ScreenshotStore::Services &services) { services.accountStatus = &account; });
    ASSERT_TRUE(f.store->isCloudConfigured());
    struct Case {
        const char *name;
        Screenshot::SyncState state;
        CellSyncBadge::Glyph badge;
    };
    const Case cases[] = {
        { "pending", Screenshot::SyncState::pending, CellSyncBadge::Glyph::upload },
        { "failed", Screenshot::SyncState::failed, CellSyncBadge::Glyph::failure },
        { "uploaded", Screenshot::SyncState::uploaded, CellSyncBadge::Glyph::none },
    };
    auto window = f.makeWindow();
    int n = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screenshot row = f.storedRow(n++, std::nullopt);
        // Set on the copy that is shown; the badge follows the record that was presented.
        row.syncState = c.state;
        window->present(row, std::nullopt, {});
        QuickLookPictureFrame *frame = window->contentView()->pictureFrame();
        ASSERT_TRUE(processEventsUntil(
            [&] { return window->contentView()->imageState() == QuickLookContentView::ImageState::picture; }));
        EXPECT_EQ(frame->badge(), c.badge);
        QWidget *badge = frame->badgeWidget();
        EXPECT_EQ(badge != nullptr, c.badge != CellSyncBadge::Glyph::none);
        // An uploaded screenshot has no badge widget, so there is no position to check.
        if (!badge)
            continue;
        // In the picture's top-right corner, 8 in from both edges, 32 across.
        const QRect picture = frame->pictureRect();
        // `right()` is the last column inside a rectangle, one less than left plus width, hence
        // the + 1. For a picture from 0 and 400 wide the badge starts at 399 + 1 - 8 - 32 = 360
        // and leaves 8 columns free on its right.
        EXPECT_EQ(badge->geometry(),
            QRect(picture.right() + 1 - 8 - 32, picture.top() + 8, 32, 32));
        EXPECT_EQ(badge->accessibleName(), CellSyncBadge::accessibilityLabel(c.badge));
    }
    // The outline in the corner of the picture, the accent colour faint over the picture.
    QuickLookPictureFrame *frame = window->contentView()->pictureFrame();
    ASSERT_TRUE(processEventsUntil([&] { return frame->pictureRect().width() > 40; }));
    // The last row shown was the uploaded one, so no badge covers the picture while its pixels are
    // read.
    const QImage drawn = frame->grab().toImage();
    const QRect picture = frame->pictureRect();
    const QPoint inside = picture.center();
    const QPoint corner = picture.topLeft() + QPoint(1, 1);
    // The corner lies outside the rounded shape: the colour behind, not the picture.
    EXPECT_EQ(QColor(drawn.pixel(corner)).rgb(), frame->palette().color(frame->backgroundRole()).rgb());
    EXPECT_EQ(QColor(drawn.pixel(inside)), QColor(Qt::white));
    const QColor edge(drawn.pixel(picture.center().x(), picture.top()));
    // The outline is translucent, so the test asks just for a colour other than the picture's
    // white and leaves the exact mix open.
    EXPECT_NE(edge, QColor(Qt::white)) << edge.name().toStdString();
}

// A row of the library with a QR code in its picture, the lines (bottom-left origin) written
// through the store's index writer with one table, and the given strokes.
Screenshot codedRow(PreviewFixture &f, int n, const QDateTime &at, std::optional<std::vector<Stroke>> strokes,
    const std::vector<OCRLine> &lines)
{
    Screenshot row = sampleScreenshot(n);
    // The creation time is the caller's choice because it decides which screenshots count as one
    // sequence.
    row.createdAt = at;
    row.width = 400;
    row.height = 300;
    // A file of its own for each row, apart from the fixture's shared white picture, since this
    // one carries a code.
    row.thumbnailPath = f.dir.filePath(QStringLiteral("coded-%1.png").arg(n));
    pictureWithQrCode("https://example.org/receipt/4821").save(*row.thumbnailPath);
    row.originalPath.reset();
    row.annotations = std::move(strokes);
    f.insert(row);
    // A row without lines stays unindexed and serves as a neighbour in a sequence.
    if (lines.empty())
        return row;
    // A scratch copy that serves to have the row's own encoder write the lines as JSON, so the
    // stored form is the one the library reads back. The returned row doesn't carry the text.
    Screenshot withLines = row;
    QStringList texts;
    for (const OCRLine &line : lines)
        texts << line.text;
    withLines.ocrText = texts.join(QLatin1Char('\n'));
    withLines.ocrLines = lines;
    ScreenshotStore::IndexResult result;
    result.ocrText = withLines.ocrText;
    result.ocrLines = withLines.ocrLines;
    result.ocrLinesJSON = ScreenshotRow::encode(withLines)[size_t(ScreenshotRow::Column::ocrLinesJSON)].toText();
    const DocumentTable table({ { QStringLiteral("Item"), QStringLiteral("Price") },
        { QStringLiteral("Tea"), QStringLiteral("3.20") } });
    result.safeTablesJSON = QString::fromUtf8(writeJson(JsonValue(JsonValue::Array { table.toJson() })).value());
    EXPECT_TRUE(wait(f.store->applyIndexResult(row.id(), row.contentRevision, result)));
    row.ocrIndexed = true;
    return row;
}

// The first line is plain text and the second holds a link, so one row fills both the text section
// and the detected data.
std::vector<OCRLine> receiptLines()
{
    return { OCRLine(QStringLiteral("Receipt from the corner shop"), Rect { 0.05, 0.85, 0.5, 0.08 }, 0.9f),
        OCRLine(QStringLiteral("Pay at https://example.com/pay"), Rect { 0.05, 0.7, 0.5, 0.08 }, 0.9f) };
}

std::shared_ptr<VisionEngine> codeReader()
{
    return std::make_shared<VisionEngine>(std::make_shared<TesseractVisionRecognizer>(), 1);
}

TEST(QuickLookInfoColumn, SectionsStandInOrderAndATagClickSearchesForItAndCloses)
{
    PreviewFixture f;
    const auto engine = codeReader();
    QStringList searches;
    auto window = f.makeWindow(nullptr, [&](QuickLookWindow::Dependencies &deps) {
        deps.preview.barcodeReader = engine;
        deps.content.info.setSearchQuery = [&searches](const QString &query) { searches << query; };
    });
    int hooks = 0;
    window->setCloseHook([&hooks] { ++hooks; });
    Screenshot row = codedRow(f, 50, QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC), std::nullopt, receiptLines());
    row.tags = std::vector<QString> { QStringLiteral("Receipt"), QStringLiteral("Travel") };
    window->present(row, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    QuickLookInfoColumn *info = window->contentView()->infoColumn();
    // The sections come from separate work, the codes from the recogniser and the data from the
    // text, so each may still be null. The pointers are tested before their visibility is asked
    // for.
    ASSERT_TRUE(processEventsUntil([&] {
        return info->textSection() && info->barcodesSection() && info->dataSection() && info->tagsRow()
            && info->textSection()->isVisible() && info->barcodesSection()->isVisible()
            && info->dataSection()->isVisible() && info->tagsRow()->isVisible();
    }));
    // Activates the layouts before measuring, because a pending layout would report old positions,
    // and maps to the column because the widgets may sit in different parents.
    const auto top = [&](QWidget *w) {
        info->layout()->activate();
        w->parentWidget()->layout()->activate();
        return w->mapTo(info, QPoint()).y();
    };
    // Top to bottom: the text (with its tables), the codes, the detected data, the tags, the path.
    EXPECT_LT(top(info->textSection()), top(info->barcodesSection()));
    EXPECT_LT(top(info->barcodesSection()), top(info->dataSection()));
    EXPECT_LT(top(info->dataSection()), top(info->tagsRow()));
    EXPECT_LT(top(info->tagsRow()), top(info->copyPathButton()));
    EXPECT_EQ(info->tagsRow()->tags(), (QStringList { QStringLiteral("Receipt"), QStringLiteral("Travel") }));

    // A click on the chip itself, found as the window finds what is under the pointer.
    DetailChip *travel = info->tagsRow()->chips().at(1);
    // Climbs to the scroll area and brings the chip into view. The click goes to a point of the
    // window, so a chip scrolled out of sight would leave the click to whatever is drawn there.
    for (QWidget *w = info->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(travel);
            break;
        }
    }
    const QPoint at = travel->mapTo(window.get(), travel->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(processEventsUntil([&] { return !searches.isEmpty(); }));
    // One click gives one search with the chip's text, closes the preview and tells the feed once,
    // as any close by the user does.
    EXPECT_EQ(searches, QStringList { QStringLiteral("Travel") });
    EXPECT_FALSE(window->isShown());
    EXPECT_EQ(hooks, 1);

    // With redactions the tags stay hidden, whatever the row holds.
    Screenshot redacted = f.storedRow(51, redactionOverTheBottom());
    redacted.tags = row.tags;
    window->present(redacted, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    // The same column that just showed the tags must drop the row entirely: tags are derived from
    // the content and could give away what the redaction hides.
    EXPECT_EQ(info->tagsRow(), nullptr);
    // Waits for the recogniser to finish, so that no reading is still going on when the window and
    // the fixture are torn down.
    engine->waitForIdle();
}

// Looks at the request to the model and not at its answer: what context goes along with a plain
// screenshot, and what must be left out for a redacted one.
TEST(QuickLookPreview, TheSummaryIsToldTheCodesTablesStackPlaceAndSeesThePictureWithItsStrokes)
{
    PreviewFixture f;
    const auto engine = codeReader();
    ScriptedSummarizer model;
    auto window = f.makeWindow(&model, [&](QuickLookWindow::Dependencies &deps) { deps.preview.barcodeReader = engine; });
    const QDateTime base(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    // A red pen line across the middle of the picture.
    std::vector<Stroke> pen { Stroke(QUuid::createUuid(), { StrokePoint { 0.05, 0.3, 1 }, StrokePoint { 0.6, 0.3, 1 } },
        CodableColor { 1, 0, 0, 1 }, 12, Stroke::Tool::pen) };
    // Three captures 5 s apart of one size: one burst; the middle one is shown.
    const Screenshot first = codedRow(f, 60, base, std::nullopt, {});
    const Screenshot middle = codedRow(f, 61, base.addSecs(5), pen, receiptLines());
    const Screenshot last = codedRow(f, 62, base.addSecs(10), std::nullopt, {});
    // A screenshot an hour later is not in its window.
    const Screenshot later = codedRow(f, 63, base.addSecs(3600), std::nullopt, {});
    // The neighbours come from the store's list, so all four must be in it. With captures at 0, 5
    // and 10 seconds the middle one is number 2 of 3, counted from 1; the one an hour later would
    // make it 4 if it were taken in.
    f.store->setScreenshots({ later, last, middle, first });

    window->present(middle, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    ASSERT_TRUE(processEventsUntil([&] { return model.calls == 1; }));
    ASSERT_TRUE(model.lastContext);
    const ScreenshotContext &context = *model.lastContext;
    EXPECT_EQ(context.barcodePayloads, std::vector<QString> { QStringLiteral("https://example.org/receipt/4821") });
    ASSERT_EQ(context.documentTables.size(), 1u);
    // Row 0 of the table is its heading, so the first cell of row 1 is "Tea".
    EXPECT_EQ(context.documentTables.front().rows.at(1).at(0), QStringLiteral("Tea"));
    ASSERT_TRUE(context.sequence);
    EXPECT_EQ(context.sequence->index, 2);
    EXPECT_EQ(context.sequence->total, 3);
    EXPECT_TRUE(context.promptMaterial().contains(QStringLiteral("this is number 2")))
        << context.promptMaterial().toStdString();
    // The picture it sees has the pen line drawn in; the rest is the picture itself.
    ASSERT_TRUE(model.lastImage);
    const QImage &seen = *model.lastImage;
    // Stroke points count from the top, unlike the recognised lines, so the pen at 0.3 is read at
    // 0.3 of the height. A quarter of the width lies between its ends at 0.05 and 0.6. The colour
    // limits are loose because scaling and smoothing may blend the edge.
    const QColor onLine(seen.pixel(seen.width() / 4, int(seen.height() * 0.3)));
    EXPECT_GT(onLine.red(), 200);
    EXPECT_LT(onLine.green(), 80);
    EXPECT_EQ(QColor(seen.pixel(seen.width() / 4, int(seen.height() * 0.5))), QColor(Qt::white));

    // A redacted screenshot tells neither its codes nor its tables, nor the summary before.
    const Screenshot redacted = codedRow(f, 64, base.addSecs(7200), redactionOverTheBottom(), receiptLines());
    // This row has the same code and the same table as the one above, plus an earlier summary, so
    // each empty value below comes from the redaction and not from a lack of content. The earlier
    // summary may have been written before the redaction and could repeat what it hides.
    Screenshot again = redacted;
    again.aiSummary = QStringLiteral("An outdated summary.");
    window->present(again, std::nullopt, {});
    ASSERT_TRUE(f.settle(*window));
    ASSERT_TRUE(processEventsUntil([&] { return model.calls == 2; }));
    EXPECT_TRUE(model.lastContext->barcodePayloads.empty());
    EXPECT_TRUE(model.lastContext->documentTables.empty());
    EXPECT_FALSE(model.lastContext->sequence);
    EXPECT_FALSE(model.lastPrevious);
    engine->waitForIdle();
}

} // namespace
} // namespace tessaly::test
