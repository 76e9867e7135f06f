#include "Core/ManualClock.h"
#include "Platform/ScreenCapture/X11ScreenCapture.h"
#include "tessaly/CaptureUI/CaptureFlashWindow.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/CaptureUI/CaptureWindows.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/RegionSelectionView.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tests/App/CaptureTestSupport.h"
#include "tests/App/FileStoreTestSupport.h"
#include "tests/support/TessalyProcessEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The X server and the window manager answer in their own time.
bool waitUntil(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, ((x / 256) * 37 + (y / 256) * 61) % 256));
    return image;
}

// The whole screen painted with a pattern in which every pixel tells where it is.
class PatternWindow : public QWidget {
public:
    PatternWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
        , picture(pattern(QSize(1920, 1080)))
    {
        setGeometry(0, 0, 1920, 1080);
    }
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture); }
};

// Shows the pattern over the whole screen, until the server shows it.
bool showOnScreen(PatternWindow &screen, X11ScreenCapture &layer)
{
    screen.show();
    return waitUntil([&] {
        return layer.grab(QRect(700, 500, 1, 1)).pixelColor(0, 0) == screen.picture.pixelColor(700, 500);
    });
}

class CaptureX11 : public FileStoreIngestFixture {
protected:
    void SetUp() override
    {
        if (!layer.isAvailable())
            GTEST_SKIP() << "no X display";
        FileStoreIngestFixture::SetUp();
        CaptureService::Dependencies deps;
        deps.screenCapture = &layer;
        deps.interaction = &windows;
        deps.clock = &Clock::system();
        deps.store = m_store.get();
        deps.fileStore = m_fileStore.get();
        deps.reporter = recordingReporter(log, events);
        deps.settings.captureDelay = [] { return 0; };
        deps.settings.autoCopyAfterCapture = [] { return true; };
        deps.settings.captureSoundEnabled = [] { return false; };
        service = std::make_unique<CaptureService>(std::move(deps));
        ASSERT_TRUE(showOnScreen(screen, layer));
    }

    // Starts a capture, waits for the overlay, runs xdotool with `arguments`, and waits for the end.
    bool captureWith(CaptureMode mode, const QStringList &arguments)
    {
        auto task = service->capture(
            mode, CaptureTrigger::hotkey, [this](const QImage &image) { delivered = image; });
        if (!waitUntil([] {
                RegionSelectionController *overlay = RegionSelectionController::current();
                return overlay && overlay->view() && overlay->view()->hasPainted();
            }))
            return false;
        QProcess::execute(QStringLiteral("xdotool"), arguments);
        if (!waitUntil([&] { return task.isReady(); }))
            return false;
        const bool stored = wait(task);
        wait(m_fileStore->waitForBackgroundWork());
        return stored;
    }

    // Every stored capture has its original (the row's size) and its two thumbnails on disk.
    void expectFilesOfEveryRow()
    {
        const std::vector<Screenshot> stored = rows();
        for (const Screenshot &row : stored) {
            const QImage original(row.originalPath.value_or(QString()));
            EXPECT_EQ(original.size(), QSize(row.width, row.height));
        }
        EXPECT_EQ(visibleFiles(thumbs()).size(), qsizetype(2 * stored.size()));
    }

    X11ScreenCapture layer;
    QStringList log;
    std::vector<std::pair<QString, CaptureReporter::Properties>> events;
    CaptureWindows windows { Clock::system(), recordingReporter(log, events) };
    std::unique_ptr<CaptureService> service;
    PatternWindow screen;
    QImage delivered;
};

TEST_F(CaptureX11, FullScreenCaptureIsTheScreenExactlyAndLandsAsARow)
{
    auto task = service->capture(
        CaptureMode::fullScreen, CaptureTrigger::hotkey, [this](const QImage &image) { delivered = image; });
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    ASSERT_TRUE(wait(task));
    wait(m_fileStore->waitForBackgroundWork());
    EXPECT_EQ(delivered, screen.picture);
    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(QImage(stored.front().originalPath.value_or(QString())).convertToFormat(QImage::Format_RGB32),
        screen.picture);
    expectFilesOfEveryRow();
}

