/*
 * Turns portal screenshots into images for the capture interface. captureImage() and pickImage()
 * both go through requestScreenshot(), which sends the call, waits for the Response signal and has
 * a worker read the file it names. captureImage() then cuts its rectangle out of the whole-desktop
 * picture, using the toolkit's display layout, while pickImage() hands the picture on as it came.
 * The methods are coroutines, so their errors reach the caller when it awaits the task.
 */
#include "Platform/ScreenCapture/PortalScreenCapture.h"

#include "Core/Logging.h"
#include "Platform/DBus/PortalRequest.h"
#include "Platform/ScreenCapture/PortalResponseListener.h"
#include "Platform/ScreenCapture/PortalScreenshotFile.h"
#include "Platform/ScreenCapture/UnavailableScreenCapture.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPointer>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace tessaly {

// SessionScreenCapture.cpp declares this category too and links to this definition, so it must
// stay outside an anonymous namespace.
TESSALY_LOGGING_CATEGORY(lcPortalCapture, "capture.portal")

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus, QStringList temporaryFolders)
    : m_bus(std::move(bus))
    , m_temporaryFolders(temporaryFolders.isEmpty() ? PortalScreenshotFile::defaultTemporaryFolders()
                                                    : std::move(temporaryFolders))
{
}

bool PortalScreenCapture::isAvailable() const
{
    // Only the bus is checked here. A bus without a screenshot portal shows up at the first
    // request, as noDisplayServer.
    return m_bus.isConnected();
}

std::vector<CaptureDisplay> PortalScreenCapture::toolkitDisplays()
{
    std::vector<CaptureDisplay> displays;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        // A ratio of zero or less would collapse the frame below to nothing, so it counts as 1.
        const double scale = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        const QRect logical = screen->geometry();
        CaptureDisplay display;
        // The output name is what stays the same for a monitor across the session.
        display.displayID = uint32_t(qHash(screen->name())) | 1u;
        // The lowest bit is set above so that an ID is never 0, the value of an unset displayID: a
        // hash of 6 becomes 7.
        display.name = screen->name();
        // Qt reports logical units, so origin and size are both multiplied: 1280x720 at scale 1.5
        // becomes 1920x1080.
        display.frame = QRect(QPoint(int(std::lround(logical.x() * scale)), int(std::lround(logical.y() * scale))),
            QSize(int(std::lround(logical.width() * scale)), int(std::lround(logical.height() * scale))));
        display.scale = scale;
        displays.push_back(display);
    }
    return displays;
}

QCoro::Task<ShareableContent> PortalScreenCapture::shareableContent(int64_t)
{
    if (!isAvailable())
        throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer,
            QStringLiteral("No session bus: the desktop portal cannot be reached."));
    ShareableContent content;
    // The window list stays empty, which is why the caller's process ID is not needed.
    content.displays = toolkitDisplays();
    co_return content;
}

QImage PortalScreenCapture::cut(const QImage &picture, QRect rect, const std::vector<CaptureDisplay> &displays)
{
    QRect desktop;
    for (const CaptureDisplay &display : displays)
        desktop = desktop.united(display.frame);
    // With no displays known, the picture itself is taken as the desktop, starting at 0,0.
    if (desktop.isEmpty())
        desktop = QRect(QPoint(0, 0), picture.size());
    // The picture starts at the desktop's top-left corner, which may be negative. With a 1920-wide
    // monitor left of the main one, the desktop starts at x = -1920, and a rectangle at x = 0 is
    // found at x = 1920 in the picture.
    const QRect wanted = rect.intersected(desktop).translated(-desktop.topLeft());
    // A non-empty result also means that the desktop is not empty, so the divisions below never
    // divide by zero.
    if (wanted.isEmpty() || picture.isNull())
        return {};
    const double sx = double(picture.width()) / desktop.width();
    const double sy = double(picture.height()) / desktop.height();
    if (sx == 1.0 && sy == 1.0)
        return picture.copy(wanted);
    // Edges are rounded outwards so that partly covered pixels are kept. At sx = 0.5, a span from
    // 101 to 111 gives floor(50.5) = 50 and ceil(112 * 0.5) - 1 = 55. The +1 and -1 are there
    // because QRect's right and bottom are the last pixel inside.
    const QRect scaled(QPoint(int(std::floor(wanted.left() * sx)), int(std::floor(wanted.top() * sy))),
        QPoint(int(std::ceil((wanted.right() + 1) * sx)) - 1, int(std::ceil((wanted.bottom() + 1) * sy)) - 1));
    return picture.copy(scaled.intersected(picture.rect()));
}

