/*
 * Feeds synthetic frames with known scroll positions to ScrollStitchAccumulator and compares the
 * stitched picture with the page the frames were cut from. A page maker draws the content, frameAt
 * cuts a frame out of it at a chosen scroll, append takes the frames in order, and finish gives
 * the picture that rowsEqual checks byte for byte. The first two frames are only held; the canvas
 * starts with the third one that can be placed, and later frames add the rows beyond the last used
 * position. The remaining tests cover the shift measurement, the sizing of fixed bands, the
 * analysis images and the one-call engine.
 */
#include "Capture/ScrollStitchAccumulator.h"
#include "Capture/ScrollStitchEngine.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tessaly;

namespace {

// A long page whose rows all differ in brightness and texture, so that every row profile window
// places itself at one offset only.
QImage texturedPage(int width, int height, unsigned seed = 7)
{
    QImage page(width, height, QImage::Format_RGB32);
    // The seed fixes the page for a run of the tests, and different seeds give pages that do not
    // match each other. That is how the tests get a toolbar and a status bar distinct from the
    // scrolling content.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 255);
    std::uniform_int_distribution<int> wobble(-12, 12);
    for (int r = 0; r < height; ++r) {
        const int base = level(random);
        auto *row = reinterpret_cast<QRgb *>(page.scanLine(r));
        for (int x = 0; x < width; ++x) {
            // The clamp keeps the level within a byte: a base of 250 with a wobble of 12 gives 262
            // and is stored as 255.
            const int v = std::clamp(base + wobble(random), 0, 255);
            // Green also depends on the column, so the pixels of a row differ across its width
            // even where the wobble repeats. The mask wraps the sum back into a byte.
            row[x] = qRgb(v, (v * 3 + x) & 0xff, 255 - v);
        }
    }
    return page;
}

QImage solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A frame of `height` rows: a fixed header, the page from `scroll` in the band, a fixed footer.
QImage frameAt(
    const QImage &page, int scroll, int height, const QImage &header = {}, const QImage &footer = {})
{
    // The page must have at least scroll + height - top - bottom rows, and header and footer must
    // be as wide as the page, because whole rows are copied without a bounds check. The images
    // also need four bytes a pixel, as RGB32 has.
    QImage frame(page.width(), height, QImage::Format_RGB32);
    const int top = header.isNull() ? 0 : header.height();
    const int bottom = footer.isNull() ? 0 : footer.height();
    const size_t rowBytes = size_t(page.width()) * 4;
    for (int r = 0; r < top; ++r)
        std::memcpy(frame.scanLine(r), header.constScanLine(r), rowBytes);
    // The first band row shows page row `scroll`, whatever the header's height. With a header of
    // 60 and a scroll of 100, frame row 60 is page row 100 and frame row 61 is page row 101.
    for (int r = top; r < height - bottom; ++r)
        std::memcpy(frame.scanLine(r), page.constScanLine(scroll + r - top), rowBytes);
    for (int r = 0; r < bottom; ++r)
        std::memcpy(frame.scanLine(height - bottom + r), footer.constScanLine(r), rowBytes);
    return frame;
}

// Whether rows of a stitched image equal rows of a source, byte for byte (opaque pixels).
bool rowsEqual(const QImage &result, int resultRow, const QImage &source, int sourceRow, int count)
{
    // Both sides go through RGB32, so differences in alpha are not a matter for this comparison; a
    // test about opacity has to look at the pixels itself. Both images must have the same width
    // and hold the rows asked for, since the byte count comes from the first one.
    const QImage a = result.convertToFormat(QImage::Format_RGB32);
    const QImage b = source.convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(a.constScanLine(resultRow + i), b.constScanLine(sourceRow + i), size_t(a.width()) * 4)
            != 0)
            return false;
    return true;
}

