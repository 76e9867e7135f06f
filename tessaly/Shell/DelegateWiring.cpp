/*
 * Builds the application delegate and the window commands, and ties both to the other wiring
 * objects through small lambdas. Calls from the delegate go out through the hooks that platform()
 * assembles; commands come in through TessalyCommands::Actions, where settings, trash and capture
 * land back on the delegate. The lambdas share m_parts and the wirings, and those that use them
 * first check a QPointer to the application. makeDelegate() comes first, and its result has to be
 * stored in the parts before a command can run, because the command lambdas dereference it there.
 */
#include "tessaly/Shell/DelegateWiring.h"

#include "Core/Logging.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/Updates/AppUpdater.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/CaptureWiring.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/Shell/HotEdgeWiring.h"
#include "tessaly/Shell/ShareAcceptorAdapter.h"
#include "tessaly/Shell/LanguageModelNotice.h"
#include "tessaly/Shell/OnboardingWiring.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/QuickLookWiring.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tessaly/Shell/TelemetryWiring.h"
#include "tessaly/Shell/TemporaryExports.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"
#include "tessaly/UIKit/CoachmarkPresenter.h"

#include <QGuiApplication>
#include <QScrollArea>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

DelegateWiring::DelegateWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings,
    PanelWiring &panels, QuickLookWiring &quickLook, OnboardingWiring &onboarding, CaptureWiring &capture,
    TelemetryWiring &telemetry)
    : m_app(app)
    , m_parts(parts)
    , m_settings(settings)
    , m_panels(panels)
    , m_quickLook(quickLook)
    , m_onboarding(onboarding)
    , m_capture(capture)
    , m_telemetry(telemetry)
{
}

// Defaulted here and not in the header, where TessalyCommands is just a forward declaration and
// its unique_ptr could not be destroyed.
DelegateWiring::~DelegateWiring() = default;

// Gathers the hooks before the delegate exists, so they reach it through m_parts.delegate when
// they run, not through a captured pointer.
std::unique_ptr<AppDelegate> DelegateWiring::makeDelegate()
{
    AppDelegatePlatform hooks = platform();
    AppDelegate::Dependencies deps;
    deps.notificationCenter = &m_parts.notifications;
    deps.platform = std::move(hooks);
    // Recorded before the move below, which leaves deps without its hooks.
    m_parts.hooks.record(deps);
    auto delegate = std::make_unique<AppDelegate>(std::move(deps));
    delegate->appSettings = m_parts.env.settings;
    return delegate;
}

