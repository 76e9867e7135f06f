// The library size limit as the store holds it: the enforcement trigger, the upload burst that
// keeps the store quiet meanwhile, the live count, the cut-off read and the key-value store
// observer that carries a limit chosen on another machine into this one.

#include "tessaly/Store/ScreenshotStore.h"

#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "Sync/SyncActivityReporter.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStoreLibraryLimitSlots.h"

#include <QCoro/QCoroFuture>

namespace tessaly {

namespace {

using namespace std::chrono_literals;

// A burst ends once this long has passed without another beginUploadBurst call. With calls at 0 ms
// and 600 ms, the flag drops at about 1600 ms.
constexpr auto kUploadBurstQuiet = 1000ms;

QString capText(std::optional<int64_t> cap)
{
    return cap ? QString::number(*cap) : QStringLiteral("Unlimited");
}

} // namespace

// ---- upload burst -----------------------------------------------------------------------------

void ScreenshotStore::beginUploadBurst()
{
    // Set at once, while the detached coroutine below clears it after the wait. The coroutine
    // holds only a QPointer and its handle, so a pending wait does not keep the store alive.
    m_isUploadBursting = true;
    m_uploadBurstClearTask.reset();
    auto handle = StoreTaskHandle::make();
    m_uploadBurstClearTask = handle;
    QPointer<ScreenshotStore> self(this);
    [](QPointer<ScreenshotStore> self, StoreTaskHandle handle) -> QCoro::Task<> {
        auto sleep = self->clock().sleep(kUploadBurstQuiet);
        co_await sleep;
        // A newer burst replaced this one: only the newest clears the flag.
        if (handle.isCancelled() || !self)
            co_return;
        self->m_isUploadBursting = false;
        if (self->m_services.syncActivity && self->m_services.syncActivity->isSyncingDown())
            co_return; // the end of the sync-down releases what is parked
        // The burst is over by now, but a coalescing session or a running clean-up still holds the
        // parked window and counts back, so only the flag changes here.
        if (self->m_activeCoalescingSessions >= 1 || self->m_isCleaningLibrary)
            co_return;
        self->flushPendingWindow();
        self->applyParkedSourceCounts();
        self->applyParkedIndexCounts();
    }(self, handle);
}

// ---- enforcement --------------------------------------------------------------------------

bool ScreenshotStore::isSyncQuietForLibraryCap() const
{
    // Quiet means the library is not about to grow from a first download: there is no sync, its
    // engine is inactive, or the initial download is complete. A count taken earlier could be too
    // low to judge a limit by.
    const auto *sync = m_services.syncActivity;
    return !sync || !sync->isSyncEngineActive() || sync->hasCompletedInitialSyncDown();
}

// Stricter than isSyncQuietForLibraryCap: a later download in progress or an open coalescing
// session also blocks a trim. Callers that get false set m_capEnforcementDeferred instead of
// dropping the request.
bool ScreenshotStore::mayEnforceLibraryCapNow() const
{
    const auto *sync = m_services.syncActivity;
    const bool syncingDown = sync && sync->isSyncingDown();
    return m_activeCoalescingSessions < 1 && !syncingDown && isSyncQuietForLibraryCap();
}

QCoro::Task<> ScreenshotStore::enforceLibraryCap()
{
    QPointer<ScreenshotStore> self(this);
    // The check left open by the first download goes first, since it may confirm the limit or
    // raise the question itself. If it reports true, the matter is handled. If the count was
    // unreadable, it sets its flag again and the unconfirmed path below then returns without
    // asking.
    if (m_pendingCapSyncCompletionCheck && isSyncQuietForLibraryCap()) {
        auto check = resolveCapSyncCompletionCheck();
        const bool resolved = co_await check;
        if (!self || resolved)
            co_return;
    }
    // This test keeps an unconfirmed limit from ever reaching runLibraryCleanup below; that path
    // can only ask the user.
    if (!m_libraryCapConfirmed) {
        auto unconfirmed = enforceUnconfirmedLibraryCap();
        co_await unconfirmed;
        co_return;
    }
    if (!m_libraryCap) {
        qCInfo(logger()) << "enforceLibraryCap skipped: library limit is Unlimited";
        co_return;
    }
    if (!mayEnforceLibraryCapNow()) {
        m_capEnforcementDeferred = true;
        co_return;
    }
    auto cleanup = runLibraryCleanup(*m_libraryCap);
    co_await cleanup;
}

// Never deletes anything. It compares the live count with the unconfirmed limit and, if the limit
// would remove screenshots, puts up a pending confirmation that confirmLibraryCap or
// cancelLibraryCapConfirmation settles.
QCoro::Task<> ScreenshotStore::enforceUnconfirmedLibraryCap()
{
    QPointer<ScreenshotStore> self(this);
    if (!m_didLogUnconfirmedCapSkip) {
        setDidLogUnconfirmedCapSkip(true);
        qCInfo(logger()) << "enforceLibraryCap skipped: destructive cap never user-confirmed";
    }
    const auto cap = m_libraryCap;
    if (!cap)
        co_return;
    // Stays silent while a question is open, the completion check is due, another count is
    // running, or the user has already dismissed this same limit. A different limit is asked about
    // again.
    if (m_pendingLibraryCapConfirmation || m_pendingCapSyncCompletionCheck
        || m_isResolvingUnconfirmedLibraryCap || m_dismissedUnconfirmedLibraryCap == cap)
        co_return;
    if (!mayEnforceLibraryCapNow()) {
        m_capEnforcementDeferred = true;
        co_return;
    }
    // Keeps a second enforcement from starting its own count during the await.
    // readLiveScreenshotCount turns a failed read into an empty result, so the flag is cleared
    // whether or not the read succeeds.
    m_isResolvingUnconfirmedLibraryCap = true;
    auto read = readLiveScreenshotCount();
    const auto total = co_await read;
    if (!self)
        co_return;
    m_isResolvingUnconfirmedLibraryCap = false;
    // The limit may have changed during the count; then the count says nothing about it. A count
    // that could not be read raises nothing.
    if (!total || m_libraryCap != cap || m_libraryCapConfirmed || m_pendingLibraryCapConfirmation
        || *total <= *cap)
        co_return;
    // Sets up what a dismissal needs: cancelLibraryCapConfirmation puts this pair back, still
    // unconfirmed, and records the parked limit as dismissed. Example: a limit of 500 with 620
    // live screenshots asks with 500 and 620, whereas exactly 500 screenshots ask nothing.
    m_confirmedLibraryCapBeforeDeferral = LibraryCapPair { cap, false };
    m_quietEdgeParkedLibraryCap = cap;
    setPendingLibraryCapConfirmation(PendingLibraryCapConfirmation { *cap, *total });
}

// ---- the store's copy of the limit ------------------------------------------------------------

void ScreenshotStore::setLibraryCap(std::optional<int64_t> cap, bool confirmed)
{
    // The smallest limit is 200, so 150 becomes 200. An empty value means unlimited and stays
    // empty.
    if (cap && *cap < 200)
        cap = 200;
    setLibraryCapValue(cap);
    setLibraryCapConfirmedValue(confirmed);
    // Always, also when nothing changed: every view bounded by the confirmed limit starts over.
    resetWindow();
    // The observations start after both values are stored, so they begin with the new limit in
    // place.
    startPrivateObservation();
    startSourceCountsObservation();
    startIndexCountsObservation();
}

// Counts rows that are neither trashed nor private. An empty result means the read failed and must
// stay distinct from 0, because 0 would make any limit look harmless.
QCoro::Task<std::optional<int64_t>> ScreenshotStore::readLiveScreenshotCount()
{
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    try {
        auto read = database->dbWriter().read([](SqlConnection &db) {
            return db
                .fetchOne<int64_t>(QStringLiteral(
                    "SELECT COUNT(*) FROM \"screenshot\" WHERE \"trashedAt\" IS NULL AND \"isPrivate\" = 0"))
                .value_or(0);
        });
        const int64_t count = co_await read;
        co_return count;
    } catch (...) {
        if (self)
            qCWarning(logger()).noquote()
                << "liveScreenshotCount failed:" << errorDescription(std::current_exception());
    }
    co_return std::nullopt;
}

// Folds a failed read into 0, so a decision about deleting needs readLiveScreenshotCount instead.
QCoro::Task<int64_t> ScreenshotStore::liveScreenshotCount()
{
    auto read = readLiveScreenshotCount();
    const auto count = co_await read;
    co_return count.value_or(0);
}

// Gives the creation date of the oldest screenshot that still fits the limit. The result is empty
// when the library holds fewer rows than the limit, and also when the read fails.
QCoro::Task<std::optional<QDateTime>> ScreenshotStore::libraryCapCutoffDate(int64_t cap)
{
    const int64_t n = std::max<int64_t>(cap, 200);
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    try {
        auto read = database->dbWriter().read([n](SqlConnection &db) -> std::optional<QDateTime> {
            auto statement = db.query(QStringLiteral("SELECT \"createdAt\" FROM \"screenshot\" "
                                                     "WHERE \"trashedAt\" IS NULL AND \"isPrivate\" = 0 "
                                                     "ORDER BY \"createdAt\" DESC LIMIT 1 OFFSET ?"),
                n - 1);
            if (!statement.step())
                return std::nullopt;
            return ScreenshotRow::dateFromValue(statement.value(0));
        });
        auto date = co_await read;
        co_return date;
    } catch (...) {
        if (self)
            qCWarning(logger()).noquote()
                << "libraryCapCutoffDate failed:" << errorDescription(std::current_exception());
    }
    co_return std::nullopt;
}

// ---- the key-value store ------------------------------------------------------------------

void ScreenshotStore::observeUbiquitousStore()
{
    if (m_ubiquitousStoreObserverInstalled)
        return;
    m_ubiquitousStoreObserverInstalled = true;
    // Loads the saved limit through the plain setters, so this first load neither resets the
    // window nor restarts the observations as setLibraryCap would.
    setLibraryCapValue(m_settings->libraryCap());
    setLibraryCapConfirmedValue(m_settings->libraryCapConfirmed());
    if (m_keyValueStore) {
        // Every external change, of any key, re-applies the limit from the store: the handler
        // does not look at what changed.
        m_ubiquitousStoreObserver = connect(m_keyValueStore, &CloudKeyValueStore::didChangeExternally, this,
            [this](const QStringList &) { applyRemoteLibraryLimit(); });
    }
    startUbiquitousStoreReconciliation();
}

void ScreenshotStore::startUbiquitousStoreReconciliation()
{
    if (!m_keyValueStore || m_settings->isUnderTestHost())
        return;
    QPointer<ScreenshotStore> self(this);
    QPointer<CloudKeyValueStore> keyValueStore(m_keyValueStore);
    // The local limit is read before the detached work starts and handed over as a value, so the
    // task does not touch m_settings.
    const auto local = m_settings->localLibraryLimit();
    [](QPointer<ScreenshotStore> self, QPointer<CloudKeyValueStore> keyValueStore,
        AppSettings::LibraryLimit local) -> QCoro::Task<> {
        // Synchronising reads the container's database: off the main thread.
        auto future = runDetached(TaskPriority::utility, [keyValueStore, local]() -> std::optional<AppSettings::LibraryLimit> {
            if (!keyValueStore)
                return std::nullopt;
            return AppSettings::reconcileCloudLibraryLimit(*keyValueStore, local);
        });
        const auto reconciled = co_await future;
        if (!reconciled || !self)
            co_return;
        // The reconciled value only signals success. The limit itself is read again through
        // m_settings, so this path and the external-change handler share one way in.
        auto apply = self->applyRemoteLibraryLimit();
        co_await apply;
    }(self, keyValueStore, local);
}

// Brings settings, the store's copy, the hook and enforcement into line with the key-value store,
// in that order. A limit that arrives unconfirmed removes nothing here, because enforceLibraryCap
// then takes the asking path.
QCoro::Task<> ScreenshotStore::applyRemoteLibraryLimit()
{
    QPointer<ScreenshotStore> self(this);
    const auto oldCap = m_libraryCap;
    const bool oldConfirmed = m_libraryCapConfirmed;
    const auto remote = m_settings->readLibraryLimit(m_keyValueStore);
    m_settings->setLibraryCap(remote.cap);
    m_settings->setLibraryCapConfirmed(remote.confirmed);
    if (remote.cap != oldCap) {
        qCInfo(logger()).noquote() << QStringLiteral(
            "applyRemoteLibraryLimit: remote KVS changed cap %1 -> %2")
                                          .arg(capText(oldCap), capText(remote.cap));
    } else if (remote.confirmed == oldConfirmed) {
        // Same limit and same confirmation: stop before setLibraryCap, which would reset the
        // window for nothing. If only the confirmation differs, the code goes on, since that
        // decides between trimming and asking.
        co_return;
    }
    setLibraryCap(remote.cap, remote.confirmed);
    if (hooks.onLibraryCapChanged) {
        auto changed = hooks.onLibraryCapChanged(m_libraryCap, m_libraryCapConfirmed);
        co_await changed;
        if (!self)
            co_return;
    }
    auto enforce = enforceLibraryCap();
    co_await enforce;
}

// ---- tasks ----------------------------------------------------------------------------------

bool ScreenshotStore::hasLibraryCapCommitTask() const
{
    return bool(m_libraryCapCommitTask);
}

bool ScreenshotStore::hasLibraryCleanupTask() const
{
    return bool(m_libraryCleanupTask);
}

// A running limit commit is left alone. The installed flag also stays set, so a later
// observeUbiquitousStore call returns without connecting again.
void ScreenshotStore::cancelLimitTasks()
{
    m_uploadBurstClearTask.reset();
    m_libraryCleanupHandle.cancel();
    if (m_ubiquitousStoreObserver)
        disconnect(m_ubiquitousStoreObserver);
}

} // namespace tessaly
