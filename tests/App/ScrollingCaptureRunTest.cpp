/*
 * Runs whole scrolling captures against a fake screen, from the chosen area to the delivered
 * image, and checks the frame collector and the pixel rectangle by themselves. The fixture paints
 * part of a tall page into the desktop, moves the manual clock by one tick so that the service
 * grabs it, and waits until that frame is handled before scrolling on. Finishing the hint ends the
 * run, and the stitched result is compared with the page row by row.
 */
#include "Platform/ScreenCapture/FakeScreenCapture.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/CaptureUI/ScrollFrameCollector.h"
#include "tessaly/CaptureUI/ScrollingCaptureHint.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tests/App/CaptureTestSupport.h"
#include "tests/App/FileStoreTestSupport.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace std::chrono_literals;

namespace tessaly::test {
namespace {

constexpr uint32_t displayID = 3;

// A page whose rows all differ, so that every scroll position is recognised.
QImage texturedPage(int width, int height)
{
    QImage page(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same page on each run, so a stitching failure can be repeated.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> level(0, 255);
    for (int r = 0; r < height; ++r) {
        const int base = level(random);
        auto *row = reinterpret_cast<QRgb *>(page.scanLine(r));
        // The mask wraps values past 255: base 250 at x = 3 gives 259, stored as 3.
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(base, (base + 3 * x) & 0xff, (r * 7) & 0xff);
    }
    return page;
}

// The hint as the run sees it: current while shown, finished by the test (or by the run's own
// stream-stopped step), which ends the capture.
class TestHint : public ScrollingCaptureHint {
public:
    void markScrolled() override { ++scrolledMarks; }
    void finish() override
    {
        // The test and the run may both finish the hint, so the later call must change nothing.
        if (finished)
            return;
        finished = true;
        if (current() == this)
            setCurrent(nullptr);
    }
    bool finished = false;
    int scrolledMarks = 0;
};

class ScrollingInteraction : public RecordingInteraction {
public:
    using RecordingInteraction::RecordingInteraction;
    TestHint hint;
    std::optional<QRect> outline;
    bool outlineClosed = false;

    void showScrollingOutline(const CaptureDisplay &, QRect pixels) override { outline = pixels; }
    void closeScrollingOutline() override { outlineClosed = true; }
    QCoro::Task<> presentScrollingHint(const CaptureDisplay &, QRect) override
    {
        // One interaction serves several runs, so a finished flag left from the last one has to be
        // reset, or the loop below would end at once.
        hint = TestHint();
        ScrollingCaptureHint::setCurrent(&hint);
        while (!hint.finished) {
            // This sleep uses a real Qt timer, not the manual clock, so finish() is noticed even
            // while the test clock stands still.
            QCoro::Task<> waiting = QCoro::sleepFor(1ms);
            co_await std::move(waiting);
        }
    }
};

class ScrollingCaptureRunTest : public FileStoreIngestFixture {
protected:
    static constexpr QRect area { 100, 50, 200, 300 };

    void SetUp() override
    {
        FileStoreIngestFixture::SetUp();
        layer.setSingleDisplay(QSize(640, 480), Qt::white, displayID);
        showPageAt(0);
        // Each grab sees the page where the test has scrolled it by then.
        layer.onCapture = [this](QRect) {
            ++grabs;
            // The count includes the grab for the overlay's still. With a limit of 4, grabs 1 to 4
            // succeed and the fifth sets the error, which then stays set.
            if (failAfterGrabs && grabs > *failAfterGrabs)
                layer.captureError
                    = ScreenCaptureError(ScreenCaptureError::Code::requestFailed, QStringLiteral("gone"));
        };
        CaptureService::Dependencies deps;
        deps.screenCapture = &layer;
        deps.interaction = &interaction;
        deps.clock = &clock;
        deps.store = m_store.get();
        deps.fileStore = m_fileStore.get();
        deps.reporter = recordingReporter(log, events);
        deps.settings.captureDelay = [] { return 0; };
        deps.settings.autoCopyAfterCapture = [] { return true; };
        deps.settings.captureSoundEnabled = [] { return false; };
        // Tests wait on this count after each tick, which keeps the page from being scrolled
        // before the frame has been taken and handled.
        deps.onScrollFrameHandled = [this] { ++handled; };
        service = std::make_unique<CaptureService>(std::move(deps));
        interaction.selections.push_back(
            CaptureSelection { CaptureSelection::Kind::region, QRectF(area), 0 });
    }

    void showPageAt(int scroll)
    {
        QImage &desktop = layer.desktop;
        // Four bytes a pixel are copied, so both images must be 32-bit. The page is as wide as the
        // area, so whole page rows fit; scroll must not exceed 2000 - 300 = 1700.
        for (int r = 0; r < area.height(); ++r)
            std::memcpy(desktop.scanLine(area.y() + r) + area.x() * 4, page.constScanLine(scroll + r),
                size_t(area.width()) * 4);
    }

    // The overlay's settling time passes on the clock before the run takes its first frame.
    bool waitForFirstFrame()
    {
        for (int turns = 0; turns < 100 && handled < 1; ++turns) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The clock moves only until the run has started. Going on after that would set off
            // frame ticks the test has not asked for. A hundred turns add at most one second of
            // clock time.
            if (!ScrollingCaptureRunState::shared().isRunning())
                clock.advance(10ms);
        }
        return waitForFrames(1);
    }

    bool waitForFrames(int count)
    {
        return test::processEventsUntil([&] { return handled >= count; }, test::eventDeadlineMs);
    }

    // Starts the capture, takes a frame at each scroll position (one tick apart), then stops.
    QCoro::Task<bool> scrollThrough(const std::vector<int> &positions)
    {
        // The first position is never painted here: SetUp has put the page at 0, so the list has
        // to begin with 0.
        QCoro::Task<bool> task = service->capture(CaptureMode::scrolling, CaptureTrigger::menuBar,
            [this](const QImage &image) { delivered = image; });
        EXPECT_TRUE(waitForFirstFrame());
        for (size_t i = 1; i < positions.size(); ++i) {
            const int before = handled;
            showPageAt(positions[i]);
            // The page is moved before the tick, so the grab made at this tick sees the new
            // position.
            clock.advance(250ms);
            EXPECT_TRUE(waitForFrames(before + 1));
        }
        // Finishing the hint is what stops the run; the task becomes ready only after stitching
        // and delivery, so it is waited for separately.
        interaction.hint.finish();
        EXPECT_TRUE(test::processEventsUntil([&] { return task.isReady(); }, test::eventDeadlineMs));
        return task;
    }

    QImage page = texturedPage(area.width(), 2000);
    FakeScreenCapture layer;
    ManualClock clock;
    QStringList log;
    std::vector<std::pair<QString, CaptureReporter::Properties>> events;
    ScrollingInteraction interaction { log };
    // Members are destroyed in reverse order, so the service goes before the screen, clock and
    // interaction whose addresses it holds.
    std::unique_ptr<CaptureService> service;
    QImage delivered;
    int grabs = 0;
    int handled = 0;
    std::optional<int> failAfterGrabs;
};

bool rowsEqual(const QImage &image, const QImage &page, int rows)
{
    if (image.width() != page.width() || image.height() < rows)
        return false;
    // Bringing the image to the page's 32-bit format lets whole rows be compared as bytes. Only
    // the first rows are compared, since the page is taller than the image.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < rows; ++r)
        if (std::memcmp(a.constScanLine(r), page.constScanLine(r), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

TEST_F(ScrollingCaptureRunTest, ScrolledFramesBecomeOneTallImageThatTakesTheCapturesRoad)
{
    // The repeated 80 stands for a tick without scrolling and must add no rows. The last position
    // is 150, so the image is 300 + 150 = 450 rows high.
    QCoro::Task<bool> task = scrollThrough({ 0, 40, 80, 80, 150 });
    ASSERT_TRUE(test::wait(task));
    test::wait(m_fileStore->waitForBackgroundWork());
    EXPECT_EQ(delivered.size(), QSize(200, 300 + 150));
    EXPECT_TRUE(rowsEqual(delivered, page, 450));
    EXPECT_EQ(interaction.outline, area);
    EXPECT_TRUE(interaction.outlineClosed);
    EXPECT_GE(interaction.hint.scrolledMarks, 0);
    EXPECT_EQ(interaction.copied.size(), delivered.size());
    EXPECT_TRUE(log.contains(QStringLiteral("clipboard 200x450")));
    EXPECT_FALSE(ScrollingCaptureRunState::shared().isRunning());
}

TEST_F(ScrollingCaptureRunTest, AnAreaOffTheDisplayEndsWithTheToastAndNoGrab)
{
    // The display is 640 by 480, so an area starting at (700, 500) has no pixel on it.
    interaction.selections
        = { CaptureSelection { CaptureSelection::Kind::region, QRectF(700, 500, 50, 50), 0 } };
    EXPECT_FALSE(runWithClock(service->capture(CaptureMode::scrolling, CaptureTrigger::menuBar), clock));
    EXPECT_TRUE(log.contains(QStringLiteral("toast Nothing was captured — scroll, then press Stop.")));
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(ScrollingCaptureRunState::shared().isRunning());
}

TEST_F(ScrollingCaptureRunTest, PickingAWindowOrTheFullScreenInTheAreaOverlayIsAQuietCancel)
{
    const CaptureSelection picks[] = {
        { CaptureSelection::Kind::window, QRectF(), 42 },
        { CaptureSelection::Kind::fullScreen, QRectF(), 0 },
    };
    for (const CaptureSelection &pick : picks) {
        log.clear();
        events.clear();
        // Assigning the list also drops the region that SetUp queued, so the overlay answers with
        // this pick.
        interaction.selections = { pick };
        EXPECT_FALSE(runWithClock(service->capture(CaptureMode::scrolling, CaptureTrigger::menuBar), clock));
        // No failure report, toast, analytics event or failure notification: the user chose
        // no area.
        for (const QString &line : log)
            EXPECT_FALSE(line.startsWith(QLatin1String("failure")) || line.startsWith(QLatin1String("toast"))
                || line.startsWith(QLatin1String("track")) || line.startsWith(QLatin1String("post")))
                << line.toStdString();
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(handled, 0);
        EXPECT_FALSE(ScrollingCaptureRunState::shared().isRunning());
    }
}

TEST_F(ScrollingCaptureRunTest, AGrabThatFailsMidRunEndsTheCaptureWithWhatWasStitched)
{
    failAfterGrabs = 4; // the overlay's still, then three frames
    QCoro::Task<bool> task = service->capture(
        CaptureMode::scrolling, CaptureTrigger::menuBar, [this](const QImage &image) { delivered = image; });
    ASSERT_TRUE(waitForFirstFrame());
    // The first frame was taken at 0, so 40 and 80 are the second and third. The grab at 120 fails
    // but is still counted as handled, which lets the wait succeed.
    for (const int scroll : { 40, 80, 120 }) {
        const int before = handled;
        showPageAt(scroll);
        clock.advance(250ms);
        ASSERT_TRUE(waitForFrames(before + 1));
    }
    // The fourth grab failed: the hint was finished for the run, which stitched the three frames.
    ASSERT_TRUE(test::processEventsUntil([&] { return task.isReady(); }, test::eventDeadlineMs));
    EXPECT_TRUE(test::wait(task));
    // The furthest stitched position is 80, giving 380 rows; the failed position adds none.
    EXPECT_EQ(delivered.height(), 300 + 80);
    EXPECT_TRUE(rowsEqual(delivered, page, 380));
}

TEST(ScrollFrameCollector, ThumbnailsDifferingByLessThanTwoGreyLevelsAPixelAreDuplicates)
{
    const QByteArray base(576, char(100));
    // Spreads a total difference over the bytes in steps of one, going round again after 576. For
    // 1151 each byte rises by 2 except the last, which rises by 1.
    const auto differing = [&](int total) {
        QByteArray other = base;
        for (int i = 0; total > 0; ++i, --total)
            other[i % 576] = char(uchar(other[i % 576]) + 1);
        return other;
    };
    // The limit is 2 x 576 = 1152 in total: 1151 is still below it, while 1152 already counts as a
    // different picture.
    EXPECT_TRUE(ScrollFrameCollector::isNearDuplicate(base, differing(1151)));
    EXPECT_FALSE(ScrollFrameCollector::isNearDuplicate(base, differing(1152)));
    // Thumbnails of unequal length are never duplicates, even when the shared bytes agree.
    EXPECT_FALSE(ScrollFrameCollector::isNearDuplicate(base, base.left(575)));
    EXPECT_EQ(ScrollFrameCollector::thumbnail(QImage(300, 200, QImage::Format_RGB32)).size(), 576);
    EXPECT_TRUE(ScrollFrameCollector::thumbnail(QImage()).isEmpty());
}

// A page of short dark lines on white, one a 13-row line of text as a terminal shows `seq`'s
// numbers: each a stroke one row tall and 3 to 7 pixels long at the left, its length varying
// from line to line.
// `top` is the first page row the frame shows.
QImage shortLines(int width, int height, int top)
{
    QImage frame(width, height, QImage::Format_RGB32);
    frame.fill(Qt::white);
    for (int r = 0; r < height; ++r) {
        const int pageRow = top + r;
        const int line = pageRow / 13;
        // The stroke lies on the seventh row of each 13-row line. With top 130 the first one is at
        // frame row 6, with top 134 at row 2.
        if (pageRow % 13 != 6)
            continue;
        auto *row = reinterpret_cast<QRgb *>(frame.scanLine(r));
        const int length = 3 + (line * 3) % 5;
        for (int x = 2; x < std::min(width, 2 + length); ++x)
            row[x] = qRgb(0, 0, 0);
    }
    return frame;
}

TEST(ScrollFrameCollector, ShortDarkLinesOnWhiteMovedByAFewRowsAreKeptAndOnlyAnUnchangedFrameIsDropped)
{
    ScrollFrameCollector collector;
    // A terminal-wide area: the numbers take its first few columns.
    const QImage first = shortLines(480, 520, 130);
    const QImage moved = shortLines(480, 520, 134);
    // Their thumbnails hardly differ: the thumbnail alone would have taken the move for nothing.
    ASSERT_TRUE(ScrollFrameCollector::isNearDuplicate(
        ScrollFrameCollector::thumbnail(first), ScrollFrameCollector::thumbnail(moved)));

    EXPECT_TRUE(collector.intake(first));
    EXPECT_TRUE(collector.intake(moved)) << "the page moved by four rows";
    EXPECT_FALSE(collector.intake(moved)) << "the same picture again adds nothing";
    EXPECT_FALSE(collector.intake(moved.convertToFormat(QImage::Format_ARGB32))) << "whatever its format";
    QImage oneDot = moved;
    // Column 100 lies right of every stroke, so the pixel was white and the dot is a real change.
    // Painting it detaches the copy and leaves moved as it was.
    oneDot.setPixel(100, 100, qRgb(0, 0, 0));
    EXPECT_TRUE(collector.intake(oneDot)) << "one row changed";
}

TEST(ScrollFrameCollector, TheAreaIsScaledGrownToWholePixelsAndClippedToTheDisplay)
{
    const CaptureDisplay display { 1, QStringLiteral("d"), QRect(0, 0, 400, 300), 2.0 };
    // At scale 2 the area spans x from 20.5 to 220.5, grown outwards to 20 and 221, hence the
    // width of 201. The next one would end at (500, 400) and is cut at the display's 400 by 300.
    EXPECT_EQ(CaptureService::pixelRect(display, QRectF(10.25, 20, 100, 50)), QRect(20, 40, 201, 100));
    EXPECT_EQ(CaptureService::pixelRect(display, QRectF(150, 100, 100, 100)), QRect(300, 200, 100, 100));
    EXPECT_TRUE(CaptureService::pixelRect(display, QRectF(500, 500, 10, 10)).isEmpty());
}

} // namespace
} // namespace tessaly::test
