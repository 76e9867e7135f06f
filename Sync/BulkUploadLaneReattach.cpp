// After a launch (and every engine restart): finds the lane's long-lived operations again,
// forgets those the cloud no longer knows, and gives owned names no operation covers back.
#include "Sync/BulkUploadLane.h"

#include "Platform/Thermal/ThermalStateSource.h"

namespace tessaly {

namespace {

// Collects the names that some in-flight entry lists. An owned name missing from this set has no
// tracked operation that will ever report on it.
QSet<QString> coveredNames(const BulkInflightTable &inflight)
{
    QSet<QString> covered;
    for (const auto &[id, info] : inflight) {
        for (const QString &name : info.recordNames)
            covered.insert(name);
    }
    return covered;
}

} // namespace

// Queues the work on the lane's executor, so it takes its turn with the phases and results posted
// there.
QCoro::Task<> BulkUploadLane::reattachInFlightOperations(Engine engine)
{
    return m_executor.run([this, engine = std::move(engine)]() -> QCoro::Task<> { co_await reattachNow(engine); });
}

QCoro::Task<> BulkUploadLane::reclaimStrandedOwned(Engine engine)
{
    return m_executor.run([this, engine = std::move(engine)]() -> QCoro::Task<> {
        co_await reclaimStrandedOwnedNow(engine);
    });
}

// Hands back owned names that no entry covers: with a, b and c owned and one entry listing a and
// b, only c goes back. reattachNow ends with this on each of its exits, after any purge, so names
// of purged entries are included.
void BulkUploadLane::releaseOrphans(const Engine &engine)
{
    const QSet<QString> covered = coveredNames(m_inflight);
    QStringList orphans;
    for (const QString &name : m_ownedNames) {
        if (!covered.contains(name))
            orphans.append(name);
    }
    if (orphans.isEmpty())
        return;
    // Sorted so that the same names go back in the same order each time.
    orphans.sort();
    qCInfo(lcBulk, "reattach: releasing %lld orphaned owned record(s) → CKSyncEngine retries", qlonglong(orphans.size()));
    returnOwnershipNow(orphans, engine, true, std::nullopt);
}

QCoro::Task<> BulkUploadLane::reattachNow(Engine engine)
{
    if (m_inflight.empty() || !m_database) {
        releaseOrphans(engine);
        co_return;
    }
    const CloudResult<QStringList> listed = co_await m_database->fetchAllLongLivedOperationIDs();
    // A failed listing does not show which operations are gone, so no entry is purged and the
    // names they list stay covered; only real orphans are released.
    if (!listed.ok()) {
        qCCritical(lcBulk, "reattach: fetchAllLongLivedOperationIDs failed: %s", qPrintable(listed.error().description()));
        releaseOrphans(engine);
        co_return;
    }
    const QStringList ids = listed.value();

    auto &claims = BulkOperationClaims::shared();
    QStringList stale;
    // An entry is stale only if the cloud does not list it and this process holds no claim on it.
    // A claimed operation may have left the cloud's list while its result still waits to be
    // applied here. The ids are gathered first because erasing inside this loop would invalidate
    // its iterator.
    for (const auto &[id, info] : m_inflight) {
        if (!ids.contains(id) && !claims.state(id))
            stale.append(id);
    }
    if (!stale.isEmpty()) {
        for (const QString &id : stale)
            m_inflight.erase(id);
        persistInflight();
        qCDebug(lcBulk, "reattach: purged %lld stale inflight entries", qlonglong(stale.size()));
    }
    qCDebug(lcBulk, "reattach: %lld long-lived op(s) found, %lld tracked", qlonglong(ids.size()),
        qlonglong(m_inflight.size()));

    for (const QString &id : ids) {
        const auto tracked = m_inflight.find(id);
        if (tracked == m_inflight.end())
            continue; // not one of ours
        // The result has arrived and its handler has yet to finish. Removing the entry now would
        // make its names look like orphans and send them back to the engine too early.
        if (claims.state(id) == BulkOperationClaimState::terminalPending) {
            qCInfo(lcBulk, "reattach: op %s is terminal-pending — keeping its persisted ownership",
                qPrintable(id.left(8)));
            continue;
        }
        if (claims.state(id) == BulkOperationClaimState::active) {
            // Added in this process (by this lane or an earlier one): its result is on its way
            // through the callbacks given at its submission, and delivering it a second time
            // would apply it twice.
            qCInfo(lcBulk, "reattach: op %s already added this process — skipping duplicate add()",
                qPrintable(id.left(8)));
            continue;
        }
        // Copied, because the result's handler may erase the table entry during the await below
        // and leave the iterator dangling.
        const BulkOperationInfo entry = tracked->second;
        BulkOperationClaims::shared().registerOnce(id);
        // Bookkept before the await: the container hands the stored result to the callbacks
        // during the reattach, and the result's own work item may run at the next suspension.
        m_activeOperations.insert(id);
        CloudLongLivedCallbacks callbacks = makeOperationCallbacks(id, entry.recordNames, entry.phase, engine);
        const CloudResult<void> attached = co_await m_database->reattachLongLivedOperation(id, callbacks);
        // The entry stays in the table after a failure, so its names remain covered and
        // releaseOrphans does not return them.
        if (!attached.ok()) {
            m_activeOperations.remove(id);
            // Only a claim that is still active is dropped, which lets a later reattach try again.
            // If the completion came in meanwhile the claim is terminal-pending, and
            // finishOperation removes it.
            if (claims.state(id) == BulkOperationClaimState::active)
                claims.remove(id);
            qCCritical(lcBulk, "reattach: fetchLongLivedOperation %s failed: %s", qPrintable(id.left(8)),
                qPrintable(attached.error().description()));
            continue;
        }
        // The cancellation was recorded in the entry before this reattach, so it is issued again
        // now that the operation is back in hand.
        if (entry.cancellationRequested.value_or(false))
            cancelOperation(id);
        qCDebug(lcBulk, "reattach: op %s re-attached, phase=%s, names=%lld", qPrintable(id.left(8)),
            qPrintable(bulkPhaseName(entry.phase)), qlonglong(entry.recordNames.size()));
    }
    releaseOrphans(engine);
}

// Unlike releaseOrphans, this submits the uncovered names again through the lane instead of
// returning them to the engine. Among them are the names runPhase leaves owned when its thermal
// wait is exhausted.
QCoro::Task<> BulkUploadLane::reclaimStrandedOwnedNow(Engine engine)
{
    const ThermalState state = thermalState();
    // Nothing is handed back while the device is hot; the names stay owned for a later call.
    if (state == ThermalState::serious || state == ThermalState::critical) {
        qCInfo(lcBulk, "reclaimStrandedOwned: declined — device still hot");
        co_return;
    }
    const QSet<QString> covered = coveredNames(m_inflight);
    QStringList stranded;
    for (const QString &name : m_ownedNames) {
        // A claimed name has no entry yet because a phase is still preparing it; submitting it
        // here as well would work on it twice.
        if (!covered.contains(name) && !m_claiming.contains(name))
            stranded.append(name);
    }
    if (stranded.isEmpty())
        co_return;
    stranded.sort();
    qCInfo(lcBulk, "reclaimStrandedOwned: re-attempting %lld owned record(s) with no inflight op",
        qlonglong(stranded.size()));
    co_await submitInBatchesNow(stranded, engine);
}

} // namespace tessaly
