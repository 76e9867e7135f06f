#include "tessaly/Shell/OnboardingWiring.h"

#include "Core/Clock.h"
#include "Platform/Cloud/CloudBackendChoice.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Onboarding/ContainerCloudAccount.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/Onboarding/SystemNotificationAuthorization.h"
#include "tessaly/Settings/ProductAddresses.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/CaptureWiring.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"
#include "tessaly/SystemIntegration/SystemSettingsLocator.h"
#include "tessaly/UIKit/CoachmarkPresenter.h"

namespace tessaly {

namespace {
// A plain function, not a capturing lambda: the coroutine keeps its own copy of `capture`.
QCoro::Task<std::optional<ShortcutsVideoWindow::SettingsPlace>> locateSettingsWindow(ScreenCapture *capture)
{
    QCoro::Task<std::optional<SystemSettingsLocator::Result>> locating
        = SystemSettingsLocator::locate(*capture);
    const std::optional<SystemSettingsLocator::Result> found = co_await std::move(locating);
    if (!found || !found->screen)
        co_return std::nullopt;
    co_return ShortcutsVideoWindow::SettingsPlace { found->frame, found->screen->availableGeometry() };
}
} // namespace

OnboardingWiring::OnboardingWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings,
    PanelWiring &panels, CaptureWiring &capture)
    : m_app(app)
    , m_parts(parts)
    , m_settings(settings)
    , m_panels(panels)
    , m_capture(capture)
{
}

OnboardingWiring::~OnboardingWiring() = default;

void OnboardingWiring::start()
{
    TrayParts &p = m_parts;
    QPointer<TrayApplication> self = &m_app;
    // The account reads as not configured unless the user set up a cloud.
    m_cloud = std::make_unique<ContainerCloudAccount>([self]() -> CloudAccountStatusSource * {
        AppServices *services = self ? self->services() : nullptr;
        return services ? services->cloudAccountStatus() : nullptr;
    });
    m_notices = std::make_unique<SystemNotificationAuthorization>(p.notificationWiring.authorization());
    configureShortcutsVideo();
    OnboardingPresenter::Dependencies deps;
    deps.settings = [self, this, shared = p.env.settings]() -> AppSettings & {
        AppDelegate *delegate = self ? m_parts.delegate.get() : nullptr;
        return delegate && delegate->appSettings ? *delegate->appSettings : *shared;
    };
    deps.showSystemShortcuts = [enabled = p.env.isFeatureEnabled] {
        return enabled(QStringLiteral("show_system_shortcuts"));
    };
    deps.screenRecordingGranted = [self, this] { return self && m_capture.screenRecording()->isGranted(); };
    deps.finished = [self, this] {
        if (self)
            m_parts.delegate->onboardingFinished();
    };
    deps.closedByUser = [self, this] {
        if (self)
            m_parts.delegate->onboardingWindowClosedByUser();
    };
    deps.providers = { m_cloud.get(), m_notices.get() };
    deps.pages = pages();
    deps.placeWindow = [](QWidget *window, QSize size) { AppWindows::place(window, size); };
    deps.trackWindow = [self, this](QWidget *window) {
        if (self)
            m_settings.windows()->trackRegularWindow(window);
    };
    deps.windowWillClose = [self, this](QWidget *window) {
        if (self)
            m_settings.windows()->regularWindowWillClose(window);
    };
    deps.hideSettingsWindow = [self, this] {
        if (QWidget *settings = self ? m_settings.windows()->settingsWindow() : nullptr)
            settings->hide();
    };
    p.hooks.record(deps);
    m_onboarding = std::make_unique<OnboardingPresenter>(std::move(deps));
}

