/*
 * Drives PortalScreenCapture against a FakeScreenshotPortal and compares the images it returns
 * with a picture whose pixels are known. A test writes that picture to disk, puts its uri or a
 * response code in the fake, and runs the layer's coroutine through await(), which spins the event
 * loop so that both ends of the bus get their turn. The fake keeps the options and handles it was
 * sent, for checks afterwards. Where the picture is saved matters: the layer is given the path of
 * `temporary` but not that of `pictures`, and the tests expect files to be treated differently in
 * the two.
 */
#include "Platform/ScreenCapture/PortalScreenCapture.h"
#include "tests/PortalBus/FakeScreenshotPortal.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace tessaly::test {
namespace {

// Runs on the private session bus that scripts/with-private-session-bus starts: the fake portal
// owns the portal's name there on a connection of its own, and the layer under test reaches it
// through the bus daemon like any client.
class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("TESSALY_PRIVATE_SESSION_BUS"))
            << "run through scripts/with-private-session-bus, never on the user's bus";
        // A connection with a name of its own has its own unique bus name, so the fake and the
        // layer, which uses sessionBus(), are two separate peers although they share a process.
        portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakeScreenshotPortal>(*portalBus);
        ASSERT_TRUE(portal->registerOnBus());
        layer = std::make_unique<PortalScreenCapture>(QDBusConnection::sessionBus(), QStringList { temporary.path() });

        // The desktop as the portal pictures it: the toolkit's displays, one colour per column.
        QRect desktop;
        for (const CaptureDisplay &display : PortalScreenCapture::toolkitDisplays())
            desktop = desktop.united(display.frame);
        ASSERT_FALSE(desktop.isEmpty());
        picture = QImage(desktop.size(), QImage::Format_RGB32);
        // Red is x mod 256 and green is y mod 256, so a pixel tells where it came from: (30, 20)
        // is rgb(30, 20, 77). A cut that is off by one pixel therefore shows up as another colour.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, 77));
    }
    // GoogleTest runs this even when an ASSERT in SetUp failed, so `portal` may still be null. The
    // name and the object are taken off the bus while the connection is still open.
    void TearDown() override
    {
        if (portal)
            portal->unregisterFromBus();
        portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    QString writePicture(const QString &folder, const QString &name)
    {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }

    // Runs a task to its end from a plain test body, for at most 20 seconds. When the task throws,
    // the result is a default T and the exception goes to `error`; a caller that passes no `error`
    // sees just the default value. `error` is overwritten on every call, with null after a
    // success, so one variable can serve several calls.
    template <typename T>
    T await(QCoro::Task<T> task, std::exception_ptr *error = nullptr)
    {
        std::optional<T> value;
        std::exception_ptr thrown;
        // The lambda is itself a coroutine and takes what it needs as parameters, not captures:
        // parameters live in the coroutine's frame, while the closure is gone at the end of this
        // statement. When T is an optional, as for pickImage(), an empty result still fills the
        // outer optional and so ends the wait.
        auto running = [](QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &thrown) -> QCoro::Task<> {
            try {
                value = co_await std::move(task);
            } catch (...) {
                thrown = std::current_exception();
            }
        }(std::move(task), value, thrown);
        EXPECT_TRUE(processEventsUntil([&] { return value.has_value() || thrown; }, 20000));
        if (error)
            *error = thrown;
        return value.value_or(T {});
    }

    QTemporaryDir temporary;
    QTemporaryDir pictures;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeScreenshotPortal> portal;
    std::unique_ptr<PortalScreenCapture> layer;
    QImage picture;
};

TEST_F(PortalScreenCaptureTest, AGrabAsksWithoutADialogCutsTheRectangleAndRemovesTheTemporaryFile)
{
    const QString path = writePicture(temporary.path(), QStringLiteral("Screenshot.png"));
    portal->uri = QUrl::fromLocalFile(path).toString();
    const QRect rect(30, 20, 120, 90);
    const QImage image = await(layer->captureImage(rect));
    // The size is asserted first so that the pixel reads below stay inside the image. The last
    // pixel of the cut, (119, 89), is (30 + 119, 20 + 89) = (149, 109) in the picture, so the
    // desktop has to be at least 150 by 110.
    ASSERT_EQ(image.size(), rect.size());
    EXPECT_EQ(image.pixel(0, 0), picture.pixel(30, 20));
    EXPECT_EQ(image.pixel(119, 89), picture.pixel(149, 109));
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_EQ(portal->options.size(), 1);
    const QVariantMap &options = portal->options.front();
    EXPECT_EQ(options.value(QStringLiteral("interactive")).toBool(), false);
    EXPECT_EQ(options.value(QStringLiteral("modal")).toBool(), true);
    EXPECT_TRUE(portal->handles.front().endsWith(QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString()));
}