// What a plain terminal shows after `seq 1 500`: the numbers one a line, black on white, in a
// fixed font of 6 × 13 pixel cells (digits 5 × 7, drawn from the cell's third row), at the left
// of a page otherwise white. Every line looks nearly like the next.
QImage numberedLines(int width, int lines)
{
    static constexpr const char *digits[10][7] = {
        { ".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###." },
        { "..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###." },
        { ".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####" },
        { "#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###." },
        { "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#." },
        { "#####", "#....", "####.", "....#", "....#", "#...#", ".###." },
        { "..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###." },
        { "#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..." },
        { ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###." },
        { ".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.." },
    };
    constexpr int cellWidth = 6;
    constexpr int cellHeight = 13;
    // The width must leave room for the longest number: three digits end at column 2 + 2 × 6 + 4 =
    // 18.
    QImage page(width, lines * cellHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int line = 0; line < lines; ++line) {
        const QByteArray number = QByteArray::number(line + 1);
        for (int c = 0; c < number.size(); ++c) {
            const auto &glyph = digits[number[c] - '0'];
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    if (glyph[gy][gx] == '#')
                        page.setPixel(2 + c * cellWidth + gx, line * cellHeight + 3 + gy, qRgb(0, 0, 0));
        }
    }
    return page;
}

// Gives true only when the append succeeded and reported new rows. A refused frame also gives
// false, but it fails the test through the expectation first, so EXPECT_FALSE(appendOk(...)) still
// means "accepted, nothing added".
bool appendOk(ScrollStitchAccumulator &accumulator, const QImage &frame)
{
    auto appended = accumulator.append(frame);
    EXPECT_TRUE(appended.ok()) << appended.error().message.toStdString();
    return appended.ok() && appended.value();
}

} // namespace

TEST(ScrollStitchAccumulator, ThreeFramesMovedUpByAHundredGiveTheFirstFrameAndTwoStrips)
{
    const QImage page = texturedPage(120, 1400);
    ScrollStitchAccumulator accumulator;
    EXPECT_FALSE(appendOk(accumulator, frameAt(page, 0, 1000)));
    EXPECT_FALSE(appendOk(accumulator, frameAt(page, 100, 1000)));
    // Two frames wait until a third confirms the scrolling; starting the canvas then releases
    // them, which is why the count falls from 2 to 0 below.
    EXPECT_EQ(accumulator.heldFrameCount(), 2);
    EXPECT_TRUE(appendOk(accumulator, frameAt(page, 200, 1000)));
    EXPECT_EQ(accumulator.heldFrameCount(), 0);
    EXPECT_EQ(accumulator.scrolledHeight(), 200);
    EXPECT_EQ(accumulator.header(), 0);
    EXPECT_EQ(accumulator.footerHeight(), 0);
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.value().has_value());
    // The height is the first frame's 1000 rows plus two strips of 100.
    EXPECT_EQ(result.value()->size(), QSize(120, 1200));
    EXPECT_TRUE(rowsEqual(*result.value(), 0, page, 0, 1200));
}

// X servers deliver RGB32 pixels with a zero top byte. Taken as they are into the canvas, which
// keeps premultiplied alpha, every stitched pixel read as transparent: a black picture.
TEST(ScrollStitchAccumulator, FramesWhosePaddingByteIsZeroStitchIntoAnOpaqueImage)
{
    const QImage page = texturedPage(120, 1400);
    // Takes the frame by value, so clearing the top byte does not touch the caller's image.
    const auto asFromTheServer = [](QImage frame) {
        for (int r = 0; r < frame.height(); ++r) {
            auto *row = reinterpret_cast<QRgb *>(frame.scanLine(r));
            for (int x = 0; x < frame.width(); ++x)
                row[x] &= RGB_MASK;
        }
        return frame;
    };
    ScrollStitchAccumulator accumulator;
    for (const int scroll : { 0, 100, 200, 260 })
        ASSERT_TRUE(accumulator.append(asFromTheServer(frameAt(page, scroll, 1000))).ok());
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value().has_value());
    const QImage image = *result.value();
    ASSERT_EQ(image.size(), QSize(120, 1260));
    EXPECT_TRUE(rowsEqual(image, 0, page, 0, 1260));
    // The rows are the first and last of the opening frame (0 and 999) and the first and last of
    // what was appended after it (1000 and 1259). They are checked apart because rowsEqual does
    // not see alpha.
    for (const int row : { 0, 999, 1000, 1259 })
        EXPECT_EQ(qAlpha(image.pixel(7, row)), 255) << "row " << row;
}

