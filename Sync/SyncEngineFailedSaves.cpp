/*
 * Turns each save the cloud refused into a decision about its record. An error is mapped to one
 * rule, and the rule is applied to a work object that the whole call shares and that
 * reconcileFailedSaves receives at the end. The local rows are read once beforehand, so every
 * decision of a call rests on the same snapshot. Saves are taken strictly one after another, and a
 * lost sign-in abandons the rest together with the second phase. Conflicts compare edit dates: the
 * result is either a merged record kept in m_conflictResolvedRecords and queued again, or an entry
 * left for the second phase.
 */
#include "Sync/SyncEngine.h"

#include "Drawing/RedactionUnion.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/CloudErrorCodeName.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncErrorClassification.h"
#include "Sync/SyncLogging.h"

#include <algorithm>
#include <limits>

namespace tessaly {

// Failed saves, first phase: each failed save is looked at once, in event order, and either
// handled at once (a conflict resolved onto the server's copy, the quota flag) or sorted into
// the call's working values for the second phase (SyncEngineReconcile.cpp).

namespace {

// The save's date as milliseconds, the distant past when absent.
int64_t msOrDistantPast(const std::optional<QDateTime> &when)
{
    // An absent date sorts before every real one, and two absent dates are equal. Callers compare
    // with a strict "greater than", so an edit without a date never counts as newer.
    return when ? when->toMSecsSinceEpoch() : std::numeric_limits<int64_t>::min();
}

bool holdsAsset(const CloudRecord &record, const QString &key)
{
    return record.valueAs<CloudAsset>(key).has_value();
}

// The annotations a save carried, for a conflict whose row could not be read.
bool recordCarriesAnnotations(const CloudRecord &record)
{
    // A missing field, an empty text and the empty list "[]" all mean no annotations. The text is
    // compared, not parsed.
    const std::optional<QString> text = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
    return text && !text->isEmpty() && *text != QStringLiteral("[]");
}

} // namespace

// Sorts by error code alone, without looking at the record or its row. An error that yields no
// cloud code, and a code not listed here, both end as failed, which is reported and not queued
// again by the triage.
FailedSaveRule failedSaveRule(const CloudError &error)
{
    const std::optional<CloudErrorCode> code = error.cloudCode();
    if (!code)
        return FailedSaveRule::failed;
    switch (*code) {
    // These codes say nothing against the record itself, so it is sent again unchanged.
    case CloudErrorCode::internalError:
    case CloudErrorCode::networkUnavailable:
    case CloudErrorCode::networkFailure:
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::requestRateLimited:
    case CloudErrorCode::operationCancelled:
    case CloudErrorCode::batchRequestFailed:
    case CloudErrorCode::zoneBusy:
        return FailedSaveRule::resend;
    case CloudErrorCode::unknownItem:
        return FailedSaveRule::staleTag;
    case CloudErrorCode::zoneNotFound:
    case CloudErrorCode::userDeletedZone:
        return FailedSaveRule::zoneGone;
    case CloudErrorCode::serverRecordChanged:
        return FailedSaveRule::conflict;
    case CloudErrorCode::notAuthenticated:
        return FailedSaveRule::notAuthenticated;
    case CloudErrorCode::quotaExceeded:
        return FailedSaveRule::quotaExceeded;
    case CloudErrorCode::assetFileNotFound:
        return FailedSaveRule::assetFileNotFound;
    case CloudErrorCode::invalidArguments:
        return FailedSaveRule::schemaMismatch;
    default:
        return FailedSaveRule::failed;
    }
}

// Gives the key under which failures are counted. Outside the cloud domain the domain stays in the
// text, because the same number can mean something else there: code 4 of domain "X" becomes "X 4".
QString failedSaveCodeText(const CloudError &error)
{
    if (error.domain == cloudErrorDomain())
        return cloudErrorCodeName(error.code);
    return QStringLiteral("%1 %2").arg(error.domain).arg(error.code);
}

std::optional<QDateTime> recordDate(const CloudRecord &record, const QString &key)
{
    const std::optional<CloudDate> date = record.valueAs<CloudDate>(key);
    if (!date)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(date->msSinceEpoch, Qt::UTC);
}

// Each early return leaves the decision to the server's copy. Only a row with at least one share
// flag, no annotations and an unconfirmed original gets as far as the dates, where a tie also goes
// to the server.
bool isSharedLocalEditNewer(const Screenshot *row, const std::optional<QDateTime> &serverEditedAt)
{
    if (!row)
        return false;
    if (!row->isShared && !row->sharedOut)
        return false;
    if (row->hasAnnotations())
        return false;
    if (row->originalConfirmedOnServer)
        return false;
    return msOrDistantPast(row->editedAt) > msOrDistantPast(serverEditedAt);
}

// A linear search keeps the codes in the order they first appeared: A, B, A gives A twice, then B
// once.
void SyncEngine::FailedSaveWork::countCode(const QString &text)
{
    for (auto &[code, count] : codeCounts) {
        if (code == text) {
            ++count;
            return;
        }
    }
    codeCounts.emplace_back(text, 1);
}

// One wait serves the whole call, so the longest request wins: delays of 3, 30 and 10 seconds
// leave 30.
void SyncEngine::FailedSaveWork::resend(const CloudRecordID &id, double delay)
{
    requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(id));
    retryAfter = std::max(retryAfter, delay);
}

