#include "tessaly/CaptureUI/CaptureService.h"
#include "Platform/ScreenCapture/FakeScreenCapture.h"
#include "tests/App/CaptureTestSupport.h"
#include "tests/App/FileStoreTestSupport.h"

#include <QPainter>

#include <mutex>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly::test {
namespace {

constexpr uint32_t displayID = 7;

class CaptureServiceTest : public FileStoreIngestFixture {
protected:
    void SetUp() override
    {
        FileStoreIngestFixture::SetUp();
        layer.setSingleDisplay(QSize(800, 600), Qt::darkCyan, displayID);
        paintDesktop();
        layer.onCapture = [this](QRect rect) {
            log << QStringLiteral("grab %1,%2 %3x%4")
                       .arg(rect.x())
                       .arg(rect.y())
                       .arg(rect.width())
                       .arg(rect.height());
        };
        service = makeService();
    }

    // A desktop whose every pixel differs from its neighbours', so a cut shows where it came from.
    void paintDesktop()
    {
        for (int y = 0; y < layer.desktop.height(); ++y)
            for (int x = 0; x < layer.desktop.width(); ++x)
                layer.desktop.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 40 + (y / 256)));
    }

    std::unique_ptr<CaptureService> makeService()
    {
        CaptureService::Dependencies deps;
        deps.screenCapture = &layer;
        deps.interaction = &interaction;
        deps.clock = &clock;
        deps.store = m_store.get();
        deps.fileStore = m_fileStore.get();
        deps.reporter = recordingReporter(log, events);
        deps.reporter.recordCaptureForCrossPromotion = [this] { log << QStringLiteral("capture counted"); };
        deps.settings.captureDelay = [this] { return delay; };
        deps.settings.autoCopyAfterCapture = [this] { return autoCopy; };
        deps.settings.captureSoundEnabled = [this] { return sound; };
        deps.ownPid = 4242;
        if (failEncoding)
            deps.encode = [](const QImage &) { return QByteArray(); };
        else
            // On the encoder's worker thread, while the main thread goes on (the callback runs
            // meanwhile): its own list, under a lock.
            deps.encode = [this](const QImage &image) {
                const std::lock_guard lock(encodedLock);
                encoded << QStringLiteral("png %1x%2").arg(image.width()).arg(image.height());
                return CaptureService::encodePng(image);
            };
        return std::make_unique<CaptureService>(std::move(deps));
    }

    bool capture(CaptureMode mode, CaptureTrigger trigger = CaptureTrigger::hotkey)
    {
        log.clear();
        events.clear();
        {
            const std::lock_guard lock(encodedLock);
            encoded.clear();
        }
        const bool result = runWithClock(
            service->capture(mode, trigger,
                [this](const QImage &image) {
                    log << QStringLiteral("imageReady %1x%2").arg(image.width()).arg(image.height());
                    delivered = image;
                }),
            clock);
        test::wait(m_fileStore->waitForBackgroundWork());
        return result;
    }

    // A desktop that takes each screenshot itself: a cancelled window capture ends quietly with
    // the library as it was, and the launch's warm-up takes no screenshot the user did not ask for.
    void expectQuietCancelAndNoWarmUpGrab()
    {
        const size_t rowsBefore = rows().size();
        EXPECT_FALSE(capture(CaptureMode::window));
        EXPECT_TRUE(stepsOf({ QStringLiteral("toast"), QStringLiteral("track") }).isEmpty());
        EXPECT_EQ(rows().size(), rowsBefore);
        layer.calls.clear();
        EXPECT_FALSE(test::wait(service->warmUpScreenAccess()));
        EXPECT_TRUE(layer.calls.isEmpty());
    }

    QStringList stepsOf(const QStringList &kinds) const
    {
        QStringList steps;
        for (const QString &line : log)
            for (const QString &kind : kinds)
                if (line.startsWith(kind))
                    steps << line;
        return steps;
    }

    std::optional<CaptureReporter::Properties> event(const QString &name) const
    {
        for (const auto &[n, properties] : events)
            if (n == name)
                return properties;
        return std::nullopt;
    }

    FakeScreenCapture layer;
    ManualClock clock;
    QStringList log;
    std::vector<std::pair<QString, CaptureReporter::Properties>> events;
    RecordingInteraction interaction { log };
    int delay = 0;
    bool autoCopy = true;
    bool sound = true;
    bool failEncoding = false;
    std::mutex encodedLock;
    QStringList encoded;
    QImage delivered;
    std::unique_ptr<CaptureService> service;
};