TEST_F(PortalScreenCaptureTest, ThePortalsDialogGivesThePictureAndLeavesTheUsersFileInPlace)
{
    // Saved in `pictures`, a folder the layer was not given, unlike the grab's file above; this
    // one has to outlive the capture.
    const QString path = writePicture(pictures.path(), QStringLiteral("Screenshot from today.png"));
    portal->uri = QUrl::fromLocalFile(path).toString();
    // The program never shows this dialog itself (our overlay chooses over a still): the request
    // stays the layer's, for the desktops whose portal has one.
    EXPECT_FALSE(layer->hasOwnPicker());
    EXPECT_TRUE(layer->grabsThroughDesktop());
    const std::optional<QImage> image = await(layer->pickImage());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), picture.size());
    EXPECT_EQ(image->pixel(5, 7), picture.pixel(5, 7));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(portal->options.front().value(QStringLiteral("interactive")).toBool(), true);
}

TEST_F(PortalScreenCaptureTest, CancellingTheDialogIsNoErrorAndARefusalIsOne)
{
    // No uri is set in this test, so the fake's results are empty and the response code alone
    // decides the outcome: 1 gives an empty optional without an exception, 2 gives a
    // ScreenCaptureError.
    portal->response = 1;
    std::exception_ptr error;
    const std::optional<QImage> cancelled = await(layer->pickImage(), &error);
    EXPECT_FALSE(error);
    EXPECT_FALSE(cancelled.has_value());

    portal->response = 2;
    await(layer->pickImage(), &error);
    // This has to be an ASSERT: rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const ScreenCaptureError &thrown) {
        EXPECT_EQ(thrown.code(), ScreenCaptureError::Code::portalFailed);
    }
}

TEST_F(PortalScreenCaptureTest, AResponseFromAnotherPeerIsIgnored)
{
    // Another program on the bus answers first, pointing at a file of its choosing.
    QDBusConnection intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    ASSERT_TRUE(intruder.isConnected());
    // The planted picture has the same size as the real one, so the pixel check is what tells them
    // apart: red against rgb(3, 3, 77) at (3, 3).
    QImage planted(picture.size(), QImage::Format_RGB32);
    planted.fill(Qt::red);
    const QString plantedPath = pictures.path() + QStringLiteral("/planted.png");
    ASSERT_TRUE(planted.save(plantedPath));
    portal->beforeResponse = [&](const QString &handle) {
        FakeScreenshotPortal::sendResponse(intruder, handle, 0, QUrl::fromLocalFile(plantedPath).toString());
        // A blocking call to the bus daemon on the intruder's connection. The daemon handles one
        // connection's messages in order, so once GetId is answered the forged Response has
        // already passed through it, ahead of the real one that the fake sends after this
        // callback.
        intruder.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    };
    portal->uri = QUrl::fromLocalFile(writePicture(temporary.path(), QStringLiteral("real.png"))).toString();
    const std::optional<QImage> image = await(layer->pickImage());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(3, 3), picture.pixel(3, 3));
    EXPECT_TRUE(QFile::exists(plantedPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

TEST_F(PortalScreenCaptureTest, WithoutAPortalOnTheBusTheErrorSaysSo)
{
    // No portal at all; and a portal without screenshots, as xdg-desktop-portal is when no
    // back-end of the session offers them (its object then lacks the Screenshot interface).
    QObject withoutScreenshots;
    // The cases run in this order on one fixture. The second unregisters again, so it does not
    // depend on the first, and then puts a bare QObject at the portal's path. It uses the fake's
    // own connection, so unregisterFromBus() in TearDown frees that name and path too.
    const std::vector<std::pair<const char *, std::function<void()>>> cases {
        { "no portal", [&] { portal->unregisterFromBus(); } },
        { "no screenshots",
            [&] {
                portal->unregisterFromBus();
                ASSERT_TRUE(portalBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                    &withoutScreenshots, QDBusConnection::ExportAllContents));
                ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
            } },
    };
    for (const auto &[name, arrange] : cases) {
        arrange();
        std::exception_ptr error;
        await(layer->captureImage(QRect(0, 0, 10, 10)), &error);
        ASSERT_TRUE(error) << name;
        try {
            std::rethrow_exception(error);
        } catch (const ScreenCaptureError &thrown) {
            EXPECT_EQ(thrown.code(), ScreenCaptureError::Code::noDisplayServer) << name;
            EXPECT_TRUE(thrown.message().contains(QStringLiteral("no desktop portal"))) << name;
            EXPECT_TRUE(thrown.message().contains(QStringLiteral("Wayland"))) << name;
        }
    }
}

TEST_F(PortalScreenCaptureTest, DisplaysComeFromTheToolkitAndNoWindowsAreListed)
{
    // The toolkit's screens are the reference here; the fake portal's answers play no part in the
    // comparison.
    const ShareableContent content = await(layer->shareableContent(1));
    ASSERT_EQ(content.displays.size(), size_t(QGuiApplication::screens().size()));
    EXPECT_TRUE(content.windows.empty());
    EXPECT_EQ(content.displays.front().name, QGuiApplication::screens().front()->name());
    EXPECT_NE(content.displays.front().displayID, 0u);
}

} // namespace
} // namespace tessaly::test
