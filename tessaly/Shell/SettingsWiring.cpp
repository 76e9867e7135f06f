/*
 * Fills the settings window's context with closures over the program's services and creates the
 * window tracker that shows the settings, trash and private views. start() fills the context in
 * two steps, hooks that need no library first and hooks that act on it second, and the settings
 * factory keeps a copy. When the factory runs, makeSettingsView() replaces or adds the fields that
 * depend on the services as they are at that moment. The context's hooks that reach into the
 * wiring hold a QPointer to the TrayApplication and test it before they touch the shared parts, so
 * a late call falls through to a null, false or empty outcome.
 */
#include "tessaly/Shell/SettingsWiring.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Diagnostics/FeedbackView.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Maintenance/PrivateView.h"
#include "tessaly/Maintenance/TrashView.h"
#include "tessaly/Onboarding/AboutView.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/MaintenanceWiring.h"
#include "tessaly/Shell/OnboardingWiring.h"
#include "tessaly/Shell/QuickLookWiring.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"
#include "tessaly/UIKit/TelemetryScreenModifier.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastKind.h"

#include <QApplication>
#include <QSettings>

#include <cstdlib>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

namespace {
// What the library wipe stops and starts again of the indexer.
class IndexerWipeControl final : public VisionIndexerControl {
public:
    explicit IndexerWipeControl(VisionIndexer &indexer)
        : m_indexer(&indexer)
    {
    }
    void stop() override
    {
        if (m_indexer)
            m_indexer->stop();
    }
    void invalidateQueuedWork() override
    {
        // Guarded like stop() and start(): if the indexer goes away while a wipe is under way, the
        // remaining calls do nothing.
        if (m_indexer)
            m_indexer->invalidateQueuedWork();
    }
    void start() override
    {
        if (m_indexer)
            m_indexer->start();
    }

private:
    // A QPointer, because the control is kept across the awaited wipe and a plain pointer would
    // dangle if the indexer were destroyed meanwhile.
    QPointer<VisionIndexer> m_indexer;
};

// The settings' password field: the services may be gone by the time the user saves.
QCoro::Task<QString> storeServerPassword(QPointer<AppServices> services, QString password)
{
    // The text is the task's ordinary result, not an exception, and nothing is stored in this
    // case.
    if (!services)
        co_return QStringLiteral("Tessaly is shutting down");
    QCoro::Task<QString> storing = services->storeServerPassword(std::move(password));
    co_return co_await std::move(storing);
}

// The settings window's view over what the services hold once they are ready.
QWidget *makeSettingsView(AppServices *services, SyncProgressModel *progress, const ShellEnvironment &env,
    SettingsContext context)
{
    // Services may be null here. The settings then come from the environment, and the library,
    // sync and cloud fields become null, false or empty.
    context.settings = services ? services->appSettings() : env.settings;
    context.store = services ? services->store() : nullptr;
    // The cast gives null when the importer is of another type, so the context holds the same
    // value as it does without services.
    context.importCoordinator
        = services ? dynamic_cast<ImportCoordinator *>(services->openedFilesImporter()) : nullptr;
    context.progressModel = progress;
    context.syncActivity = services ? services->syncActivity() : nullptr;
    context.syncEngine = services ? services->syncEngine() : nullptr;
    context.cloudConfigured = services && services->cloudService();
    context.cloudRefusal = services ? services->cloudRefusal() : QString();
    if (services && services->usesServerCloud())
        context.storeServerPassword = [services = QPointer<AppServices>(services)](QString password) {
            return storeServerPassword(services, std::move(password));
        };
    // addLibraryActions() sets this hook unconditionally. It is cleared when there is no indexer
    // to run it on, so the view gets an unset function instead of one that could only return
    // nullopt.
    if (!services || !services->visionIndexer())
        context.clearChromeNames = nullptr;
    // A model the user set up is asked (on a worker: it may wait on its server).
    if (LanguageModel *model = services ? services->languageModel() : nullptr; model && model->isConfigured())
        context.intelligenceCapabilities = [model, clock = env.clock] {
            return IntelligenceCapabilities::current(IntelligenceCapabilities::AvailabilityCache::shared(),
                *model, *clock, IntelligenceTier::os27);
        };
    // The context is moved away here, so every adjustment to it has to be made above this line to
    // reach the view.
    auto *view = new SettingsView(std::move(context));
    // While the window shows, telemetry knows the user is in the settings.
    TelemetryScreenModifier::apply(view, ProductScreen::settings);
    return view;
}

AppWindows::Dependencies savedFrameWindows()
{
    AppWindows::Dependencies deps;
    deps.restoreFrame = [](const QString &name) -> std::optional<QRect> {
        const QSettings settings(AppIdentity::organizationName(), AppIdentity::applicationName());
        // A name that was never saved reads as a null rectangle of width 0 and height 0. isValid()
        // rejects that, so the caller gets nullopt and not an empty frame. A window named "trash"
        // would be looked up under "windows/trash".
        const QRect frame = settings.value(QStringLiteral("windows/") + name).toRect();
        return frame.isValid() ? std::optional<QRect>(frame) : std::nullopt;
    };
    deps.saveFrame = [](const QString &name, const QRect &frame) {
        // Has to use the same organization, application and key prefix as restoreFrame; changing
        // one side alone would make saved frames impossible to find.
        QSettings settings(AppIdentity::organizationName(), AppIdentity::applicationName());
        settings.setValue(QStringLiteral("windows/") + name, frame);
    };
    deps.setActivationPolicy = [](AppWindows::ActivationPolicy policy) {
        // A tray program has no taskbar entry of its own; its open windows have theirs.
        qCInfo(lcTray) << "activation policy:"
                       << (policy == AppWindows::ActivationPolicy::regular ? "regular" : "accessory");
    };
    return deps;
}
} // namespace