// The launch's warm-up (not the service's construction) has the overlay's window of each display
// made, of the kind the next capture will show; the desktop's own dialog needs none. The flash,
// which every kind of capture shows, is readied each time.
TEST_F(CaptureServiceTest, TheLaunchWarmUpReadiesTheOverlayOfTheKindItWillShow)
{
    EXPECT_TRUE(stepsOf({ QStringLiteral("prepare") }).isEmpty());
    service->prewarmContentCache();
    EXPECT_EQ(stepsOf({ QStringLiteral("prepare") }),
        QStringList({ QStringLiteral("prepare flash 7"), QStringLiteral("prepare 7 still") }));
    log.clear();
    layer.compositor = true;
    service->prewarmContentCache();
    EXPECT_EQ(stepsOf({ QStringLiteral("prepare") }),
        QStringList({ QStringLiteral("prepare flash 7"), QStringLiteral("prepare 7 live") }));
    log.clear();
    layer.ownPicker = true;
    service->prewarmContentCache();
    EXPECT_EQ(stepsOf({ QStringLiteral("prepare") }), QStringList({ QStringLiteral("prepare flash 7") }));
}

TEST_F(CaptureServiceTest, FullScreenRunsItsStepsInOrderAndLandsAsALibraryRow)
{
    // A flash that lasts until the screenshot is in the library: the capture never waits for it.
    interaction.flashLastsUntil
        = [this] { return log.contains(QStringLiteral("track screenshot_captured")); };
    std::optional<std::chrono::milliseconds> grabbedAt;
    std::vector<std::chrono::milliseconds> releasedAt;
    layer.onCapture = [&, logGrab = layer.onCapture](QRect rect) {
        logGrab(rect);
        grabbedAt = clock.elapsed();
    };
    layer.onRelease = [&] { releasedAt.push_back(clock.elapsed()); };
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    // Grab first, then the flash starts; the image goes on to the library beside it.
    EXPECT_EQ(log,
        QStringList({ QStringLiteral("hide"), QStringLiteral("grab 0,0 800x600"), QStringLiteral("sound"),
            QStringLiteral("flash 7"), QStringLiteral("clipboard 800x600"),
            QStringLiteral("imageReady 800x600"), QStringLiteral("track screenshot_captured"),
            QStringLiteral("flash end"), QStringLiteral("milestone"), QStringLiteral("capture counted") }));
    EXPECT_EQ(encoded, QStringList({ QStringLiteral("png 800x600") }));
    // The sound's output was readied once, as the capture began, before anything else.
    EXPECT_EQ(interaction.soundPrepared, 1);
    EXPECT_EQ(interaction.soundPreparedAt, 0);
    // The grab's shared memory is kept for a capture soon after, and given back once none came.
    ASSERT_TRUE(grabbedAt);
    if (releasedAt.empty())
        clock.advance(*grabbedAt + CaptureService::grabMemoryKept - clock.elapsed());
    QCoreApplication::processEvents();
    EXPECT_EQ(releasedAt, std::vector({ *grabbedAt + CaptureService::grabMemoryKept }));
    EXPECT_EQ(delivered, layer.desktop);
    const auto captured = event(QStringLiteral("screenshot_captured"));
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->value(QStringLiteral("mode")), QStringLiteral("full_screen"));
    EXPECT_EQ(captured->value(QStringLiteral("trigger")), QStringLiteral("hotkey"));
    EXPECT_EQ(captured->value(QStringLiteral("width")), QStringLiteral("800"));
    EXPECT_EQ(captured->value(QStringLiteral("footprint_mb")), QStringLiteral("12.5"));

    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().width, 800);
    EXPECT_EQ(stored.front().height, 600);
    EXPECT_EQ(stored.front().source, Screenshot::Source::macos);
    EXPECT_FALSE(stored.front().deviceMetadata.has_value());
    EXPECT_TRUE(stored.front().sourceLocalId.startsWith(QStringLiteral("capture-")));
    EXPECT_EQ(stored.front().sourceLocalId.size(), 44);
    // The original is the captured pixels exactly, with thumbnails beside it.
    EXPECT_EQ(QImage(stored.front().originalPath.value_or(QString())).convertToFormat(QImage::Format_RGB32),
        layer.desktop);
    EXPECT_EQ(visibleFiles(thumbs()).size(), 2);
    // The clipboard's copy is handed the original's bytes, to keep in place of the grab.
    QFile original(stored.front().originalPath.value_or(QString()));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(interaction.copiedPng, original.readAll());
}

