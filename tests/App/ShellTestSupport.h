#pragma once

#include <QThreadPool>

// Shared fixture of the application shell tests: one call log that every recording stand-in
// writes to (so orders across services can be checked), stand-ins for the services of later
// subsystems and the desktop side, and a composition root over a temporary library folder on
// the manual clock.

#include "StoreTestSupport.h"
#include "Core/ManualClock.h"
#include "Sync/SyncActivityReporter.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::test::shell {

// Every call of every stand-in, in the order they happened. Safe from any thread.
class CallLog {
public:
    void add(const QString &call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }
    QStringList calls() const
    {
        // The caller gets a copy made under the lock, so it can walk the list while other threads
        // keep adding. A later call does not show up in a copy already taken.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // Compares whole entries, arguments included: "indexer.backfill" does not count an entry
    // "indexer.backfill(1)". contains() matches in the same way.
    int count(const QString &call) const { return int(calls().count(call)); }
    bool contains(const QString &call) const { return calls().contains(call); }
    void clear()
    {
        // Lets a test drop what the launch recorded and then look only at the calls of its next
        // step.
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

private:
    // Not recursive: count() and contains() get their lock through calls(), so they must not be
    // called with the mutex already held. It is mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// Whether `expected` occurs in `calls` in this order (other calls may come between).
inline ::testing::AssertionResult inOrder(const QStringList &calls, const QStringList &expected)
{
    // The first index still open for a match. With calls {a, b, a}, expecting {a, a} matches
    // indexes 0 and 2 and passes, while expecting {b, a, b} matches 1 and 2 and then fails from
    // index 3. An empty expectation passes.
    qsizetype at = 0;
    for (const QString &call : expected) {
        const qsizetype found = calls.indexOf(call, at);
        if (found < 0)
            return ::testing::AssertionFailure()
                << "missing or out of order: " << call.toStdString() << "\nin: " << calls.join(", ").toStdString();
        // Steps past the match, so one logged call cannot satisfy two expected entries.
        at = found + 1;
    }
    return ::testing::AssertionSuccess();
}

// Runs what is already queued on this thread, in five rounds of about 10 ms at most each. A round
// ends early when nothing is pending, so this does not wait for a timer that is not yet due or for
// work still running on another thread.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline QString triggerText(SyncTrigger trigger)
{
    // The spelling that expected log lines must use for a trigger.
    return rawValue(trigger);
}

// QCoro tasks begin to run when they are called, so a coroutine's log line is written at the call,
// before the caller awaits the task and even if it never does. Lists of ids are logged by their
// size only. The log is held by reference and must outlive this object.
class FakeSyncEngine : public SyncEngineService {
public:
    explicit FakeSyncEngine(CallLog &log)
        : m_log(log)
    {
    }
    void configure(SyncEngineCallbacks value) override
    {
        m_log.add(QStringLiteral("syncEngine.configure"));
        // Replaces the earlier set; a test fires these to act as the engine.
        callbacks = std::move(value);
    }
    void enqueuePriority(std::vector<QUuid> ids, bool notify) override
    {
        // A bool is written as 1 or 0: two ids with notify set give
        // "syncEngine.enqueuePriority(2,1)".
        m_log.add(QStringLiteral("syncEngine.enqueuePriority(%1,%2)").arg(ids.size()).arg(notify));
    }
    void enqueueIndexUpload(std::vector<QUuid> ids) override
    {
        m_log.add(QStringLiteral("syncEngine.enqueueIndexUpload(%1)").arg(ids.size()));
    }
    QCoro::Task<int64_t> enqueueDelete(std::vector<QUuid> ids) override
    {
        m_log.add(QStringLiteral("syncEngine.enqueueDelete(%1)").arg(ids.size()));
        // Unless a test sets recordedDeletes, the answer is the number of ids asked for. With
        // three ids and recordedDeletes at 1, the log still says 3 while the caller gets 1.
        co_return recordedDeletes.value_or(int64_t(ids.size()));
    }
    void enqueuePrivateWithdrawal(std::vector<QUuid> ids) override
    {
        m_log.add(QStringLiteral("syncEngine.enqueuePrivateWithdrawal(%1)").arg(ids.size()));
    }
    void enqueueReturnFromPrivate(std::vector<QUuid> ids) override
    {
        m_log.add(QStringLiteral("syncEngine.enqueueReturnFromPrivate(%1)").arg(ids.size()));
    }
    QCoro::Task<> resetUploadWindow(std::optional<int64_t> cap, bool confirmed) override
    {
        // A missing cap is written as "none", which keeps it apart from a cap of zero: no cap with
        // confirmed set gives "(none,1)", a cap of 0 gives "(0,1)".
        m_log.add(QStringLiteral("syncEngine.resetUploadWindow(%1,%2)")
                      .arg(cap ? QString::number(*cap) : QStringLiteral("none"))
                      .arg(confirmed));
        co_return;
    }
    QCoro::Task<> pauseUploads() override
    {
        m_log.add(QStringLiteral("syncEngine.pauseUploads"));
        co_return;
    }
    QCoro::Task<> resumeUploads() override
    {
        m_log.add(QStringLiteral("syncEngine.resumeUploads"));
        co_return;
    }
    QCoro::Task<> start() override
    {
        m_log.add(QStringLiteral("syncEngine.start"));
        // The log line comes first, so a failed start is recorded too. The exception is kept in
        // the task and reaches the caller when it awaits, not at the call itself.
        if (failStart)
            throw std::runtime_error("engine cannot start");
        co_return;
    }
    QCoro::Task<> handlePush() override
    {
        m_log.add(QStringLiteral("syncEngine.handlePush"));
        co_return;
    }
    QCoro::Task<> enqueuePending(SyncTrigger trigger, bool clearBackoff) override
    {
        m_log.add(QStringLiteral("syncEngine.enqueuePending(%1,%2)").arg(triggerText(trigger)).arg(clearBackoff));
        co_return;
    }
    QCoro::Task<> fetchChanges(SyncTrigger trigger) override
    {
        m_log.add(QStringLiteral("syncEngine.fetchChanges(%1)").arg(triggerText(trigger)));
        co_return;
    }
    void resetHeartbeatInterval() override { m_log.add(QStringLiteral("syncEngine.resetHeartbeatInterval")); }
    void setPanelVisible(bool visible) override
    {
        m_log.add(QStringLiteral("syncEngine.setPanelVisible(%1)").arg(visible));
    }
    QCoro::Task<> adoptCurrentAccount() override
    {
        m_log.add(QStringLiteral("syncEngine.adoptCurrentAccount"));
        co_return;
    }
    QCoro::Task<> purgeOriginalsCache() override
    {
        m_log.add(QStringLiteral("syncEngine.purgeOriginalsCache"));
        co_return;
    }
    // Answers zero and leaves no log line, so a test cannot see from the log that the size was
    // asked for.
    QCoro::Task<int64_t> originalsCacheSize() override { co_return 0; }

    SyncEngineCallbacks callbacks;
    bool failStart = false;
    std::optional<int64_t> recordedDeletes;

private:
    CallLog &m_log;
};

class FakeSharedSyncEngine : public SharedSyncEngineService {
public:
    explicit FakeSharedSyncEngine(CallLog &log)
        : m_log(log)
    {
    }
    void setCallbacks(std::function<void(SyncCompletionSummary)> fetched,
        std::function<void(SyncFailureDetail)> failed) override
    {
        m_log.add(QStringLiteral("sharedSyncEngine.setCallbacks"));
        // Both callbacks stay empty until this call. Invoking an empty std::function throws
        // std::bad_function_call, so a test must let the wiring happen before it fires them.
        onFetchCompleted = std::move(fetched);
        onSyncFailed = std::move(failed);
    }
    void enqueue(std::vector<QUuid> ids) override
    {
        m_log.add(QStringLiteral("sharedSyncEngine.enqueue(%1)").arg(ids.size()));
    }
    QCoro::Task<> start() override
    {
        m_log.add(QStringLiteral("sharedSyncEngine.start"));
        co_return;
    }
    QCoro::Task<int64_t> fetchChanges(SyncTrigger trigger) override
    {
        m_log.add(QStringLiteral("sharedSyncEngine.fetchChanges(%1)").arg(triggerText(trigger)));
        // Read when the fetch is called, so a test sets fetchedCount before it triggers the fetch.
        co_return fetchedCount;
    }

    std::function<void(SyncCompletionSummary)> onFetchCompleted;
    std::function<void(SyncFailureDetail)> onSyncFailed;
    int64_t fetchedCount = 0;

private:
    CallLog &m_log;
};

class FakeProgressModel : public SyncProgressModelService {
public:
    explicit FakeProgressModel(CallLog &log)
        : m_log(log)
    {
    }
    // Stays at the default value whatever the record calls and seed() report: they only write to
    // the log.
    SyncProgress progress() const override { return {}; }
    // The observer is dropped, so code under test hears of no progress change from this model.
    void setProgressObserver(std::function<void(SyncProgress)>) override { }
    void recordUploadEnqueued(int64_t n) override { m_log.add(QStringLiteral("progress.uploadEnqueued(%1)").arg(n)); }
    void recordUploadDone(int64_t n) override { m_log.add(QStringLiteral("progress.uploadDone(%1)").arg(n)); }
    void recordDownload(int64_t n) override { m_log.add(QStringLiteral("progress.download(%1)").arg(n)); }
    void recordUploadFailed(int64_t n) override { m_log.add(QStringLiteral("progress.uploadFailed(%1)").arg(n)); }
    void recordUploadFailureResolved(int64_t n) override
    {
        m_log.add(QStringLiteral("progress.uploadFailureResolved(%1)").arg(n));
    }
    void recordUploadTerminallyFailed(int64_t n) override
    {
        m_log.add(QStringLiteral("progress.uploadTerminallyFailed(%1)").arg(n));
    }
    void recordBulkRemoval(int64_t n) override { m_log.add(QStringLiteral("progress.bulkRemoval(%1)").arg(n)); }
    void recordDownloadBulkRemoval(int64_t n) override
    {
        m_log.add(QStringLiteral("progress.downloadBulkRemoval(%1)").arg(n));
    }
    void seed(int64_t uploaded, int64_t total, int64_t failed, int64_t terminalFailed) override
    {
        // The uploaded number comes before the total here, while the "notifier.uploadProgress"
        // line puts the total first. Seven uploaded of ten with two failed and one terminally
        // failed reads "progress.seed(7,10,2,1)".
        m_log.add(QStringLiteral("progress.seed(%1,%2,%3,%4)").arg(uploaded).arg(total).arg(failed).arg(terminalFailed));
    }
    QCoro::Task<> reconcileFromDatabase() override
    {
        m_log.add(QStringLiteral("progress.reconcile"));
        co_return;
    }

private:
    CallLog &m_log;
};

class FakeIndexer : public VisionIndexerService {
public:
    explicit FakeIndexer(CallLog &log)
        : m_log(log)
    {
    }
    // Logs no id, unlike the other calls that take a screenshot, so a test can count these entries
    // but not tell which screenshot each one was for.
    void enqueue(const Screenshot &, const QByteArray &) override { m_log.add(QStringLiteral("indexer.enqueue")); }
    void enqueuePriority(const Screenshot &s) override
    {
        m_log.add(QStringLiteral("indexer.enqueuePriority(%1)").arg(ScreenshotStore::shortID(s.id())));
    }
    void recompute(const Screenshot &s) override
    {
        m_log.add(QStringLiteral("indexer.recompute(%1)").arg(ScreenshotStore::shortID(s.id())));
    }
    void enqueueForSync(const Screenshot &s) override
    {
        m_log.add(QStringLiteral("indexer.enqueueForSync(%1)").arg(ScreenshotStore::shortID(s.id())));
    }
    void start() override { m_log.add(QStringLiteral("indexer.start")); }
    QCoro::Task<> backfill(bool force) override
    {
        m_log.add(QStringLiteral("indexer.backfill(%1)").arg(force));
        co_return;
    }
    QCoro::Task<> resetForLibraryLimitChange() override
    {
        m_log.add(QStringLiteral("indexer.resetForLibraryLimitChange"));
        co_return;
    }
    void installSpotlightReindexHandlers() override { m_log.add(QStringLiteral("indexer.installSpotlightReindexHandlers")); }
    void redonateNamedIndexOnce() override { m_log.add(QStringLiteral("indexer.redonateNamedIndexOnce")); }

private:
    CallLog &m_log;
};

class FakeImporter : public ImportCoordinatorService {
public:
    explicit FakeImporter(CallLog &log)
        : m_log(log)
    {
    }
    bool started() const override { return isStarted; }
    bool initialScanComplete() const override { return scanComplete; }
    QCoro::Task<> start() override
    {
        m_log.add(QStringLiteral("importer.start"));
        // From here on started() answers true. requestRestart() leaves both isStarted and
        // scanComplete as they are.
        isStarted = true;
        co_return;
    }
    QCoro::Task<> requestRestart() override
    {
        m_log.add(QStringLiteral("importer.requestRestart"));
        co_return;
    }
    VisionIndexerService *visionIndexer() const override { return indexer; }
    // Keeps the pointer without owning it and logs nothing; a test checks the wiring by reading
    // the indexer field.
    void setVisionIndexer(VisionIndexerService *value) override { indexer = value; }
    void setOnSystemScreenshotIngested(std::function<void()> callback) override
    {
        onSystemScreenshotIngested = std::move(callback);
    }

    bool isStarted = false;
    // True from the outset, so the first scan counts as finished even before start(). A test that
    // needs a scan still under way sets it to false itself.
    bool scanComplete = true;
    VisionIndexerService *indexer = nullptr;
    std::function<void()> onSystemScreenshotIngested;

private:
    CallLog &m_log;
};

class FakeSyncNotifier : public SyncNotifierService {
public:
    explicit FakeSyncNotifier(CallLog &log)
        : m_log(log)
    {
    }
    void noteFailedCount(int64_t failed) override { m_log.add(QStringLiteral("notifier.failedCount(%1)").arg(failed)); }
    void noteUploadProgress(int64_t total, int64_t uploaded, int64_t pending, int64_t failed,
        const std::vector<Screenshot> &library) override
    {
        // Takes the first uploaded row in the order the caller passes the library, with no sorting
        // here. For rows {pending, uploaded A, uploaded B} the line ends in the short id of A, so
        // the entry also shows the order of the list.
        const auto uploadedRow = std::find_if(library.begin(), library.end(),
            [](const Screenshot &s) { return s.syncState == Screenshot::SyncState::uploaded; });
        const std::optional<Screenshot> latest
            = uploadedRow == library.end() ? std::nullopt : std::optional<Screenshot>(*uploadedRow);
        m_log.add(QStringLiteral("notifier.uploadProgress(%1,%2,%3,%4,%5)")
                      .arg(total)
                      .arg(uploaded)
                      .arg(pending)
                      .arg(failed)
                      .arg(latest ? ScreenshotStore::shortID(latest->id()) : QStringLiteral("none")));
    }
    void noteDownloadedScreenshots(std::vector<Screenshot> list) override
    {
        m_log.add(QStringLiteral("notifier.downloaded(%1)").arg(list.size()));
    }
    void notifyQuotaExceeded() override { m_log.add(QStringLiteral("notifier.quotaExceeded")); }

private:
    CallLog &m_log;
};

class FakeCrossDeviceNotifier : public CrossDeviceNotifierService {
public:
    explicit FakeCrossDeviceNotifier(CallLog &log)
        : m_log(log)
    {
    }
    void noteArrivals(std::vector<Screenshot> list) override
    {
        m_log.add(QStringLiteral("crossDevice.arrivals(%1)").arg(list.size()));
    }

private:
    CallLog &m_log;
};

class FakeSyncLogStore : public SyncLogStoreService {
public:
    explicit FakeSyncLogStore(CallLog &log)
        : m_log(log)
    {
    }
    QCoro::Task<> close() override
    {
        m_log.add(QStringLiteral("syncLogStore.close"));
        co_return;
    }

private:
    CallLog &m_log;
};

class FakeCaptureService : public CaptureServiceClient {
public:
    explicit FakeCaptureService(CallLog &log)
        : m_log(log)
    {
    }
    QCoro::Task<bool> warmUpScreenAccess() override
    {
        m_log.add(QStringLiteral("capture.warmUpScreenAccess"));
        co_return true;
    }
    void prewarmContentCache() override { m_log.add(QStringLiteral("capture.prewarmContentCache")); }
    void showShortcutsTutorialWindow() override { m_log.add(QStringLiteral("capture.showShortcutsTutorial")); }

private:
    CallLog &m_log;
};

class FakeHotKeyRegistration : public HotKeyRegistration {
public:
    FakeHotKeyRegistration(CallLog &log, QString name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    // The log line is tied to the object's lifetime, so it shows when the owner really lets the
    // key go. When a shortcut changes, the order of the register and unregister lines tells
    // whether the new key was taken before the old one was released.
    ~FakeHotKeyRegistration() override { m_log.add(QStringLiteral("hotKeys.unregister(%1)").arg(m_name)); }

private:
    CallLog &m_log;
    QString m_name;
};

// Keys are "code/0xmodifiers"; takenKeys holds the codes another program grabbed.
class FakeHotKeys : public HotKeyRegistrar {
public:
    explicit FakeHotKeys(CallLog &log)
        : m_log(log)
    {
    }
    // Accepts key codes 1 to 127; 0, negative codes and 128 upward name no key.
    bool namesKey(int keyCode) const override { return keyCode > 0 && keyCode < 128; }
    // Ignores the modifiers: a code in takenKeys is taken in every combination. registerHotKey()
    // does not consult this list, so the caller has to ask first.
    bool isTaken(int keyCode, int) override { return takenKeys.contains(keyCode); }
    std::unique_ptr<HotKeyRegistration> registerHotKey(int keyCode, int modifiers, std::function<void()> onKeyDown) override
    {
        // The modifiers are written in hexadecimal without padding: code 26 with modifiers 768
        // becomes "26/0x300".
        const QString name = QStringLiteral("%1/0x%2").arg(keyCode).arg(modifiers, 0, 16);
        m_log.add(QStringLiteral("hotKeys.register(%1)").arg(name));
        // Handlers are filed by key code alone, so registering the same code with other modifiers
        // replaces the earlier handler. Both registrations still have their own log lines.
        handlers[keyCode] = std::move(onKeyDown);
        return std::make_unique<FakeHotKeyRegistration>(m_log, name);
    }
    void press(int keyCode)
    {
        // Looking the code up first makes an unregistered key do nothing. The index operator would
        // insert an empty function for it, and calling that throws.
        if (handlers.contains(keyCode))
            handlers[keyCode]();
    }

    QList<int> takenKeys;
    QHash<int, std::function<void()>> handlers;

private:
    CallLog &m_log;
};

class FakeScreenRecording : public ScreenRecordingPermissionState {
public:
    bool isGranted() const override { return granted; }
    bool userStartedFlow() const override { return false; }
    bool requestInFlight() const override { return false; }
    void scheduleGrantProbe() override { }
    bool granted = true;
};

// A platform whose every hook records its call; the panel and capture answers are fields.
struct RecordingPlatform {
    explicit RecordingPlatform(CallLog &log)
        : log(log)
        , hotKeys(log)
    {
    }
    // Its fakes record from pool work (status reads, purges): that work ends before the log goes.
    ~RecordingPlatform() { QThreadPool::globalInstance()->waitForDone(); }

    // The hooks capture this object and read its fields when they are called, not when they are
    // made. A test can therefore change an answer such as panelShown after the delegate exists,
    // but this object must stay in place for as long as the delegate can call a hook.
    AppDelegatePlatform make()
    {
        AppDelegatePlatform p;
        // Builds a hook that only logs. It keeps the bare pointer to the name, so the name must be
        // a string literal or live as long as the hook.
        auto record = [this](const char *name) {
            return [this, name] { log.add(QString::fromLatin1(name)); };
        };
        p.enforceSingleInstance = [this] {
            log.add(QStringLiteral("platform.enforceSingleInstance"));
            // False stands for a launch that must not go on; the call is logged either way.
            return singleInstanceGoesOn;
        };
        p.registerNotificationCategories = record("platform.registerNotificationCategories");
        p.purgeLeftoverNotificationImages = record("platform.purgeLeftoverNotificationImages");
        p.setupStatusItem = record("platform.setupStatusItem");
        p.installUpdater = record("platform.installUpdater");
        p.registerForRemoteNotifications = record("platform.registerForRemoteNotifications");
        p.installHotSideTracking = record("platform.installHotSideTracking");
        p.syncLoginItem = [this](bool on) -> QCoro::Task<> {
            log.add(QStringLiteral("platform.syncLoginItem(%1)").arg(on));
            co_return;
        };
        p.systemShortcutsConflict = [this] {
            log.add(QStringLiteral("platform.systemShortcutsConflict"));
            return conflict;
        };
        p.presentOnboarding = record("platform.presentOnboarding");
        p.openSettings = record("platform.openSettings");
        p.updateStatusItem = [this](int64_t pending) { log.add(QStringLiteral("platform.updateStatusItem(%1)").arg(pending)); };
        // The state queries here leave no log line. Presenting or hiding the panel does not change
        // their answers either: a test that needs the panel to count as shown sets panelShown,
        // which also answers historyWindowVisible, and sets windowExists separately.
        p.isPanelShown = [this] { return panelShown; };
        p.historyWindowExists = [this] { return windowExists; };
        p.historyWindowVisible = [this] { return panelShown; };
        p.panelRestsAtShownFrame = [] { return false; };
        p.presentHistoryPanel = [this](bool pinned) {
            log.add(QStringLiteral("platform.presentHistoryPanel(%1)").arg(pinned));
        };
        p.hidePanelImmediately = record("platform.hidePanelImmediately");
        p.hidePanel = record("platform.hidePanel");
        p.ensureHistoryPanelWindow = record("platform.ensureHistoryPanelWindow");
        p.showPanelAnchor = [this](std::function<void(bool)> reveal) {
            log.add(QStringLiteral("platform.showPanelAnchor"));
            // Kept so that a test can call it with either value, as the anchor would. It is empty
            // until the code under test shows the anchor.
            anchorReveal = std::move(reveal);
        };
        p.revealFromAnchor = [this](bool drag) { log.add(QStringLiteral("platform.revealFromAnchor(%1)").arg(drag)); };
        p.runCaptureTask = [this](CaptureMode mode, CaptureTrigger trigger) -> QCoro::Task<> {
            log.add(QStringLiteral("platform.runCaptureTask(%1,%2)")
                        .arg(captureModeDescription(mode), captureTriggerTelemetryText(trigger)));
            // Read once, after the call is logged, so it must be set before the capture starts.
            // With false the task stays suspended at captureGate, which lets a test look at the
            // state while a capture is under way.
            if (captureFinishes)
                co_return;
            // Held open until the test resumes it.
            co_await captureGate;
        };
        p.isQuickLookShown = [this] { return quickLookShown; };
        p.closeQuickLookProgrammatically = record("platform.closeQuickLook");
        // Pointers into this object, not owned by the delegate.
        p.hotKeys = &hotKeys;
        p.screenRecording = &screenRecording;
        p.setLibraryCapConfirmationVisible = [this](bool visible) {
            log.add(QStringLiteral("platform.libraryCapConfirmationVisible(%1)").arg(visible));
        };
        p.showFailureToast = [this](const QString &text) { log.add(QStringLiteral("platform.toast(%1)").arg(text)); };
        p.openScreenshot = [this](QUuid id, bool preview) {
            log.add(QStringLiteral("platform.openScreenshot(%1,%2)").arg(ScreenshotStore::shortID(id)).arg(preview));
        };
        p.notifyShareAccepted = [this](QUuid id) {
            log.add(QStringLiteral("platform.notifyShareAccepted(%1)").arg(ScreenshotStore::shortID(id)));
        };
        return p;
    }

    CallLog &log;
    FakeHotKeys hotKeys;
    FakeScreenRecording screenRecording;
    bool singleInstanceGoesOn = true;
    ShortcutConflict conflict = ShortcutConflict::no;
    bool panelShown = false;
    bool windowExists = false;
    bool quickLookShown = false;
    bool captureFinishes = true;
    ScreenshotStore::Continuation captureGate;
    std::function<void(bool)> anchorReveal;
};

// Settings over a temporary file, never mirrored to a cloud store.
class TemporarySettings {
public:
    TemporarySettings()
        : file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
    }
    // QSettings cannot be copied, so each AppSettings made here works on the one file object
    // below. A second one can thus read what the first one stored there.
    std::unique_ptr<AppSettings> make() { return std::make_unique<AppSettings>(file, nullptr, [] { return true; }); }

    // Must stay before the file: the constructor takes the file's path from it. On the way out the
    // order is reversed, and QSettings writes its pending changes while the folder still exists.
    QTemporaryDir dir;
    QSettings file;
};

// A composition root over a temporary library folder with recording stand-ins for every later
// subsystem, a delegate over the recording platform, and the manual clock.
class ShellFixture {
public:
    ShellFixture()
        : platform(log)
        , syncEngine(log)
        , sharedSyncEngine(log)
        , progressModel(log)
        , indexer(log)
        , importer(log)
        , syncNotifier(log)
        , crossDevice(log)
        , syncLogStore(log)
        , fileStore(dir.filePath(QStringLiteral("thumbs")), dir.filePath(QStringLiteral("originals")))
    {
        // Made in the body, once all members stand; settingsFile is declared before settings and
        // so also outlives it.
        settings = settingsFile.make();
    }
    ~ShellFixture()
    {
        // The delegate goes before the services are stopped, so its hot key releases are logged
        // ahead of whatever the stop records.
        delegate.reset();
        // Null when the test never called start() or has already reset the services itself.
        if (services)
            services->stop();
        services.reset();
        drainEvents();
    }

    // Reads the switches isTestHost and wireLaterSubsystems at the call, so they must be set
    // before start(). The folders are the same at each call, so a second root built in one test
    // finds the library the first one left.
    AppServices::Dependencies dependencies()
    {
        AppServices::Dependencies d;
        d.clock = &clock;
        d.settings = settings.get();
        d.libraryFolder = dir.filePath(QStringLiteral("library"));
        d.isTestHost = isTestHost;
        d.cloudContainerFolder = dir.filePath(QStringLiteral("container"));
        d.tellUser = [this](const QString &title, const QString &text) {
            // Both lists grow together: told[i] is the title that belongs to toldText[i].
            told << title;
            toldText << text;
        };
        // Only notes the message and returns, so the code under test carries on after a fatal
        // error and the test can look at what it does next.
        d.fatal = [this](const QString &message) { fatal << message; };
        d.fileStore = &fileStore;
        d.notificationCenter = &notifications;
        d.syncActivity = &syncActivity;
        if (wireLaterSubsystems) {
            d.syncEngine = &syncEngine;
            d.sharedSyncEngine = &sharedSyncEngine;
            d.progressModel = &progressModel;
            d.visionIndexer = &indexer;
            d.importCoordinator = &importer;
            d.syncNotifier = &syncNotifier;
            d.crossDeviceNotifier = &crossDevice;
            d.syncLogStore = &syncLogStore;
            // Each call makes a fresh service that the caller owns, so there is no fixture field
            // for it. Its calls are still found in the shared log, after "capture.make".
            d.makeCaptureService = [this](ScreenshotStore &) {
                log.add(QStringLiteral("capture.make"));
                return std::make_unique<FakeCaptureService>(log);
            };
            d.removeTemporaryFolder = [this](const QString &name) {
                log.add(QStringLiteral("removeTemporaryFolder(%1)").arg(name));
            };
        }
        return d;
    }

    AppDelegate &makeDelegate(ShareAcceptorService *shareAcceptor = nullptr)
    {
        AppDelegate::Dependencies d;
        d.sharedSettings = settings.get();
        d.clock = &clock;
        d.notificationCenter = &notifications;
        d.syncActivity = &syncActivity;
        d.syncStageTelemetry = syncStageTelemetry;
        d.platform = platform.make();
        // Has to follow the line above, which replaces the whole platform struct and would wipe an
        // acceptor set earlier.
        d.platform.shareAcceptor = shareAcceptor;
        // Fixed, whatever the fixture's isTestHost says: that field reaches only the composition
        // root, where it is true by default.
        d.isTestHost = false;
        // A second call replaces the delegate, and references from the first call then dangle. The
        // new one is built before the old one is destroyed.
        delegate = std::make_unique<AppDelegate>(std::move(d));
        // Asks the field at each call, so a test can flip showSystemShortcuts after the delegate
        // is made.
        delegate->showSystemShortcutsFlag = [this] { return showSystemShortcuts; };
        return *delegate;
    }

    // Builds the composition root and runs its start task to the end.
    AppServices &start(bool withDelegate = true)
    {
        services = std::make_unique<AppServices>(dependencies());
        // A delegate the test made beforehand is kept. That is the way to start with a share
        // acceptor: call makeDelegate(&acceptor) first, then start().
        if (withDelegate && !delegate)
            makeDelegate();
        // Without withDelegate the services get null, even if a delegate already exists.
        wait(services->start(withDelegate ? delegate.get() : nullptr));
        return *services;
    }

    QString libraryFolder() const { return dir.filePath(QStringLiteral("library")); }
    // Lies in the folder that dependencies() hands over as the library, so a test can open the
    // database file directly.
    QString databasePath() const { return dir.filePath(QStringLiteral("library/tessaly.sqlite")); }

    // First, so that it is destroyed last: the file store, the library and the container all live
    // under it.
    QTemporaryDir dir;
    CallLog log;
    ManualClock clock;
    TemporarySettings settingsFile;
    std::unique_ptr<AppSettings> settings;
    RecordingPlatform platform;
    FakeSyncEngine syncEngine;
    FakeSharedSyncEngine sharedSyncEngine;
    // Where the delegate counts the pushes it receives; the process's shared one when null.
    SyncStageTelemetry *syncStageTelemetry = nullptr;
    FakeProgressModel progressModel;
    FakeIndexer indexer;
    FakeImporter importer;
    FakeSyncNotifier syncNotifier;
    FakeCrossDeviceNotifier crossDevice;
    FakeSyncLogStore syncLogStore;
    FileStore fileStore;
    InProcessNotificationCenter notifications;
    SyncActivityReporter syncActivity;
    bool isTestHost = true;
    bool wireLaterSubsystems = true;
    bool showSystemShortcuts = true;
    QStringList told;
    QStringList toldText;
    QStringList fatal;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<AppServices> services;
};

} // namespace tessaly::test::shell
