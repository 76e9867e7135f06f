#include "tessaly/CaptureUI/CaptureWindows.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "tessaly/CaptureUI/CaptureCountdownWindow.h"
#include "tessaly/CaptureUI/CaptureFlashWindow.h"
#include "tessaly/CaptureUI/CaptureInfoWindow.h"
#include "tessaly/CaptureUI/CaptureOverlayPanels.h"
#include "tessaly/CaptureUI/LazyClipboardImage.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/ShutterSoundPlayer.h"
#include "tessaly/Shell/AppSettings.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastHUDPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

// Calls back when a top-level widget is hidden.
class TopLevelHideWatcher : public QObject {
public:
    explicit TopLevelHideWatcher(std::function<void(const QWidget *)> hidden)
        : m_hidden(std::move(hidden))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            const auto *widget = static_cast<const QWidget *>(watched);
            if (widget->isWindow())
                m_hidden(widget);
        }
        return false;
    }

private:
    std::function<void(const QWidget *)> m_hidden;
};

} // namespace

CaptureWindows::CaptureWindows(Clock &clock, CaptureReporter reporter)
    : m_clock(clock)
    , m_reporter(std::move(reporter))
    , m_sound(std::make_unique<ShutterSoundPlayer>())
    , m_overlayPanels(std::make_shared<CaptureOverlayPanels>())
{
    markShortcutsFreed = [] { AppSettings::shared().setCaptureShortcutsFreed(true); };
    panelVisibleInCaptures = [] { return AppSettings::shared().panelVisibleInCaptures(); };
    // The capture gate hides the panel just before the grab; the screen may still show it.
    m_hideWatcher
        = std::make_unique<TopLevelHideWatcher>([this](const QWidget *window) { noteHidden(window); });
}

void CaptureWindows::noteHidden(const QWidget *window)
{
    if (m_hiding || !keepsOutOfCaptures(window))
        return;
    const std::chrono::milliseconds now = m_clock.elapsed();
    std::erase_if(m_recentHides, [now](const RecentHide &hide) { return now - hide.at >= recentlyHidden; });
    // Where the toolkit placed it: once unmapped, the server may no longer say where it was.
    m_recentHides.push_back(RecentHide { toolkitArea(window), now });
}

QRect CaptureWindows::rootArea(const QWidget *window) const
{
    if (windowAreaOnScreen && window->internalWinId()) {
        if (const std::optional<QRect> area = windowAreaOnScreen(uint32_t(window->internalWinId())))
            return *area;
    }
    return toolkitArea(window);
}

QRect CaptureWindows::toolkitArea(const QWidget *window)
{
    // Root pixels: the toolkit places windows in device-independent pixels.
    const qreal scale = window->devicePixelRatioF();
    const QRect frame = window->frameGeometry();
    return QRect((QPointF(frame.topLeft()) * scale).toPoint(), (QSizeF(frame.size()) * scale).toSize());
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
    QCoro::Task<bool> counting = CaptureCountdownWindow::run(
        seconds, m_clock, screen ? screen->geometry() : QRect(QPoint(), display.frame.size()));
    co_return co_await std::move(counting);
}

QCoro::Task<std::optional<CaptureSelection>> CaptureWindows::presentSelection(const CaptureDisplay &display,
    CaptureOverlayMode initialMode, bool showsToolbar, QImage still, std::vector<CaptureWindow> windows)
{
    const CaptureReporter::Properties none;
    auto track = m_reporter.track;
    QCoro::Task<std::optional<CaptureSelection>> presenting
        = RegionSelectionController::present(screenFor(display), display, initialMode, showsToolbar,
            std::move(still), std::move(windows), std::move(track), m_overlayPanels);
    co_return co_await std::move(presenting);
}

void CaptureWindows::updateSelectionWindows(std::vector<CaptureWindow> windows)
{
    if (RegionSelectionController *overlay = RegionSelectionController::current())
        overlay->updateWindows(std::move(windows));
}

void CaptureWindows::prepareSelection(const CaptureDisplay &display, bool live)
{
    m_overlayPanels->prepare(screenFor(display), live);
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
    QCoro::Task<> flashing
        = window->flash(screen ? screen->geometry() : QRect(QPoint(), display.frame.size()), dark);
    co_await std::move(flashing);
}

void CaptureWindows::copyImage(const QImage &image)
{
    QGuiApplication::clipboard()->setMimeData(new LazyClipboardImage(image));
}