// Some fields are values read right now, not lambdas: the hot keys, the screen recording
// permission and the share acceptor. The capture and sync wiring must have those ready before
// makeDelegate() is called, since a later replacement would not reach the delegate.
AppDelegatePlatform DelegateWiring::platform()
{
    // A QPointer reads null once its QObject is destroyed, so a hook called after that does
    // nothing or gives a neutral answer. It watches the application, not this object, which the
    // lambdas also capture and which therefore has to last as long as the application does.
    QPointer<TrayApplication> self = &m_app;
    AppDelegatePlatform platform;
    platform.enforceSingleInstance = [] { return true; }; // settled by launch()
    // Runs on a worker thread (the delegate detaches it).
    platform.purgeLeftoverTemporaryExports = [] { TemporaryExports::purgeLeftoverTemporaryExports(); };
    platform.setLibraryCapConfirmationVisible = [self, this](bool visible) {
        if (!self)
            return;
        // The delegate calls this each time it is handed the store: the host serves that store.
        LibraryCapConfirmationHostWindow &host = *m_panels.libraryCapHost();
        // The store is attached before the window is shown or hidden. While makeDelegate() has not
        // yet returned, the parts hold no new delegate, and the host then gets a null store if
        // there was none before.
        host.setAttachedStore(m_parts.delegate ? m_parts.delegate->store.data() : nullptr);
        host.setVisible(visible);
    };
    addWindowHooks(platform);
    addPanelHooks(platform);
    // The delegate's acceptance of a share opened by its link (ShareLinkOpener) confirms it here.
    platform.notifyShareAccepted = [self, this](QUuid id) {
        if (self && m_parts.notificationWiring.shareInvites())
            m_parts.notificationWiring.shareInvites()->notifyAccepted(id);
    };
    platform.purgeLeftoverNotificationImages = [] {
        // Needs no application guard, since it calls a static function and captures nothing. A run
        // that finds nothing to remove stays silent in the log.
        const int removed = NotificationThumbnailAttachment::purgeLeftovers();
        if (removed != 0)
            qCInfo(lcTray) << "launch: notice pictures left by an earlier run removed:" << removed;
    };
    platform.runCaptureTask = [self, this](CaptureMode mode, CaptureTrigger trigger) -> QCoro::Task<> {
        if (!self)
            co_return;
        // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. Here
        // self and this are read before the co_await and not after it, while the task being
        // awaited is a local and so lives in the frame.
        QCoro::Task<> capturing = m_capture.completion()->runCaptureTask(mode, trigger);
        co_await std::move(capturing);
    };
    platform.dismissCoachmark = [] { CoachmarkPresenter::shared().dismiss(); };
    platform.mouseButtonsPressed = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };
    addTrayHooks(platform);
    platform.installUpdater = [] { [[maybe_unused]] auto none = makeSystemAppUpdater(); };
    platform.syncLoginItem = [self, this](bool openAtLogin) -> QCoro::Task<> {
        if (self)
            co_await m_parts.desktopWiring.loginItems().reconcile(openAtLogin);
    };
    platform.systemShortcutsConflict = [] { return SystemScreenshotShortcuts::systemShortcutsConflict(); };
    platform.hotKeys = m_capture.hotKeys();
    platform.screenRecording = m_capture.screenRecording();
    platform.showFailureToast = showShellFailureToast;
    platform.shareAcceptor = m_parts.syncWiring.shareAcceptor();
    // Unlike the acceptor above, the request handler is fetched at the time of the call.
    platform.openScreenshot = [self, this](QUuid id, bool openPreview) {
        if (self)
            m_parts.syncWiring.openRequests()->openScreenshot(id, openPreview);
    };
    return platform;
}

void DelegateWiring::addWindowHooks(AppDelegatePlatform &platform)
{
    QPointer<TrayApplication> self = &m_app;
    platform.presentOnboarding = [self, this] {
        if (self)
            m_onboarding.presenter()->presentOnboarding();
    };
    platform.closeOnboardingWindow = [self, this] {
        if (self)
            m_onboarding.presenter()->closeOnboardingWindow();
    };
    // Answers false while there is no onboarding presenter, so the capture key counts as
    // unclaimed.
    platform.onboardingClaimsCaptureKey = [self, this](CaptureMode mode) {
        return self && m_onboarding.presenter() && m_onboarding.presenter()->claimCaptureHotKey(mode);
    };
    platform.offerLanguageModelNotice = [self, this](AppSettings &settings) {
        if (!self)
            return;
        // A model the user set up is not asked here (asking can wait on its server): it counts
        // as getting ready, which gives no notice. Without one, the notice says how to set it up.
        LanguageModel *model = m_parts.services ? m_parts.services->languageModel() : nullptr;
        // With no services or no model the reason is notEnabled, the same as for a model that is
        // not configured; a configured model gives modelNotReady whatever its real state.
        const LanguageModelAvailability availability = LanguageModelAvailability::unavailable(
            model && model->isConfigured() ? LanguageModelAvailability::Reason::modelNotReady
                                           : LanguageModelAvailability::Reason::notEnabled);
        // The notice's action holds its own copy of the guard and checks it again, so it does not
        // depend on this hook still being on the stack.
        LanguageModelNotice::present(LanguageModelNotice::pending(settings, availability), [self, this] {
            if (!self)
                return;
            // Settings are opened first, because the window and its SettingsView are looked up
            // right after. If no view is found, the action ends there with the tab left as it was.
            m_parts.delegate->openSettings();
            QWidget *window = m_settings.windows()->settingsWindow();
            auto *view = window ? window->findChild<SettingsView *>() : nullptr;
            if (!view)
                return;
            view->state().setSelectedTab(SettingsTab::aboutAccount);
            QScrollArea *page = view->page(SettingsTab::aboutAccount);
            // The card is found by its object name, so renaming it in the settings page would
            // leave the right tab open but no longer scroll to the card.
            if (QWidget *card = page ? page->findChild<QWidget *>(QStringLiteral("onDeviceAICard")) : nullptr)
                page->ensureWidgetVisible(card);
        });
    };
    platform.openSettings = [self, this] {
        if (self)
            m_settings.windows()->openSettings();
    };
    platform.openTrash = [self, this](ScreenshotStore *store) {
        if (self)
            m_settings.windows()->openTrash(store);
    };
    platform.openPrivate = [self, this](ScreenshotStore *store) {
        if (self)
            m_settings.windows()->openPrivate(store);
    };
}