TEST_F(CaptureX11, DraggedRegionIsExactlyTheRectangleAndEscapeCancels)
{
    ASSERT_TRUE(captureWith(CaptureMode::region,
        { QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("120"),
            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
            QStringLiteral("200"), QStringLiteral("200"), QStringLiteral("mousemove"), QStringLiteral("400"),
            QStringLiteral("330"), QStringLiteral("mouseup"), QStringLiteral("1") }));
    EXPECT_EQ(delivered, screen.picture.copy(100, 120, 300, 210));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front().width, 300);
    EXPECT_EQ(rows().front().height, 210);
    expectFilesOfEveryRow();

    delivered = QImage();
    events.clear();
    EXPECT_FALSE(captureWith(CaptureMode::interactive, { QStringLiteral("key"), QStringLiteral("Escape") }));
    EXPECT_TRUE(delivered.isNull());
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(RegionSelectionController::current(), nullptr);
    // Escape is reported once as a cancellation by Escape, and nothing as a failure.
    int cancelled = 0;
    for (const auto &[name, properties] : events) {
        EXPECT_NE(name, QStringLiteral("capture_failed"));
        if (name == QStringLiteral("capture_cancelled")) {
            ++cancelled;
            EXPECT_EQ(properties.value(QStringLiteral("reason")), QStringLiteral("escape"));
        }
    }
    EXPECT_EQ(cancelled, 1);
}

TEST_F(CaptureX11, WindowPickCapturesTheWindowsFrame)
{
    screen.hide(); // the pattern is an unmanaged window: the manager would keep the target below it
    QWidget target;
    target.setWindowTitle(QStringLiteral("Capture target"));
    target.setAutoFillBackground(true);
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 90));
    target.setPalette(palette);
    target.setGeometry(600, 300, 320, 200);
    target.show();
    ASSERT_TRUE(waitUntil([&] {
        for (const CaptureWindow &w : layer.readContent(0).windows)
            if (w.title == QStringLiteral("Capture target"))
                return true;
        return false;
    }));
    const QPoint centre = target.mapToGlobal(QPoint(160, 100));
    ASSERT_TRUE(waitUntil(
        [&] { return layer.grab(QRect(centre, QSize(1, 1))).pixelColor(0, 0) == QColor(200, 30, 90); }));
    CaptureWindow listed;
    for (const CaptureWindow &w : layer.readContent(0).windows)
        if (w.title == QStringLiteral("Capture target"))
            listed = w;
    ASSERT_TRUE(captureWith(CaptureMode::window,
        { QStringLiteral("mousemove"), QStringLiteral("760"), QStringLiteral("400"), QStringLiteral("click"),
            QStringLiteral("1") }));
    EXPECT_EQ(delivered.size(), listed.frame.size());
    const QPoint inside = target.mapToGlobal(QPoint(160, 100)) - listed.frame.topLeft();
    EXPECT_EQ(delivered.pixelColor(inside), QColor(200, 30, 90));
    ASSERT_EQ(rows().size(), 1u);
    ASSERT_TRUE(rows().front().deviceMetadata.has_value());
    expectFilesOfEveryRow();
}

// A compositing manager of its own for one test, so the other x11 tests keep a plain server.
class Compositor {
public:
    explicit Compositor(X11ScreenCapture &layer)
        : m_layer(layer)
    {
        m_process.start(QStringLiteral("xcompmgr"), {});
        m_started = m_process.waitForStarted(test::eventDeadlineMs);
    }
    ~Compositor()
    {
        if (!m_started)
            return;
        m_process.terminate();
        m_process.waitForFinished(test::eventDeadlineMs);
        waitUntil([this] { return !m_layer.hasCompositor(); });
    }
    bool started() const { return m_started; }

private:
    X11ScreenCapture &m_layer;
    QProcess m_process;
    bool m_started = false;
};

TEST_F(CaptureX11, WithACompositorTheOverlayDimsTheLiveScreenAndTheRegionIsExact)
{
    EXPECT_FALSE(layer.hasCompositor());
    Compositor compositor(layer);
    if (!compositor.started())
        GTEST_SKIP() << "xcompmgr is not installed";
    ASSERT_TRUE(waitUntil([&] { return layer.hasCompositor(); }));
    const QPoint probe(700, 500);
    const QColor original = screen.picture.pixelColor(probe);
    ASSERT_TRUE(
        waitUntil([&] { return layer.grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0) == original; }));

    auto task = service->capture(
        CaptureMode::region, CaptureTrigger::hotkey, [this](const QImage &image) { delivered = image; });
    ASSERT_TRUE(waitUntil([] {
        RegionSelectionController *overlay = RegionSelectionController::current();
        return overlay && overlay->view() && overlay->view()->hasPainted();
    }));
    EXPECT_TRUE(RegionSelectionController::current()->view()->isLive());
    // Translucent: the compositor shows the pattern through the overlay, darkened by a quarter.
    ASSERT_TRUE(
        waitUntil([&] { return layer.grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0) != original; }));
    const QColor dimmed = layer.grab(QRect(probe, QSize(1, 1))).pixelColor(0, 0);
    EXPECT_NEAR(dimmed.red(), original.red() * 191 / 255, 3);
    EXPECT_NEAR(dimmed.green(), original.green() * 191 / 255, 3);

    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("120"),
            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
            QStringLiteral("200"), QStringLiteral("200"), QStringLiteral("mousemove"), QStringLiteral("400"),
            QStringLiteral("330"), QStringLiteral("mouseup"), QStringLiteral("1") });
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    ASSERT_TRUE(wait(task));
    wait(m_fileStore->waitForBackgroundWork());
    // Grabbed from the screen once the overlay had gone: the pattern exactly, not dimmed.
    EXPECT_EQ(delivered, screen.picture.copy(100, 120, 300, 210));
    ASSERT_EQ(rows().size(), 1u);
}