TEST(ScrollStitchAccumulator, AToolbarAndAStatusBarAppearOnceWithTheLastUsedFramesStatusBar)
{
    const QImage page = texturedPage(100, 2000, 11);
    const QImage toolbar = texturedPage(100, 60, 99);
    const QImage status = texturedPage(100, 30, 123);
    ScrollStitchAccumulator accumulator;
    // The part of the frame that scrolls: 910 rows.
    const int band = 1000 - 60 - 30;
    for (int k = 0; k < 5; ++k)
        appendOk(accumulator, frameAt(page, 100 * k, 1000, toolbar, status));
    EXPECT_EQ(accumulator.header(), 60);
    EXPECT_EQ(accumulator.footerHeight(), 30);
    EXPECT_EQ(accumulator.scrolledHeight(), 400);
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value());
    const QImage &image = *result.value();
    // The scrolled content is 910 + 400 = 1310 rows, and each fixed band counts once, so the
    // picture has 60 + 1310 + 30 = 1400 rows.
    ASSERT_EQ(image.height(), 60 + band + 400 + 30);
    EXPECT_TRUE(rowsEqual(image, 0, toolbar, 0, 60));
    EXPECT_TRUE(rowsEqual(image, 60, page, 0, band + 400));
    EXPECT_TRUE(rowsEqual(image, 60 + band + 400, status, 0, 30));
    // finish() may be called again and gives the same picture.
    const auto again = accumulator.finish();
    ASSERT_TRUE(again.ok() && again.value());
    EXPECT_EQ(again.value()->height(), image.height());
}

TEST(ScrollStitchAccumulator, TheCanvasGrowsGeometricallyThenJumpsToTheCapAndStopsThere)
{
    const QImage page = texturedPage(48, 21500, 5);
    ScrollStitchAccumulator accumulator;
    std::vector<int> capacities;
    for (int scroll = 0; scroll + 1000 <= page.height(); scroll += 100) {
        // The canvas is full once 1000 + 19000 = 20000 rows are placed. The page goes on to scroll
        // 20500, so the last frames reach a full accumulator and must add nothing without being an
        // error.
        if (accumulator.isFull()) {
            EXPECT_FALSE(appendOk(accumulator, frameAt(page, scroll, 1000)));
            continue;
        }
        appendOk(accumulator, frameAt(page, scroll, 1000));
        // Capacity is 0 while frames are only held, and stays the same between growths; both are
        // skipped so that the list holds just the distinct sizes.
        if (accumulator.canvasCapacity() > 0
            && (capacities.empty() || capacities.back() != accumulator.canvasCapacity()))
            capacities.push_back(accumulator.canvasCapacity());
    }
    // The capacity doubles from 1200 up to 9600. The next step goes to the cap of 20000 rather
    // than to 19200, which would call for one more reallocation soon after.
    EXPECT_EQ(capacities, (std::vector<int> { 1200, 2400, 4800, 9600, 20000 }));
    // Old and new canvas exist together while rows are copied, so the peak is at the last growth:
    // 9600 + 20000.
    EXPECT_EQ(accumulator.peakTransientRows(), 29600);
    EXPECT_TRUE(accumulator.isFull());
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value());
    EXPECT_EQ(result.value()->height(), 20000);
    EXPECT_TRUE(rowsEqual(*result.value(), 0, page, 0, 20000));
}