// The bookkeeping settings (the first-capture milestone, the capture count) are written to disk
// on the main thread: they wait until the flash is over, the row being in the library by then,
// and count each stored capture once, a duplicate included, but no failed one.
TEST_F(CaptureServiceTest, ACaptureIsCountedOnceAfterItsFlashAndAFailedOneIsNot)
{
    interaction.flashLastsUntil = [this] { return !rows().empty(); };
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_EQ(stepsOf({ QStringLiteral("flash end"), QStringLiteral("milestone"), QStringLiteral("capture counted") }),
        QStringList({ QStringLiteral("flash end"), QStringLiteral("milestone"), QStringLiteral("capture counted") }));
    log.clear();
    ASSERT_TRUE(capture(CaptureMode::fullScreen)); // the same pixels: a duplicate
    EXPECT_EQ(stepsOf({ QStringLiteral("capture counted") }), QStringList({ QStringLiteral("capture counted") }));
    log.clear();
    m_store->failUpsertWith = 13;
    layer.desktop.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_FALSE(capture(CaptureMode::fullScreen));
    EXPECT_TRUE(log.contains(QStringLiteral("flash end")));
    EXPECT_TRUE(stepsOf({ QStringLiteral("milestone"), QStringLiteral("capture counted") }).isEmpty());
}

TEST_F(CaptureServiceTest, SettingsOffSkipSoundAndClipboardAndADuplicateStillCounts)
{
    sound = false;
    autoCopy = false;
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_FALSE(log.contains(QStringLiteral("sound")));
    EXPECT_EQ(interaction.soundPrepared, 0);
    EXPECT_TRUE(stepsOf({ QStringLiteral("clipboard") }).isEmpty());
    // The same pixels again: the library keeps one row and the capture still succeeds, and the
    // user is told so and shown the screenshot that was there.
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_TRUE(log.contains(QStringLiteral("track screenshot_captured")));
    EXPECT_FALSE(stepsOf({ QStringLiteral("toast") }).size());
    EXPECT_EQ(rows().size(), 1u);
    // The second original, written before the library knew the bytes, is gone again.
    EXPECT_EQ(visibleFiles(originals()).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("notice already in library")));
    const QString shown = QStringLiteral("show ") + rows().front().id().toString(QUuid::WithoutBraces);
    EXPECT_TRUE(test::processEventsUntil([&] { return log.contains(shown); }))
        << log.join(u'\n').toStdString();
}