QCoro::Task<> SyncEngine::handleFailedSaves(
    std::vector<CloudSyncEvents::FailedRecordSave> failed, CloudSyncEngine *engine, int generation)
{
    // Checked here too, so that a direct call reaches the scripted operation just as one through
    // runHandleFailedSaves does.
    if (m_recordOperations.handleFailedSaves) {
        auto scripted = m_recordOperations.handleFailedSaves(*this, std::move(failed), engine, generation);
        co_await scripted;
        co_return;
    }
    if (failed.empty())
        co_return;
    QStringList names;
    for (const CloudSyncEvents::FailedRecordSave &save : failed)
        names.append(save.record.recordID().recordName);
    auto reading = fetchScreenshots(names);
    auto localRows = std::make_shared<const QHash<QString, Screenshot>>(co_await reading);
    // The engine may have been stopped or replaced while the read was suspended. The generation is
    // compared as well, since a later engine could sit at the same address.
    if (!m_engine || m_engine.get() != engine || m_startGeneration != generation)
        co_return;

    auto work = std::make_shared<FailedSaveWork>();
    work->failedSaveCount = int(failed.size());
    for (CloudSyncEvents::FailedRecordSave &save : failed) {
        auto triage = triageFailedSave(std::move(save), work, localRows, generation);
        // Awaited before the next save starts, so no two triages change the work object at once.
        // On false, what was collected is dropped and reconcileFailedSaves does not run.
        if (!co_await triage)
            co_return;
    }
    auto reconciling = reconcileFailedSaves(work, engine, generation);
    co_await reconciling;
}

QCoro::Task<bool> SyncEngine::triageFailedSave(CloudSyncEvents::FailedRecordSave save,
    std::shared_ptr<FailedSaveWork> work, std::shared_ptr<const QHash<QString, Screenshot>> localRows,
    int generation)
{
    const CloudRecordID id = save.record.recordID();
    const QString name = id.recordName;
    // Refers into save, so it must not be read after the conflict case has moved save away; id and
    // name are copies.
    const CloudError &error = save.error;
    work->countCode(failedSaveCodeText(error));

    switch (failedSaveRule(error)) {
    case FailedSaveRule::resend:
        work->resend(id, retryAfterSeconds(error));
        co_return true;
    case FailedSaveRule::staleTag:
        qCInfo(lcSync,
            "unknownItem (stale change tag) %s — clearing stored change tag, re-enqueuing as fresh insert",
            qPrintable(name));
        // Only noted here; the stored tag is not touched in this phase.
        work->staleTagNames.append(name);
        work->resend(id, retryAfterSeconds(error));
        co_return true;
    case FailedSaveRule::zoneGone:
        // Queued without a delay of its own, unlike the resend cases. The flag is set once however
        // many saves the missing zone refused.
        work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(id));
        work->needsZoneRecreate = true;
        co_return true;
    case FailedSaveRule::notAuthenticated: {
        auto stopping = handleNotAuthenticated(QStringLiteral("handleFailedSaves"), generation);
        co_await stopping;
        co_return false;
    }
    case FailedSaveRule::quotaExceeded: {
        // Awaited, so the flag is set before the triage goes on. The answer itself is not used.
        auto flagging = onReporterThread(
            [](SyncActivityReporter &reporter) {
                reporter.setIsQuotaExceeded(true);
                return true;
            },
            true);
        co_await flagging;
        work->resend(id, retryAfterSeconds(error));
        co_return true;
    }
    case FailedSaveRule::assetFileNotFound: {
        const auto row = localRows->constFind(name);
        bool unrecoverable = false;
        // The original counts as lost only if the row is known, its thumbnail is up and its
        // original is not confirmed. Then a stored path must fail to resolve or, without a path,
        // the row must have no cloudRecordId. A row with neither path nor cloudRecordId is
        // therefore given up, while one with a cloudRecordId is sent again.
        if (row != localRows->cend() && row->thumbnailSynced && !row->originalConfirmedOnServer) {
            if (row->originalPath)
                unrecoverable = !AppFileLocations::resolveOriginalPath(*row->originalPath);
            else
                unrecoverable = !row->cloudRecordId;
        }
        if (unrecoverable) {
            qCInfo(lcSync, "assetFileNotFound %s: original unrecoverably missing — marking permanently failed",
                qPrintable(name));
            work->missingOriginalNames.append(name);
        } else {
            qCInfo(lcSync,
                "assetFileNotFound %s: original recoverable or row unresolved — treating as transient, resending",
                qPrintable(name));
            work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(id));
            // At least five seconds, without shortening a longer wait: 30 stays 30.
            work->retryAfter = std::max(work->retryAfter, 5.0);
        }
        co_return true;
    }
    case FailedSaveRule::schemaMismatch: {
        const QString text
            = noteSyncError(SyncError::fromCloud(error), QStringLiteral("failedSave.schemaMismatch"), true);
        qCCritical(lcSync,
            "schemaMismatch %s: %s — record type/field not deployed to Production; will keep failing until "
            "the schema is deployed",
            qPrintable(name), qPrintable(text));
        // Goes to failedNames and not back into the queue: sending the same fields again would
        // meet the same refusal.
        work->failedNames.append(name);
        co_return true;
    }
    case FailedSaveRule::failed: {
        const QString text = noteSyncError(SyncError::fromCloud(error), QStringLiteral("failedSave"), true);
        qCCritical(lcSync, "failedSave %s: %s", qPrintable(name), qPrintable(text));
        work->failedNames.append(name);
        co_return true;
    }
    case FailedSaveRule::conflict: {
        auto resolving = resolveConflict(std::move(save), work, localRows);
        co_await resolving;
        co_return true;
    }
    }
    co_return true;
}

