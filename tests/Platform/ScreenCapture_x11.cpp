#include "Platform/ScreenCapture/X11ScreenCapture.h"

#include "tests/support/TaskWait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace tessaly {
namespace {

// Lets the X server and the window manager answer, however loaded the machine.
bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

// A colour per 40-pixel cell and quadrant: every pixel of a grab can be checked.
QColor patternColour(int x, int y)
{
    return QColor((x / 40) * 13 % 256, (y / 40) * 29 % 256, (x < 960) == (y < 540) ? 200 : 40);
}

QImage patternImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < size.height(); y += 40)
        for (int x = 0; x < size.width(); x += 40)
            painter.fillRect(x, y, 40, 40, patternColour(x, y));
    return image;
}

// A window without decorations that covers the whole screen with the pattern.
class PatternWindow : public QRasterWindow {
public:
    PatternWindow()
        : pattern(patternImage(QSize(1920, 1080)))
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(0, 0, 1920, 1080);
    }
    QImage pattern;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, pattern); }
};

class ScreenCaptureX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!capture.isAvailable())
            GTEST_SKIP() << "no X display";
    }
    // Shows `window` and waits until it is exposed and all of it shows: where the server (and the
    // window manager) put it, or nothing if that never happens.
    std::optional<QRect> showWhole(QWindow &window)
    {
        window.show();
        const uint32_t id = uint32_t(window.winId());
        std::optional<QRect> area;
        if (!waitFor([&] {
                area = capture.windowArea(id);
                return window.isExposed() && area && capture.shownPart(*area, id) == QRegion(*area);
            }))
            return std::nullopt;
        return area;
    }
    // Shows the pattern and waits until the server shows it.
    void showPattern(PatternWindow &window)
    {
        window.show();
        ASSERT_TRUE(waitFor([&] {
            const QImage probe = capture.grab(QRect(1000, 600, 1, 1));
            return probe.pixelColor(0, 0) == patternColour(1000, 600);
        }));
    }
    void warpPointer(QPoint to)
    {
        xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, int16_t(to.x()), int16_t(to.y()));
        xcb_flush(c);
        ASSERT_TRUE(waitFor([&] { return capture.pointerPosition() == to; }));
    }

    X11ScreenCapture capture;
};

TEST_F(ScreenCaptureX11, DisplaysComeFromTheServerWithTheScreenSize)
{
    const ShareableContent content = capture.readContent(0);
    ASSERT_EQ(content.displays.size(), 1u);
    EXPECT_EQ(content.displays.front().frame, QRect(0, 0, 1920, 1080));
    EXPECT_NE(content.displays.front().displayID, 0u);
    // The id stays the same from one look to the next.
    EXPECT_EQ(capture.readContent(0).displays.front().displayID, content.displays.front().displayID);
}

TEST_F(ScreenCaptureX11, FullScreenGrabHasExactlyThePatternAndNoPointer)
{
    PatternWindow window;
    showPattern(window);
    // The pointer rests over the grabbed area; the server never draws it into the image.
    warpPointer(QPoint(500, 300));
    // After a rest the first grab finds no segment: it makes one from a memory file where the
    // server takes those, else reads through the socket in bands; the second reads into the
    // segment; the last goes without shared memory altogether.
    const bool fromFiles = capture.segmentsFromFiles();
    capture.releaseGrabMemory();
    const struct {
        const char *read;
        bool shared;
        bool withoutSharedMemory;
    } reads[] = {
        { fromFiles ? "MIT-SHM into a new memory file" : "GetImage in bands", fromFiles, false },
        { "MIT-SHM", true, false },
        { "GetImage", false, true },
    };
    for (const auto &read : reads) {
        if (read.withoutSharedMemory)
            capture.disableSharedMemory();
        const QImage image = capture.grab(QRect(0, 0, 1920, 1080));
        ASSERT_EQ(image.size(), QSize(1920, 1080)) << read.read;
        EXPECT_EQ(capture.lastGrabUsedSharedMemory(), read.shared) << read.read;
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), window.pattern) << read.read;
    }
}