// Once our windows leave the grabbed area, the grab waits until what lies beneath has been
// drawn there (as the desktop reports it), and no longer than the settle time.
TEST_F(CaptureServiceTest, TheGrabWaitsForTheAreaOfOurWindowsToBeRepainted)
{
    struct Case {
        const char *name;
        QRegion ours; // our windows on screen
        bool reports; // the desktop reports repaints
        QRegion repainted; // what it reports drawn
        bool waitsTheWholeSettle;
        bool grabsAtOnce;
    };
    const QRegion anchor(QRect(780, 250, 20, 100));
    const std::vector<Case> cases {
        { "no window of ours on screen", QRegion(), true, QRegion(), false, true },
        { "ours only outside the display", QRegion(QRect(900, 0, 50, 50)), true, QRegion(), false, true },
        { "repainted at once", anchor, true, anchor, false, false },
        { "repainted in part only", anchor, true, QRegion(QRect(780, 250, 20, 40)), true, false },
        { "a desktop that does not say", anchor, false, QRegion(), true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interaction.ownArea = c.ours;
        interaction.repaintWatch = &layer;
        interaction.windowsToHide = c.ours.isEmpty() ? 0 : 1;
        layer.repaints = c.reports;
        layer.repainted = c.repainted;
        layer.calls.clear();
        std::optional<std::chrono::milliseconds> grabbedAfter;
        const std::chrono::milliseconds start = clock.elapsed();
        // The grab of the display; the reads of our windows' places before it are not that.
        layer.onCapture = [&](QRect rect) {
            if (rect == QRect(0, 0, 800, 600))
                grabbedAfter = clock.elapsed() - start;
        };
        ASSERT_TRUE(capture(CaptureMode::fullScreen));
        ASSERT_TRUE(grabbedAfter);
        if (c.grabsAtOnce) {
            EXPECT_EQ(grabbedAfter->count(), 0);
        } else if (c.waitsTheWholeSettle) {
            EXPECT_GE(*grabbedAfter, CaptureService::hiddenWindowSettle);
        } else {
            EXPECT_LT(*grabbedAfter, CaptureService::hiddenWindowSettle);
        }
        // The watch covers exactly our windows within the display, and ends before the grab.
        if (c.ours.intersects(QRect(0, 0, 800, 600))) {
            ASSERT_TRUE(layer.watched);
            EXPECT_EQ(*layer.watched, c.ours.intersected(QRect(0, 0, 800, 600)));
            if (c.reports) {
                EXPECT_LT(layer.calls.indexOf(QStringLiteral("unwatch")),
                    layer.calls.indexOf(QStringLiteral("capture 0,0 800x600")));
            }
        }
        layer.watched.reset();
        layer.desktop.setPixel(0, 0, qRgb(int(layer.calls.size()) % 256, 1, 2)); // new content each time
    }
}

// A change of monitors reads the displays again at once, whatever the cache's age, and the next
// capture takes the new screen.
TEST_F(CaptureServiceTest, AChangeOfMonitorsReadsTheDisplaysAgain)
{
    service->prewarmContentCache();
    test::wait(service->shareableContent());
    const int fetches = layer.contentFetches;
    ASSERT_TRUE(layer.screensChanged);
    layer.setSingleDisplay(QSize(640, 480), Qt::darkRed, 9);
    layer.screensChanged();
    EXPECT_EQ(layer.contentFetches, fetches + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("prepare 9 still")));
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_TRUE(log.contains(QStringLiteral("grab 0,0 640x480")));
    EXPECT_EQ(layer.contentFetches, fetches + 1);
    // A service that is gone takes no more notifications.
    service.reset();
    EXPECT_FALSE(layer.screensChanged);
}

// A switch of the desktop shows other windows: their list is read again ahead of the next
// capture, which then finds it fresh.
TEST_F(CaptureServiceTest, ASwitchOfTheDesktopPrewarmsTheContent)
{
    test::wait(service->shareableContent());
    const int fetches = layer.contentFetches;
    ASSERT_TRUE(layer.desktopSwitched);
    clock.advance(1500ms);
    layer.desktopSwitched();
    EXPECT_EQ(layer.contentFetches, fetches + 1);
    // The first answer is stale by the time the capture asks; the switch's is not.
    clock.advance(1000ms);
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_EQ(layer.contentFetches, fetches + 1);
    // A service that is gone takes no more notifications.
    service.reset();
    EXPECT_FALSE(layer.desktopSwitched);
}

TEST_F(CaptureServiceTest, RegionIsCutFromTheStillTakenAtTheRequest)
{
    interaction.selections.push_back(CaptureSelection::makeRegion(QRectF(10.25, 20.75, 100.5, 50.25)));
    // What changes on screen while the user selects is not in the capture.
    interaction.whileSelecting = [this] { layer.desktop.fill(Qt::red); };
    const QImage before = layer.desktop;
    ASSERT_TRUE(capture(CaptureMode::region));
    // The still at the request, then the selection on it, then flash and delivery.
    EXPECT_EQ(stepsOf({ QStringLiteral("grab"), QStringLiteral("overlay"), QStringLiteral("flash 7"),
                  QStringLiteral("imageReady") }),
        QStringList({ QStringLiteral("grab 0,0 800x600"), QStringLiteral("overlay 7"),
            QStringLiteral("flash 7"), QStringLiteral("imageReady 101x51") }));
    EXPECT_EQ(encoded, QStringList({ QStringLiteral("png 101x51") }));
    EXPECT_EQ(interaction.lastMode, CaptureOverlayMode::region);
    EXPECT_FALSE(interaction.lastToolbar);
    // Fractional edges grow outwards to whole pixels.
    EXPECT_EQ(delivered, before.copy(10, 20, 101, 51));
    EXPECT_EQ(event(QStringLiteral("screenshot_captured"))->value(QStringLiteral("mode")),
        QStringLiteral("region"));
}

