// The running program's scrolling capture over a real terminal on a real X server: the tray's
// "Scrolling Capture…" item, an area dragged over an xterm's text, the terminal scrolled by wheel
// clicks between frames, the hint's Stop; and the end by itself once nobody gives input. The
// capture's clock is the test's, so each frame is taken exactly when the test steps it.

#include "Core/ManualClock.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Platform/ScreenCapture/X11ScreenCapture.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"
#include "tessaly/CaptureUI/ScrollingCaptureHint.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/StatusMenu.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tests/App/TrayRootSupport.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace std::chrono_literals;

namespace tessaly::test {
namespace {

// The terminal's fixed font: 6 × 13 pixels a cell; a wheel click scrolls five lines.
constexpr int lineHeight = 13;
constexpr int linesPerClick = 5;
constexpr int clickStep = lineHeight * linesPerClick;

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(eventDeadlineMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Whether the X server has `window` mapped (asked over a connection of the test's own, so the
// answer is the server's, whatever this process still has queued).
bool isMappedOnServer(uint32_t window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    xcb_disconnect(connection);
    return mapped;
}

// Row for row the same colours (the alpha byte of a grab is not part of the picture).
bool sameRows(const QImage &a, int aRow, const QImage &b, int bRow, int rows)
{
    if (a.width() != b.width() || aRow + rows > a.height() || bRow + rows > b.height())
        return false;
    for (int r = 0; r < rows; ++r) {
        const auto *x = reinterpret_cast<const QRgb *>(a.constScanLine(aRow + r));
        const auto *y = reinterpret_cast<const QRgb *>(b.constScanLine(bRow + r));
        for (int i = 0; i < a.width(); ++i)
            if (((x[i] ^ y[i]) & RGB_MASK) != 0)
                return false;
    }
    return true;
}

// 500 numbered lines of words of varied lengths, so that each line, and each scroll position,
// looks different.
QByteArrayList wordLines()
{
    QByteArrayList lines;
    for (int n = 1; n <= 500; ++n) {
        QByteArray line = QByteArray::number(n);
        for (int word = 0; word < (n * 7) % 5 + 1; ++word)
            line += ' ' + QByteArray((n * 13 + word * 5) % 7 + 2, char('a' + (n + word) % 26));
        lines.append(line);
    }
    return lines;
}

// What `seq 1 500` prints: short dark numbers on the white page, every scroll position nearly
// the same picture in the small.
QByteArrayList numberLines()
{
    QByteArrayList lines;
    for (int n = 1; n <= 500; ++n)
        lines.append(QByteArray::number(n));
    return lines;
}

// A terminal whose scroll-back holds the lines, white, in a fixed font, without scroll bar or
// blinking cursor, scrolled back so that there is room to scroll down.
class Terminal {
public:
    static constexpr const char *readyTitle = "tessaly-scroll-ready";

    void start(const QByteArrayList &page)
    {
        QFile lines(m_folder.filePath(QStringLiteral("lines.txt")));
        if (lines.open(QIODevice::WriteOnly)) {
            for (const QByteArray &line : page)
                lines.write(line + '\n');
        }
        lines.close();
        m_process.start(QStringLiteral("xterm"),
            { QStringLiteral("-name"), QStringLiteral("tessalyscroll"), QStringLiteral("-geometry"),
                QStringLiteral("60x40+300+100"), QStringLiteral("-fn"), QStringLiteral("fixed"),
                QStringLiteral("+sb"), QStringLiteral("-bg"), QStringLiteral("white"), QStringLiteral("-fg"),
                QStringLiteral("black"), QStringLiteral("-xrm"), QStringLiteral("XTerm*cursorBlink: false"),
                QStringLiteral("-sl"), QStringLiteral("1000"), QStringLiteral("-e"), QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral("cat \"$0\"; printf '\\033]2;%s\\007' \"$1\"; exec sleep 100000"),
                lines.fileName(), QLatin1String(readyTitle) });
    }
    ~Terminal()
    {
        m_process.kill();
        m_process.waitForFinished(eventDeadlineMs);
    }

    // The terminal's window on screen: true once it is mapped and its place is known.
    bool waitUntilShown()
    {
        // The title changes after the last line: by then the terminal holds all of them.
        window
            = xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QLatin1String(readyTitle) })
                  .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            return false;
        const QString shell
            = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
        for (const QString &line : shell.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("X=")))
                origin.setX(line.mid(2).toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                origin.setY(line.mid(2).toInt());
        }
        return true;
    }

    QString window;
    QPoint origin;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

class ScrollingCaptureX11 : public ::testing::Test {
protected:
    virtual QByteArrayList page() const { return wordLines(); }