QCoro::Task<QImage> PortalScreenCapture::captureImage(QRect rect)
{
    QCoro::Task<std::optional<QImage>> requesting = requestScreenshot(false);
    const std::optional<QImage> picture = co_await std::move(requesting);
    // Without a dialog there is no choice for the caller to handle, so a cancelled answer counts
    // as a refusal here.
    if (!picture)
        throw ScreenCaptureError(ScreenCaptureError::Code::portalFailed,
            QStringLiteral("The desktop refused the screenshot."));
    QImage image = cut(*picture, rect, toolkitDisplays());
    if (image.isNull())
        throw ScreenCaptureError(ScreenCaptureError::Code::requestFailed,
            QStringLiteral("The rectangle lies outside every display."));
    co_return image;
}

void PortalScreenCapture::syncServer()
{
    // There may be no GUI application, and then there is nothing to synchronise.
    if (qGuiApp)
        QGuiApplication::sync();
}

QCoro::Task<std::optional<QImage>> PortalScreenCapture::pickImage()
{
    QCoro::Task<std::optional<QImage>> requesting = requestScreenshot(true);
    co_return co_await std::move(requesting);
}

QCoro::Task<std::optional<QImage>> PortalScreenCapture::requestScreenshot(bool interactive)
{
    if (!m_bus.isConnected())
        throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer,
            QStringLiteral("No session bus: the desktop portal cannot be reached."));
    // The counter goes up with each request, so requests that overlap do not share a token input.
    const QString token = PortalRequest::token(QStringLiteral("tessaly"), ++m_requests);
    // Listen before asking, at the path the portal will use, so an early answer is not missed.
    auto listener = std::make_unique<PortalResponseListener>(m_bus, QString::fromLatin1(service));
    listener->listen(PortalRequest::requestPath(m_bus, token));

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(objectPath),
        QString::fromLatin1(interface), QStringLiteral("Screenshot"));
    // handle_token must be the same token the listener's path was built from, or the answer would
    // come at another path.
    QVariantMap options { { QStringLiteral("handle_token"), token }, { QStringLiteral("modal"), true },
        { QStringLiteral("interactive"), interactive } };
    call << QString() << options;
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    // This reply carries only the request's handle. The picture's location comes later, in the
    // Response signal.
    QDBusPendingReply<QDBusObjectPath> reply = watcher;
    if (reply.isError()) {
        const QString name = reply.error().name();
        qCWarning(lcPortalCapture).noquote() << "screenshot: the portal call failed —" << name << reply.error().message();
        if (PortalRequest::meansNoPortal(name))
            throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer,
                UnavailableScreenCapture::waylandMessage());
        throw ScreenCaptureError(ScreenCaptureError::Code::portalFailed,
            QStringLiteral("The desktop portal failed: %1").arg(reply.error().message()));
    }
    // Older portals choose the path themselves.
    const QString handle = reply.value().path();
    if (!listener->answer() && !handle.isEmpty())
        listener->listen(handle);
    // The answer may have come while the call's own reply was awaited. It is then already stored,
    // and its signal has passed.
    if (!listener->answer())
        co_await qCoro(listener.get(), &PortalResponseListener::answered);
    // Copied out before reset() destroys the listener it is read from.
    const PortalResponseListener::Answer answer = *listener->answer();
    listener.reset();
    // 1 is the user's own cancel and gives no picture, 0 is success, and any other value is thrown
    // as a failure.
    if (answer.response == 1) {
        qCInfo(lcPortalCapture) << "screenshot: cancelled in the portal's dialog";
        co_return std::nullopt;
    }
    if (answer.response != 0)
        throw ScreenCaptureError(ScreenCaptureError::Code::portalFailed,
            QStringLiteral("The desktop portal ended the screenshot without a picture."));
    // A missing "uri" gives an invalid URL, which take() refuses, so it ends as portalFailed
    // below.
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    const QStringList temporary = m_temporaryFolders;
    // The lambda holds its own copies of the URL and folder list, so the worker never touches this
    // object.
    QFuture<PortalScreenshotFile::Taken> reading
        = QtConcurrent::run([uri, temporary] { return PortalScreenshotFile::take(uri, temporary); });
    PortalScreenshotFile::Taken taken = co_await reading;
    // The detailed reason goes to the log only; the caller gets a general message.
    if (taken.image.isNull()) {
        qCWarning(lcPortalCapture).noquote() << "screenshot: the portal's file was refused —" << taken.failure;
        throw ScreenCaptureError(ScreenCaptureError::Code::portalFailed,
            QStringLiteral("The desktop portal's picture could not be read."));
    }
    qCInfo(lcPortalCapture).noquote() << QStringLiteral("screenshot: %1x%2 from the portal%3")
                                             .arg(taken.image.width())
                                             .arg(taken.image.height())
                                             .arg(taken.removed ? QStringLiteral(", temporary file removed") : QString());
    co_return std::move(taken.image);
}

} // namespace tessaly