// Stores references only, so the five objects have to outlive this one. The tracker does not exist
// until start().
SettingsWiring::SettingsWiring(
    TrayApplication &app, TrayParts &parts, MaintenanceWiring &maintenance, QuickLookWiring &quickLook,
    OnboardingWiring &onboarding)
    : m_app(app)
    , m_parts(parts)
    , m_maintenance(maintenance)
    , m_quickLook(quickLook)
    , m_onboarding(onboarding)
{
}

// Defined here because the header only forward-declares AppWindows, and a unique_ptr needs the
// complete type to destroy what it holds.
SettingsWiring::~SettingsWiring() = default;

void SettingsWiring::start()
{
    QPointer<TrayApplication> self = &m_app;
    AppWindows::Dependencies windowDeps = savedFrameWindows();
    SettingsContext settingsContext = programContext();
    addLibraryActions(settingsContext);
    // The position matters: both steps have filled the context by now, and the lambda below copies
    // it, so a change made to settingsContext after that would not reach the window.
    m_parts.hooks.record(settingsContext);
    // The window opens only once the services are ready, so the store is there.
    windowDeps.makeSettingsView = [self, this, settingsContext]() -> QWidget * {
        // The captured context is passed by value, so makeSettingsView() edits a copy. Each
        // opening starts again from the context as start() left it, for example with
        // clearChromeNames set even if the previous opening cleared it.
        return makeSettingsView(self ? m_parts.services.get() : nullptr,
            self ? m_parts.syncWiring.progress() : nullptr, m_parts.env, settingsContext);
    };
    windowDeps.makeTrashView = [](ScreenshotStore &store) -> QWidget * { return new TrashView(store); };
    windowDeps.makePrivateView = [](ScreenshotStore &store) -> QWidget * { return new PrivateView(store); };
    m_parts.hooks.record(windowDeps);
    // The dependencies are moved into the tracker, so the factories and frame hooks all have to be
    // in place before this line.
    m_windows = std::make_unique<AppWindows>(std::move(windowDeps));
}

