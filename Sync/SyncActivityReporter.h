#pragma once

#include "Core/Clock.h"

#include <QHash>
#include <QObject>

#include <atomic>
#include <chrono>

namespace tessaly {

// The sync engine's status board for the interface: whether a download runs (and its debounced
// display form), whether this session's first download finished or failed, whether the engine
// is active, and the pauses the user has to resolve (storage full, signed out, another account).
//
// Lives on the main thread: every operation and setter runs there, and the engine posts to them
// with QMetaObject::invokeMethod. Reads of the flags are safe from any thread (each is an
// atomic), so the engine may read hasCompletedInitialSyncDown() without a hop. Each change
// emits its signal once; writing the value a flag already holds emits nothing.
//
// Fetch activity is counted per sync session, a session being one start of the engine named by
// its start generation; reports of another generation change nothing. The display flag rises
// with isSyncingDown but falls only 1 s (on the injected clock) after it, so it stays up through
// any shorter gap between two fetch activities.
class SyncActivityReporter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncingDown READ isSyncingDown NOTIFY isSyncingDownChanged)
    Q_PROPERTY(bool isDisplaySyncingDown READ isDisplaySyncingDown NOTIFY isDisplaySyncingDownChanged)
    Q_PROPERTY(bool hasCompletedInitialSyncDown READ hasCompletedInitialSyncDown NOTIFY
            hasCompletedInitialSyncDownChanged)
    Q_PROPERTY(bool initialSyncFailed READ initialSyncFailed NOTIFY initialSyncFailedChanged)
    Q_PROPERTY(bool isSyncEngineActive READ isSyncEngineActive NOTIFY isSyncEngineActiveChanged)
    Q_PROPERTY(bool isQuotaExceeded READ isQuotaExceeded NOTIFY isQuotaExceededChanged)
    Q_PROPERTY(bool isSignedOut READ isSignedOut NOTIFY isSignedOutChanged)
    Q_PROPERTY(bool accountMismatch READ accountMismatch NOTIFY accountMismatchChanged)

public:
    // The program's clock: composition roots and tests that never lower the flag by time.
    explicit SyncActivityReporter(QObject *parent = nullptr);
    explicit SyncActivityReporter(Clock &clock, QObject *parent = nullptr);
    ~SyncActivityReporter() override;

    static constexpr std::chrono::milliseconds displayDebounce { 1000 };

    // At least one fetch activity of the current session runs.
    bool isSyncingDown() const { return m_isSyncingDown; }
    // isSyncingDown as views show it: falls 1 s after it.
    bool isDisplaySyncingDown() const { return m_isDisplaySyncingDown; }
    // This session's first download finished (a fetch ended with nothing else running or
    // requested; also once the session ends).
    bool hasCompletedInitialSyncDown() const { return m_hasCompletedInitialSyncDown; }
    // The last fetch request failed with nothing else running or requested.
    bool initialSyncFailed() const { return m_initialSyncFailed; }
    // A session runs: the engine started and is not waiting for the account.
    bool isSyncEngineActive() const { return m_isSyncEngineActive; }
    // The cloud storage was found full and no send succeeded since.
    bool isQuotaExceeded() const { return m_isQuotaExceeded; }
    // The account signed out during this session.
    bool isSignedOut() const { return m_isSignedOut; }
    // The signed-in account is not the one this library syncs with: uploads and fetches wait
    // until the user adopts it or the library's account returns. The engine sets and clears it;
    // sessions leave it alone, since the check runs before a session begins.
    bool accountMismatch() const { return m_accountMismatch; }

    int sessionGeneration() const { return m_sessionGeneration; }
    int activeFetches() const { return m_activeFetches; }

    // ---- Sessions (the engine's start and stop) --------------------------------------------

    // Right after the cloud engine was created: a fresh session of that generation.
    Q_INVOKABLE void beginSession(int generation);
    // The engine stopped working without a new session (not signed in, signed out): its counts
    // go, the generation and the session's answers stay.
    Q_INVOKABLE void markEngineInactive();
    // The engine was torn down. Without force, only the current generation's end counts.
    Q_INVOKABLE void endSession(int generation, bool force);

    // ---- Fetch reports ---------------------------------------------------------------------

    // Before each fetch call of the cloud engine.
    Q_INVOKABLE void reportFetchRequested(int generation);
    // A fetch activity (a cloud engine pass, a hot-lane query) began or ended.
    Q_INVOKABLE void reportFetchActivityBegan(int generation);
    Q_INVOKABLE void reportFetchActivityEnded(int generation);
    // The fetch call returned (true on success), or was skipped or failed.
    Q_INVOKABLE void reportFetchEnded(int generation, bool succeeded);

    // ---- Setters ---------------------------------------------------------------------------

    Q_INVOKABLE void setIsQuotaExceeded(bool value);
    Q_INVOKABLE void setIsSignedOut(bool value);
    Q_INVOKABLE void setAccountMismatch(bool value);
    // Through the display debounce, as the fetch reports set it.
    Q_INVOKABLE void setIsSyncingDown(bool value);
    Q_INVOKABLE void setIsSyncEngineActive(bool value);
    Q_INVOKABLE void setHasCompletedInitialSyncDown(bool value);

Q_SIGNALS:
    void isSyncingDownChanged();
    void isDisplaySyncingDownChanged();
    void hasCompletedInitialSyncDownChanged();
    void initialSyncFailedChanged();
    void isSyncEngineActiveChanged();
    void isQuotaExceededChanged();
    void isSignedOutChanged();
    void accountMismatchChanged();

private:
    using Signal = void (SyncActivityReporter::*)();
    void assign(std::atomic<bool> &flag, bool value, Signal changed);
    void setSyncingDownDirectly(bool value);
    void setDisplaySyncingDown(bool value);
    void cancelDisplayDebounce();
    void clearFetchCounts();
    int pendingRequestSum() const;

    Clock &m_clock;
    std::atomic<bool> m_isSyncingDown { false };
    std::atomic<bool> m_isDisplaySyncingDown { false };
    std::atomic<bool> m_hasCompletedInitialSyncDown { false };
    std::atomic<bool> m_initialSyncFailed { false };
    std::atomic<bool> m_isSyncEngineActive { false };
    std::atomic<bool> m_isQuotaExceeded { false };
    std::atomic<bool> m_isSignedOut { false };
    std::atomic<bool> m_accountMismatch { false };
    int m_activeFetches = 0;
    QHash<int, int> m_pendingFetchRequests; // generation -> requests whose activity has not begun
    QHash<int, int> m_activeFetchesByGeneration;
    int m_sessionGeneration = 0;
    Clock::Handle m_displayDebounceTask;
};

} // namespace tessaly
