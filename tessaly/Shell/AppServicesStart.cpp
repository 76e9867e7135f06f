/*
 * Runs the launch sequence and what goes with it: sync start, the history panel's bootstrap, scene
 * phases and the throttle on sync progress. runStartSequence() is the spine: it migrates the
 * database first, then hands the services to the delegate, tidies the store, seeds the progress
 * model, starts sync and at last indexing and import. The steps are coroutines that can outlive
 * the objects they use, so QPointers are tested again after a wait. The bootstrap runs apart from
 * this sequence and waits for readiness and onboarding. Progress values pass from
 * receiveSyncProgress() through a one-value buffer to applySyncProgress().
 */
#include "tessaly/Shell/AppServices.h"

#include "Core/Logging.h"
#include "Persistence/ScreenshotSealing.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/TemporaryExports.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

namespace {

// The store's observers of the library, started once at launch.
void startStoreObservation(ScreenshotStore &store, const QDateTime &now)
{
    store.observeUbiquitousStore();
    store.startWindowObservation();
    store.startTrashObservation();
    store.startPrivateObservation();
    store.startSourceCountsObservation();
    store.startIndexCountsObservation();
    store.startSyncDownWatch();
    // Once a day: the library's size, the week's captures and whether the cloud's account is
    // there, for product analytics; nothing waits for it.
    [[maybe_unused]] auto snapshot = store.reportLibrarySnapshotIfNeeded(now);
}

} // namespace

// ---- sync start and history-panel bootstrap ------------------------------------------------

QCoro::Task<> AppServices::startSync()
{
    QPointer<AppServices> self(this);
    SyncEngineService *engine = m_deps.syncEngine;
    SharedSyncEngineService *shared = m_deps.sharedSyncEngine;
    if (!m_store)
        co_return;

    // The log store readies its folder off the main thread; the engine's start waits for it. It
    // starts with the library even while no engine is wired, so the settings window lists the
    // errors earlier runs left.
    std::shared_ptr<QCoro::Task<>> logStoreStart;
    if (m_deps.syncLogStore)
        logStoreStart = std::make_shared<QCoro::Task<>>(m_deps.syncLogStore->close());
    // The private engine runs without the shared one (which follows shares accepted from others).
    if (!engine)
        co_return;

    // The upload window is set from the library's cap before either engine starts; both starts
    // come after this await.
    QCoro::Task<> resetting = engine->resetUploadWindow(m_store->libraryCap(), m_store->libraryCapConfirmed());
    co_await std::move(resetting);
    if (!self)
        co_return;

    // The private engine starts in a coroutine that is not awaited, so a slow start holds up
    // neither the shared engine nor the rest of the launch. The lambda takes parameters instead of
    // captures: parameters are copied into the coroutine's frame, while captures would die with
    // the temporary lambda.
    [](QPointer<AppServices> self, SyncEngineService *engine, std::shared_ptr<QCoro::Task<>> logStoreStart)
        -> QCoro::Task<> {
        if (!self)
            co_return;
        if (logStoreStart)
            co_await std::move(*logStoreStart);
        std::exception_ptr failure;
        try {
            QCoro::Task<> starting = engine->start();
            co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        // A start that throws ends here, reported with its what() text, or as "unknown error" when
        // it is not a std::exception.
        if (failure) {
            QString description = QStringLiteral("unknown error");
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &error) {
                description = QString::fromUtf8(error.what());
            } catch (...) {
            }
            TelemetryService::captureError(QStringLiteral("SyncEngineStartError"), description,
                { { QStringLiteral("phase"), QStringLiteral("sync_start") } });
            co_return;
        }
        if (!self)
            co_return;
        // Counted only after a successful start, and once for the life of these services even if
        // startSync() runs again.
        if (!self->m_didTrackSyncStarted) {
            self->m_didTrackSyncStarted = true;
            TelemetryService::track(QStringLiteral("icloud_sync_started"));
            if (SyncTelemetryAggregators *telemetry = self->m_deps.syncTelemetry)
                telemetry->markSyncClockStartIfNeeded(self->m_clock->now());
        }
        // Drained again because the drain at the handover came before the engine had started.
        if (self->m_cloudContainer && self->m_appDelegate)
            self->m_appDelegate->drainPendingPushNotifications();
    }(self, engine, logStoreStart);

    if (shared) {
        QCoro::Task<> sharedStart = shared->start();
        co_await std::move(sharedStart);
    }
    if (self && self->m_cloudContainer && self->m_deps.networkMonitor)
        self->m_deps.networkMonitor->start(engine, shared);
}