SettingsContext SettingsWiring::programContext()
{
    const ShellEnvironment &env = m_parts.env;
    QPointer<TrayApplication> self = &m_app;
    SettingsContext context;
    // Read once while start() runs, unlike the hooks below, which look at the wiring when they are
    // called.
    context.windowPositionsGranted = m_parts.panelWiring.windowSystem().grantsWindowPositions();
    context.track = env.track;
    context.isFeatureEnabled = env.isFeatureEnabled;
    context.setOpenAtLogin = [self, this](bool openAtLogin) {
        // Short-circuits: with the application gone the result is false and the login items are
        // not touched.
        return self && m_parts.desktopWiring.loginItems().setOpenAtLogin(openAtLogin);
    };
    context.registerPanelHotKey = [self, this] {
        if (self && m_parts.delegate)
            m_parts.delegate->registerPanelHotKey();
    };
    context.registerCaptureHotKeys = [self, this] {
        if (self && m_parts.delegate)
            m_parts.delegate->registerCaptureHotKeys();
    };
    context.watchCloudRefusal
        = [self, this](QObject *receiver, std::function<void(const QString &)> changed) {
              // The receiver is the connection's context object, so Qt drops the connection when
              // either the receiver or the services are destroyed and nobody has to disconnect.
              // Without services no connection is made and the callback is dropped.
              if (AppServices *services = self ? m_parts.services.get() : nullptr)
                  QObject::connect(services, &AppServices::cloudRefusalChanged, receiver, std::move(changed));
          };
    context.openKeyboardShortcutsSettings
        = [] { SystemScreenshotShortcuts::openKeyboardShortcutsSettings(); };
    context.showShortcutsVideo
        = [](std::function<void()> onDone) { ShortcutsVideoWindow::shared().show(std::move(onDone)); };
    // The context holds the address of an object in the capture wiring, so that object has to
    // outlive the settings view.
    context.shortcutStatus = &m_parts.captureWiring.shortcutStatus();
    context.activity = env.activity;
    context.clock = env.clock;
    context.syncLogStore = m_parts.syncWiring.syncLog();
    context.setDiagnosticsConsent = env.setDiagnosticsConsent;
    context.confirmCopied = [] { ToastHUD::shared().show(ToastKind::copied()); };
    // Over the settings window, whose button asks for it.
    context.openProblemReport = [] { openProblemReport(QApplication::activeWindow()); };
    context.makeAboutView = []() -> QWidget * { return new AboutView; };
    context.revealInFileManager = [self, this](const QString &folder) {
        if (self)
            m_quickLook.reveal().reveal(folder);
    };
    // Without a model the user set up there is nothing to ask: the language model is off.
    context.intelligenceCapabilities = [] {
        return IntelligenceCapabilities { IntelligenceTier::os27,
            IntelligenceAvailability::unavailable(
                IntelligenceAvailability::UnavailableReason::appleIntelligenceNotEnabled) };
    };
    context.simulateCrash = [] {
        // A fatal signal, so the crash reporter's handler writes the report it sends next start.
        qCCritical(lcTray) << "simulateCrash: ending with a test crash";
        // std::abort() raises SIGABRT without running destructors or exit handlers, so the log
        // line has to come before it.
        std::abort();
    };
    return context;
}