TEST(ScrollStitchAccumulator, ASmallCapWithFixedBandsStartsAtTheCapAndPlacesAtMostItsBody)
{
    const QImage page = texturedPage(64, 4000, 21);
    const QImage toolbar = texturedPage(64, 50, 31);
    const QImage status = texturedPage(64, 50, 41);
    ScrollStitchAccumulator accumulator(2000);
    // The cap leaves 2000 - 50 - 50 = 1900 rows for the body. The first frame brings 900, so a
    // scroll of 1000 fills it at k = 10; the limit of 20 only ends the loop if it never fills.
    for (int k = 0; k < 20 && !accumulator.isFull(); ++k)
        appendOk(accumulator, frameAt(page, 100 * k, 1000, toolbar, status));
    EXPECT_EQ(accumulator.canvasCapacity(), 2000);
    EXPECT_TRUE(accumulator.isFull());
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value());
    EXPECT_EQ(result.value()->height(), 2000);
    // The footer keeps its place inside the cap, in the last 50 rows, instead of being cut off by
    // a full body.
    EXPECT_TRUE(rowsEqual(*result.value(), 1950, status, 0, 50));
}

TEST(ScrollStitchAccumulator, FewerThanThreeUsableFramesGiveTheFirstFrameWithNothingScrolled)
{
    const QImage page = texturedPage(80, 1200);
    ScrollStitchAccumulator none;
    auto empty = none.finish();
    ASSERT_TRUE(empty.ok());
    // No frames is a success without a picture here, whereas ScrollStitchEngine::stitch reports an
    // error for it.
    EXPECT_FALSE(empty.value().has_value());

    ScrollStitchAccumulator two;
    appendOk(two, frameAt(page, 0, 1000));
    appendOk(two, frameAt(page, 100, 1000));
    EXPECT_FALSE(two.hasScrolled());
    auto first = two.finish();
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_TRUE(rowsEqual(*first.value(), 0, page, 0, 1000));
}

TEST(ScrollStitchAccumulator, FramesOfAnotherSizeAreRefusedAndTheCaptureGoesOn)
{
    const QImage page = texturedPage(120, 1400);
    ScrollStitchAccumulator accumulator;
    appendOk(accumulator, frameAt(page, 0, 1000));
    // A frame of the right width but another height gets the same error as one of another width.
    for (const QSize size : { QSize(110, 1000), QSize(120, 900), QSize(0, 0) }) {
        SCOPED_TRACE(size.width());
        const auto refused = accumulator.append(page.copy(0, 100, size.width(), size.height()));
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(isScrollStitchError(refused.error(), ScrollStitchError::inconsistentFrameWidth));
    }
    // The refused frames must leave the held one in place: the frames at 0, 100 and 200 still
    // count as the first three.
    appendOk(accumulator, frameAt(page, 100, 1000));
    EXPECT_TRUE(appendOk(accumulator, frameAt(page, 200, 1000)));
    EXPECT_EQ(accumulator.scrolledHeight(), 200);
}