TEST_F(CaptureServiceTest, PixelRectScalesGrowsOutwardsAndClipsToTheDisplay)
{
    struct Case {
        double scale;
        QRect frame;
        QRectF region;
        QRect expected;
    };
    const Case cases[] = {
        { 2.0, QRect(0, 0, 3024, 1964), QRectF(10.25, 20.75, 100.5, 50.25), QRect(20, 41, 202, 101) },
        { 2.0, QRect(0, 0, 3024, 1964), QRectF(1400, 900, 200, 100), QRect(2800, 1800, 224, 164) },
        { 1.0, QRect(1920, 0, 1280, 1024), QRectF(5, 5, 10, 10), QRect(1925, 5, 10, 10) },
        { 1.0, QRect(0, 0, 800, 600), QRectF(900, 10, 50, 50), QRect() },
    };
    for (const Case &c : cases) {
        const CaptureDisplay display { 1, QString(), c.frame, c.scale };
        const QRect rect = CaptureService::pixelRect(display, c.region);
        if (c.expected.isNull())
            EXPECT_TRUE(rect.isEmpty());
        else
            EXPECT_EQ(rect, c.expected) << c.region.x();
    }
}

TEST_F(CaptureServiceTest, InteractiveWindowPickIsStoredAsAWindowWithItsProgram)
{
    // Front to back: a window over part of the target, the target, one of ours.
    layer.content.windows = { CaptureWindow { 54, QRect(350, 40, 100, 100), QStringLiteral("Terminal"),
                                  QStringLiteral("XTerm"), 98 },
        CaptureWindow { 55, QRect(100, 50, 300, 200), QStringLiteral("Notes"), QStringLiteral("Gedit"), 99 },
        CaptureWindow { 56, QRect(0, 0, 50, 50), QStringLiteral("ours"), QStringLiteral("Tessaly"), 4242 } };
    interaction.selections.push_back(CaptureSelection::makeWindow(55));
    ASSERT_TRUE(capture(CaptureMode::interactive, CaptureTrigger::menuBar));
    EXPECT_TRUE(interaction.lastToolbar);
    // Our own windows are never offered.
    ASSERT_EQ(interaction.lastWindows.size(), 2u);
    // Partly covered: raised, then grabbed live where it stands.
    EXPECT_EQ(layer.active, 55u);
    EXPECT_TRUE(log.contains(QStringLiteral("grab 100,50 300x200")));
    EXPECT_EQ(delivered.size(), QSize(300, 200));
    const auto captured = event(QStringLiteral("screenshot_captured"));
    EXPECT_EQ(captured->value(QStringLiteral("mode")), QStringLiteral("window"));
    EXPECT_EQ(captured->value(QStringLiteral("trigger")), QStringLiteral("menu_bar"));
    const std::vector<Screenshot> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored.front().deviceMetadata.has_value());
    EXPECT_EQ(stored.front().deviceMetadata->capturedAppName, QStringLiteral("Gedit"));
    EXPECT_EQ(stored.front().deviceMetadata->make, QString());
    EXPECT_FALSE(stored.front().deviceMetadata->software.has_value());
}

// Reading the windows waits on the server; the overlay does not: it comes up with the list read
// last and gets the list as it is now once that is in.
TEST_F(CaptureServiceTest, TheOverlayStartsWithTheLastWindowListAndGetsTheNewOneWhenRead)
{
    const CaptureWindow notes { 55, QRect(100, 50, 300, 200), QStringLiteral("Notes"),
        QStringLiteral("Gedit"), 99 };
    const CaptureWindow terminal { 54, QRect(350, 40, 100, 100), QStringLiteral("Terminal"),
        QStringLiteral("XTerm"), 98 };
    layer.content.windows = { notes };
    service->prewarmContentCache();
    layer.content.windows = { terminal, notes };
    layer.contentClock = &clock;
    layer.contentDelay = 300ms;
    interaction.selections.push_back(std::nullopt);
    EXPECT_FALSE(capture(CaptureMode::window));
    EXPECT_EQ(interaction.lastWindows.size(), 1u);
    ASSERT_TRUE(test::processEventsUntil([&] {
        clock.advance(10ms);
        return !stepsOf({ QStringLiteral("windows") }).isEmpty();
    }));
    EXPECT_EQ(stepsOf({ QStringLiteral("overlay"), QStringLiteral("windows") }),
        QStringList({ QStringLiteral("overlay 7"), QStringLiteral("windows 2") }));
    EXPECT_EQ(interaction.lastWindows.size(), 2u);
    EXPECT_TRUE(stepsOf({ QStringLiteral("toast"), QStringLiteral("track capture_failed") }).isEmpty());
}