// Returns when onboarding is done, but also when the services or the settings are gone, so callers
// check their own objects afterwards. The signal only wakes the loop; the flag decides.
QCoro::Task<> AppServices::awaitDesktopOnboardingDone()
{
    QPointer<AppServices> self(this);
    while (self && self->m_appSettings && !self->m_appSettings->desktopOnboardingDone()) {
        ScreenshotStore::Continuation changed;
        auto connection
            = connect(m_appSettings, &AppSettings::desktopOnboardingDoneChanged, this, [changed] { changed.resume(); });
        co_await changed;
        if (self)
            disconnect(connection);
    }
}

QCoro::Task<> AppServices::awaitOnboardingPutAway()
{
    QPointer<AppServices> self(this);
    QPointer<AppDelegate> delegate(m_appDelegate);
    // Either signal wakes the wait, but neither ends it alone: onboardingPutAway() is asked anew
    // after each.
    while (self && delegate && self->m_appSettings && !delegate->onboardingPutAway()) {
        ScreenshotStore::Continuation changed;
        auto done = connect(
            m_appSettings, &AppSettings::desktopOnboardingDoneChanged, this, [changed] { changed.resume(); });
        auto closed
            = connect(delegate, &AppDelegate::onboardingPutAwayChanged, this, [changed] { changed.resume(); });
        co_await changed;
        if (self) {
            // The next round connects afresh; connections left in place would pile up and resume a
            // continuation already used.
            disconnect(done);
            disconnect(closed);
        }
    }
}

QCoro::Task<> AppServices::runHistoryPanelBootstrap()
{
    QPointer<AppServices> self(this);
    QPointer<AppDelegate> delegate(m_appDelegate);
    if (!delegate)
        co_return;
    QCoro::Task<> ready = awaitReady();
    co_await std::move(ready);
    if (!self)
        co_return;
    // The tab shows once the onboarding is out of the way, finished or closed.
    QCoro::Task<> onboarding = awaitOnboardingPutAway();
    co_await std::move(onboarding);
    if (!self || !delegate)
        co_return;
    AppDelegatePlatform &platform = delegate->platform();
    if (platform.ensureHistoryPanelWindow)
        platform.ensureHistoryPanelWindow();
    if (platform.showPanelAnchor) {
        // This callback can run long after the coroutine has ended, so it holds a QPointer and
        // looks the platform hook up at each call instead of keeping the reference above.
        platform.showPanelAnchor([delegate](bool continuingDrag) {
            if (delegate && delegate->platform().revealFromAnchor)
                delegate->platform().revealFromAnchor(continuingDrag);
        });
    }
}

void AppServices::installHistoryPanelBootstrap(AppDelegate *delegate)
{
    if (m_deps.isTestHost || !delegate)
        return;
    delegate->services = this;
    if (!m_appDelegate)
        m_appDelegate = delegate;
    if (m_historyPanelBootstrapStarted)
        return;
    // Set before the call because the bootstrap runs at once, up to its first wait. It also reads
    // m_appDelegate, which therefore has to be set by now.
    m_historyPanelBootstrapStarted = true;
    [[maybe_unused]] auto bootstrap = runHistoryPanelBootstrap();
}

// ---- start sequence and scene lifecycle ----------------------------------------------------

// The delegate takes the services in the order its follow-ups need them: the capture and the
// library first, then each sync engine (with the pushes that waited for it), then the settings.
void AppServices::handOverServicesAtStart(AppDelegate *delegate)
{
    ensureCaptureService(delegate);
    handOverLibraryServices(delegate);
    delegate->syncEngine = m_deps.syncEngine;
    delegate->drainPendingPushNotifications();
    delegate->sharedSyncEngine = m_deps.sharedSyncEngine;
    delegate->drainPendingPushNotifications();
    handOverSettingsAndIndexer(delegate);
}

// The progress model starts from the database's upload counts, within the confirmed library limit.
QCoro::Task<> AppServices::seedSyncProgress()
{
    QPointer<AppServices> self(this);
    SyncProgressModelService *progress = m_deps.progressModel;
    if (!progress)
        co_return;
    const std::optional<int64_t> limit = SyncProgressModel::confirmedLibraryCap(*m_appSettings);
    AppDatabase::UploadCounts counts;
    // The local shared_ptr keeps the database alive through the read. Without a database, or when
    // the read throws, the model is seeded from default counts.
    if (std::shared_ptr<AppDatabase> database = m_database) {
        try {
            QCoro::Task<AppDatabase::UploadCounts> reading = database->uploadCounts(limit);
            counts = co_await std::move(reading);
        } catch (...) {
            counts = {};
        }
    }
    if (!self)
        co_return;
    // Uploaded is what remains: with 100 in total, 12 unsent and 3 failed, the model starts at 85.
    // The subtraction takes unsent and failed as separate groups.
    progress->seed(counts.total - counts.unsent - counts.failed, counts.total, counts.failed, counts.terminalFailed);
}

