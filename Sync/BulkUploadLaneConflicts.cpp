// Records the server refused because its version had changed: each is merged with the row (the
// later edit wins) and all of an operation's merged records are saved again in one call, which
// then finishes them the way a normal save does. A conflict whose winning edit lacks redactions of
// the other goes back to the engine instead, once its row holds both sides' redactions.
#include "Sync/BulkUploadLane.h"

#include "Sync/BulkConflictMerge.h"

namespace tessaly {

QCoro::Task<> BulkUploadLane::mergeConflictRecords(
    std::map<QString, CloudError> conflicts, BulkPhase phase, Engine engine)
{
    QStringList names;
    for (const auto &[name, error] : conflicts)
        names.append(name);
    QCoro::Task<BulkLaneStore::Rows> reading = m_store.fetchScreenshots(names);
    const BulkLaneStore::Rows read = co_await reading;

    std::vector<BulkLaneStore::RecordRequest> requests;
    for (const QString &name : std::as_const(names)) {
        const auto row = read.rows.constFind(name);
        if (row != read.rows.constEnd())
            requests.push_back({ *row, includesOriginal(*row, phase) });
    }
    BulkLaneStore::BuiltRecords built;
    if (!requests.empty()) {
        QCoro::Task<BulkLaneStore::BuiltRecords> building = m_store.makeRecords(std::move(requests));
        built = co_await building;
    }
    QHash<QString, const CloudRecord *> localRecords;
    for (const CloudRecord &record : built.records)
        localRecords.insert(record.recordID().recordName, &record);

    std::vector<CloudRecord> merged;
    QStringList mergedNames;
    std::vector<ConflictMergeEntry> entries;
    QStringList retry;
    QStringList gone;
    std::vector<SyncEngine::RedactionConflict> redactionConflicts;
    QStringList handedBack;
    for (const auto &[name, error] : conflicts) {
        const auto row = read.rows.constFind(name);
        const CloudRecord *local = localRecords.value(name);
        if (!error.serverRecord || (row == read.rows.constEnd() && read.unreadable.contains(name))) {
            retry.append(name);
            continue;
        }
        if (row == read.rows.constEnd()) {
            gone.append(name);
            continue;
        }
        if (!local) {
            // A row the record builder gave nothing for cannot be merged; the engine tries it
            // again from the row.
            retry.append(name);
            continue;
        }
        CloudRecord server = *error.serverRecord;
        const bool localNewer = BulkConflictMerge::localIsNewer(*local, server);
        if (!(localNewer && row->annotationsUnreadable)
            && BulkConflictMerge::winnerLacksRedactions(*local, server, localNewer)) {
            // Not saved from here: the row takes both edits' redactions and new pictures first,
            // and the engine sends it from the row.
            redactionConflicts.push_back({ server, localNewer });
            handedBack.append(name);
            continue;
        }
        if (localNewer) {
            BulkConflictMerge::mergeLocalNewer(*local, server, *row);
        } else {
            const auto payload = built.payloads.constFind(name);
            entries.push_back(BulkConflictMerge::mergeServerWins(*local, server, *row,
                payload == built.payloads.constEnd() ? std::nullopt : std::optional(*payload)));
        }
        mergedNames.append(name);
        merged.push_back(std::move(server));
    }
    if (!gone.isEmpty())
        removeOwned(gone); // deleted here meanwhile: nothing to send, nothing to give back
    if (!retry.isEmpty())
        returnOwnershipNow(retry, engine, true, std::nullopt);
    if (!redactionConflicts.empty()) {
        qCInfo(lcBulk, "bulk %s: %lld conflicts keep the redactions of both edits",
            qPrintable(bulkPhaseName(phase)), qlonglong(redactionConflicts.size()));
        QCoro::Task<QStringList> keeping = m_store.mergeKeepingRedactions(std::move(redactionConflicts));
        co_await keeping;
        // A row the merge could not write meets the conflict again when the engine sends it.
        returnOwnershipNow(handedBack, engine, false, std::nullopt);
    }
    if (merged.empty())
        co_return;

    qCInfo(lcBulk, "bulk %s: re-uploading %lld conflict-merged records", qPrintable(bulkPhaseName(phase)),
        qlonglong(merged.size()));
    QCoro::Task<> resaving
        = resaveConflicts(std::move(merged), mergedNames, std::move(entries), phase, engine);
    co_await resaving;
}

QCoro::Task<> BulkUploadLane::resaveConflicts(std::vector<CloudRecord> records, QStringList names,
    std::vector<ConflictMergeEntry> merges, BulkPhase phase, Engine engine)
{
    // The allowed names are read once, here: a later change of them takes the names back
    // through setAllowedNames, not through this call.
    QStringList kept;
    QStringList outside;
    for (const QString &name : std::as_const(names))
        (!m_allowedNames || m_allowedNames->contains(name) ? kept : outside).append(name);
    if (!outside.isEmpty())
        removeOwned(outside);
    if (kept.isEmpty())
        co_return;
    const QSet<QString> keptSet(kept.begin(), kept.end());
    std::vector<CloudRecord> keptRecords;
    for (CloudRecord &record : records) {
        if (keptSet.contains(record.recordID().recordName))
            keptRecords.push_back(std::move(record));
    }
    std::vector<ConflictMergeEntry> keptEntries;
    for (ConflictMergeEntry &entry : merges) {
        if (keptSet.contains(entry.name))
            keptEntries.push_back(std::move(entry));
    }
    if (!m_database) {
        returnOwnershipNow(kept, engine, true, std::nullopt);
        co_return;
    }

    CloudModifyRequest request;
    request.recordsToSave = std::move(keptRecords);
    request.savePolicy = CloudSavePolicy::changedKeys;
    request.atomic = true;
    request.operationGroup = QStringLiteral("bulk.conflictResave");
    QCoro::Task<CloudResult<CloudModifyResults>> saving = m_database->modifyRecords(std::move(request));
    const CloudResult<CloudModifyResults> answer = co_await saving;
    if (!answer.ok()) {
        const CloudError &failure = answer.error();
        qCCritical(lcBulk, "conflict re-save failed: %s", qPrintable(failure.description()));
        std::optional<CloudError> error;
        if (failure.domain == cloudErrorDomain())
            error = failure;
        QCoro::Task<bool> splitting
            = splitAndRetry(error, kept, phase, engine, QStringLiteral("conflict-resave"));
        if (co_await splitting)
            co_return;
        if (hitsAccountOrQuota({}, error))
            armAccountBackoff();
        if (isAccountUnavailable({}, error) && m_callbacks.onAccountUnavailable)
            m_callbacks.onAccountUnavailable();
        // Built afresh from their rows when they are next sent.
        returnOwnershipNow(kept, engine, true, std::nullopt);
        co_return;
    }
    qCDebug(lcBulk, "conflict re-save succeeded for %lld records", qlonglong(kept.size()));

    std::vector<CloudRecord> saved;
    QSet<QString> savedNames;
    std::map<QString, std::optional<CloudError>> unsaved;
    for (const auto &[id, result] : answer->saveResults) {
        if (result.ok()) {
            saved.push_back(result.value());
            savedNames.insert(id.recordName);
        } else {
            unsaved[id.recordName] = result.error().domain == cloudErrorDomain()
                ? std::optional<CloudError>(result.error())
                : std::nullopt;
        }
    }
    for (const QString &name : std::as_const(kept)) {
        if (!savedNames.contains(name) && !unsaved.contains(name))
            unsaved[name] = std::nullopt;
    }

    QCoro::Task<> persisting = persistSystemFields(saved);
    co_await persisting;
    QCoro::Task<> confirming = m_store.confirmIndexPayloads(saved);
    co_await confirming;

    if (!keptEntries.empty()) {
        QCoro::Task<Result<QSet<QUuid>>> merging = m_store.mergeServerWins(std::move(keptEntries));
        const Result<QSet<QUuid>> stashed = co_await merging;
        if (!stashed) {
            qCCritical(lcBulk, "conflict re-save: server-wins annotation merge failed: %s",
                qPrintable(stashed.error().message));
        } else if (!stashed->isEmpty()) {
            QCoro::Task<std::vector<Screenshot>> rereading = m_store.readScreenshots(*stashed);
            std::vector<Screenshot> rows = co_await rereading;
            if (!rows.empty() && m_callbacks.onSyncedScreenshots)
                m_callbacks.onSyncedScreenshots(std::move(rows));
        }
    }

    // A record the server did not save is not uploaded: it goes back to be sent again, never
    // into the marks of the saved ones.
    handBackFailures(unsaved, std::nullopt, engine);
    if (saved.empty())
        co_return;
    if (phase == BulkPhase::phase1) {
        QCoro::Task<> completing = completeSavedPhase1(std::move(saved), engine);
        co_await completing;
    } else {
        QCoro::Task<> completing = completeSavedPhase2(std::move(saved), engine);
        co_await completing;
    }
}

} // namespace tessaly