OnboardingPageServices OnboardingWiring::pages()
{
    TrayParts &p = m_parts;
    const ShellEnvironment &env = p.env;
    QPointer<TrayApplication> self = &m_app;
    OnboardingPageServices pages;
    pages.clock = m_capture.seams().clock;
    pages.notifications = &p.notifications;
    pages.motion = &m_panels.motion();
    pages.defaults = &env.settings->defaults();
    pages.captureDigits = env.captureDigitsHook();
    pages.shortcutStatus = &m_parts.captureWiring.shortcutStatus();
    pages.performCapture = [self, this](CaptureMode mode) {
        if (self && m_parts.delegate)
            m_parts.delegate->performCapture(mode, CaptureTrigger::onboarding);
    };
    pages.isPanelShown
        = [self, this] { return self && m_panels.presenter() && m_panels.presenter()->isPanelShown(); };
    pages.presentHistoryPanel = [self, this] {
        if (self && m_panels.presenter())
            m_panels.presenter()->presentHistoryPanel(true, false);
    };
    pages.hidePanel = [self, this] {
        if (self && m_panels.historyPanel())
            m_panels.historyPanel()->hidePanel();
    };
    pages.screenRecording.permission = m_capture.screenRecording();
    pages.screenRecording.clock = m_capture.seams().clock ? m_capture.seams().clock : env.clock;
    pages.screenRecording.settings = env.settings;
    pages.screenRecording.track = env.track;
    pages.screenRecording.warmUpScreenAccess = m_capture.screenAccessWarmUp();
    // Its own coachmark only: another one (the panel's shortcut reminder) stays.
    pages.screenRecording.dismissSettingsCoachmark
        = [] { CoachmarkPresenter::shared().dismiss(CoachmarkID::screenRecordingPermission); };
    pages.openAtLoginDefault = [enabled = env.isFeatureEnabled] {
        return enabled(QStringLiteral("open_at_login_default_enabled"));
    };
    pages.applyOpenAtLogin = [self, this](bool openAtLogin) {
        if (self)
            m_settings.applyOpenAtLogin(openAtLogin);
    };
    // The first page may show before the services are built: then what the settings choose.
    pages.cloudConfigured = [self, this, settings = env.settings] {
        if (AppServices *services = self ? m_parts.services.get() : nullptr)
            return services->cloudService() != nullptr;
        return CloudBackendChoice::fromSettings(settings->defaults()).kind != CloudBackendChoice::Kind::none;
    };
    pages.languageModelConfigured = [self, this, settings = env.settings] {
        AppServices *services = self ? m_parts.services.get() : nullptr;
        if (LanguageModel *model = services ? services->languageModel() : nullptr)
            return model->isConfigured();
        const std::optional<LocalServerConfiguration> server
            = LocalServerConfiguration::fromSettings(settings->defaults());
        return server && !server->refusal();
    };
    pages.productLink = ProductAddresses::website(env.settings->defaults()).toString();
    pages.markCaptureShortcutsFreed = [settings = env.settings] { settings->setCaptureShortcutsFreed(true); };
    pages.openKeyboardShortcutsSettings = [] { SystemScreenshotShortcuts::openKeyboardShortcutsSettings(); };
    pages.showShortcutsVideo
        = [](std::function<void()> onDone) { ShortcutsVideoWindow::shared().show(std::move(onDone)); };
    pages.closeShortcutsVideo = [] { ShortcutsVideoWindow::shared().close(); };
    return pages;
}

void OnboardingWiring::configureShortcutsVideo()
{
    ShortcutsVideoWindow::Dependencies deps;
    deps.clock = m_capture.seams().clock;
    // The desktop's settings window from the window manager's stacking list, through the capture
    // layer (which outlives the shared window's use: both end with the program).
    deps.locateSettings = [capture = &m_capture.screenCapture()] { return locateSettingsWindow(capture); };
    m_parts.hooks.record(deps);
    ShortcutsVideoWindow::shared().setDependencies(std::move(deps));
}

void OnboardingWiring::takeDown()
{
    m_onboarding.reset();
}

} // namespace tessaly
