/*
 * Builds the capture side of the program and connects it by callbacks to the delegate, the panel
 * and the notifications. The permission has to be started before the capture service is made,
 * because the service takes a pointer to it. The service is handed to the caller, and a guarded
 * pointer kept here lets the completion's callbacks find it while it exists. Those callbacks check
 * that the application is alive before they reach for its parts.
 */
#include "tessaly/Shell/CaptureWiring.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/InputIdle/X11InputIdle.h"
#include "Platform/ScreenCapture/SessionScreenCapture.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/CaptureUI/CaptureWindows.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/ScrollingCaptureStopItem.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"

#include <QCoreApplication>
#include <QProcess>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

namespace {
// The permission page's warm-up after a grant: the delegate's capture service, while there is
// one (false otherwise, and the next grant tries again).
QCoro::Task<bool> warmUpScreenAccess(QPointer<AppDelegate> delegate)
{
    // Looked up at each call, so a grant that comes before the library store is there simply
    // reports false.
    if (!delegate || !delegate->captureService)
        co_return false;
    QCoro::Task<bool> warming = delegate->captureService->warmUpScreenAccess();
    co_return co_await std::move(warming);
}
} // namespace

// The registrar and the screen access hold on to members named before them, so the key grabber and
// the capture layer must stay declared ahead of them in the class.
CaptureWiring::CaptureWiring(TrayApplication &app, TrayParts &parts, PanelWiring &panels)
    : m_app(app)
    , m_parts(parts)
    , m_panels(panels)
    , m_registrar(m_keyGrabber)
    , m_screenCapture(SessionScreenCapture::make())
    , m_screenAccess(*m_screenCapture)
{
}

// Defaulted here because the header only forward-declares the types its unique pointers own, and
// deleting them needs the full definitions.
CaptureWiring::~CaptureWiring() = default;

void CaptureWiring::startPermission()
{
    const ShellEnvironment &env = m_parts.env;
    QPointer<TrayApplication> self = &m_app;
    ScreenRecordingPermission::Dependencies deps;
    deps.access = &m_screenAccess;
    deps.clock = env.clock;
    deps.defaults = &env.settings->defaults();
    // Starts this same executable again as a separate process, which lives on when this one quits.
    deps.startDetached = [](const QStringList &arguments) {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    };
    deps.quit = [self] {
        if (self)
            self->quit();
    };
    deps.reportFailure = showShellFailureToast;
    // Recorded before the move below, which would leave the hooks empty.
    m_parts.hooks.record(deps);
    m_screenRecording = std::make_unique<ScreenRecordingPermission>(std::move(deps));
}

std::unique_ptr<CaptureServiceClient> CaptureWiring::makeCaptureService(ScreenshotStore &store)
{
    TrayParts &p = m_parts;
    // Only a warning: the service is still made, so a capture without a screen ends in a report to
    // the user.
    if (!m_screenCapture->isAvailable())
        qCWarning(lcTray) << "launch: no screen to capture from; captures will report that";
    CaptureReporter reporter = CaptureReporter::live(&p.notifications);
    // A capture the library already holds opens that screenshot, as a link to it does.
    QPointer<TrayApplication> self(&m_app);
    reporter.showScreenshot = [self, parts = &p](const QUuid &id) {
        if (self && parts->delegate && parts->delegate->platform().openScreenshot)
            parts->delegate->platform().openScreenshot(id, false);
    };
    // The capture windows, the idle watch and the service share this one clock, so a test that
    // sets it drives all three together.
    Clock &clock = m_seams.clock ? *m_seams.clock : *p.env.clock;
    m_captureWindows = std::make_unique<CaptureWindows>(clock, reporter);
    // The raw layer pointer in these callbacks stays valid because the capture windows are
    // declared after the layer and so are destroyed first.
    m_captureWindows->windowAreaOnScreen
        = [layer = m_screenCapture.get()](uint32_t window) { return layer->windowArea(window); };
    m_captureWindows->watchVacated
        = [layer = m_screenCapture.get()](const QRegion &area, uint32_t window, const QRect &goingTo) {
              // Only the part of the area that is really shown is watched for a repaint. When that
              // part is empty no watch starts, and the empty region returned tells the caller so.
              const QRegion shown = layer->shownPart(area, window);
              if (!shown.isEmpty())
                  layer->watchRepaint(shown, window, goingTo);
              return shown;
          };
    m_captureWindows->endVacatedWatch = [layer = m_screenCapture.get()] { layer->endRepaintWatch(); };
    // The scrolling capture's hint ends by itself once the user stops giving input, and on Escape.
    m_inputIdle = std::make_unique<X11InputIdle>(clock);
    // Also a raw pointer; the idle watch is declared before the capture windows and outlives them.
    m_captureWindows->inputIdle = m_inputIdle.get();
    m_captureWindows->makeEscapeGrabber = [] { return std::make_unique<XcbKeyGrabber>(); };
    // The tray's "keyboard" item: the tutorial's "Already turned off" records the keys as freed,
    // and "Show me how" opens the desktop's keyboard settings with the video window beside them.
    m_captureWindows->markShortcutsFreed
        = [settings = p.env.settings] { settings->setCaptureShortcutsFreed(true); };
    m_captureWindows->openKeyboardShortcutsSettings = [windows = m_captureWindows.get()] {
        SystemScreenshotShortcuts::openKeyboardShortcutsSettings();
        ShortcutsVideoWindow::shared().show([windows] { windows->alreadyTurnedOff(); });
    };
    CaptureService::Dependencies deps;
    deps.screenCapture = m_screenCapture.get();
    deps.interaction = m_captureWindows.get();
    deps.clock = &clock;
    deps.store = &store;
    deps.fileStore = &FileStore::shared();
    deps.permission = m_screenRecording.get();
    // The capture windows were given a copy earlier, so the reporter can be moved away here.
    deps.reporter = std::move(reporter);
    deps.settings = CaptureSettingsSource::live();
    deps.ownPid = QCoreApplication::applicationPid();
    p.hooks.record(deps);
    // After the ledger: a test's step is no hook of the program's.
    deps.onScrollFrameHandled = m_seams.onScrollFrameHandled;
    auto service = std::make_unique<CaptureService>(std::move(deps));
    // Ownership goes to the caller. The guarded pointer turns null when the service is deleted,
    // and later captures then find none.
    m_captureService = service.get();
    return service;
}