QCoro::Task<> AppServices::runStartSequence()
{
    QPointer<AppServices> self(this);
    // Read once, before the first wait: a delegate installed while the migration runs gets no
    // handover from this run.
    QPointer<AppDelegate> delegate(m_appDelegate);
    QPointer<ScreenshotStore> store(m_store.get());

    QCoro::Task<> migrating = migrateDatabaseAtLaunch();
    co_await std::move(migrating);
    if (!self)
        co_return;

    // Retired sealing backups whose originals the server has confirmed since they were kept;
    // once per launch, beside the rest of the start.
    if (m_database) {
        [[maybe_unused]] auto sweepingBackups = ScreenshotSealing::sweepRestoredBackups(m_database);
    }

    if (delegate) {
        // Set before the drain, so that the delegate finds the migrations complete while it works
        // through the waiting pushes.
        delegate->migrationsComplete = true;
        delegate->drainPendingPushNotifications();
    }

    if (m_deps.removeTemporaryFolder) {
        for (const QString &name : TemporaryExports::startSequenceFolders())
            m_deps.removeTemporaryFolder(name);
    }

    if (delegate)
        handOverServicesAtStart(delegate);

    if (store) {
        startStoreObservation(*store, m_clock->now());

        try {
            QCoro::Task<> purging = store->autoPurgeExpiredTrash();
            co_await std::move(purging);
        } catch (...) {
            // A failed purge is tried again at the next launch.
        }
        if (!self || !store)
            co_return;
        QCoro::Task<> enforcing = store->enforceLibraryCap();
        co_await std::move(enforcing);
        if (!self)
            co_return;
    }

    QCoro::Task<> seeding = seedSyncProgress();
    co_await std::move(seeding);
    if (!self)
        co_return;

    QCoro::Task<> syncStart = startSync();
    co_await std::move(syncStart);
    if (!self)
        co_return;

    // The seed came before sync; this reads the database again, though the private engine may
    // still be starting.
    if (SyncProgressModelService *progress = m_deps.progressModel; progress && m_database) {
        QCoro::Task<> reconciling = progress->reconcileFromDatabase();
        co_await std::move(reconciling);
        if (!self)
            co_return;
    }

    startIndexing();

    // startImportAtLaunch() may have started the same importer already, hence the test.
    if (ImportCoordinatorService *importer = m_deps.importCoordinator; importer && !importer->started()) {
        QCoro::Task<> importing = importer->start();
        co_await std::move(importing);
    }
}

// A bucket includes its lower bound but not its upper: 2.9 gives 1-3s, 3.0 gives 3-10s. A negative
// span, after the clock was set back, lands in <1s.
QString AppServices::launchTimingBucket(double seconds)
{
    if (seconds < 1)
        return QStringLiteral("<1s");
    if (seconds < 3)
        return QStringLiteral("1-3s");
    if (seconds < 10)
        return QStringLiteral("3-10s");
    if (seconds < 30)
        return QStringLiteral("10-30s");
    return QStringLiteral("30s+");
}

// Same rule of bounds: 299 seconds is 1-5m, 300 is 5-30m, and exactly 1800 already counts as >30m.
QString AppServices::sessionBucket(double seconds)
{
    if (seconds < 10)
        return QStringLiteral("<10s");
    if (seconds < 60)
        return QStringLiteral("10-60s");
    if (seconds < 300)
        return QStringLiteral("1-5m");
    if (seconds < 1800)
        return QStringLiteral("5-30m");
    return QStringLiteral(">30m");
}

