#include "tessaly/CaptureUI/CaptureWindows.h"

#include "Platform/HotKeys/KeyGrabber.h"
#include "tessaly/CaptureUI/ScrollingCaptureHintWindow.h"
#include "tessaly/Onboarding/OnboardingSystemShortcutsContent.h"
#include <QCoro/QCoroSignal>

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/CaptureUI/CaptureCountdownWindow.h"
#include "tessaly/CaptureUI/CaptureFlashWindow.h"
#include "tessaly/CaptureUI/CaptureInfoWindow.h"
#include "tessaly/CaptureUI/CaptureOverlayPanels.h"
#include "tessaly/CaptureUI/LazyClipboardImage.h"
#include "tessaly/CaptureUI/RegionSelectionController.h"
#include "tessaly/CaptureUI/ShutterSoundPlayer.h"
#include "tessaly/UIKit/OpenPopups.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastHUDPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTransform>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

namespace {

// Hands every show, move, resize and hide of a top-level widget to `seen`.
class TopLevelGeometryWatcher : public QObject {
public:
    explicit TopLevelGeometryWatcher(std::function<void(const QWidget *, QEvent::Type)> seen)
        : m_seen(std::move(seen))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize)
            && watched->isWidgetType()) {
            const auto *widget = static_cast<const QWidget *>(watched);
            if (widget->isWindow())
                m_seen(widget, type);
        }
        return false;
    }

private:
    std::function<void(const QWidget *, QEvent::Type)> m_seen;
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
    // The capture gate hides the panel just before the grab, and a slide moves the panel and its
    // tab away: the screen may still show them where they were until the windows beneath draw.
    m_geometryWatcher = std::make_unique<TopLevelGeometryWatcher>(
        [this](const QWidget *window, QEvent::Type type) { noteGeometry(window, type); });
}

void CaptureWindows::noteGeometry(const QWidget *window, QEvent::Type type)
{
    if (!keepsOutOfCaptures(window))
        return;
    const QRect now = toolkitArea(window);
    QRegion vacated;
    if (type == QEvent::Hide) {
        // The last place it was seen on screen, and where the toolkit has it now: a move asked
        // for just before the hide may not have been confirmed yet.
        const auto last = m_onScreen.find(window);
        if (last != m_onScreen.end()) {
            vacated = coveredPart(window, last->second.area);
            m_onScreen.erase(last);
        }
        vacated += coveredPart(window, now);
    } else if (window->isVisible()) {
        const QRegion covered = coveredPart(window, now);
        const auto last = m_onScreen.find(window);
        if (last != m_onScreen.end() && type != QEvent::Show)
            vacated = last->second.covered.subtracted(covered);
        m_onScreen[window] = OnScreen { now, covered };
    }
    // What another window of ours covers now is noted when that one leaves it (each of them is
    // hidden before a grab), so it is not asked about here: the tab docked beside the panel
    // leaves such a strip at every step of the panel's slide, and each question waits for the
    // X server.
    for (const auto &[other, place] : m_onScreen) {
        if (vacated.isEmpty())
            break;
        if (other != window)
            vacated -= place.covered;
    }
    // From now on whatever draws there is noted, so the next grab knows when the windows beneath
    // have painted over what we left. Only what was ours to see is waited for: a part that
    // windows above ours covered is never drawn again, and the grab would wait in vain.
    if (!vacated.isEmpty() && watchVacated)
        vacated = watchVacated(vacated, uint32_t(window->internalWinId()), type == QEvent::Hide ? QRect() : now);
    if (vacated.isEmpty())
        return;
    const std::chrono::milliseconds at = m_clock.elapsed();
    std::erase_if(m_recentHides, [at](const RecentHide &hide) { return at - hide.at >= recentlyHidden; });
    m_recentHides.push_back(RecentHide { vacated, at });
    scheduleWatchEnd();
}

void CaptureWindows::scheduleWatchEnd()
{
    if (m_watchEndScheduled || !endVacatedWatch)
        return;
    m_watchEndScheduled = true;
    // Watching costs a wake-up for every drawing on the screen: it stops once nothing of ours
    // has left recently and no grab is waiting.
    QTimer::singleShot(recentlyHidden * 2, m_geometryWatcher.get(), [this] {
        m_watchEndScheduled = false;
        if (!vacatedArea().isEmpty()) {
            scheduleWatchEnd();
            return;
        }
        if (!m_grabbing && endVacatedWatch)
            endVacatedWatch();
    });
}