void CaptureWiring::startCompletion()
{
    QPointer<TrayApplication> self = &m_app;
    CaptureCompletion::Dependencies deps;
    deps.capture = [self, this](CaptureMode mode, CaptureTrigger trigger,
                       std::function<void()> onImageReady) -> QCoro::Task<bool> {
        // The application is checked first, since this object's members are read only if it is
        // still there.
        QPointer<CaptureService> service = self ? m_captureService : nullptr;
        if (!service)
            co_return false;
        // A release still waiting for quiet waits for this capture too. (The frame keeps its own
        // copies of the pointers: the lambda holding them may be gone when the capture ends.)
        const auto postponeRest = [app = QPointer<TrayApplication>(self), parts = &m_parts] {
            // Triggered only when a release is already pending, so a capture does not ask for one
            // of its own.
            if (app && parts->restRelease.isPending())
                parts->restRelease.trigger();
        };
        postponeRest();
        // The image itself is dropped, because the completion only needs to know the moment it is
        // ready.
        QCoro::Task<bool> capturing = service->capture(
            mode, trigger, [onImageReady = std::move(onImageReady)](const QImage &) { onImageReady(); });
        const bool captured = co_await std::move(capturing);
        // Repeated after the await, so that the wait for quiet counts from the end of a long
        // capture and not from its start.
        postponeRest();
        co_return captured;
    };
    deps.notificationCenter = &m_parts.notifications;
    deps.isPanelShown = [self, this] { return self && m_panels.presenter()->isPanelShown(); };
    deps.presentPanelPinned = [self, this] {
        if (self)
            m_panels.presenter()->presentHistoryPanel(true, false);
    };
    // False until makeCaptureService() has run and again once the service is gone;
    // runCaptureTask() then logs and returns without posting a failure.
    deps.hasCaptureService = [self, this] { return self && m_captureService; };
    m_parts.hooks.record(deps);
    m_completion = std::make_unique<CaptureCompletion>(std::move(deps));
}

void CaptureWiring::startScrollingStop()
{
    m_scrollingStop = std::make_unique<ScrollingCaptureStopItem>(ScrollingCaptureRunState::shared());
}

HotKeyRegistrar *CaptureWiring::hotKeys()
{
    // Null tells the chooser that this session has no X11 key grabs, so the result may be null too
    // and callers must check it.
    return m_shortcuts.choose(m_keyGrabber.isAvailable() ? &m_registrar : nullptr);
}

std::function<QCoro::Task<bool>()> CaptureWiring::screenAccessWarmUp() const
{
    QPointer<TrayApplication> self = &m_app;
    // Holds no pointer to this object, and reads the delegate when called, so the function can be
    // handed out before the delegate exists. Once the application is gone it yields false.
    return [self, parts = &m_parts] {
        return warmUpScreenAccess(self ? QPointer<AppDelegate>(parts->delegate.get()) : nullptr);
    };
}

void CaptureWiring::takeDownCompletion()
{
    // A capture still being awaited is not stopped by this; when it resumes, runCaptureTask() sees
    // its guarded pointer is null and ends without a notification.
    m_completion.reset();
}

} // namespace tessaly
