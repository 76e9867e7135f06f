#pragma once

#include "Core/Clock.h"
#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudRecordZoneChangeBatch.h"
#include "Platform/Cloud/CloudSyncEngineState.h"
#include "Platform/Cloud/CloudSyncEvent.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tessaly {

class CloudService;
class CloudSyncEngine;

// What a sync engine asks of the code that owns the synced data. Both calls run on the engine's
// thread. A handler must not await fetchChanges() or sendChanges() of the engine that called it
// (the engine waits for the handler); it may start them without waiting.
class CloudSyncEngineDelegate {
public:
    virtual ~CloudSyncEngineDelegate() = default;
    // Events come one at a time, in order: the next is delivered only after this task finished.
    // The event is the handler's own: a sent or fetched batch moves on without a copy.
    virtual QCoro::Task<> handleEvent(CloudSyncEvent event) = 0;
    // The next changes to send, usually made with CloudRecordZoneChangeBatch::make() from the
    // engine's pending changes; none when there is nothing (more) to send in this pass.
    virtual QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &context, CloudSyncEngine &engine)
        = 0;
};

// Keeps one database in step with local data the way the delegate wants it: it remembers what
// is still to send, fetches what others changed since its tokens, and reports everything as
// events. Passes over the database never touch local data themselves; they only call the
// delegate.
//
// The one rule it never breaks: a change token moves only after the event carrying the changes
// up to it was handled, and a sent change leaves the pending changes only after the event
// reporting it was handled. The state-update events carry exactly that, so a process killed at
// any point fetches again or sends again on its next run, and never skips anything.
//
// Lives on the thread that made it. The database, the delegate, the service and the clock must
// outlive it; destroying it ends its passes quietly at their next step.
class CloudSyncEngine : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        CloudDatabase &database;
        // What an earlier engine's last state-update event carried; none starts afresh.
        std::optional<QByteArray> stateSerialization;
        CloudSyncEngineDelegate &delegate;
        Clock &clock;
        // For account changes and pushes; none in tests that need neither.
        CloudService *service = nullptr;
        // Fetch on a push and send soon after new pending changes; off in tests that drive the
        // engine by hand.
        bool automaticallySync = true;
        int recordsPerBatch = kCloudRecordsPerModify;
        // The delegate leaves the changes of changesInFlight() out of its batches: a send pass
        // then asks for the next batch and hands it to the database while the one before is
        // still being saved, and once that one is answered, hands over the one after while its
        // event is handled (at most two requests wait with the database), so that the database
        // does not wait on the delegate between two requests. Off for delegates that pick their
        // batches without looking.
        bool overlapSends = false;
    };

    // How long new pending changes wait for more before an automatic send.
    static constexpr std::chrono::milliseconds kAutomaticSendDelay { 1000 };

    explicit CloudSyncEngine(Configuration configuration, QObject *parent = nullptr);
    ~CloudSyncEngine() override;

    CloudSyncEngineState &state() { return m_state; }
    const CloudSyncEngineState &state() const { return m_state; }
    // Why the configured state could not be read (the engine then started afresh).
    const std::optional<QString> &stateRestoreError() const { return m_stateRestoreError; }
    int recordsPerBatch() const { return m_recordsPerBatch; }
    // Whether a send pass hands a batch over before the one before it was reported.
    bool overlapsSends() const { return m_overlapSends; }
    // The changes of the send requests handed to the database whose sent event was not handled
    // yet: they are still pending, and a batch made meanwhile must not carry them again.
    const QSet<CloudPendingRecordZoneChange> &changesInFlight() const { return m_changesInFlight; }

    // One fetch pass over every zone the database reports changed, after the running one when
    // one runs (callers during a pass share one pass after it). Ends when every event of the
    // pass was handled. A cancelled pass answers operationCancelled (20).
    QCoro::Task<CloudResult<void>> fetchChanges(CloudSyncOptions options = {});
    // One send pass: pending zone changes, then batches from the delegate until it has none or
    // offers only changes this pass already tried. Coalesced like fetchChanges(). A request that
    // failed as a whole answers its error; record-level failures come in the sent event.
    QCoro::Task<CloudResult<void>> sendChanges(CloudSyncOptions options = {});
    // Ends the running passes at their next step, without further events; their callers get
    // operationCancelled (20).
    void cancelOperations();

