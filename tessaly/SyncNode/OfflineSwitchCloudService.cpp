/*
 * Puts an on/off gate in front of a cloud service and its private and shared databases. Each call
 * wraps the matching inner call in a lambda and hands it to gated(), which either answers with a
 * networkUnavailable error or runs the lambda and passes its result back. Both databases are built
 * with the service's own m_offline, which the service's calls read too. Long-lived submissions
 * also pass through kill points that can stop the process.
 */
#include "tessaly/SyncNode/OfflineSwitchCloudService.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>

namespace tessaly {

namespace {

// The crash tests' kill points: when TESSALY_SYNC_NODE_STOP_AT names `point`, the whole node
// stops there (every thread, as a kill would find them) after one line on stderr, for the test
// to kill it at that very point.
void stopIfAskedAt(const char *point, const QString &operationID)
{
    // An unset variable reads as an empty array, which matches no point name, so an ordinary run
    // goes straight on.
    if (qgetenv("TESSALY_SYNC_NODE_STOP_AT") != point)
        return;
    std::fprintf(stderr, "tessaly-sync-node: stopped at %s %s\n", point, qPrintable(operationID));
    std::fflush(stderr);
    // SIGSTOP cannot be caught or ignored. After a SIGCONT the function returns and the operation
    // carries on from here.
    std::raise(SIGSTOP);
}

// Converts into a CloudResult of whatever type the call returns, so callers see a failed result,
// not an exception.
CloudError offlineError()
{
    return CloudError::make(CloudErrorCode::networkUnavailable, QStringLiteral("the node is offline"));
}

// The forwarded call is made only when online: an offline node never reaches the container.
template<class T, class Forward>
QCoro::Task<CloudResult<T>> gated(const std::atomic_bool &offline, Forward forward)
{
    // A QCoro task starts running as soon as it is called, so the flag is read once, during the
    // caller's call; going offline later does not stop a call already forwarded.
    if (offline)
        co_return offlineError();
    // The lambda sits in this coroutine's frame, so the arguments it captured live until the inner
    // task ends.
    QCoro::Task<CloudResult<T>> forwarding = forward();
    co_return co_await forwarding;
}

} // namespace

// Here and below, arguments are captured by value because the method returns once gated() first
// suspends, possibly before the inner call has finished with them.
QCoro::Task<CloudResult<void>> OfflineSwitchCloudDatabase::saveZone(CloudZoneID zone)
{
    return gated<void>(m_offline, [this, zone] { return m_inner.saveZone(zone); });
}

QCoro::Task<CloudResult<void>> OfflineSwitchCloudDatabase::deleteZone(CloudZoneID zone)
{
    return gated<void>(m_offline, [this, zone] { return m_inner.deleteZone(zone); });
}

QCoro::Task<CloudResult<std::vector<CloudZoneID>>> OfflineSwitchCloudDatabase::fetchAllZones()
{
    return gated<std::vector<CloudZoneID>>(m_offline, [this] { return m_inner.fetchAllZones(); });
}

QCoro::Task<CloudResult<CloudRecord>> OfflineSwitchCloudDatabase::fetchRecord(CloudRecordID id, QStringList desiredKeys)
{
    return gated<CloudRecord>(m_offline, [this, id, desiredKeys] { return m_inner.fetchRecord(id, desiredKeys); });
}

QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
OfflineSwitchCloudDatabase::fetchRecords(std::vector<CloudRecordID> ids, QStringList desiredKeys)
{
    return gated<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>(
        m_offline, [this, ids, desiredKeys] { return m_inner.fetchRecords(ids, desiredKeys); });
}

QCoro::Task<CloudResult<CloudModifyResults>> OfflineSwitchCloudDatabase::modifyRecords(CloudModifyRequest request)
{
    return gated<CloudModifyResults>(m_offline, [this, request] { return m_inner.modifyRecords(request); });
}

QCoro::Task<CloudResult<CloudZoneChanges>> OfflineSwitchCloudDatabase::fetchZoneChanges(
    CloudZoneID zone, std::optional<CloudChangeToken> since, int limit)
{
    return gated<CloudZoneChanges>(
        m_offline, [this, zone, since, limit] { return m_inner.fetchZoneChanges(zone, since, limit); });
}

QCoro::Task<CloudResult<CloudDatabaseChanges>> OfflineSwitchCloudDatabase::fetchDatabaseChanges(
    std::optional<CloudChangeToken> since)
{
    return gated<CloudDatabaseChanges>(m_offline, [this, since] { return m_inner.fetchDatabaseChanges(since); });
}

QCoro::Task<CloudResult<std::vector<CloudRecord>>> OfflineSwitchCloudDatabase::performQuery(CloudQuery query)
{
    return gated<std::vector<CloudRecord>>(m_offline, [this, query] { return m_inner.performQuery(query); });
}

QCoro::Task<CloudResult<CloudShare>> OfflineSwitchCloudDatabase::createShare(
    CloudRecordID root, QString title, CloudSharePermission publicPermission)
{
    return gated<CloudShare>(m_offline,
        [this, root, title, publicPermission] { return m_inner.createShare(root, title, publicPermission); });
}

QCoro::Task<CloudResult<CloudShare>> OfflineSwitchCloudDatabase::saveShare(CloudShare share)
{
    return gated<CloudShare>(m_offline, [this, share] { return m_inner.saveShare(share); });
}

QCoro::Task<CloudResult<void>> OfflineSwitchCloudDatabase::deleteShare(CloudRecordID shareID)
{
    return gated<void>(m_offline, [this, shareID] { return m_inner.deleteShare(shareID); });
}

QCoro::Task<CloudResult<CloudShare>> OfflineSwitchCloudDatabase::fetchShare(CloudRecordID shareID)
{
    return gated<CloudShare>(m_offline, [this, shareID] { return m_inner.fetchShare(shareID); });
}

// The first kill point lies ahead of the offline check, so it stops an offline node too.
QCoro::Task<CloudResult<void>> OfflineSwitchCloudDatabase::submitLongLivedModify(
    QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
{
    // Submitted by the lane (its in-flight table on disk), not yet applied by the cloud.
    stopIfAskedAt("bulk-submitted", operationID);
    // Applied and its result stored by the cloud, not yet handed to the lane: before the first
    // of its callbacks.
    if (callbacks.perRecordSave) {
        // The capture copies the old callback before the assignment replaces it, so inner is the
        // caller's function, not this wrapper. An unset callback stays unset; wrapping it would
        // make it look present.
        callbacks.perRecordSave = [inner = callbacks.perRecordSave, operationID](
                                      const CloudRecordID &id, const CloudResult<CloudRecord> &saved) {
            stopIfAskedAt("bulk-committed", operationID);
            inner(id, saved);
        };
    }
    if (callbacks.completion) {
        // Uses the same point name as the per-record wrapper, so whichever callback runs first
        // stops the node; when no perRecordSave was given, it is this one.
        callbacks.completion = [inner = callbacks.completion, operationID](
                                   const CloudResult<CloudModifyResults> &results) {
            stopIfAskedAt("bulk-committed", operationID);
            inner(results);
        };
    }
    return gated<void>(m_offline, [this, operationID, request, callbacks] {
        return m_inner.submitLongLivedModify(operationID, request, callbacks);
    });
}

// Offline gives the error, not an empty list, which a caller could take to mean that no operation
// is left to reattach.
QCoro::Task<CloudResult<QStringList>> OfflineSwitchCloudDatabase::fetchAllLongLivedOperationIDs()
{
    return gated<QStringList>(m_offline, [this] { return m_inner.fetchAllLongLivedOperationIDs(); });
}

// The callbacks are passed on unwrapped, so results delivered after a reattach do not hit the
// "bulk-committed" point.
QCoro::Task<CloudResult<void>> OfflineSwitchCloudDatabase::reattachLongLivedOperation(
    QString operationID, CloudLongLivedCallbacks callbacks)
{
    return gated<void>(
        m_offline, [this, operationID, callbacks] { return m_inner.reattachLongLivedOperation(operationID, callbacks); });
}

QCoro::Task<CloudResult<void>> OfflineSwitchCloudDatabase::cancelLongLivedOperation(QString operationID)
{
    return gated<void>(m_offline, [this, operationID] { return m_inner.cancelLongLivedOperation(operationID); });
}

// Keeps references into inner, its two databases included, so inner must outlive this object.
OfflineSwitchCloudService::OfflineSwitchCloudService(CloudService &inner, QObject *parent)
    : CloudService(parent)
    , m_inner(inner)
    , m_private(inner.privateDatabase(), m_offline)
    , m_shared(inner.sharedDatabase(), m_offline)
{
    // These signal-to-signal relays bypass the gate: account and change notices still reach
    // listeners while offline.
    connect(&inner, &CloudService::accountChanged, this, &CloudService::accountChanged);
    connect(&inner, &CloudService::remoteChangeNoticed, this, &CloudService::remoteChangeNoticed);
}

QCoro::Task<CloudResult<CloudShareMetadata>> OfflineSwitchCloudService::fetchShareMetadata(QUrl url)
{
    return gated<CloudShareMetadata>(m_offline, [this, url] { return m_inner.fetchShareMetadata(url); });
}

QCoro::Task<CloudResult<CloudShare>> OfflineSwitchCloudService::acceptShare(CloudShareMetadata metadata)
{
    return gated<CloudShare>(m_offline, [this, metadata] { return m_inner.acceptShare(metadata); });
}

} // namespace tessaly