    void SetUp() override
    {
        if (!layer.isAvailable())
            GTEST_SKIP() << "no X display";
        terminal.start(page());
        ASSERT_TRUE(terminal.waitUntilShown());
        // Inside the text area, clear of the cursor's row at the bottom.
        area = QRect(terminal.origin + QPoint(8, 30), QSize(150, 260));
        center = area.center();
        // Past the onboarding, which holds captures back; no shutter sound on the test machine.
        AppSettings::shared().setOnboardingDone(true);
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setCaptureShortcutsFreed(true);
        AppSettings::shared().setCaptureSoundEnabled(false);
        app.reset(launchTrayApplicationWithoutBus());
        app->setCaptureSeams({ &clock, [this] { ++handled; } });
        ASSERT_TRUE(waitUntilServicesReady(app.get()));
        ASSERT_TRUE(waitUntil([&] { return app->delegate() && app->delegate()->captureService; }));
        // Scrolled back, then drawn: the place the capture starts from.
        const QImage bottom = settledGrab([](const QImage &) { return true; });
        ASSERT_FALSE(bottom.isNull());
        xdotool({ QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y()),
            QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("30"),
            QStringLiteral("--delay"), QStringLiteral("1"), QStringLiteral("4") });
        ASSERT_FALSE(settledGrab([&](const QImage &grab) {
            return !sameRows(grab, 0, bottom, 0, grab.height());
        }).isNull());
    }

    void TearDown() override
    {
        if (app) {
            app->quit();
            waitUntil([this] { return !app->services() || !app->services()->database(); });
            app.reset();
        }
    }

    // The area when two grabs a round trip apart agree (the terminal answers a wheel click in
    // one burst); null while it still changes.
    QImage stableGrab()
    {
        const QImage first = layer.grab(area).convertToFormat(QImage::Format_RGB32);
        xdotool({ QStringLiteral("getmouselocation") });
        const QImage second = layer.grab(area).convertToFormat(QImage::Format_RGB32);
        return sameRows(first, 0, second, 0, first.height()) ? second : QImage();
    }

    // The area once the terminal has drawn it, it stays, and `accept` holds; null if it never did.
    QImage settledGrab(const std::function<bool(const QImage &)> &accept)
    {
        QImage settled;
        waitUntil([&] {
            const QImage grab = stableGrab();
            if (grab.isNull() || !accept(grab))
                return false;
            settled = grab;
            return true;
        });
        return settled;
    }

    // Chooses the tray's item and drags the area over the terminal; true once the run took its
    // first frame, which is the terminal as `start` holds it.
    bool startCapture()
    {
        app->statusItem()->perform(StatusMenuAction::captureScrolling);
        // The still under the overlay is grabbed once our own windows have left the screen,
        // which the capture waits for on its clock.
        if (!waitUntil([&] {
                RegionSelectionController *overlay = RegionSelectionController::current();
                if (overlay && overlay->view() && overlay->view()->hasPainted())
                    return true;
                clock.advance(10ms);
                return false;
            }))
            return false;
        xdotool({ QStringLiteral("mousemove"), QString::number(area.left()), QString::number(area.top()),
            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
            QString::number(center.x()), QString::number(center.y()), QStringLiteral("mousemove"),
            QString::number(area.right() + 1), QString::number(area.bottom() + 1), QStringLiteral("mouseup"),
            QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(center.x()),
            QString::number(center.y()) });
        // The capture's own waits pass on the test's clock once the overlay has gone and the
        // terminal has drawn itself again where it was.
        return waitUntil([&] {
            if (handled >= 1)
                return true;
            if (ScrollingCaptureRunState::shared().isRunning() || RegionSelectionController::current())
                return false;
            if (const QImage grab = stableGrab(); !grab.isNull()) {
                start = grab;
                clock.advance(10ms);
            }
            return false;
        });
    }

    // One wheel click down, the terminal's new picture, then the next frame.
    QImage scrollOneClickAndTakeFrame(const QImage &before)
    {
        xdotool({ QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y()),
            QStringLiteral("click"), QStringLiteral("5") });
        const QImage after = settledGrab([&](const QImage &grab) {
            return sameRows(grab, 0, before, clickStep, grab.height() - clickStep);
        });
        EXPECT_FALSE(after.isNull()) << "the terminal did not scroll by " << linesPerClick << " lines";
        const int frames = handled;
        clock.advance(250ms);
        EXPECT_TRUE(waitUntil([&] { return handled > frames; }));
        return after;
    }

    bool toasted() const
    {
        for (const ToastHUDModel::Item &item : ToastHUD::shared().model().items())
            if (item.kind.title() == u"Nothing was captured \u2014 scroll, then press Stop.")
                return true;
        return false;
    }

    // The widget of ours with that object name, shown.
    static QWidget *shownWidget(const QString &name)
    {
        for (QWidget *widget : QApplication::allWidgets())
            if (widget->objectName() == name && widget->isVisible())
                return widget;
        return nullptr;
    }

    std::vector<Screenshot> rows()
    {
        return wait(app->services()->store()->database().dbWriter().read([](SqlConnection &db) {
            SqlStatement statement
                = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\"").arg(ScreenshotRow::selectList()));
            return ScreenshotRow::fetchAll(statement);
        }));
    }

    // Lets the capture's remaining steps (the flash, the store) pass on the test's clock.
    bool advanceUntil(const std::function<bool()> &condition)
    {
        return waitUntil([&] {
            if (condition())
                return true;
            clock.advance(10ms);
            return false;
        });
    }

    X11ScreenCapture layer;
    Terminal terminal;
    ManualClock clock;
    std::unique_ptr<TrayApplication> app;
    QRect area;
    QPoint center;
    QImage start;
    int handled = 0;
};