Q_SIGNALS:
    // A delegate's handler returned (the engine's own turn-taking; also useful to watch).
    void eventHandled();
    // A fetch or send pass ended.
    void passFinished();

private:
    struct PassOutcome;
    struct SendRequest;
    struct Lane {
        bool running = false;
        std::shared_ptr<PassOutcome> followUp;
    };
    using Pass = QCoro::Task<CloudResult<void>> (*)(QPointer<CloudSyncEngine>, CloudSyncContext, uint64_t);

    static QCoro::Task<CloudResult<void>> runCoalesced(
        QPointer<CloudSyncEngine> self, Lane CloudSyncEngine::*lane, Pass pass, CloudSyncContext context);
    static QCoro::Task<CloudResult<void>> fetchPass(
        QPointer<CloudSyncEngine> self, CloudSyncContext context, uint64_t epoch);
    static QCoro::Task<CloudResult<void>> fetchDatabaseChanges(
        QPointer<CloudSyncEngine> self, uint64_t epoch);
    static QCoro::Task<CloudResult<void>> fetchZone(
        QPointer<CloudSyncEngine> self, CloudZoneID zone, uint64_t epoch);
    static QCoro::Task<CloudResult<void>> sendPass(
        QPointer<CloudSyncEngine> self, CloudSyncContext context, uint64_t epoch);
    static QCoro::Task<CloudResult<void>> sendDatabaseChanges(QPointer<CloudSyncEngine> self, uint64_t epoch);
    // Asks the delegate for the next batch and hands it to the database; none when there is
    // nothing (more) to send in this pass, or the pass was stopped.
    static QCoro::Task<std::shared_ptr<SendRequest>> startBatch(QPointer<CloudSyncEngine> self,
        CloudSyncContext context, QSet<CloudPendingRecordZoneChange> *tried, uint64_t epoch);
    // Waits for the database's answer to a started batch, keeping it in the request; false when
    // the pass was stopped meanwhile.
    static QCoro::Task<bool> awaitAnswer(
        QPointer<CloudSyncEngine> self, std::shared_ptr<SendRequest> request, uint64_t epoch);
    // Waits for the database's answer to a started batch and reports it; the error of a request
    // that failed as a whole or in part.
    static QCoro::Task<CloudResult<void>> finishBatch(
        QPointer<CloudSyncEngine> self, std::shared_ptr<SendRequest> request, uint64_t epoch);
    // Hands one event to the delegate in its turn; false when the engine went meanwhile.
    static QCoro::Task<bool> deliver(QPointer<CloudSyncEngine> self, CloudSyncEvent::Payload payload);
    // Announces the current state unless the last announced one already is.
    static QCoro::Task<bool> deliverState(QPointer<CloudSyncEngine> self);
    static QCoro::Task<> followAccount(QPointer<CloudSyncEngine> self);
    static bool stopped(const QPointer<CloudSyncEngine> &self, uint64_t epoch);

    void onPendingChange(bool added);
    void scheduleAutomaticSend(std::chrono::milliseconds delay);
    void scheduleAutomaticFetch();
    void stateChanged() { ++m_stateVersion; }

    CloudDatabase &m_database;
    CloudSyncEngineDelegate &m_delegate;
    Clock &m_clock;
    CloudService *m_service;
    const bool m_automaticallySync;
    const int m_recordsPerBatch;
    const bool m_overlapSends;
    CloudSyncEngineState m_state;
    std::optional<QString> m_stateRestoreError;

    bool m_delivering = false;
    uint64_t m_stateVersion = 0;
    uint64_t m_announcedStateVersion = 0;
    uint64_t m_cancelEpoch = 0;
    Lane m_fetchLane;
    Lane m_sendLane;
    QSet<CloudPendingRecordZoneChange> m_changesInFlight;
    Clock::Handle m_automaticSend;
    Clock::Handle m_automaticFetch;
};

} // namespace tessaly