bool CaptureWindows::keepsOutOfCaptures(const QWidget *window) const
{
    if (window->property("tessalySharingNone").toBool())
        return true;
    if (ToastHUD::shared().panel() && window == static_cast<const QWidget *>(ToastHUD::shared().panel()))
        return true;
    // The panel and the tab at the screen edge show in captures only when the user asked for it.
    const QString name = window->objectName();
    if (name == QLatin1String("history") || name == QLatin1String("panelAnchor"))
        return !(panelVisibleInCaptures && panelVisibleInCaptures());
    // Everything else that floats over other programs (the edge strip, cards, pop-ups) is ours
    // alone; a window of the application's own (a dialog, the editor) is what the user opened.
    // Bypassing the window manager alone says nothing: a plain window placed by the program
    // itself (a full-screen picture, say) is content the user expects in the capture.
    const Qt::WindowType type = window->windowType();
    return type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

QRegion CaptureWindows::ownWindowsArea()
{
    QRegion area;
    const QWidgetList candidates = QApplication::topLevelWidgets();
    for (const QWidget *widget : candidates) {
        if (widget->isVisible() && keepsOutOfCaptures(widget))
            area += rootArea(widget);
    }
    const std::chrono::milliseconds now = m_clock.elapsed();
    for (const RecentHide &hide : m_recentHides) {
        if (now - hide.at < recentlyHidden)
            area += hide.area;
    }
    return area;
}

int CaptureWindows::hideOwnWindows()
{
    m_hidden.clear();
    const QWidgetList candidates = QApplication::topLevelWidgets();
    m_hiding = true;
    for (QWidget *widget : candidates) {
        if (widget->isVisible() && keepsOutOfCaptures(widget)) {
            widget->hide();
            m_hidden.append(widget);
        }
    }
    m_hiding = false;
    // Windows that went just before count as hidden here: the grab waits for their area too.
    const std::chrono::milliseconds now = m_clock.elapsed();
    const bool recent = std::any_of(m_recentHides.begin(), m_recentHides.end(),
        [now](const RecentHide &hide) { return now - hide.at < recentlyHidden; });
    return int(m_hidden.size()) + (recent ? 1 : 0);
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
    // X11 has no screen-recording permission, so a capture never meets a refusal there; in a
    // Wayland session the desktop asks in its own dialog. The window says so, and stays the
    // one place a capture without permission would send the user.
    if (m_permissionWindow && m_permissionWindow->isVisible()) {
        m_permissionWindow->bringForward();
        return;
    }
    if (!m_permissionWindow) {
        m_permissionWindow = std::make_unique<CaptureInfoWindow>(permissionWindowSize,
            QObject::tr("Screen capture permission"),
            QObject::tr(
                "On this desktop Tessaly captures the screen without asking for a permission: X11 has "
                "none to give. In a Wayland session, the desktop asks in its own screenshot dialog "
                "each time you capture.\n\nIf a capture cannot be taken, its message says what is missing."),
            CaptureInfoWindow::Button { QObject::tr("Done"), {} }, std::nullopt, true);
        m_permissionWindow->setObjectName(QStringLiteral("capturePermissionWindow"));
        CaptureInfoWindow *window = m_permissionWindow.get();
        QObject::connect(window->primaryButton(), &QPushButton::clicked, window, &QWidget::hide);
    }
    qCInfo(lcCapture) << "permission window shown";
    m_permissionWindow->presentCentred();
}

void CaptureWindows::showShortcutsTutorialWindow()
{
    if (!m_tutorialWindow) {
        std::optional<CaptureInfoWindow::Button> instructions;
        if (openKeyboardShortcutsSettings)
            instructions = CaptureInfoWindow::Button { QObject::tr("Show me how"), {} };
        m_tutorialWindow
            = std::make_unique<CaptureInfoWindow>(tutorialWindowSize, QObject::tr("Screenshot keys"),
                QObject::tr(
                    "Tessaly captures with Ctrl+Shift and a digit. Your desktop's own screenshot tool "
                    "answers Print Screen, so the two do not collide here and nothing needs turning off."),
                CaptureInfoWindow::Button { QObject::tr("Already turned off"), {} }, instructions, false);
        m_tutorialWindow->setObjectName(QStringLiteral("shortcutsTutorialWindow"));
        CaptureInfoWindow *window = m_tutorialWindow.get();
        QObject::connect(
            window->primaryButton(), &QPushButton::clicked, window, [this] { alreadyTurnedOff(); });
        if (window->secondaryButton())
            QObject::connect(window->secondaryButton(), &QPushButton::clicked, window, [this] {
                if (openKeyboardShortcutsSettings)
                    openKeyboardShortcutsSettings();
            });
    }
    qCInfo(lcCapture) << "shortcuts tutorial shown";
    // Placed afresh every time, shown or not.
    m_tutorialWindow->presentCentred();
}

void CaptureWindows::alreadyTurnedOff()
{
    // Unless the desktop says for certain that its keys still collide, they count as freed.
    const ShortcutConflict conflict
        = systemShortcutsConflict ? systemShortcutsConflict() : ShortcutConflict::unknown;
    if (conflict != ShortcutConflict::yes && markShortcutsFreed)
        markShortcutsFreed();
    if (m_tutorialWindow)
        m_tutorialWindow->hide();
}

} // namespace tessaly