TEST_F(ScrollingCaptureX11, ScrolledTerminalLinesAreStitchedRowForRowUnderTheFirstFrame)
{
    ASSERT_TRUE(startCapture());
    ASSERT_TRUE(ScrollingCaptureRunState::shared().isRunning());
    std::vector<QImage> positions { start };
    for (int click = 0; click < 6; ++click)
        positions.push_back(scrollOneClickAndTakeFrame(positions.back()));

    QWidget *stop = shownWidget(QStringLiteral("scrollingCaptureStop"));
    ASSERT_NE(stop, nullptr);
    const QPoint target = stop->mapToGlobal(stop->rect().center());
    xdotool({ QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(advanceUntil([&] { return !rows().empty(); }));

    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const QImage image
        = QImage(stored.front().originalPath.value_or(QString())).convertToFormat(QImage::Format_RGB32);
    // The first frame, then each click's five new lines at the bottom.
    const int scrolled = 6 * clickStep;
    ASSERT_EQ(image.size(), QSize(area.width(), area.height() + scrolled));
    EXPECT_TRUE(sameRows(image, 0, positions.front(), 0, area.height()));
    for (size_t i = 1; i < positions.size(); ++i)
        EXPECT_TRUE(sameRows(image, area.height() + int(i - 1) * clickStep, positions[i],
            area.height() - clickStep, clickStep))
            << "the lines of click " << i;
    EXPECT_FALSE(ScrollingCaptureRunState::shared().isRunning());
}

TEST_F(ScrollingCaptureX11, WithoutInputTheRunEndsAfterThreeSecondsWithTheToast)
{
    ASSERT_TRUE(startCapture());
    ASSERT_NE(ScrollingCaptureHint::current(), nullptr);
    // The hint was shown when the run took its first frame, at most one step before now.
    clock.advance(2900ms);
    EXPECT_TRUE(ScrollingCaptureRunState::shared().isRunning());
    EXPECT_NE(ScrollingCaptureHint::current(), nullptr);
    clock.advance(100ms);
    EXPECT_EQ(ScrollingCaptureHint::current(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return toasted(); }));
    EXPECT_FALSE(ScrollingCaptureRunState::shared().isRunning());
    EXPECT_TRUE(rows().empty());
}

TEST_F(ScrollingCaptureX11, AnOpenPopUpMenuKeepsTheRunGoingUntilItCloses)
{
    ASSERT_TRUE(startCapture());
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    menu.addAction(QStringLiteral("Two"));
    menu.popup(terminal.origin + QPoint(area.width() + 80, 40));
    ASSERT_TRUE(waitUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
    // Past the idle limit, and two of the menu's half-second looks later: still running.
    clock.advance(3000ms);
    EXPECT_TRUE(ScrollingCaptureRunState::shared().isRunning());
    clock.advance(1000ms);
    EXPECT_TRUE(ScrollingCaptureRunState::shared().isRunning());
    ASSERT_NE(ScrollingCaptureHint::current(), nullptr);

    const uint32_t menuWindow = uint32_t(menu.winId());
    menu.close();
    ASSERT_TRUE(waitUntil([&] { return !isMappedOnServer(menuWindow); }));
    clock.advance(500ms);
    EXPECT_EQ(ScrollingCaptureHint::current(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return toasted(); }));
}

// A plain terminal after `seq 1 500`: a page of short numbers whose small picture hardly changes
// however far it scrolls.
class PlainTerminalScrollingCaptureX11 : public ScrollingCaptureX11 {
protected:
    QByteArrayList page() const override { return numberLines(); }
};

TEST_F(PlainTerminalScrollingCaptureX11, ShortNumberedLinesScrolledByTheWheelBecomeOneTallScreenshot)
{
    ASSERT_TRUE(startCapture());
    constexpr int clicks = 12;
    QImage shown = start;
    for (int click = 0; click < clicks; ++click)
        shown = scrollOneClickAndTakeFrame(shown);

    QWidget *stop = shownWidget(QStringLiteral("scrollingCaptureStop"));
    ASSERT_NE(stop, nullptr);
    const QPoint target = stop->mapToGlobal(stop->rect().center());
    xdotool({ QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
        QStringLiteral("click"), QStringLiteral("1") });
    ASSERT_TRUE(advanceUntil([&] { return !rows().empty() || toasted(); }));
    EXPECT_FALSE(toasted()) << "nothing was stitched";

    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const QImage image(stored.front().originalPath.value_or(QString()));
    EXPECT_EQ(image.width(), area.width());
    EXPECT_GE(image.height(), area.height() + clicks * clickStep);
    EXPECT_FALSE(ScrollingCaptureRunState::shared().isRunning());
}

} // namespace
} // namespace tessaly::test
