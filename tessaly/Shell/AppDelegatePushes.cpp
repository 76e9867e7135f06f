/*
 * Takes remote change notices to the sync engines and carries an incoming share from acceptance to
 * the opened screenshot. A push is logged and counted, then either queued in
 * pendingPushNotifications or handed to routePush(); drainPendingPushNotifications() sends queued
 * payloads down the same path again. Share acceptance runs as one coroutine: accept, fetch,
 * resolve the root record, open it. Both coroutines can outlive the delegate, so they hold it by
 * QPointer and test it before using its members again.
 */
#include "tessaly/Shell/AppDelegate.h"

#include "Core/Logging.h"
#include "Sync/SyncStageTelemetry.h"
#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/AnalyticsBucket.h"
#include "Telemetry/TelemetryService.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)
TESSALY_LOGGING_CATEGORY(lcSharing, "sharing")

namespace {

// The database scope of a cloud change notice, as its "ck"/"met"/"dbs" entry numbers it.
enum DatabaseScope { publicScope = 1, privateScope = 2, sharedScope = 3 };

// The stored type has to match exactly, with no conversion. A key missing from a map yields an
// invalid QVariant, which fails here too, so callers need no separate presence check.
bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool isInteger(const QVariant &value)
{
    // Text such as "3" and a double such as 3.0 are refused, although QVariant could convert both
    // to a number.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// The scope of a database notice, or none when the payload is not one.
std::optional<int> databaseScopeOf(const QVariantMap &payload)
{
    // Each level is checked before the next is read: ck holding met holding dbs = 3 gives 3. The
    // number is not compared with DatabaseScope, so a 7 comes back as 7 and routePush() treats it
    // like a notice without a scope.
    const QVariant ck = payload.value(QStringLiteral("ck"));
    if (!isMap(ck))
        return std::nullopt;
    const QVariant met = ck.toMap().value(QStringLiteral("met"));
    if (!isMap(met))
        return std::nullopt;
    const QVariant dbs = met.toMap().value(QStringLiteral("dbs"));
    if (!isInteger(dbs))
        return std::nullopt;
    return dbs.toInt();
}

const QString route = QStringLiteral("app_delegate");

QString participantStatusText(ShareMetadata::ParticipantStatus status)
{
    switch (status) {
    case ShareMetadata::ParticipantStatus::pending:
        return QStringLiteral("pending");
    case ShareMetadata::ParticipantStatus::accepted:
        return QStringLiteral("accepted");
    case ShareMetadata::ParticipantStatus::removed:
        return QStringLiteral("removed");
    case ShareMetadata::ParticipantStatus::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// What a failed acceptance reports: its description, the outcome when the acceptor named one,
// and the cloud's error code among the result's properties.
QString describeAcceptFailure(
    std::exception_ptr failure, QString &outcome, TelemetryService::Properties &result)
{
    try {
        // failure must not be null, as rethrowing a null exception_ptr is undefined. outcome is
        // written only for an AcceptError; otherwise the caller's own value stands.
        std::rethrow_exception(failure);
    } catch (const ShareAcceptorService::AcceptError &error) {
        outcome = error.kind == ShareAcceptorService::AcceptError::Kind::stalled
            ? QStringLiteral("stalled")
            : QStringLiteral("not_configured");
        return QString::fromUtf8(error.what());
    } catch (const ShareAcceptorService::CloudError &error) {
        result.insert(QStringLiteral("ck_error"), QString::number(error.code));
        return QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// ---- pushes ---------------------------------------------------------------------------------

void AppDelegate::forwardRemoteNotification(const QVariantMap &payload)
{
    const QVariant ckValue = payload.value(QStringLiteral("ck"));
    const bool ck = isMap(ckValue);
    const QVariantMap ckMap = ck ? ckValue.toMap() : QVariantMap();
    const QVariant sid = ckMap.value(QStringLiteral("sid"));
    const QVariant cid = ckMap.value(QStringLiteral("cid"));
    const QVariant ce = ckMap.value(QStringLiteral("ce"));
    qCInfo(lcCapture).noquote() << QStringLiteral(
        "didReceiveRemoteNotification ck=%1 sid=%2 cid=%3 env=%4 → forwarding to sync engine")
                                       .arg(ck ? 1 : 0)
                                       .arg(isText(sid) ? sid.toString() : QStringLiteral("-"))
                                       .arg(isText(cid) ? cid.toString() : QStringLiteral("-"))
                                       .arg(isInteger(ce) ? ce.toLongLong() : -1);

    const std::optional<int> scope = databaseScopeOf(payload);
    // Every push counts as a delivery, routed or queued; a queued one counts again when it is
    // replayed, as it is handled again then.
    SyncStageTelemetry &stages = m_syncStageTelemetry ? *m_syncStageTelemetry : SyncStageTelemetry::shared();
    // An empty scope compares unequal to sharedScope, so a push that names no database is counted
    // as private.
    [[maybe_unused]] auto recording = stages.record(SyncDeliveryStage::pushReceived,
        scope == sharedScope ? QStringLiteral("shared") : QStringLiteral("private"), 1, SyncTrigger::push);
    // Queued pushes wait only until the engines are handed over and the library is migrated,
    // early in the start; each is replayed then, oldest first.
    if (!syncEngine || !migrationsComplete) {
        pendingPushNotifications.append(payload);
        return;
    }
    // A shared-database notice waits for the shared engine (the next drain replays it).
    if (scope == sharedScope && !sharedSyncEngine) {
        pendingPushNotifications.append(payload);
        return;
    }
    // QCoro starts a task at once and lets it run on after its Task object is dropped, so this
    // returns at the first suspension. Both engine conditions above hold at this point, and
    // routePush() relies on them.
    [[maybe_unused]] auto routing = routePush(payload, scope);
}

QCoro::Task<> AppDelegate::routePush(QVariantMap, std::optional<int> databaseScope)
{
    QPointer<AppDelegate> self(this);
    SyncEngineService *engine = syncEngine;
    SharedSyncEngineService *shared = sharedSyncEngine;
    // A fetch may end after the program began to quit and its engines went: what follows it
    // then has nobody to ask.
    const auto enginesStayed = [&] {
        // A living delegate is not enough: AppServices::stop() sets its engine pointers to null
        // while the delegate may still stand, and the raw pointers copied above may then point at
        // released engines.
        return self && self->syncEngine == engine && self->sharedSyncEngine == shared;
    };
    if (databaseScope == sharedScope) {
        // shared is not null here, because forwardRemoteNotification() keeps a shared notice
        // queued until that engine is set.
        QCoro::Task<int64_t> fetching = shared->fetchChanges(SyncTrigger::push);
        co_await std::move(fetching);
    } else if (databaseScope == privateScope) {
        QCoro::Task<> handling = engine->handlePush();
        co_await std::move(handling);
    } else {
        // The scope does not single out the private or the shared database, so both are asked, one
        // after the other. Such a push is not held back for the shared engine, hence the null test
        // on shared.
        QCoro::Task<> handling = engine->handlePush();
        co_await std::move(handling);
        if (!enginesStayed())
            co_return;
        if (shared) {
            QCoro::Task<int64_t> fetching = shared->fetchChanges(SyncTrigger::push);
            co_await std::move(fetching);
        }
    }
    if (!enginesStayed())
        co_return;
    QCoro::Task<> pending = engine->enqueuePending(SyncTrigger::push, false);
    co_await std::move(pending);
}

void AppDelegate::drainPendingPushNotifications()
{
    // Replaying now would only queue every payload again and count each one a second time as a
    // delivery.
    if (!syncEngine || !migrationsComplete)
        return;
    QList<QVariantMap> queued;
    // The queue is emptied first because forwardRemoteNotification() may append to it during the
    // loop. With a private and a shared notice queued and no shared engine yet, the private one is
    // routed and the shared one lands in the fresh list for the next drain.
    queued.swap(pendingPushNotifications);
    for (const QVariantMap &payload : std::as_const(queued))
        forwardRemoteNotification(payload);
}

// ---- share acceptance ------------------------------------------------------------------------

void AppDelegate::acceptCloudKitShare(ShareMetadata metadata)
{
    TelemetryService::track(QStringLiteral("share_accept_handler_entered"),
        { { QStringLiteral("route"), route },
            { QStringLiteral("participant_status"), participantStatusText(metadata.participantStatus) } });
    // Moved only after the event above has read the status. The coroutine owns its copy, so
    // references to metadata stay valid across its suspensions.
    [[maybe_unused]] auto accepting = runShareAcceptance(std::move(metadata));
}

QCoro::Task<> AppDelegate::runShareAcceptance(ShareMetadata metadata)
{
    QPointer<AppDelegate> self(this);
    SharedSyncEngineService *shared = sharedSyncEngine;
    ShareAcceptorService *acceptor = m_platform.shareAcceptor;

    // A share already accepted skips the acceptor and its events, goes straight to the fetch and
    // still counts as accepted for the notice at the end.
    bool accepted = metadata.participantStatus == ShareMetadata::ParticipantStatus::accepted;
    if (!accepted) {
        TelemetryService::Properties result { { QStringLiteral("route"), route } };
        std::exception_ptr failure;
        if (acceptor) {
            try {
                QCoro::Task<> accepting = acceptor->accept(metadata, [] {
                    TelemetryService::track(QStringLiteral("share_accept_operation_started"),
                        { { QStringLiteral("route"), route } });
                });
                co_await std::move(accepting);
                accepted = true;
            } catch (...) {
                // Only kept here and reported below, so a thrown failure and a missing acceptor go
                // through the same steps.
                failure = std::current_exception();
            }
        } else {
            // No acceptor was handed in: the share cannot be accepted.
            failure = std::make_exception_ptr(
                ShareAcceptorService::AcceptError(ShareAcceptorService::AcceptError::Kind::notConfigured));
        }
        if (accepted) {
            result.insert(QStringLiteral("outcome"), QStringLiteral("success"));
        } else {
            // Stands unless describeAcceptFailure() replaces it: a missing acceptor ends as
            // not_configured, while a CloudError with code 9 stays failure and adds ck_error 9.
            QString outcome = QStringLiteral("failure");
            const QString description = describeAcceptFailure(failure, outcome, result);
            qCCritical(lcSharing).noquote()
                << QStringLiteral("CKShare acceptance failed: %1").arg(description);
            ActionFailureReporter::report(QStringLiteral("mac_share_accept"), Error { description, 0 });
            if (self && self->m_platform.showFailureToast)
                self->m_platform.showFailureToast(QStringLiteral("Couldn't accept that share"));
            result.insert(QStringLiteral("outcome"), outcome);
        }
        TelemetryService::track(QStringLiteral("share_accept_result"), result);
    }

    int64_t fetchedCount = 0;
    // Reached after a failed acceptance too. Without a shared engine the count stays 0 and the
    // root record is still resolved.
    if (shared) {
        QCoro::Task<int64_t> fetching = shared->fetchChanges(SyncTrigger::shareAccepted);
        fetchedCount = co_await std::move(fetching);
    }

    // A missing name and one that is not a UUID both give a null id, so both end as no_root_record
    // and nothing is opened.
    const QUuid id = metadata.rootRecordName ? QUuid::fromString(*metadata.rootRecordName) : QUuid();
    if (id.isNull()) {
        TelemetryService::track(QStringLiteral("share_accept_fetch_result"),
            { { QStringLiteral("route"), route },
                { QStringLiteral("outcome"), QStringLiteral("no_root_record") },
                { QStringLiteral("fetched_count_bucket"), AnalyticsBucket::smallCount(fetchedCount) } });
        co_return;
    }
    TelemetryService::track(QStringLiteral("share_accept_fetch_result"),
        { { QStringLiteral("route"), route }, { QStringLiteral("outcome"), QStringLiteral("resolved") },
            { QStringLiteral("fetched_count_bucket"), AnalyticsBucket::smallCount(fetchedCount) },
            { QStringLiteral("record_id"), id.toString(QUuid::WithoutBraces).toUpper() } });
    if (!self)
        co_return;
    // "Share accepted" is told only for a share that really was accepted.
    if (accepted && self->m_platform.notifyShareAccepted)
        self->m_platform.notifyShareAccepted(id);
    if (self->m_platform.openScreenshot)
        self->m_platform.openScreenshot(id, true);
}

} // namespace tessaly