void DelegateWiring::addPanelHooks(AppDelegatePlatform &platform)
{
    QPointer<TrayApplication> self = &m_app;
    // Capturing this reference by reference binds the lambdas to the PanelWiring object itself,
    // not to the local name, so they remain usable after this function returns.
    PanelWiring &panels = m_panels;
    platform.isPanelShown = [self, &panels] { return self && panels.presenter()->isPanelShown(); };
    platform.isQuickLookShown
        = [self, this] { return self && m_quickLook.window() && m_quickLook.window()->isShown(); };
    platform.closeQuickLookProgrammatically = [self, this] {
        if (QuickLookWindow *preview = self ? m_quickLook.window() : nullptr)
            preview->closeByProgram();
    };
    platform.presentHistoryPanel = [self, &panels](bool pinned) {
        if (self)
            panels.presenter()->presentHistoryPanel(pinned, false);
    };
    platform.markPanelRevealedExplicitly = [self, &panels] {
        if (self)
            panels.historyPanel()->setPinned();
    };
    platform.revealFromAnchor = [self, &panels](bool continuingDrag) {
        if (self)
            panels.presenter()->revealFromAnchor(continuingDrag);
    };
    platform.ensureHistoryPanelWindow = [self, &panels] {
        if (self)
            panels.presenter()->ensureHistoryPanelWindow();
    };
    platform.hidePanel = [self, &panels] {
        if (self)
            panels.historyPanel()->hidePanel();
    };
    platform.hidePanelImmediately = [self, &panels] {
        if (self)
            panels.historyPanel()->hidePanelImmediately();
    };
    // Ownership of the reveal callback passes to the panel, which is why it is taken by value and
    // moved on.
    platform.showPanelAnchor = [self, &panels](std::function<void(bool)> reveal) {
        if (self)
            panels.historyPanel()->showAnchor(std::move(reveal));
    };
    platform.historyWindowExists = [self, &panels] { return self && panels.historyPanel()->windowExists(); };
    // Visible needs an existing window as well, so this can be false while historyWindowExists is
    // true.
    platform.historyWindowVisible = [self, &panels] {
        return self && panels.historyPanel()->window() && panels.historyPanel()->window()->isVisible();
    };
    platform.reclaimPanelFirstResponder
        = [self, &panels] { return self ? panels.historyPanel()->reclaimFirstResponder() : QString(); };
    // Asks the history panel itself, whereas isPanelShown above asks the presenter; the two
    // answers come from different objects and should not be swapped.
    platform.panelRestsAtShownFrame
        = [self, &panels] { return self && panels.historyPanel()->isPanelShown(); };
    // With the application gone the count is 0, which reads as nothing holding the panel open.
    platform.panelAutoHideSuppressionCount = [self, &panels] {
        return self ? panels.historyPanel()->controller().panelPresentationCount() : 0;
    };
    platform.installHotSideTracking = [self, this] {
        if (self)
            m_parts.hotEdgeWiring.install();
    };
    platform.reconcileHotEdge = [self, this] {
        // Does nothing until a hot edge exists. Visibility is updated before reconcile() so that
        // the edge is reconciled in its current state.
        if (self && m_parts.hotEdgeWiring.hotEdge()) {
            m_parts.hotEdgeWiring.updateVisibility();
            m_parts.hotEdgeWiring.hotEdge()->reconcile();
        }
    };
}