TEST(ScrollStitchAccumulator, PagesThatCannotBePlacedNeverStartACanvas)
{
    // A blank page, a page of identical stripes repeating every 8 rows, and frames that only move
    // back up: nothing scrolls, and the result is the first frame unchanged.
    QImage stripes(64, 1400, QImage::Format_RGB32);
    // A move of 100 rows is 4 more than a multiple of 8, so shifts of 4, 12, 20 and so on fit
    // equally well and none can be chosen. A move of 200 looks like no move at all.
    for (int r = 0; r < stripes.height(); ++r)
        std::fill_n(reinterpret_cast<QRgb *>(stripes.scanLine(r)), 64, qRgb((r % 8) * 30, 0, 0));
    const QImage page = texturedPage(64, 1400, 3);
    struct Case {
        const char *name;
        std::vector<QImage> frames;
    };
    const std::vector<Case> cases {
        { "blank",
            { solid(64, 1000, qRgb(250, 250, 250)), solid(64, 1000, qRgb(250, 250, 250)),
                solid(64, 1000, qRgb(250, 250, 250)) } },
        { "periodic",
            { frameAt(stripes, 0, 1000), frameAt(stripes, 100, 1000), frameAt(stripes, 200, 1000) } },
        { "upwards",
            { frameAt(page, 300, 1000), frameAt(page, 200, 1000), frameAt(page, 150, 1000),
                frameAt(page, 300, 1000) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStitchAccumulator accumulator;
        for (const QImage &frame : c.frames)
            EXPECT_FALSE(appendOk(accumulator, frame));
        EXPECT_EQ(accumulator.scrolledHeight(), 0);
        auto result = accumulator.finish();
        ASSERT_TRUE(result.ok() && result.value());
        EXPECT_TRUE(rowsEqual(*result.value(), 0, c.frames.front(), 0, 1000));
    }
}

TEST(ScrollStitchAccumulator, ATerminalsNumberedLinesScrolledByWholeLinesStitchIntoOneTallImage)
{
    // A terminal-wide area (150 × 260, twenty lines) scrolled by five lines a wheel click, from
    // line 100 on.
    const QImage page = numberedLines(150, 500);
    constexpr int click = 5 * 13;
    // Row 1287 is the top of the line that reads 100. From there on all visible numbers have three
    // digits, so neighbouring lines differ in few pixels and a wrong multiple of 13 would nearly
    // match.
    const int start = 99 * 13;
    EXPECT_EQ(ScrollStitchAccumulator::measure(
                  frameAt(page, start, 260), frameAt(page, start + click, 260), 0, 0, 0)
                  .shift,
        click);
    ScrollStitchAccumulator accumulator;
    for (int step = 0; step <= 12; ++step)
        appendOk(accumulator, frameAt(page, start + step * click, 260));
    EXPECT_EQ(accumulator.scrolledHeight(), 12 * click);
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value());
    // The result is 260 + 780 = 1040 rows, or eighty lines, 100 to 179.
    EXPECT_EQ(result.value()->height(), 260 + 12 * click);
    EXPECT_TRUE(rowsEqual(*result.value(), 0, page, start, 260 + 12 * click));
}

TEST(ScrollStitchAccumulator, AfterTheCanvasStartsOnlyContentBeyondTheLastUsedFrameIsAppended)
{
    const QImage page = texturedPage(96, 2000, 17);
    ScrollStitchAccumulator accumulator;
    for (const int scroll : { 0, 100, 200 })
        appendOk(accumulator, frameAt(page, scroll, 1000));
    // Back up, then down past the last used position (200) to 350.
    EXPECT_FALSE(appendOk(accumulator, frameAt(page, 120, 1000)));
    EXPECT_FALSE(appendOk(accumulator, frameAt(page, 180, 1000)));
    // The step is measured from the last used position, 200, and not from the frame before, 180.
    // Only page rows 1200 to 1349 are new; counting from 180 would repeat twenty rows.
    EXPECT_TRUE(appendOk(accumulator, frameAt(page, 350, 1000)));
    EXPECT_EQ(accumulator.scrolledHeight(), 350);
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value());
    EXPECT_EQ(result.value()->height(), 1350);
    EXPECT_TRUE(rowsEqual(*result.value(), 0, page, 0, 1350));
}

TEST(ScrollStitchAccumulator, TolerantModeStitchesAKnownScrollLikeExactMode)
{
    const QImage page = texturedPage(160, 1600, 29);
    // The last argument is the tolerance; the other tests here use the exact mode.
    ScrollStitchAccumulator accumulator(defaultStitchOutputHeight, 0, 0, 2.0);
    for (const int scroll : { 0, 100, 200, 300 })
        appendOk(accumulator, frameAt(page, scroll, 1000));
    EXPECT_EQ(accumulator.scrolledHeight(), 300);
    const auto result = accumulator.finish();
    ASSERT_TRUE(result.ok() && result.value());
    EXPECT_TRUE(rowsEqual(*result.value(), 0, page, 0, 1300));
}