void SettingsWiring::addLibraryActions(SettingsContext &context)
{
    QPointer<TrayApplication> self = &m_app;
    // Looks the indexer up on each call, so services that come or go after start() are taken into
    // account. The result is null when the application or the services are gone, when there is no
    // indexer, or when it is not a VisionIndexerAssembly.
    const auto indexerOf = [self, this]() -> VisionIndexer * {
        auto *assembly = self && m_parts.services
            ? dynamic_cast<VisionIndexerAssembly *>(m_parts.services->visionIndexer())
            : nullptr;
        return assembly ? &assembly->indexer() : nullptr;
    };
    context.clearChromeNames = [indexerOf]() -> QCoro::Task<std::optional<int>> {
        QPointer<VisionIndexer> indexer = indexerOf();
        // Without an indexer the task finishes at once with nullopt and no work is begun.
        if (!indexer)
            co_return std::nullopt;
        co_return co_await indexer->backfillChromeNames();
    };
    // Also resolved on each call; the store pointer is not kept between two uses of a hook.
    const auto storeOf = [self, this]() -> ScreenshotStore * {
        return self && m_parts.services ? m_parts.services->store() : nullptr;
    };
    context.openJunkTriage = [self, this, storeOf] {
        if (self)
            m_maintenance.openJunkTriage(storeOf());
    };
    context.openTrash = [self, this, storeOf] {
        if (self)
            m_windows->openTrash(storeOf());
    };
    context.openPrivate = [self, this, storeOf] {
        if (self)
            m_windows->openPrivate(storeOf());
    };
    context.openDataExport = [self, this] {
        if (self)
            m_maintenance.openDataExport();
    };
    context.presentOnboarding = [self, this] {
        if (self)
            m_onboarding.presenter()->presentOnboarding();
    };
    context.wipeAllData = [storeOf, indexerOf, self, this]() -> QCoro::Task<bool> {
        QPointer<ScreenshotStore> store = storeOf();
        // Only a missing store stops the wipe, with false as the result. A missing importer,
        // indexer or sync engine is passed on as null and the wipe still runs.
        if (!store)
            co_return false;
        AppServices *services = self ? m_parts.services.get() : nullptr;
        // Cast to the concrete coordinator first and then converted to its control base; an
        // importer of another type gives null here too.
        ImportCoordinatorControl *importer
            = services ? dynamic_cast<ImportCoordinator *>(services->openedFilesImporter()) : nullptr;
        // Lives in the coroutine's frame, so the pointer handed to wipeAllData() stays valid until
        // the awaited wipe has finished. It stays empty when indexerOf() finds nothing.
        std::optional<IndexerWipeControl> indexer;
        if (VisionIndexer *running = indexerOf())
            indexer.emplace(*running);
        SyncEngineControl *syncEngine = services ? services->syncEngineControl() : nullptr;
        SharedSyncEngineControl *sharedSyncEngine = services ? services->sharedSyncEngineControl() : nullptr;
        co_return co_await store->wipeAllData(
            syncEngine, sharedSyncEngine, importer, indexer ? &*indexer : nullptr);
    };
}

void SettingsWiring::applyOpenAtLogin(bool openAtLogin)
{
    // The setting is written first, then the login item is brought in line with the same value.
    // The task from reconcile() is not awaited, so the caller learns nothing about its outcome.
    m_parts.env.settings->setOpenAtLogin(openAtLogin);
    [[maybe_unused]] auto reconciling = m_parts.desktopWiring.loginItems().reconcile(openAtLogin);
}

AboutWindow::Hooks SettingsWiring::aboutWindowHooks()
{
    QPointer<TrayApplication> self = &m_app;
    AboutWindow::Hooks hooks;
    // place() is static, so this hook needs neither the application nor the tracker and carries no
    // guard.
    hooks.place = [](QWidget *window, QSize size) { AppWindows::place(window, size); };
    // Paired with untrack below: the tracker is told of the same window once when it is to be
    // counted and once when it is about to close.
    hooks.track = [self, this](QWidget *window) {
        if (self)
            m_windows->trackRegularWindow(window);
    };
    hooks.untrack = [self, this](QWidget *window) {
        if (self)
            m_windows->regularWindowWillClose(window);
    };
    return hooks;
}

void SettingsWiring::takeDown()
{
    // A second call has no effect, since resetting an empty unique_ptr does nothing.
    m_windows.reset();
}

} // namespace tessaly