void AppServices::handleScenePhase(ScenePhase phase)
{
    SyncEngineService *engine = m_deps.syncEngine;
    SharedSyncEngineService *shared = m_deps.sharedSyncEngine;
    SyncProgressModelService *progress = m_deps.progressModel;
    std::shared_ptr<AppDatabase> database = m_database;
    // The library's own upkeep needs only the database; a program without the sync services
    // still optimises on the way out and counts its warm resumes. Only the sync refresh below
    // waits for both engines.
    if (!database)
        return;

    if (phase == ScenePhase::background) {
        m_lastBackgroundedAt = m_clock->now();
        // Not awaited; the shared_ptr parameter keeps the database alive until the script is done.
        [](std::shared_ptr<AppDatabase> database) -> QCoro::Task<> {
            try {
                QCoro::Task<> optimizing = database->dbWriter().writeWithoutTransaction(
                    [](SqlConnection &db) { db.executeScript(QStringLiteral("PRAGMA optimize")); });
                co_await std::move(optimizing);
            } catch (...) {
                // Only statistics for the planner; the next background move tries again.
            }
        }(database);
        return;
    }
    if (phase != ScenePhase::active)
        return;

    TelemetryService::addBreadcrumb(
        QStringLiteral("scene phase active, footprint_mb=") + MemoryFootprint::formattedMegabytes(),
        QStringLiteral("lifecycle"), TelemetryLevel::info);
    // Empty until the program has been in the background, so only a return is timed. An absence of
    // 4500 ms gives 4.5 seconds and the bucket 3-10s; the reset keeps a second active phase from
    // reporting it again.
    if (m_lastBackgroundedAt) {
        const double seconds = double(m_lastBackgroundedAt->msecsTo(m_clock->now())) / 1000.0;
        m_lastBackgroundedAt.reset();
        TelemetryService::track(QStringLiteral("launch_timing"),
            { { QStringLiteral("phase"), QStringLiteral("warm_resume") },
                { QStringLiteral("duration_bucket"), launchTimingBucket(seconds) } });
    }
    // One coroutine, in order: waiting uploads are queued, then the private changes are fetched,
    // then the shared ones if that engine is wired. The phase change does not wait for it.
    if (engine) {
        [](SyncEngineService *engine, SharedSyncEngineService *shared) -> QCoro::Task<> {
            engine->resetHeartbeatInterval();
            QCoro::Task<> pending = engine->enqueuePending(SyncTrigger::foreground, true);
            co_await std::move(pending);
            QCoro::Task<> fetching = engine->fetchChanges(SyncTrigger::foreground);
            co_await std::move(fetching);
            if (shared) {
                QCoro::Task<int64_t> sharedFetching = shared->fetchChanges(SyncTrigger::foreground);
                co_await std::move(sharedFetching);
            }
        }(engine, shared);
    }
    if (progress) {
        [[maybe_unused]] auto reconciling = progress->reconcileFromDatabase();
    }
    if (VisionIndexerService *indexer = m_deps.visionIndexer) {
        [[maybe_unused]] auto backfill = indexer->backfill(false);
    }
}

// ---- sync progress throttle ---------------------------------------------------------------

void AppServices::receiveSyncProgress(SyncProgress value)
{
    // Nothing pending skips the throttle and shows at once. The window is cancelled and the
    // buffered value dropped first; otherwise a late flush could put an older count back over this
    // one.
    if (value.pending < 1) {
        m_syncProgressThrottleTask.cancel();
        m_syncProgressThrottleTask = {};
        m_pendingSyncProgress.reset();
        applySyncProgress(value);
        return;
    }
    // Back to what is shown: if a value with 9 pending was applied and one with 8 waits in the
    // buffer, an equal 9 discards the 8, as there is nothing left to change.
    if (m_lastAppliedSyncProgress && *m_lastAppliedSyncProgress == value) {
        m_pendingSyncProgress.reset();
        return;
    }
    // Only the newest value is kept. With 9, 8 and 7 pending in quick succession, 9 is applied at
    // once and opens a window, 7 replaces 8, and the window's end applies 7.
    m_pendingSyncProgress = value;
    if (!m_syncProgressThrottleTask.isPending())
        flushPendingSyncProgress();
}

void AppServices::flushPendingSyncProgress()
{
    // An empty buffer at the end of a window schedules nothing, which ends the throttling until
    // the next value arrives.
    if (!m_pendingSyncProgress)
        return;
    const SyncProgress value = *m_pendingSyncProgress;
    m_pendingSyncProgress.reset();
    applySyncProgress(value);
    m_syncProgressThrottleTask = m_clock->scheduleAfter(syncProgressWindow, this, [this] {
        m_syncProgressThrottleTask = {};
        flushPendingSyncProgress();
    });
}

void AppServices::applySyncProgress(SyncProgress value)
{
    // A value that arrives before these exist is dropped and not remembered as applied, so
    // receiveSyncProgress() does not mistake the same value for a repeat later.
    if (!m_store || !m_database || !m_deps.importCoordinator)
        return;
    m_lastAppliedSyncProgress = value;
    if (m_appDelegate)
        m_appDelegate->updateStatusItem(value.pending);
    if (SyncNotifierService *notifier = m_deps.syncNotifier) {
        notifier->noteFailedCount(value.failed);
        notifier->noteUploadProgress(
            value.total, value.uploaded, value.pending, value.failed, m_store->screenshots());
    }
}

} // namespace tessaly