// The running program, past its onboarding, with the anchor tab and the screen-edge strip on
// screen: its full-screen key captures the screen as the user sees it without them, exactly.
// The same screen again is already in the library: the program says so and shows that one.
// The smallest rectangle holding every pixel where the two images differ (the whole of the
// larger one when their sizes differ): the failure then says where the stray window was.
QRect differingArea(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QRect(QPoint(), a.size().expandedTo(b.size()));
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        const auto *left = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *right = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qRgb(qRed(left[x]), qGreen(left[x]), qBlue(left[x]))
                != qRgb(qRed(right[x]), qGreen(right[x]), qBlue(right[x])))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// A flash over the whole of a pattern shown on the screen, and the screen's pixels as the X
// server shows them.
class CaptureFlashX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!layer.isAvailable())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(showOnScreen(screen, layer));
        ASSERT_TRUE(flash.filledByServer());
        area = QRect(QPoint(), screen.picture.size());
    }
    QColor at(int x, int y) { return layer.grab(QRect(x, y, 1, 1)).pixelColor(0, 0); }

    X11ScreenCapture layer;
    PatternWindow screen;
    ManualClock clock;
    CaptureFlashWindow flash { clock };
    QRect area;
};

// The flash shows while the capture is encoded and written: the X server fills it (its colour
// inside, the accent along the edge) in either appearance, the program paints none of its pixels.
TEST_F(CaptureFlashX11, TheServerFillsTheFlashAndItsEdgeInEitherAppearance)
{
    const QColor accent = AppColor::accent();
    const QColor edge(accent.red(), accent.green(), accent.blue());
    for (const bool dark : { false, true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto flashing = flash.flash(area, dark);
        const QColor inside = dark ? QColor(Qt::black) : QColor(Qt::white);
        const QPoint middle = area.center();
        EXPECT_TRUE(waitUntil([&] {
            return at(middle.x(), middle.y()) == inside && at(2, middle.y()) == edge
                && at(area.right() - 2, 3) == edge;
        })) << at(middle.x(), middle.y()).name().toStdString()
            << " " << at(2, middle.y()).name().toStdString();
        clock.advance(CaptureFlashWindow::riseDuration);
        clock.advance(CaptureFlashWindow::fallDuration);
        wait(flashing);
        EXPECT_FALSE(flash.isVisible());
        // Gone from the screen: what lies beneath shows again.
        EXPECT_TRUE(waitUntil([&] { return at(700, 500) == screen.picture.pixelColor(700, 500); }));
    }
}

// Readied ahead of the first capture, the flash has its windows made and the server its colours,
// and shows nothing until it flashes; then it shows as one made at the flash does.
TEST_F(CaptureFlashX11, APreparedFlashShowsNothingUntilItFlashes)
{
    flash.prepare(area, true);
    EXPECT_TRUE(flash.internalWinId());
    EXPECT_EQ(flash.geometry(), area);
    EXPECT_FALSE(flash.isVisible());
    const QPoint middle = area.center();
    // Asked of the server after the preparation's requests: the screen still shows what it did.
    layer.syncServer();
    EXPECT_EQ(at(middle.x(), middle.y()), screen.picture.pixelColor(middle));
    auto flashing = flash.flash(area, true);
    EXPECT_TRUE(waitUntil([&] { return at(middle.x(), middle.y()) == QColor(Qt::black); }))
        << at(middle.x(), middle.y()).name().toStdString();
    clock.advance(CaptureFlashWindow::riseDuration);
    clock.advance(CaptureFlashWindow::fallDuration);
    wait(flashing);
    EXPECT_FALSE(flash.isVisible());
}

TEST(CaptureRunningProgramX11, TheFullScreenKeyLeavesOurWindowsOutAndADuplicateShowsTheOneKept)
{
    X11ScreenCapture layer;
    if (!layer.isAvailable())
        GTEST_SKIP() << "no X display";
    PatternWindow screen;
    ASSERT_TRUE(showOnScreen(screen, layer));

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath(QStringLiteral("config/halvrn7")));
    QFile settings(home.filePath(QStringLiteral("config/halvrn7/Tessaly.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\ncapture.shortcuts.freed=true\n"
                   "capture.soundEnabled=false\n");
    settings.close();
    QProcess app;
    app.setProcessEnvironment(test::tessalyProcessEnvironment(home.path()));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TESSALY_EXECUTABLE), {});
    QString log;
    const auto logged = [&](const QString &text) {
        return test::processEventsUntil(
            [&] {
                log += QString::fromUtf8(app.readAll());
                return log.contains(text);
            },
            20'000);
    };
    ASSERT_TRUE(logged(QStringLiteral("prewarmContentCache: content cached"))) << log.toStdString();

    // The pattern goes beneath every managed window, so the program's windows (the anchor tab
    // among them) and the tray host are drawn over it, as on a desktop.
    screen.lower();
    // `className`: the class part of WM_CLASS ("tessaly", "trayer").
    const auto visibleWindows = [](const QString &className) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                className });
        search.waitForFinished(5000);
        std::vector<QRect> frames;
        for (const QString &id : QString::fromUtf8(search.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            QProcess geometry;
            geometry.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), id });
            geometry.waitForFinished(5000);
            const QString text = QString::fromUtf8(geometry.readAll());
            const auto at = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
            const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
            if (at.hasMatch() && size.hasMatch())
                frames.emplace_back(at.captured(1).toInt(), at.captured(2).toInt(), size.captured(1).toInt(),
                    size.captured(2).toInt());
        }
        return frames;
    };
    // The anchor tab: a window of ours at the screen edge, drawn over the pattern.
    QRect anchor;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            for (const QRect &frame : visibleWindows(QStringLiteral("tessaly"))) {
                // Found where it was found a moment ago: the panel's slide at launch is over.
                if (frame.size() == QSize(33, 88) && QRect(0, 0, 1920, 1080).contains(frame)
                    && layer.grab(frame) != screen.picture.copy(frame)) {
                    const bool settled = frame == anchor;
                    anchor = frame;
                    return settled;
                }
            }
            return false;
        },
        20'000));
    // What the capture should hold: the pattern. The tray host (our tray icon inside it) is the
    // desktop's, not a window of ours, and docks the icon whenever its turn comes: its area is
    // left out of the comparison.
    const auto withoutTrayHost = [&](QImage image) {
        QPainter painter(&image);
        for (const QRect &tray : visibleWindows(QStringLiteral("trayer")))
            painter.fillRect(tray, Qt::black);
        return image;
    };
    const QString originals = home.filePath(QStringLiteral("library/Tessaly/originals"));
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+shift+6") });
    ASSERT_TRUE(logged(QStringLiteral("ingest OK"))) << log.toStdString();
    // The flash plays beside the hand-off; the next key waits for the whole capture to end.
    ASSERT_TRUE(logged(QStringLiteral("capture succeeded"))) << log.toStdString();
    // The tab is cut to its rounded shape: the grab waits only for the pixels it covered, which the
    // pattern beneath draws over at once, not for corners the tab never showed.
    EXPECT_FALSE(log.contains(QStringLiteral("not repainted in time"))) << log.toStdString();
    const QStringList files = QDir(originals).entryList({ QStringLiteral("*.png") }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QImage captured
        = QImage(QDir(originals).filePath(files.front())).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(captured.copy(anchor), screen.picture.copy(anchor)) << "the anchor tab is in the capture";
    EXPECT_EQ(differingArea(withoutTrayHost(captured), withoutTrayHost(screen.picture)), QRect())
        << "a window of ours is in the capture";
    // Pasted from the clipboard by another program: the capture's PNG, the very bytes of the file.
    QFile original(QDir(originals).filePath(files.front()));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray originalBytes = original.readAll();
    QByteArray pasted;
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
            pasted = clipboard ? clipboard->data(QStringLiteral("image/png")) : QByteArray();
            return pasted == originalBytes;
        },
        20'000))
        << "pasted " << pasted.size() << " bytes, the file has " << originalBytes.size();

    // The screen as it was: one row stays, and the program shows it (its id names the file).
    const QString id8 = files.front().section(u'_', 3, 3).left(8);
    log.clear();
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+shift+6") });
    ASSERT_TRUE(logged(QStringLiteral("ingest: already in the library as ") + id8)) << log.toStdString();
    EXPECT_EQ(QDir(originals).entryList({ QStringLiteral("*.png") }, QDir::Files).size(), 1);
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(20'000));
}

} // namespace
} // namespace tessaly::test
