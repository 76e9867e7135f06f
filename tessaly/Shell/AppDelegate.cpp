/*
 * Runs the launch sequence and routes later events, such as the panel showing or hiding, a new
 * screenshot, a wake or the end of the program, to the platform layer and the sync engines.
 * Platform work goes through callbacks in m_platform that are tested first, so an absent one skips
 * its step. The store and the import coordinator can arrive after construction; storeDidAttach()
 * and importCoordinatorDidAttach() have to follow to connect their callbacks. A request for the
 * settings window that comes too early waits in settingsOpenPending. Coroutines guard the delegate
 * with a QPointer, as it may be gone when they resume.
 */
#include "tessaly/Shell/AppDelegate.h"

#include "Core/Logging.h"
#include "Sync/SyncActivityReporter.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "Telemetry/TelemetryService.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcCapture, "capture")

namespace {
// Not owned. Holds the delegate constructed last, and null once that one is destroyed.
AppDelegate *s_shared = nullptr;
} // namespace

// Clock and settings fall back to process-wide objects, so both pointers can be used unchecked.
// The notification centre and the sync activity may be null and are tested where they are used.
AppDelegate::AppDelegate(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_clock(dependencies.clock ? dependencies.clock : &Clock::system())
    , m_sharedSettings(dependencies.sharedSettings ? dependencies.sharedSettings : &AppSettings::shared())
    , m_notificationCenter(dependencies.notificationCenter)
    , m_syncActivity(dependencies.syncActivity)
    , m_syncStageTelemetry(dependencies.syncStageTelemetry)
    , m_platform(std::move(dependencies.platform))
    , m_isTestHost(dependencies.isTestHost)
{
    // The flag is looked up at each call, not once here, so a value that changes later still
    // counts.
    showSystemShortcutsFlag = [] { return TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")); };
    s_shared = this;
}

AppDelegate::~AppDelegate()
{
    // A newer delegate may have taken the place; destroying an older one must not clear it.
    if (s_shared == this)
        s_shared = nullptr;
    // The store and the coordinator can outlive the delegate, so the callbacks set when they
    // attached are taken back.
    if (store)
        store->onPendingLibraryCapConfirmationChanged = nullptr;
    if (importCoordinator)
        importCoordinator->setOnSystemScreenshotIngested(nullptr);
}

const QLoggingCategory &AppDelegate::logger()
{
    return lcCapture();
}

AppDelegate *AppDelegate::shared()
{
    return s_shared;
}

// Prefers appSettings once it is set; until then the settings from construction answer, so callers
// need no check of their own.
AppSettings &AppDelegate::effectiveSettings() const
{
    return appSettings ? *appSettings : *m_sharedSettings;
}

bool AppDelegate::onboardingDone() const
{
    return effectiveSettings().desktopOnboardingDone();
}

void AppDelegate::onboardingWindowClosedByUser()
{
    // Only the first close counts: the signal is emitted at most once, and not at all when
    // onboarding was already done at that moment.
    if (m_onboardingClosed)
        return;
    m_onboardingClosed = true;
    if (!onboardingDone())
        Q_EMIT onboardingPutAwayChanged();
}

// ---- launch ----------------------------------------------------------------------------------

void AppDelegate::applicationWillFinishLaunching()
{
    // The tray application has no taskbar entry; the platform layer sets that up when it makes
    // the application object, so nothing is left to do here.
}

void AppDelegate::finishLaunching()
{
    // Leaves before any side effect, so a test host gets no hot keys, status item or purge. Next,
    // a false answer from enforceSingleInstance ends the launch; without that callback it goes on.
    if (m_isTestHost)
        return;
    if (m_platform.enforceSingleInstance && !m_platform.enforceSingleInstance())
        return;
    // "--eject-volume" and the move into an applications folder do not exist on this desktop.
    continueLaunch();
}

void AppDelegate::continueLaunch()
{
    if (m_platform.purgeLeftoverTemporaryExports)
        [[maybe_unused]] auto purge = runDetached(TaskPriority::utility, m_platform.purgeLeftoverTemporaryExports);
    // Before any notice of this run is posted, so only copies of an earlier run can be there.
    if (m_platform.purgeLeftoverNotificationImages)
        [[maybe_unused]] auto purge = runDetached(TaskPriority::utility, m_platform.purgeLeftoverNotificationImages);
    if (m_platform.registerNotificationCategories)
        m_platform.registerNotificationCategories();
    if (m_platform.setupStatusItem)
        m_platform.setupStatusItem();
    if (m_platform.installUpdater)
        m_platform.installUpdater();
    registerPanelHotKey();
    registerCaptureHotKeys();
    observeInProcessNotifications();
    if (m_platform.registerForRemoteNotifications)
        m_platform.registerForRemoteNotifications();
    if (m_platform.reconcileHotEdge) {
        QPointer<AppDelegate> self(this);
        auto reconcile = [self] {
            if (self && self->m_platform.reconcileHotEdge)
                self->m_platform.reconcileHotEdge();
        };
        // A change of any of these three settings runs the same reconcile. They are watched on the
        // shared settings, which exist from construction on, unlike appSettings.
        connect(m_sharedSettings, &AppSettings::hotSideEnabledChanged, this, reconcile);
        connect(m_sharedSettings, &AppSettings::panelEdgeChanged, this, reconcile);
        connect(m_sharedSettings, &AppSettings::panelPinnedChanged, this, reconcile);
    }
    if (m_platform.installHotSideTracking)
        m_platform.installHotSideTracking();
    if (m_platform.syncLoginItem)
        [[maybe_unused]] auto loginItem = m_platform.syncLoginItem(m_sharedSettings->openAtLogin());

    const bool done = onboardingDone();
    // Only a definite no sets the mark; yes and unknown leave the stored value as it is, so it is
    // never cleared here. Both settings objects get it, as appSettings may be a different one.
    if (m_platform.systemShortcutsConflict && m_platform.systemShortcutsConflict() == ShortcutConflict::no) {
        m_sharedSettings->setCaptureShortcutsFreed(true);
        if (appSettings)
            appSettings->setCaptureShortcutsFreed(true);
    }
    // After onboarding the panel opens when it is pinned or when something holds back its
    // auto-hide; a missing count is taken as 0. Before that, onboarding is presented in its place.
    if (done) {
        const int suppression = m_platform.panelAutoHideSuppressionCount ? m_platform.panelAutoHideSuppressionCount() : 0;
        if (m_sharedSettings->panelPinned() || suppression > 0)
            showPinnedPanelAtLaunch();
    } else if (m_platform.presentOnboarding) {
        m_platform.presentOnboarding();
    }
}

void AppDelegate::observeInProcessNotifications()
{
    if (!m_notificationCenter)
        return;
    // Drops the connection of an earlier call; otherwise each notification would be handled twice.
    // On the first call there is nothing to drop.
    disconnect(m_notificationsConnection);
    m_notificationsConnection = connect(m_notificationCenter, &InProcessNotificationCenter::posted, this,
        [this](const QString &name, const QVariantMap &) {
            if (name == QLatin1String(ScreenshotStore::newScreenshotNotification))
                newScreenshotArrived();
            else if (name == QLatin1String("tessaly.panelDidReveal"))
                panelDidReveal();
            else if (name == QLatin1String("tessaly.panelDidHide"))
                panelDidHide();
        });
}

void AppDelegate::newScreenshotArrived()
{
    // Until the initial scan is complete, arrivals may be screenshots that existed before, and
    // these must not bring up the panel. Nor may it appear over unfinished onboarding.
    if (!onboardingDone() || !importCoordinator || !importCoordinator->initialScanComplete())
        return;
    if (m_platform.isPanelShown && m_platform.isPanelShown())
        return;
    if (m_platform.presentHistoryPanel)
        m_platform.presentHistoryPanel(true);
}

void AppDelegate::showPinnedPanelAtLaunch()
{
    // Tries three cases in turn: a panel already in place needs nothing, an existing window is
    // presented at once, and otherwise the panel waits until the services are ready.
    if (m_platform.panelRestsAtShownFrame && m_platform.panelRestsAtShownFrame())
        return;
    if (m_platform.historyWindowExists && m_platform.historyWindowExists()) {
        if (m_platform.presentHistoryPanel)
            m_platform.presentHistoryPanel(true);
        return;
    }
    if (!services)
        return;
    // The pointers are passed as parameters, not captured: a coroutine keeps its parameters in its
    // own frame, while captures would die with this temporary lambda at the first suspension.
    [](QPointer<AppDelegate> self, QPointer<AppServices> services) -> QCoro::Task<> {
        QCoro::Task<> ready = services->awaitReady();
        co_await std::move(ready);
        if (!self)
            co_return;
        // Asked only after the wait, because the user may have opened the panel in the meantime.
        const bool shown = self->m_platform.isPanelShown && self->m_platform.isPanelShown();
        if (!shown && self->m_platform.presentHistoryPanel)
            self->m_platform.presentHistoryPanel(true);
    }(this, services);
}

// ---- follow-ups of the hand-over ----------------------------------------------------------------

void AppDelegate::storeDidAttach()
{
    if (!store)
        return;
    QPointer<AppDelegate> self(this);
    store->onPendingLibraryCapConfirmationChanged
        = [self](const std::optional<ScreenshotStore::PendingLibraryCapConfirmation> &pending) {
              if (self && self->m_platform.setLibraryCapConfirmationVisible)
                  self->m_platform.setLibraryCapConfirmationVisible(pending.has_value());
          };
    // The callback tells only of later changes, so a confirmation already pending when the store
    // arrives is passed on here.
    if (m_platform.setLibraryCapConfirmationVisible)
        m_platform.setLibraryCapConfirmationVisible(store->pendingLibraryCapConfirmation().has_value());
}

void AppDelegate::importCoordinatorDidAttach()
{
    if (importCoordinator) {
        QPointer<AppDelegate> self(this);
        importCoordinator->setOnSystemScreenshotIngested([self] {
            if (self)
                [[maybe_unused]] auto handling = self->handleSystemScreenshotIngested();
        });
    }
    // A waiting request is tried again; openSettings() repeats its tests and goes on waiting if
    // something is still missing.
    if (settingsOpenPending)
        openSettings();
}

void AppDelegate::importServicesReady()
{
    m_importServicesReady = true;
    if (settingsOpenPending)
        openSettings();
}

void AppDelegate::openSettings()
{
    if (!appSettings || !progressModel || !importReady()) {
        // Several early requests collapse into this one flag, so the window is asked for once when
        // the wait ends.
        settingsOpenPending = true;
        return;
    }
    // Cleared before the platform call, so that code running inside it finds no request pending.
    settingsOpenPending = false;
    if (m_platform.openSettings)
        m_platform.openSettings();
}

void AppDelegate::openTrash(ScreenshotStore *over)
{
    openListWindow(over, m_platform.openTrash, "openTrash: store is nil — cannot present trash window");
}

void AppDelegate::openPrivate(ScreenshotStore *over)
{
    openListWindow(over, m_platform.openPrivate, "openPrivate: store is nil — cannot present private window");
}

void AppDelegate::openListWindow(
    ScreenshotStore *over, const std::function<void(ScreenshotStore *)> &open, const char *missingStore)
{
    // A store passed by the caller wins over the delegate's own. With neither, the failure is
    // logged and no window opens.
    ScreenshotStore *target = over ? over : store.data();
    if (!target) {
        qCCritical(lcCapture).noquote() << QString::fromUtf8(missingStore);
        return;
    }
    if (open)
        open(target);
}

void AppDelegate::updateStatusItem(int64_t pendingUploads)
{
    if (m_platform.updateStatusItem)
        m_platform.updateStatusItem(pendingUploads);
}

// ---- lifecycle --------------------------------------------------------------------------------

void AppDelegate::panelDidReveal()
{
    if (syncEngine) {
        syncEngine->setPanelVisible(true);
        // Started without waiting; the refresh goes on by itself after this method returns.
        [[maybe_unused]] auto refreshing = runForegroundSync();
    }
    // A second reveal without a hide in between keeps the first start, so the session is measured
    // from there.
    if (!sessionStartedAt)
        sessionStartedAt = m_clock->now();
}

void AppDelegate::panelDidHide()
{
    if (syncEngine)
        syncEngine->setPanelVisible(false);
    endPanelSession();
}

void AppDelegate::endPanelSession()
{
    if (!sessionStartedAt)
        return;
    // Dividing as double keeps the fraction: 2500 ms give 2.5 seconds, not 2. Only the bucket is
    // reported, not the exact duration.
    const double seconds = double(sessionStartedAt->msecsTo(m_clock->now())) / 1000.0;
    // Makes a second call return early, so a hide followed by quitting reports one session.
    sessionStartedAt.reset();
    TelemetryService::track(
        QStringLiteral("session_ended"), { { QStringLiteral("duration_bucket"), AppServices::sessionBucket(seconds) } });
}

void AppDelegate::systemDidWake()
{
    if (syncEngine)
        [[maybe_unused]] auto waking = runWakeSync();
}

QCoro::Task<> AppDelegate::runWakeSync()
{
    // The send back-off stays: a wake is no sign that the server is ready again. The shared
    // database is fetched even while a private download runs.
    return runSyncRefresh(false, true);
}

// Clears the send back-off, unlike a wake, and leaves the shared database alone while a private
// download runs.
QCoro::Task<> AppDelegate::runForegroundSync()
{
    return runSyncRefresh(true, false);
}

// Queues pending uploads, then fetches the private and finally the shared changes. While a
// download runs, the private fetch is left out: the wake refresh goes straight to the shared one,
// and the foreground refresh ends there.
QCoro::Task<> AppDelegate::runSyncRefresh(bool clearBackoff, bool sharedWhileSyncingDown)
{
    QPointer<AppDelegate> self(this);
    SyncEngineService *engine = syncEngine;
    if (!engine)
        co_return;
    engine->resetHeartbeatInterval();
    QCoro::Task<> pending = engine->enqueuePending(SyncTrigger::foreground, clearBackoff);
    co_await std::move(pending);
    // The delegate may have been destroyed during the wait, so its members may be read only after
    // this test.
    if (!self)
        co_return;
    // Asked after the queueing has finished, so it reflects the state at this point, not at the
    // call. Without an activity reporter no download counts as running.
    const bool syncingDown = m_syncActivity && m_syncActivity->isSyncingDown();
    if (syncingDown && !sharedWhileSyncingDown)
        co_return;
    if (!syncingDown) {
        QCoro::Task<> fetching = engine->fetchChanges(SyncTrigger::foreground);
        co_await std::move(fetching);
        if (!self)
            co_return;
    }
    // The shared engine as the delegate holds it now.
    if (SharedSyncEngineService *shared = self->sharedSyncEngine) {
        QCoro::Task<int64_t> sharedFetching = shared->fetchChanges(SyncTrigger::foreground);
        co_await std::move(sharedFetching);
    }
}

void AppDelegate::applicationWillTerminate()
{
    if (m_platform.dismissCoachmark)
        m_platform.dismissCoachmark();
    // The program may quit with the panel still open and no hide to end the session; after a
    // normal hide this does nothing.
    endPanelSession();
}

} // namespace tessaly