TEST(ScrollStitchMeasurement, AKnownMoveMeasuresInBothOrdersAndSizesMustMatch)
{
    const QImage page = texturedPage(200, 1200, 13);
    const QImage earlier = frameAt(page, 0, 1000);
    const QImage later = frameAt(page, 100, 1000);
    for (const double tolerance : { 0.0, 2.0 }) {
        SCOPED_TRACE(tolerance);
        EXPECT_EQ(ScrollStitchAccumulator::measure(earlier, later, 0, 0, tolerance).shift, 100);
        // The sign gives the direction: positive when the content moved up between the first and
        // the second frame, negative when the frames are swapped.
        EXPECT_EQ(ScrollStitchAccumulator::measure(later, earlier, 0, 0, tolerance).shift, -100);
        EXPECT_EQ(ScrollStitchAccumulator::measure(earlier, earlier, 0, 0, tolerance).shift, 0);
    }
    // Frames of different heights give the default measurement instead of an error.
    EXPECT_EQ(
        ScrollStitchAccumulator::measure(earlier, page.copy(0, 0, 200, 900), 0, 0, 0), ShiftMeasurement {});
}

TEST(ScrollStitchMeasurement, TheBandRuleCapsEachBandAndKeepsATenthToScroll)
{
    struct Case {
        FixedBands detected;
        int height;
        double headerFraction;
        double footerFraction;
        FixedBands expected;
    };
    // Each band may take 45% of the height, so at 700 rows the footer of 450 is cut to 315 while
    // the header of 300 stays. Two bands at the limit leave a tenth: 1000 - 450 - 450 = 100. A
    // fraction raises a smaller detected band, as 0.05 of 1000 turns 10 into 50.
    const Case cases[] = {
        { { 300, 450 }, 700, 0, 0, { 300, 315 } },
        { { 500, 500 }, 1000, 0, 0, { 450, 450 } },
        { { 0, 0 }, 1000, 0, 0, { 0, 0 } },
        { { 10, 0 }, 1000, 0.05, 0.02, { 50, 20 } },
        { { 440, 450 }, 900, 0, 0, { 405, 405 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(sizeBands(c.detected, c.height, c.headerFraction, c.footerFraction), c.expected);
    }
}

TEST(ScrollStitchMeasurement, AnalysisImagesKeepEveryRowAndAtMost160Columns)
{
    // Columns are reduced but rows never are, since a shift is counted in whole rows.
    EXPECT_EQ(makeAnalysisImage(QImage(2880, 1800, QImage::Format_RGB32))->size(), QSize(160, 1800));
    EXPECT_EQ(makeAnalysisImage(QImage(120, 10, QImage::Format_RGB32))->size(), QSize(120, 10));
    EXPECT_FALSE(makeAnalysisImage(QImage()).has_value());
    EXPECT_FALSE(PixelBuffer::make(QImage()).has_value());
}

TEST(ScrollStitchEngine, TheOneCallStitchMatchesTheAccumulatorAndReportsNoFrames)
{
    const QImage page = texturedPage(120, 1400);
    const auto stitched = ScrollStitchEngine::stitch({ frameAt(page, 0, 1000), frameAt(page, 100, 1000),
        frameAt(page, 200, 1000), frameAt(page, 300, 1000) });
    ASSERT_TRUE(stitched.ok());
    EXPECT_TRUE(rowsEqual(stitched.value(), 0, page, 0, 1300));
    const auto none = ScrollStitchEngine::stitch({});
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(isScrollStitchError(none.error(), ScrollStitchError::noFrames));
    // The cap holds for a single frame too, where nothing was stitched: 30000 rows come out as
    // 20000.
    const auto tall = ScrollStitchEngine::stitch({ texturedPage(8, 30000) });
    ASSERT_TRUE(tall.ok());
    EXPECT_EQ(tall.value().height(), 20000);
}