QRegion CaptureWindows::vacatedArea()
{
    const std::chrono::milliseconds now = m_clock.elapsed();
    QRegion area;
    for (const RecentHide &hide : m_recentHides) {
        if (now - hide.at < recentlyHidden)
            area += hide.area;
    }
    return area;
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

QRegion CaptureWindows::coveredPart(const QWidget *window, const QRect &area)
{
    const QRegion mask = window->mask();
    if (mask.isEmpty())
        return QRegion(area);
    // The mask lies in the window's own points, from the corner of its content.
    const qreal scale = window->devicePixelRatioF();
    const QPoint content = window->geometry().topLeft() - window->frameGeometry().topLeft();
    const QRegion shape = QTransform::fromScale(scale, scale).map(mask.translated(content));
    return shape.translated(area.topLeft()).intersected(area);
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
    // The overlay is made ready by being shown once out of sight: not while the user has a menu
    // open (the tray's, one of the panel's), which the showing would close.
    OpenPopups::whenNoneIsOpen(&m_warmUps, [this, display, live] { m_overlayPanels->prepare(screenFor(display), live); });
}

void CaptureWindows::prepareShutterSound()
{
    m_sound->prepare();
}

void CaptureWindows::playShutterSound()
{
    m_sound->play();
}

CaptureFlashWindow &CaptureWindows::flashWindowFor(const CaptureDisplay &display, QRect *area, bool *dark)
{
    QPointer<CaptureFlashWindow> &window = m_flashWindows[display.displayID];
    if (!window)
        window = new CaptureFlashWindow(m_clock);
    QScreen *screen = screenFor(display);
    *area = screen ? screen->geometry() : QRect(QPoint(), display.frame.size());
    *dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return *window;
}

void CaptureWindows::prepareFlash(const CaptureDisplay &display)
{
    QRect area;
    bool dark = false;
    flashWindowFor(display, &area, &dark).prepare(area, dark);
}

QCoro::Task<> CaptureWindows::flash(const CaptureDisplay &display)
{
    QRect area;
    bool dark = false;
    QCoro::Task<> flashing = flashWindowFor(display, &area, &dark).flash(area, dark);
    co_await std::move(flashing);
}

void CaptureWindows::copyImage(const QImage &image)
{
    m_copiedCapture = new LazyClipboardImage(image);
    QGuiApplication::clipboard()->setMimeData(m_copiedCapture);
}

void CaptureWindows::copiedImageEncoded(const QImage &image, const QByteArray &png)
{
    // Only while the clipboard still holds this capture's picture: something copied since then
    // is left alone.
    if (m_copiedCapture && !m_copiedCapture->image().isNull()
        && m_copiedCapture->image().cacheKey() == image.cacheKey())
        m_copiedCapture->keepEncoded(png);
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
    return area;
}

int CaptureWindows::hideOwnWindows()
{
    m_hidden.clear();
    const QWidgetList candidates = QApplication::topLevelWidgets();
    for (QWidget *widget : candidates) {
        if (widget->isVisible() && keepsOutOfCaptures(widget)) {
            // Noted as it goes: the grab waits until what lies beneath has drawn over it.
            widget->hide();
            m_hidden.append(widget);
        }
    }
    m_grabbing = !m_hidden.isEmpty();
    return int(m_hidden.size());
}

void CaptureWindows::restoreOwnWindows()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_hidden)) {
        if (widget)
            widget->show();
    }
    m_hidden.clear();
    m_grabbing = false;
    // The grab is taken; what it waited for is no longer of interest.
    m_recentHides.clear();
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
        // The tutorial's own screen: its title, the looping video, the three keys with what the
        // desktop does with them, and the path to the setting while they are not known to be off.
        const ShortcutConflict conflict
            = systemShortcutsConflict ? systemShortcutsConflict() : ShortcutConflict::unknown;
        const std::optional<bool> conflictActive = conflict == ShortcutConflict::unknown
            ? std::nullopt
            : std::optional<bool>(conflict == ShortcutConflict::yes);
        m_tutorialWindow = std::make_unique<CaptureInfoWindow>(tutorialWindowSize,
            OnboardingSystemShortcutsContent::plainLayout(conflictActive),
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

// ---- scrolling capture -------------------------------------------------------------------------

void CaptureWindows::showScrollingOutline(const CaptureDisplay &display, QRect pixels)
{
    Q_UNUSED(display);
    if (!m_scrollingOutline)
        m_scrollingOutline = std::make_unique<ScrollingCaptureRegionOutlineWindow>();
    m_scrollingOutline->show(pixels);
}

void CaptureWindows::closeScrollingOutline()
{
    if (m_scrollingOutline)
        m_scrollingOutline->close();
}

QCoro::Task<> CaptureWindows::presentScrollingHint(const CaptureDisplay &display, QRect pixels)
{
    Q_UNUSED(display);
    auto hint = std::make_unique<ScrollingCaptureHintWindow>(
        m_clock, inputIdle, makeEscapeGrabber ? makeEscapeGrabber() : nullptr);
    hint->show(pixels);
    if (!hint->isFinished())
        co_await qCoro(hint.get(), &ScrollingCaptureHintWindow::finished);
}

} // namespace tessaly