// A grab after a rest reads through the socket and keeps nothing; readyGrabMemory() then makes
// the segment, which the next grab reads into with the same pixels. It leaves alone a segment a
// picture holds, and makes nothing once a segment is there.
TEST_F(ScreenCaptureX11, ReadiedGrabMemoryServesTheNextGrab)
{
    PatternWindow window;
    showPattern(window);
    const QRect screen(0, 0, 1920, 1080);
    // Only System V segments: a memory file would serve the grab after a rest itself.
    capture.disableSegmentsFromFiles();
    // At rest (the pattern's wait read single pixels through a segment).
    capture.releaseGrabMemory();
    const QImage cold = capture.grab(screen);
    EXPECT_EQ(cold, window.pattern);
    EXPECT_FALSE(capture.lastGrabUsedSharedMemory());
    EXPECT_FALSE(capture.holdsGrabMemory()) << "a read through the socket kept memory";
    capture.readyGrabMemory(screen);
    if (!capture.holdsGrabMemory())
        GTEST_SKIP() << "the server offers no shared memory";
    std::optional<QImage> held = capture.grab(screen);
    EXPECT_TRUE(capture.lastGrabUsedSharedMemory());
    EXPECT_EQ(*held, window.pattern);

    // The segment under the held picture is not written again when the screen has changed.
    window.pattern.fill(QColor(20, 200, 90));
    window.update();
    ASSERT_TRUE(waitFor(
        [&] { return capture.grab(QRect(1000, 600, 1, 1)).pixelColor(0, 0) == QColor(20, 200, 90); }));
    capture.readyGrabMemory(screen);
    EXPECT_EQ(*held, patternImage(QSize(1920, 1080))) << "readying wrote over a held picture";
    held.reset();
    EXPECT_EQ(capture.grab(screen), window.pattern);
    EXPECT_TRUE(capture.lastGrabUsedSharedMemory());
    capture.releaseGrabMemory();
    EXPECT_FALSE(capture.holdsGrabMemory());
    // Released, the next large grab reads through the socket again.
    EXPECT_EQ(capture.grab(screen), window.pattern);
    EXPECT_FALSE(capture.lastGrabUsedSharedMemory());
}

TEST_F(ScreenCaptureX11, RegionGrabIsTheRectangleClippedToTheScreen)
{
    PatternWindow window;
    showPattern(window);
    QCoro::Task<QImage> grabbing = capture.captureImage(QRect(1900, 1000, 100, 100));
    const QImage image = test::wait(std::move(grabbing));
    ASSERT_EQ(image.size(), QSize(20, 80));
    EXPECT_EQ(image, window.pattern.copy(1900, 1000, 20, 80));
    EXPECT_THROW(capture.grab(QRect(2000, 0, 10, 10)), ScreenCaptureError);
}

