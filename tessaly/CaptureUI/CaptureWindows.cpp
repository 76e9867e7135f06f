#include "tessaly/CaptureUI/CaptureWindows.h"

#include "Core/Logging.h"
#include "tessaly/CaptureUI/CaptureCountdownWindow.h"
#include "tessaly/CaptureUI/CaptureFlashWindow.h"
#include "tessaly/CaptureUI/LazyClipboardImage.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/ShutterSoundPlayer.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastHUDPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QScreen>


namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

CaptureWindows::CaptureWindows(Clock &clock, CaptureReporter reporter)
    : m_clock(clock)
    , m_reporter(std::move(reporter))
    , m_sound(std::make_unique<ShutterSoundPlayer>())
{
}

CaptureWindows::~CaptureWindows()
{
    for (const QPointer<CaptureFlashWindow> &window : std::as_const(m_flashWindows))
        delete window.data();
}

QScreen *CaptureWindows::screenFor(const CaptureDisplay &display)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (!display.name.isEmpty() && screen->name() == display.name)
            return screen;
    }
    for (QScreen *screen : screens) {
        const QPoint native = (QPointF(screen->geometry().topLeft()) * screen->devicePixelRatio()).toPoint();
        if (native == display.frame.topLeft())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QCoro::Task<bool> CaptureWindows::runCountdown(int seconds, const CaptureDisplay &display)
{
    QScreen *screen = screenFor(display);
    QCoro::Task<bool> counting
        = CaptureCountdownWindow::run(seconds, m_clock, screen ? screen->geometry() : QRect(QPoint(), display.frame.size()));
    co_return co_await std::move(counting);
}

QCoro::Task<std::optional<CaptureSelection>> CaptureWindows::presentSelection(const CaptureDisplay &display,
    CaptureOverlayMode initialMode, bool showsToolbar, QImage still, std::vector<CaptureWindow> windows)
{
    const CaptureReporter::Properties none;
    auto track = m_reporter.track;
    QCoro::Task<std::optional<CaptureSelection>> presenting = RegionSelectionController::present(
        screenFor(display), display, initialMode, showsToolbar, std::move(still), std::move(windows), std::move(track));
    co_return co_await std::move(presenting);
}

void CaptureWindows::playShutterSound()
{
    m_sound->play();
}

QCoro::Task<> CaptureWindows::flash(const CaptureDisplay &display)
{
    QPointer<CaptureFlashWindow> &window = m_flashWindows[display.displayID];
    if (!window)
        window = new CaptureFlashWindow(m_clock);
    QScreen *screen = screenFor(display);
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QCoro::Task<> flashing = window->flash(screen ? screen->geometry() : QRect(QPoint(), display.frame.size()), dark);
    co_await std::move(flashing);
}

void CaptureWindows::copyImage(const QImage &image)
{
    QGuiApplication::clipboard()->setMimeData(new LazyClipboardImage(image));
}

int CaptureWindows::hideOwnWindows()
{
    m_hidden.clear();
    QWidgetList candidates = QApplication::topLevelWidgets();
    for (QWidget *widget : candidates) {
        if (!widget->isVisible())
            continue;
        const bool toast = ToastHUD::shared().panel() && widget == static_cast<QWidget *>(ToastHUD::shared().panel());
        if (toast || widget->property("tessalySharingNone").toBool()) {
            widget->hide();
            m_hidden.append(widget);
        }
    }
    return int(m_hidden.size());
}

void CaptureWindows::restoreOwnWindows()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_hidden)) {
        if (widget)
            widget->show();
    }
    m_hidden.clear();
}

void CaptureWindows::showPermissionWindow()
{
    // X11 has no capture permission; a desktop without capture reports its error instead.
    qCInfo(lcCapture) << "permission window: capture needs no permission on this desktop";
}

void CaptureWindows::showShortcutsTutorialWindow()
{
    qCInfo(lcCapture) << "shortcuts tutorial: the desktop's own screenshot keys do not collide with ours here";
}

} // namespace tessaly