QCoro::Task<> SyncEngine::resolveConflict(CloudSyncEvents::FailedRecordSave save,
    std::shared_ptr<FailedSaveWork> work, std::shared_ptr<const QHash<QString, Screenshot>> localRows)
{
    // Refers into the save parameter, which lives in the coroutine's frame and so outlasts the
    // wait further down.
    const CloudRecord &record = save.record;
    const CloudRecordID id = record.recordID();
    const QString name = id.recordName;
    if (!save.error.serverRecord) {
        qCCritical(lcSync, "serverRecordChanged with nil serverRecord %s — marking .failed for next-launch retry",
            qPrintable(name));
        work->failedNames.append(name);
        co_return;
    }
    // The server's copy is the base for merging, because it carries the current change tag; a save
    // built on the old tag would be refused again.
    CloudRecord server = *save.error.serverRecord;
    const auto found = localRows->constFind(name);
    // Points into localRows, which the shared pointer keeps alive across suspensions. Null means
    // the row could not be found.
    const Screenshot *row = found == localRows->cend() ? nullptr : &*found;
    const std::optional<QDateTime> serverEditedAt = recordDate(server, QStringLiteral("editedAt"));
    // Taken from the record that was sent, not from the row, which may have been edited since.
    const std::optional<QDateTime> localEditedAt = recordDate(record, QStringLiteral("editedAt"));

    const bool annotated = row ? row->hasAnnotations() : recordCarriesAnnotations(record);
    if (msOrDistantPast(localEditedAt) > msOrDistantPast(serverEditedAt)) {
        const RedactionUnion kept
            = RedactionUnion::of(record.valueAs<QString>(QStringLiteral("annotationsJSON")),
                server.valueAs<QString>(QStringLiteral("annotationsJSON")));
        if (kept.added > 0 && row && !row->annotationsUnreadable) {
            // The server's copy holds redactions the local edit lacks: the row takes them, and
            // goes up again once its pictures show them too. (Annotations this version cannot
            // read are never rewritten here; they count as redacted wherever they go.)
            work->redactionConflicts.push_back({ server, true });
            co_return;
        }
        // Local wins, except over a share's sealed pictures.
        copyLocalValues(record, server, record.changedKeys(), annotated);
        // Without a row to merge into, the record itself keeps the server's redactions.
        if (kept.added > 0 && !row)
            server.setValue(QStringLiteral("annotationsJSON"), *kept.annotationsJSON);
        // Done after the local values are copied, so that index fields among them are cleared too.
        if (server.shareReference())
            clearIndexFields(server);
        // The queue entry holds only the record's id, so the merged record is kept here under its
        // name. A later conflict on the same name replaces it.
        m_conflictResolvedRecords.insert(name, server);
        work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(id));
        co_return;
    }

    const bool alreadyExists = isRecordAlreadyExistsError(&save.error);
    const bool serverHasOriginal = holdsAsset(server, QStringLiteral("original"));
    // Compares the row's own date, so it can be true although the local edit lost above: sent with
    // 1000, server at 2000, row edited again at 3000.
    const bool sharedLocalNewer = isSharedLocalEditNewer(row, serverEditedAt);
    // An ordinary conflict first tries to add the original to the server's copy, and that success
    // ends it before the shared-edit case. A record that already exists is instead set aside when
    // the server lacks the original, and goes on below when it has it.
    if (!alreadyExists) {
        if (supplyOriginal(record, server, annotated)) {
            m_conflictResolvedRecords.insert(name, server);
            work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(id));
            ++work->assetSupplementCount;
            co_return;
        }
    } else if (!serverHasOriginal) {
        work->reconcileCandidates.emplace_back(name, server);
        co_return;
    }
    if (sharedLocalNewer) {
        // The row needs no null check here, as isSharedLocalEditNewer is false without one.
        auto rebuilding = makeRecordWithIndexPayload(*row, server, m_database);
        CloudRecord rebuilt = co_await rebuilding;
        m_conflictResolvedRecords.insert(name, rebuilt);
        work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(id));
        co_return;
    }
    // Nothing is queued: the server's version stands, and name and record are handed on together.
    work->serverWinsNames.append(name);
    work->serverWinsRecords.insert(name, server);
    if (alreadyExists)
        ++work->alreadyExistsReconciledCount;
}

} // namespace tessaly