// The status item is dereferenced without a null check, so DesktopWiring::startStatusItem() has to
// run before the delegate calls either hook.
void DelegateWiring::addTrayHooks(AppDelegatePlatform &platform)
{
    QPointer<TrayApplication> self = &m_app;
    platform.setupStatusItem = [self, this] {
        if (!self)
            return;
        m_parts.desktopWiring.statusItem()->setupStatusItem();
        // Telemetry hears of the tray after the icon has been set up, and is skipped when its
        // startup object does not exist.
        if (TelemetryStartup *telemetry = m_telemetry.startup())
            telemetry->trayShown();
    };
    platform.updateStatusItem = [self, this](int64_t pending) {
        if (self)
            m_parts.desktopWiring.statusItem()->updateStatusItem(pending);
    };
}

// Builds the commands, gives the windows their actions, then connects the signals that keep the
// commands current. The signal handlers use m_commands, the delegate and the telemetry startup
// without null checks, so all of them must be in place by the time a signal arrives.
void DelegateWiring::startCommands()
{
    TrayParts &p = m_parts;
    QPointer<TrayApplication> self = &m_app;
    TessalyCommands::Actions actions;
    actions.openSettings = [self, this] {
        if (self)
            m_parts.delegate->openSettings();
    };
    actions.presentHistoryPanel = [self, this] {
        if (self)
            m_panels.presenter()->presentHistoryPanel(false, false);
    };
    actions.openTrash = [self, this] {
        if (self)
            m_parts.delegate->openTrash();
    };
    actions.performCapture = [self, this](CaptureMode mode, CaptureTrigger trigger) {
        if (self)
            m_parts.delegate->performCapture(mode, trigger);
    };
    // Captures the settings pointer alone, with no application guard, so the settings must outlive
    // the commands.
    actions.helpUrl = [settings = p.env.settings] { return TessalyCommands::helpUrl(settings->defaults()); };
    actions.captureDigits = p.env.captureDigitsHook();
    // The hooks are recorded while actions still holds them; the next line moves them into the
    // commands.
    p.hooks.record(actions);
    m_commands = std::make_unique<TessalyCommands>(std::move(actions));
    // The windows receive the actions of the finished commands object, so this cannot come before
    // its construction.
    m_settings.windows()->setCommandActions(m_commands->actions());
    // The three signals share one signature, which lets a single loop connect them. A changed key
    // code refreshes the commands so they follow the new shortcut. Using m_app as context ends the
    // connections when the application is destroyed.
    for (auto signal : { &AppSettings::captureFullScreenKeyCodeChanged,
             &AppSettings::captureRegionKeyCodeChanged, &AppSettings::captureInteractiveKeyCodeChanged })
        QObject::connect(p.env.settings, signal, &m_app, [self, this] {
            if (self && !m_parts.windowsTakenDown)
                m_commands->refresh();
        });

    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, &m_app, [self, this](Qt::ApplicationState state) {
            // Other states, such as inactive or hidden, are ignored. The windowsTakenDown test
            // keeps a late activation during shutdown from reaching objects that may already be
            // gone.
            if (self && !m_parts.windowsTakenDown && state == Qt::ApplicationActive) {
                m_parts.delegate->applicationDidBecomeActive();
                m_telemetry.startup()->applicationDidBecomeActive();
            }
        });
}

void DelegateWiring::takeDownCommands()
{
    // The settings connections stay in place after this, and their handler dereferences
    // m_commands. The windowsTakenDown flag therefore has to be set before the pointer is emptied.
    m_commands.reset();
}

} // namespace tessaly