TEST_F(CaptureServiceTest, AnUncoveredWindowIsCutFromTheStillWithoutRaising)
{
    layer.content.windows = { CaptureWindow {
        55, QRect(100, 50, 300, 200), QStringLiteral("Notes"), QStringLiteral("Gedit"), 99 } };
    interaction.selections.push_back(CaptureSelection::makeWindow(55));
    const QImage before = layer.desktop;
    ASSERT_TRUE(capture(CaptureMode::window));
    EXPECT_EQ(interaction.lastMode, CaptureOverlayMode::window);
    EXPECT_EQ(layer.active, 0u);
    EXPECT_EQ(delivered, before.copy(100, 50, 300, 200));
}

TEST_F(CaptureServiceTest, CancelledOverlayEndsQuietly)
{
    EXPECT_FALSE(capture(CaptureMode::region));
    EXPECT_TRUE(stepsOf(
        { QStringLiteral("track"), QStringLiteral("toast"), QStringLiteral("flash"), QStringLiteral("post") })
                    .isEmpty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(CaptureServiceTest, FailuresEndInOneToastAndTheirReason)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        CaptureMode mode;
        QString reason;
    };
    const Case cases[] = {
        { "window closed under the pointer",
            [this] { interaction.selections.push_back(CaptureSelection::makeWindow(999)); },
            CaptureMode::window, QStringLiteral("tessaly.CaptureError:0") },
        { "display gone during the selection",
            [this] {
                interaction.selections.push_back(CaptureSelection::makeRegion(QRectF(0, 0, 50, 50)));
                interaction.whileSelecting = [this] {
                    layer.setSingleDisplay(QSize(800, 600), Qt::black, 8);
                    clock.advance(3s);
                };
            },
            CaptureMode::region, QStringLiteral("tessaly.CaptureError:1") },
        { "grab refused by the server",
            [this] {
                layer.captureError
                    = ScreenCaptureError(ScreenCaptureError::Code::requestFailed, QStringLiteral("BadMatch"));
            },
            CaptureMode::fullScreen, QStringLiteral("tessaly.ScreenCaptureError:2") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interaction.selections.clear();
        interaction.whileSelecting = nullptr;
        layer.captureError.reset();
        layer.setSingleDisplay(QSize(800, 600), Qt::darkCyan, displayID);
        clock.advance(3s); // no cached displays from the case before
        c.arrange();
        EXPECT_FALSE(capture(c.mode));
        EXPECT_EQ(stepsOf({ QStringLiteral("track"), QStringLiteral("failure"), QStringLiteral("toast"),
                      QStringLiteral("post"), QStringLiteral("flash") }),
            QStringList({ QStringLiteral("track capture_failed ") + c.reason,
                QStringLiteral("failure mac_capture_perform"), QStringLiteral("toast Capture failed"),
                QStringLiteral("post tessaly.captureFailed") }));
    }
    EXPECT_TRUE(rows().empty());
}

TEST_F(CaptureServiceTest, EncodeAndDiskFailuresLeaveNoFileAndSayWhich)
{
    failEncoding = true;
    service = makeService();
    EXPECT_FALSE(capture(CaptureMode::fullScreen));
    EXPECT_TRUE(log.contains(QStringLiteral("toast Couldn't process that screenshot")));
    EXPECT_TRUE(log.contains(QStringLiteral("track capture_failed encode_failed")));
    EXPECT_EQ(
        stepsOf({ QStringLiteral("post") }), QStringList({ QStringLiteral("post tessaly.captureFailed") }));

    failEncoding = false;
    service = makeService();
    m_store->failUpsertWith = 13; // SQLITE_FULL: the disk filled up under the write
    EXPECT_FALSE(capture(CaptureMode::fullScreen));
    EXPECT_TRUE(log.contains(QStringLiteral("toast Couldn't save the screenshot")));
    EXPECT_TRUE(log.contains(QStringLiteral("track capture_failed ingest_failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("failure mac_capture_save")));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(visibleFiles(originals()).isEmpty());
    EXPECT_TRUE(hiddenFiles(originals()).isEmpty());
}

TEST_F(CaptureServiceTest, CountdownCancelEndsQuietlyAndACompletedOneReadsTheDisplaysAfresh)
{
    delay = 3;
    interaction.countdownCancelled = true;
    EXPECT_FALSE(capture(CaptureMode::fullScreen));
    EXPECT_EQ(log, QStringList({ QStringLiteral("countdown 3") }));

    interaction.countdownCancelled = false;
    const int fetchesBefore = layer.contentFetches;
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_EQ(log.first(), QStringLiteral("countdown 3"));
    EXPECT_GE(layer.contentFetches, fetchesBefore + 1);
}

TEST_F(CaptureServiceTest, ContentIsReusedForJustUnderTwoSeconds)
{
    layer.contentFetches = 0;
    clock.advance(5s);
    test::wait(service->shareableContent());
    clock.advance(1900ms);
    test::wait(service->shareableContent());
    EXPECT_EQ(layer.contentFetches, 1);
    clock.advance(100ms);
    test::wait(service->shareableContent());
    EXPECT_EQ(layer.contentFetches, 2);
}

TEST_F(CaptureServiceTest, OwnWindowsAreHiddenAroundTheGrabAndShownAgain)
{
    interaction.windowsToHide = 2;
    ASSERT_TRUE(capture(CaptureMode::fullScreen));
    EXPECT_EQ(log.mid(0, 3),
        QStringList(
            { QStringLiteral("hide"), QStringLiteral("grab 0,0 800x600"), QStringLiteral("restore") }));
    EXPECT_TRUE(layer.calls.contains(QStringLiteral("sync")));
}

// A full-screen capture shows our windows again once its encoding has started: before the
// flash, and also when the capture then fails.
TEST_F(CaptureServiceTest, OwnWindowsComeBackBeforeTheFlashAndWhenTheCaptureFails)
{
    interaction.windowsToHide = 2;
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "the encoding fails" : "the capture is stored");
        failEncoding = fails;
        service = makeService();
        log.clear();
        EXPECT_EQ(capture(CaptureMode::fullScreen), !fails);
        EXPECT_EQ(stepsOf({ QStringLiteral("restore"), QStringLiteral("flash") }).mid(0, 2),
            QStringList({ QStringLiteral("restore"), QStringLiteral("flash 7") }));
        EXPECT_EQ(log.count(QStringLiteral("restore")), 1);
        layer.desktop.setPixel(1, 1, qRgb(9, 9, fails ? 9 : 8));
    }
}

TEST_F(CaptureServiceTest, ScrollingEndsQuietlyWhenTheAreaSelectionIsCancelled)
{
    EXPECT_FALSE(capture(CaptureMode::scrolling));
    EXPECT_TRUE(stepsOf({ QStringLiteral("toast") }).isEmpty());
    EXPECT_EQ(interaction.lastMode, CaptureOverlayMode::region);
    EXPECT_FALSE(interaction.lastToolbar);
}

TEST_F(CaptureServiceTest, WarmUpTakesATinyGrab)
{
    EXPECT_TRUE(test::wait(service->warmUpScreenAccess()));
    EXPECT_TRUE(log.contains(QStringLiteral("grab 0,0 2x2")));
    layer.captureError
        = ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer, QStringLiteral("none"));
    EXPECT_FALSE(test::wait(service->warmUpScreenAccess()));
}

TEST_F(CaptureServiceTest, WithACompositorTheOverlayIsLiveAndTheSelectionIsGrabbedAfterIt)
{
    layer.compositor = true;
    interaction.selections.push_back(CaptureSelection::makeRegion(QRectF(10.25, 20.75, 100.5, 50.25)));
    interaction.selections.push_back(CaptureSelection::makeFullScreen());
    // The user sees the live screen through the overlay: what it shows when they choose is
    // what is captured.
    interaction.whileSelecting = [this] { layer.desktop.fill(Qt::red); };
    ASSERT_TRUE(capture(CaptureMode::region));
    EXPECT_TRUE(interaction.lastStill.isNull());
    EXPECT_EQ(stepsOf({ QStringLiteral("grab"), QStringLiteral("overlay"), QStringLiteral("flash 7") }),
        QStringList(
            { QStringLiteral("overlay 7"), QStringLiteral("grab 10,20 101x51"), QStringLiteral("flash 7") }));
    EXPECT_EQ(delivered.size(), QSize(101, 51));
    EXPECT_EQ(delivered.pixelColor(50, 25), QColor(Qt::red));

    interaction.whileSelecting = [this] { layer.desktop.fill(Qt::blue); };
    ASSERT_TRUE(capture(CaptureMode::interactive));
    EXPECT_EQ(stepsOf({ QStringLiteral("grab") }), QStringList({ QStringLiteral("grab 0,0 800x600") }));
    EXPECT_EQ(delivered.pixelColor(400, 300), QColor(Qt::blue));
    EXPECT_EQ(event(QStringLiteral("screenshot_captured"))->value(QStringLiteral("mode")),
        QStringLiteral("full_screen"));
}

TEST_F(CaptureServiceTest, TheDesktopsOwnDialogReplacesTheOverlay)
{
    // A portal session: the user chooses in the desktop's dialog, and that picture is stored.
    layer.ownPicker = true;
    QImage picked(321, 123, QImage::Format_RGB32);
    picked.fill(qRgb(1, 2, 3));
    layer.picked = picked;
    ASSERT_TRUE(capture(CaptureMode::interactive));
    EXPECT_TRUE(stepsOf({ QStringLiteral("overlay"), QStringLiteral("grab") }).isEmpty());
    EXPECT_TRUE(layer.calls.contains(QStringLiteral("pick")));
    EXPECT_EQ(stepsOf({ QStringLiteral("sound"), QStringLiteral("flash 7"), QStringLiteral("clipboard"),
                  QStringLiteral("imageReady"), QStringLiteral("track") }),
        QStringList({ QStringLiteral("sound"), QStringLiteral("flash 7"), QStringLiteral("clipboard 321x123"),
            QStringLiteral("imageReady 321x123"), QStringLiteral("track screenshot_captured") }));
    EXPECT_EQ(delivered, picked);
    EXPECT_EQ(rows().size(), 1u);

    // Cancelled in the dialog: no capture, no toast, no row; and no throwaway screenshot.
    layer.picked.reset();
    expectQuietCancelAndNoWarmUpGrab();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(CaptureServiceTest, ThroughThePortalAnAreaIsChosenInOurOverlayOverTheDesktopsStill)
{
    // A portal session: each grab is a request to the desktop, which answers with the whole
    // screen and no dialog to choose in.
    layer.throughDesktop = true;
    service->prewarmContentCache();
    EXPECT_EQ(stepsOf({ QStringLiteral("prepare") }),
        QStringList({ QStringLiteral("prepare flash 7"), QStringLiteral("prepare 7 still") }));
    interaction.selections.push_back(CaptureSelection::makeRegion(QRectF(30, 40, 200, 100)));
    const QImage before = layer.desktop;
    ASSERT_TRUE(capture(CaptureMode::region));
    EXPECT_EQ(stepsOf({ QStringLiteral("grab"), QStringLiteral("overlay"), QStringLiteral("imageReady") }),
        QStringList({ QStringLiteral("grab 0,0 800x600"), QStringLiteral("overlay 7"),
            QStringLiteral("imageReady 200x100") }));
    EXPECT_FALSE(layer.calls.contains(QStringLiteral("pick")));
    EXPECT_EQ(delivered, before.copy(30, 40, 200, 100));
    // Cancelled in the overlay: quiet; and no screenshot the user did not ask for.
    expectQuietCancelAndNoWarmUpGrab();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(CaptureServiceTest, ADesktopWithoutCaptureSaysSoInItsToast)
{
    const QString message = QStringLiteral(
        "No screen to capture: this session has no X11 display and no desktop portal for screenshots.");
    layer.contentError = ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer, message);
    service = makeService();
    EXPECT_FALSE(capture(CaptureMode::fullScreen));
    EXPECT_EQ(stepsOf({ QStringLiteral("toast") }), QStringList({ QStringLiteral("toast ") + message }));
    EXPECT_TRUE(rows().empty());
}

} // namespace
} // namespace tessaly::test