// The shared segment and the kept picture go once released, after a warm-up as after a grab,
// and the next grab makes them again with the same pixels.
TEST_F(ScreenCaptureX11, GrabMemoryIsGivenBackAndMadeAgain)
{
    PatternWindow window;
    showPattern(window);
    // With System V segments (memory files: the test below).
    capture.disableSegmentsFromFiles();
    capture.prepareGrab(QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(capture.holdsGrabMemory());
    // The first grab after the warm-up reads through the socket and keeps nothing.
    EXPECT_EQ(capture.grab(QRect(0, 0, 1920, 1080)), window.pattern);
    EXPECT_FALSE(capture.holdsGrabMemory());
    const QImage first = capture.grab(QRect(0, 0, 1920, 1080));
    if (!capture.lastGrabUsedSharedMemory())
        GTEST_SKIP() << "the server offers no shared memory";
    EXPECT_TRUE(capture.holdsGrabMemory());
    capture.releaseGrabMemory();
    EXPECT_FALSE(capture.holdsGrabMemory());
    EXPECT_EQ(first, window.pattern);
    EXPECT_EQ(capture.grab(QRect(0, 0, 1920, 1080)), window.pattern);
    capture.releaseGrabMemory();
    EXPECT_FALSE(capture.holdsGrabMemory());
}

// Where the server takes memory files as segments, the first grab after a rest (and after the
// warm-up) makes one and reads into it: the server's read of one pixel a row, which maps the file
// on its side, leaves the pixels exact, for the whole screen and for a part of it; the segment is
// given back on release, a picture over it keeps its pixels, and the next grab makes another.
TEST_F(ScreenCaptureX11, AMemoryFileSegmentServesTheFirstGrabAfterARest)
{
    if (!capture.segmentsFromFiles())
        GTEST_SKIP() << "the server takes no segments as memory files";
    PatternWindow window;
    showPattern(window);
    const QRect screen(0, 0, 1920, 1080);
    capture.prepareGrab(screen);
    EXPECT_FALSE(capture.holdsGrabMemory()) << "the warm-up kept its segment";
    std::optional<QImage> first = capture.grab(screen);
    EXPECT_TRUE(capture.lastGrabUsedSharedMemory());
    EXPECT_TRUE(capture.holdsGrabMemory());
    EXPECT_EQ(*first, window.pattern);
    capture.releaseGrabMemory();
    EXPECT_FALSE(capture.holdsGrabMemory());
    EXPECT_EQ(*first, window.pattern) << "the released segment lost a held picture's pixels";
    first.reset();
    // A part of the screen, with the grab after it read into the same new segment.
    const QRect part(333, 101, 1200, 900);
    EXPECT_EQ(capture.grab(part), window.pattern.copy(part));
    EXPECT_TRUE(capture.lastGrabUsedSharedMemory());
    EXPECT_EQ(capture.grab(screen), window.pattern);
    EXPECT_TRUE(capture.lastGrabUsedSharedMemory());
    capture.releaseGrabMemory();
    EXPECT_FALSE(capture.holdsGrabMemory());
}

// With the clipboard holding the latest picture, captures in a row alternate between two
// segments: the one a picture let go of serves again (its pages are already there), the one
// still held is never written over.
TEST_F(ScreenCaptureX11, ASegmentNoPictureHoldsServesTheGrabAfterNext)
{
    PatternWindow window;
    showPattern(window);
    const QRect screen(0, 0, 1920, 1080);
    capture.readyGrabMemory(screen);
    std::optional<QImage> first = capture.grab(screen);
    if (!capture.lastGrabUsedSharedMemory())
        GTEST_SKIP() << "the server offers no shared memory";
    const uchar *firstPixels = first->constBits();
    const QImage second = capture.grab(screen);
    EXPECT_NE(second.constBits(), firstPixels) << "a held picture's segment was read into again";
    first.reset();
    const QImage third = capture.grab(screen);
    EXPECT_EQ(third.constBits(), firstPixels) << "the free segment was not taken again";
    EXPECT_EQ(third, window.pattern);
    EXPECT_EQ(second, window.pattern);
    capture.releaseGrabMemory();
    EXPECT_FALSE(capture.holdsGrabMemory());
}

// A grab's picture lies in the shared segment itself: the next grab, while the picture is still
// held (by the encoder, the clipboard), must not write over it, and the picture stays whole after
// the capture layer that made it has gone.
TEST_F(ScreenCaptureX11, AHeldPictureKeepsItsPixelsThroughTheNextGrabAndTheLayersEnd)
{
    PatternWindow window;
    showPattern(window);
    std::optional<X11ScreenCapture> layer(std::in_place);
    layer->readyGrabMemory(QRect(0, 0, 1920, 1080));
    const QImage first = layer->grab(QRect(0, 0, 1920, 1080));
    if (!layer->lastGrabUsedSharedMemory())
        GTEST_SKIP() << "the server offers no shared memory";
    ASSERT_EQ(first, window.pattern);

    window.pattern.fill(QColor(250, 10, 120));
    window.update();
    ASSERT_TRUE(waitFor([&] {
        return layer->grab(QRect(1000, 600, 1, 1)).pixelColor(0, 0) == QColor(250, 10, 120);
    }));
    const QImage second = layer->grab(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(second, window.pattern);
    EXPECT_EQ(first, patternImage(QSize(1920, 1080))) << "the second grab wrote over the first picture";

    layer->releaseGrabMemory();
    layer.reset();
    EXPECT_EQ(second, window.pattern) << "the picture outlives the layer";
}

TEST_F(ScreenCaptureX11, ManagedWindowsAreListedFrontToBackWithTitleAndPid)
{
    QRasterWindow back;
    back.setTitle(QStringLiteral("Tessaly capture probe back"));
    back.setGeometry(100, 100, 300, 200);
    back.show();
    QRasterWindow front;
    front.setTitle(QStringLiteral("Tessaly capture probe front"));
    front.setGeometry(150, 150, 300, 200);
    front.show();
    auto titles = [&] {
        QStringList list;
        for (const CaptureWindow &w : capture.readContent(0).windows)
            list << w.title;
        return list;
    };
    ASSERT_TRUE(waitFor([&] { return titles().contains(QStringLiteral("Tessaly capture probe back")); }));
    ASSERT_TRUE(
        waitFor([&] { return titles().indexOf(QStringLiteral("Tessaly capture probe front")) == 0; }));
    const ShareableContent content = capture.readContent(0);
    const CaptureWindow &listed = content.windows.front();
    EXPECT_EQ(listed.pid, int64_t(getpid()));
    EXPECT_EQ(listed.windowID, uint32_t(front.winId()));
    // The frame holds the client area and the manager's decorations around it.
    EXPECT_TRUE(listed.frame.contains(QRect(front.mapToGlobal(QPoint(0, 0)), front.size())));
    EXPECT_GE(listed.frame.height(), front.height());
    // Our own process's windows are never offered.
    EXPECT_TRUE(capture.readContent(getpid()).windows.empty());
}

TEST_F(ScreenCaptureX11, ActivatingAWindowMakesTheManagerReportIt)
{
    QRasterWindow first;
    first.setTitle(QStringLiteral("first"));
    first.setGeometry(100, 100, 200, 100);
    first.show();
    QRasterWindow second;
    second.setTitle(QStringLiteral("second"));
    second.setGeometry(400, 100, 200, 100);
    second.show();
    ASSERT_TRUE(waitFor([&] { return capture.readContent(0).windows.size() >= 2; }));
    capture.activateWindow(uint32_t(first.winId()));
    EXPECT_TRUE(waitFor([&] { return capture.activeWindow() == uint32_t(first.winId()); }));
}

// A plain window at a fixed place: unmanaged (the flash, the overlay) or, as a tool window,
// managed in a frame of the window manager's (the panel, its tab at the screen edge).
std::unique_ptr<QRasterWindow> plainWindow(QRect geometry, bool managed)
{
    auto window = std::make_unique<QRasterWindow>();
    window->setFlags(managed ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                             : Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window->setGeometry(geometry);
    return window;
}

// A window that shows nothing and only takes the pointer (the hot edge's zone), over `area`.
xcb_window_t inputOnlyWindow(QRect area)
{
    xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, window, root, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
        uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

// Where a window of ours was covered by another one stacked above it, leaving shows nothing new
// there: only the part it showed is to be drawn again. Waiting for the rest to be drawn is what
// held captures up to the repaint limit when the edge tab lay beneath another window.
TEST_F(ScreenCaptureX11, OnlyThePartOfOurWindowThatShowsIsLeftToBeDrawnAgain)
{
    for (const bool managed : { false, true }) {
        SCOPED_TRACE(managed ? "managed in a frame" : "unmanaged");
        auto ours = plainWindow(QRect(100, 100, 200, 200), managed);
        const uint32_t id = uint32_t(ours->winId());
        // Where the server (and the window manager) put it.
        const std::optional<QRect> area = showWhole(*ours);
        ASSERT_TRUE(area);
        // The pointer zone above it shows nothing: all of it still shows.
        const xcb_window_t zone = inputOnlyWindow(area->adjusted(-10, -10, 10, 10));
        capture.syncServer();
        EXPECT_EQ(capture.shownPart(*area, id), QRegion(*area));

        const QRect corner(area->center(), area->size());
        auto partCover = plainWindow(corner, false);
        partCover->show();
        EXPECT_TRUE(waitFor([&] {
            return capture.shownPart(*area, id) == QRegion(*area).subtracted(corner);
        })) << "covered in part";
        auto fullCover = plainWindow(area->adjusted(-5, -5, 5, 5), false);
        fullCover->show();
        EXPECT_TRUE(waitFor([&] { return capture.shownPart(*area, id).isEmpty(); })) << "covered whole";

        xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_destroy_window(c, zone);
        xcb_flush(c);
    }
}

// Nothing beyond the root window is ever shown: what a window leaves out there (a panel sliding
// in from outside the screen) is never drawn again, and is not to be waited for.
TEST_F(ScreenCaptureX11, NothingOutsideTheRootWindowShows)
{
    auto ours = plainWindow(QRect(100, 100, 200, 200), false);
    const uint32_t id = uint32_t(ours->winId());
    ASSERT_TRUE(showWhole(*ours));
    xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const struct {
        const char *name;
        QRect asked;
        QRegion shown;
    } cases[] = {
        { "beyond the right edge", QRect(width, 0, 240, height), QRegion() },
        { "beyond the left edge", QRect(-240, 0, 240, height), QRegion() },
        { "beyond the bottom", QRect(0, height, 100, 50), QRegion() },
        { "across the right edge", QRect(width - 40, 10, 100, 20), QRegion(QRect(width - 40, 10, 40, 20)) },
        { "across the top-left corner", QRect(-10, -10, 30, 30), QRegion(QRect(0, 0, 20, 20)) },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(capture.shownPart(QRegion(row.asked), id), row.shown);
    }
}

// A window that the server paints itself (a plain background, as a desktop's is), over `area`.
xcb_window_t serverPaintedWindow(QRect area)
{
    xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = { screen->white_pixel, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(area.x()), int16_t(area.y()),
        uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // Beneath every other window, as a desktop lies.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_map_window(c, window);
    xcb_flush(c);
    return window;
}

// A window of ours moved away: the server fills what it left with the background of the window
// beneath at once, while it moves the window. That fill counts as drawn however the news comes:
// a managed window is moved by the window manager (as its frame), which tells the window only
// afterwards, and the toolkit tells of a move (which starts the watch) only once the manager
// has made it. Missing it held the grab up to its repaint limit when the panel shown at the
// screen edge went away and its tab left the panel's edge.
TEST_F(ScreenCaptureX11, TheServersFillOfWhatAMovedWindowLeftCountsAsDrawn)
{
    enum class Watched { beforeTheMove, afterItWhereItWent, afterItElsewhere };
    for (const bool managed : { false, true }) {
        for (const Watched watched : { Watched::beforeTheMove, Watched::afterItWhereItWent, Watched::afterItElsewhere }) {
            SCOPED_TRACE(managed ? "managed in a frame" : "unmanaged");
            SCOPED_TRACE(watched == Watched::beforeTheMove ? "watched before the move"
                    : watched == Watched::afterItWhereItWent
                    ? "watched after the server moved it where the toolkit says"
                    : "watched after the server moved it elsewhere than the toolkit says");
            const xcb_window_t beneath = serverPaintedWindow(QRect(50, 50, 600, 300));
            auto ours = plainWindow(QRect(100, 100, 100, 100), managed);
            const uint32_t id = uint32_t(ours->winId());
            const std::optional<QRect> area = showWhole(*ours);
            ASSERT_TRUE(area);
            // A watch runs already (another window of ours left a moment ago).
            ASSERT_TRUE(capture.watchRepaint(QRegion(0, 0, 1, 1)));
            // Half of it stays where it was: only the other half is drawn anew from beneath.
            const QRect moved = area->translated(area->width() / 2, 0);
            const QRegion left = QRegion(*area).subtracted(moved);
            if (watched == Watched::beforeTheMove) {
                ASSERT_TRUE(capture.watchRepaint(QRegion(*area), id, moved));
            }
            ours->setPosition(ours->position() + QPoint(area->width() / 2, 0));
            if (watched != Watched::beforeTheMove) {
                ASSERT_TRUE(waitFor([&] { return capture.windowArea(id) == moved; }));
                // Elsewhere: as where a window manager keeps a strip of a window on the screen.
                const QRect goingTo = watched == Watched::afterItWhereItWent ? moved : moved.translated(30, 0);
                ASSERT_TRUE(capture.watchRepaint(QRegion(*area), id, goingTo));
            }
            EXPECT_TRUE(waitFor([&] { return left.subtracted(capture.repaintedArea()).isEmpty(); }))
                << "not drawn: " << left.subtracted(capture.repaintedArea()).boundingRect().width() << " wide";
            capture.endRepaintWatch();
            ours.reset();
            xcb_connection_t *c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
            xcb_destroy_window(c, beneath);
            xcb_flush(c);
        }
    }
}
} // namespace
} // namespace tessaly
