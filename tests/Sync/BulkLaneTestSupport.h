#pragma once

#include "Core/ManualClock.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Sync/BulkUploadLane.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <mutex>

namespace tessaly::test {

// The cloud sync engine's pending saves as the lane sees them.
class FakeLaneEngine final : public BulkLaneEngine {
public:
    // The log takes each name as asked for, in call order and with repeats, even when it was not
    // pending. The pending set shows only the net effect.
    void removePendingSaves(const QStringList &names) override
    {
        std::lock_guard lock(m_mutex);
        for (const QString &name : names) {
            m_pending.remove(name);
            m_removed.append(name);
        }
    }
    // A repeated name changes nothing in the set but appears again in the log, which is how a test
    // notices a name returned twice.
    void addPendingSaves(const QStringList &names) override
    {
        std::lock_guard lock(m_mutex);
        for (const QString &name : names) {
            m_pending.insert(name);
            m_added.append(name);
        }
    }
    // Fills the pending set without touching the log, so added() lists only what came in through
    // addPendingSaves().
    void seed(const QStringList &names)
    {
        std::lock_guard lock(m_mutex);
        m_pending.unite(QSet<QString>(names.begin(), names.end()));
    }
    QSet<QString> pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }
    QStringList added() const
    {
        std::lock_guard lock(m_mutex);
        return m_added;
    }
    QStringList removed() const
    {
        std::lock_guard lock(m_mutex);
        return m_removed;
    }

private:
    // Mutable so that the const readers can lock it. They return copies, which stay valid while
    // the lane goes on working.
    mutable std::mutex m_mutex;
    QSet<QString> m_pending;
    QStringList m_added;
    QStringList m_removed;
};

// Library rows in memory; records carry "original" when the lane asks for it.
class FakeLaneStore final : public BulkLaneStore {
public:
    explicit FakeLaneStore(QString originals)
        : m_originals(std::move(originals))
    {
    }
    // A pending row; with an original file in the originals folder unless told otherwise.
    QString addRow(bool withOriginal = true)
    {
        Screenshot row(QUuid::createUuid());
        // Upper case without braces is the form makeRecords() derives from the row's id as well,
        // so rows, original choices and payloads meet under one key.
        const QString name = row.id().toString(QUuid::WithoutBraces).toUpper();
        if (withOriginal) {
            row.originalPath = name + QStringLiteral(".png");
            // Opening for writing is enough to create an empty file, which is all
            // resolveOriginalPath() looks for. The row itself stores the path relative to the
            // originals folder.
            QFile file(m_originals + QLatin1Char('/') + *row.originalPath);
            (void)file.open(QIODevice::WriteOnly);
        }
        std::lock_guard lock(m_mutex);
        m_rows.insert(name, row);
        return name;
    }
    // The name is used as given, while makeRecords() and readScreenshots() go by the row's id.
    // Pass the id's upper-case form without braces unless a mismatch is wanted.
    void setRow(const QString &name, const Screenshot &row)
    {
        std::lock_guard lock(m_mutex);
        m_rows.insert(name, row);
    }
    // An unknown name gives a default-constructed row, not an error.
    Screenshot row(const QString &name) const
    {
        std::lock_guard lock(m_mutex);
        return m_rows.value(name);
    }
    void removeRow(const QString &name)
    {
        std::lock_guard lock(m_mutex);
        m_rows.remove(name);
    }
    // Replaces the whole set, so passing an empty one makes the rows readable again.
    void setUnreadable(QSet<QString> names)
    {
        std::lock_guard lock(m_mutex);
        m_unreadable = std::move(names);
    }
    void failThumbnailMarks(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failThumbnails = fail;
    }
    QSet<QString> uploaded() const
    {
        std::lock_guard lock(m_mutex);
        return m_uploaded;
    }
    QSet<QString> thumbnailsSynced() const
    {
        std::lock_guard lock(m_mutex);
        return m_thumbnails;
    }
    // The include-original choice of each record asked for, by name.
    QHash<QString, bool> lastOriginalChoice() const
    {
        std::lock_guard lock(m_mutex);
        return m_choices;
    }

    QCoro::Task<Rows> fetchScreenshots(QStringList names) override
    {
        Rows rows;
        {
            std::lock_guard lock(m_mutex);
            for (const QString &name : names) {
                // Unreadable is checked first, so a name that also has a row is reported as
                // unreadable and its row is held back. A name found in neither place is left out
                // of both parts of the answer.
                if (m_unreadable.contains(name))
                    rows.unreadable.insert(name);
                else if (m_rows.contains(name))
                    rows.rows.insert(name, m_rows.value(name));
            }
        }
        co_return rows;
    }
    // Fills each record after the fake's own keys (a test's extra values); set before use.
    std::function<void(const Screenshot &, CloudRecord &)> decorate;
    // The outgoing index payloads makeRecords() reports; set before use.
    QHash<QString, SyncEngine::OutgoingIndexPayload> payloads;

    QCoro::Task<BuiltRecords> makeRecords(std::vector<RecordRequest> requests) override
    {
        BuiltRecords built;
        // The lock is held for the whole loop, so decorate must not call this store's locking
        // methods: std::mutex is not recursive and the call would never return.
        std::lock_guard lock(m_mutex);
        for (const RecordRequest &request : requests) {
            const QString name = request.row.id().toString(QUuid::WithoutBraces).toUpper();
            // A later build of the same record overwrites the earlier choice.
            m_choices.insert(name, request.includeOriginal);
            CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, CloudZoneID { QStringLiteral("Screenshots") } });
            // The key exists only when the original was asked for, and LongLivedCloud reads its
            // presence to fill Submitted::original. The path is composed from the name alone; no
            // file is opened or checked.
            if (request.includeOriginal)
                record.setValue(QStringLiteral("original"),
                    CloudAsset { QStringLiteral("/local/") + name + QStringLiteral(".png"), {}, -1 });
            if (decorate)
                decorate(request.row, record);
            if (payloads.contains(name))
                built.payloads.insert(name, payloads.value(name));
            built.records.push_back(record);
        }
        co_return built;
    }
    QCoro::Task<Result<void>> setThumbnailSynced(QStringList names) override
    {
        std::lock_guard lock(m_mutex);
        // Counted before the failure is decided, so thumbnailWrites() includes failed attempts and
        // can show a repeat. A failed call leaves the synced names untouched.
        ++m_thumbnailWrites;
        if (m_failThumbnails)
            co_return makeError(QStringLiteral("disk I/O error"));
        m_thumbnails.unite(QSet<QString>(names.begin(), names.end()));
        co_return Result<void>();
    }
    QCoro::Task<bool> markUploaded(QStringList names) override
    {
        std::lock_guard lock(m_mutex);
        // Every name is recorded, even one whose row was removed in the meantime; only rows that
        // still exist change their sync state.
        m_uploaded.unite(QSet<QString>(names.begin(), names.end()));
        for (const QString &name : names) {
            auto row = m_rows.find(name);
            if (row != m_rows.end())
                row->syncState = Screenshot::SyncState::uploaded;
        }
        co_return true;
    }
    QCoro::Task<> confirmOriginals(std::vector<CloudRecord>) override { co_return; }
    QCoro::Task<Result<void>> persistSystemFields(std::vector<CloudRecord> saved) override
    {
        std::lock_guard lock(m_mutex);
        // Failed attempts count here too, and they keep no change tags.
        ++m_systemFieldWrites;
        if (m_failSystemFields)
            co_return makeError(QStringLiteral("disk I/O error"));
        // The kept tag tells which path saved the record: LongLivedCloud sets "saved" for a
        // long-lived operation and "resaved" for a direct modify without a custom answer.
        for (const CloudRecord &record : saved)
            m_systemFields.insert(record.recordID().recordName, record.recordChangeTag());
        co_return Result<void>();
    }
    QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord> saved) override
    {
        std::lock_guard lock(m_mutex);
        // Names are kept for each record passed in, whether or not makeRecords() reported a
        // payload for it.
        for (const CloudRecord &record : saved)
            m_payloadsConfirmed.insert(record.recordID().recordName);
        co_return;
    }
    QCoro::Task<Result<QSet<QUuid>>> mergeServerWins(std::vector<ConflictMergeEntry> entries) override
    {
        std::lock_guard lock(m_mutex);
        // Entries are recorded before the failure is decided, so merged() also shows those of a
        // failed merge, and a repeated merge appears twice.
        m_merged.insert(m_merged.end(), entries.begin(), entries.end());
        if (m_failMerge)
            co_return makeError(QStringLiteral("database is locked"));
        // Only entries that bring an index are answered. Of two entries, one with incomingIndex
        // and one without, the result holds the first one's id. The name must parse as a UUID, or
        // the null id goes in instead.
        QSet<QUuid> stashed;
        for (const ConflictMergeEntry &entry : entries) {
            if (entry.incomingIndex)
                stashed.insert(QUuid(entry.name));
        }
        co_return stashed;
    }
    QCoro::Task<QStringList> mergeKeepingRedactions(
        std::vector<SyncEngine::RedactionConflict> conflicts) override
    {
        std::lock_guard lock(m_mutex);
        QStringList written;
        // Each conflict is recorded, but only names that have a row are reported as written. The
        // row's content does not change.
        for (const SyncEngine::RedactionConflict &conflict : conflicts) {
            m_redactionConflicts.push_back(conflict);
            if (m_rows.contains(conflict.server.recordID().recordName))
                written.append(conflict.server.recordID().recordName);
        }
        co_return written;
    }
    std::vector<SyncEngine::RedactionConflict> redactionConflicts() const
    {
        std::lock_guard lock(m_mutex);
        return m_redactionConflicts;
    }
    QCoro::Task<std::vector<Screenshot>> readScreenshots(QSet<QUuid> ids) override
    {
        std::vector<Screenshot> rows;
        std::lock_guard lock(m_mutex);
        // Rows are matched by their own id rather than by their key. The answer comes in the
        // hash's order, and ids without a row are simply left out.
        for (const Screenshot &row : std::as_const(m_rows)) {
            if (ids.contains(row.id()))
                rows.push_back(row);
        }
        co_return rows;
    }

    void failSystemFields(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failSystemFields = fail;
    }
    void failMerge(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failMerge = fail;
    }
    // The change tag last kept per record name.
    QHash<QString, QString> systemFields() const
    {
        std::lock_guard lock(m_mutex);
        return m_systemFields;
    }
    int systemFieldWrites() const
    {
        std::lock_guard lock(m_mutex);
        return m_systemFieldWrites;
    }
    int thumbnailWrites() const
    {
        std::lock_guard lock(m_mutex);
        return m_thumbnailWrites;
    }
    QSet<QString> payloadsConfirmed() const
    {
        std::lock_guard lock(m_mutex);
        return m_payloadsConfirmed;
    }
    std::vector<ConflictMergeEntry> merged() const
    {
        std::lock_guard lock(m_mutex);
        return m_merged;
    }
    QString originalsDirectory() const override { return m_originals; }
    std::optional<QString> resolveOriginalPath(const QString &stored) const override
    {
        // A relative path is looked up in the originals folder, so "X.png" becomes originals +
        // "/X.png", while an absolute path is used as it stands. The file must exist at the time
        // of the call.
        const QString path = stored.startsWith(QLatin1Char('/')) ? stored : m_originals + QLatin1Char('/') + stored;
        if (QFile::exists(path))
            return path;
        return std::nullopt;
    }

private:
    // Set in the constructor and never changed, which is why it is read without the lock.
    QString m_originals;
    mutable std::mutex m_mutex;
    QHash<QString, Screenshot> m_rows;
    QSet<QString> m_unreadable;
    QSet<QString> m_uploaded;
    QSet<QString> m_thumbnails;
    QHash<QString, bool> m_choices;
    // These three switches stay on until the test turns them off, so a retry fails as well.
    // LongLivedCloud's operationErrors differ: each entry costs one completion.
    bool m_failThumbnails = false;
    bool m_failSystemFields = false;
    bool m_failMerge = false;
    int m_systemFieldWrites = 0;
    int m_thumbnailWrites = 0;
    QHash<QString, QString> m_systemFields;
    QSet<QString> m_payloadsConfirmed;
    std::vector<ConflictMergeEntry> m_merged;
    std::vector<SyncEngine::RedactionConflict> m_redactionConflicts;
};

// A cloud whose long-lived operations the test drives: each submit is kept (listed) until it
// completes, at once or when the test says so; a kept operation is found again by a later lane.
class LongLivedCloud final : public CloudDatabase {
public:
    // What one submit carried: the names in request order, and for each name whether the record
    // held an original. Entries are never removed, so the list is a history and not the set of
    // running operations.
    struct Submitted {
        QString id;
        QStringList names;
        QHash<QString, bool> original;
    };
    // Complete each operation as it is submitted (else hold it until complete()).
    bool completeAtOnce = true;
    // The operation-level error of the next completions, one each.
    std::vector<CloudError> operationErrors;
    // Operations larger than this fail whole with limitExceeded.
    int recordLimit = 400;
    // Per-record errors by record name.
    QHash<QString, CloudError> recordErrors;
    // Per-record errors reported once, by the first operation that carries the name.
    QHash<QString, CloudError> recordErrorsOnce;

    std::vector<Submitted> submitted() const
    {
        std::lock_guard lock(m_mutex);
        return m_submitted;
    }
    QStringList cancelled() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    // The ids come in the hash's order, not in the order of submission.
    QStringList keptIDs() const
    {
        std::lock_guard lock(m_mutex);
        return m_kept.keys();
    }
    // Forget an operation without a result (as a cloud that lost it).
    void lose(const QString &id)
    {
        std::lock_guard lock(m_mutex);
        m_kept.remove(id);
    }
    // Completes a held operation through the callbacks it was submitted with (same thread as the
    // submit: the test posts it to the lane's thread by completing while the lane awaits nothing).
    void completeHeld(const QString &id)
    {
        // The entry is taken out under the lock, but delivery waits until the lock is released:
        // resultFor() takes the same mutex, and a callback may submit again. An id that is not
        // held, such as one already completed, does nothing.
        Kept kept;
        {
            std::lock_guard lock(m_mutex);
            if (!m_kept.contains(id))
                return;
            kept = m_kept.take(id);
        }
        kept.callbacks.deliver(resultFor(kept.request));
    }

    CloudDatabaseScope scope() const override { return CloudDatabaseScope::privateScope; }
    // Operations this fake does not model answer with an error, so code that starts to depend on
    // one sees a failure and not an empty success.
    QCoro::Task<CloudResult<void>> saveZone(CloudZoneID) override { co_return refused(); }
    QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID) override { co_return refused(); }
    QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() override { co_return refused(); }
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(CloudRecordID, QStringList) override { co_return refused(); }
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetchRecords(
        std::vector<CloudRecordID>, QStringList) override
    {
        co_return refused();
    }
    // The direct modify calls: every request is kept; `modifyAnswer` answers it (unset: each
    // record saved with a new change tag).
    std::function<CloudResult<CloudModifyResults>(const CloudModifyRequest &)> modifyAnswer;
    std::vector<CloudModifyRequest> modifyRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_modifyRequests;
    }
    QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) override
    {
        // The handler is copied under the lock and run outside it, so it may call accessors such
        // as submitted() without blocking on itself.
        std::function<CloudResult<CloudModifyResults>(const CloudModifyRequest &)> answer;
        {
            std::lock_guard lock(m_mutex);
            m_modifyRequests.push_back(request);
            answer = modifyAnswer;
        }
        if (answer)
            co_return answer(request);
        CloudModifyResults results;
        // Without a handler each record is saved. recordErrors, operationErrors and recordLimit
        // are not consulted here; they apply to long-lived operations only.
        for (CloudRecord record : request.recordsToSave) {
            record.setRecordChangeTag(QStringLiteral("resaved"));
            record.clearChangedKeys();
            results.saveResults.emplace_back(record.recordID(), record);
        }
        co_return results;
    }
    QCoro::Task<CloudResult<CloudZoneChanges>> fetchZoneChanges(CloudZoneID, std::optional<CloudChangeToken>, int) override
    {
        co_return refused();
    }
    QCoro::Task<CloudResult<CloudDatabaseChanges>> fetchDatabaseChanges(std::optional<CloudChangeToken>) override
    {
        co_return refused();
    }
    QCoro::Task<CloudResult<std::vector<CloudRecord>>> performQuery(CloudQuery) override { co_return refused(); }
    QCoro::Task<CloudResult<CloudShare>> createShare(CloudRecordID, QString, CloudSharePermission) override
    {
        co_return refused();
    }
    QCoro::Task<CloudResult<CloudShare>> saveShare(CloudShare) override { co_return refused(); }
    QCoro::Task<CloudResult<void>> deleteShare(CloudRecordID) override { co_return refused(); }
    QCoro::Task<CloudResult<CloudShare>> fetchShare(CloudRecordID) override { co_return refused(); }

    // The submit itself always succeeds. Errors set by the test reach the lane through the
    // callbacks, as they belong to the operation's result and not to its start.
    QCoro::Task<CloudResult<void>> submitLongLivedModify(
        QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks) override
    {
        Submitted entry { operationID, {}, {} };
        for (const CloudRecord &record : request.recordsToSave) {
            entry.names.append(record.recordID().recordName);
            entry.original.insert(record.recordID().recordName, record.hasValue(QStringLiteral("original")));
        }
        {
            std::lock_guard lock(m_mutex);
            m_submitted.push_back(entry);
            // A held operation keeps its callbacks and produces no result yet; completeHeld() or a
            // reattach produces it later.
            if (!completeAtOnce) {
                m_kept.insert(operationID, Kept { request, callbacks });
                co_return CloudResult<void>();
            }
        }
        // The lock is free again here, which resultFor() and a callback that submits more work
        // both need. The result is delivered before this call returns, so the receiver must cope
        // with a completion that arrives ahead of the submit's own success.
        callbacks.deliver(resultFor(request));
        co_return CloudResult<void>();
    }
    QCoro::Task<CloudResult<QStringList>> fetchAllLongLivedOperationIDs() override
    {
        std::lock_guard lock(m_mutex);
        // An operation completed at once is never kept, so only held ones are listed.
        co_return m_kept.keys();
    }
    QCoro::Task<CloudResult<void>> reattachLongLivedOperation(QString operationID, CloudLongLivedCallbacks callbacks) override
    {
        Kept kept;
        {
            std::lock_guard lock(m_mutex);
            // An id that was lost or has already completed is answered with unknownItem. This is
            // how the effect of lose() shows when a later lane reattaches.
            if (!m_kept.contains(operationID))
                co_return CloudError::make(CloudErrorCode::unknownItem, QStringLiteral("no such operation"));
            // Taking the entry allows one delivery only; a second reattach with this id gets
            // unknownItem. The callbacks from the original submit are dropped with it, so a lane
            // that is gone hears nothing.
            kept = m_kept.take(operationID);
        }
        // The operation ran while nobody listened; its result goes to the new listener.
        callbacks.deliver(resultFor(kept.request));
        co_return CloudResult<void>();
    }
    QCoro::Task<CloudResult<void>> cancelLongLivedOperation(QString operationID) override
    {
        std::lock_guard lock(m_mutex);
        // The operation stays kept: it is still listed and can still complete, as when a cancel
        // comes too late.
        m_cancelled.append(operationID);
        co_return CloudResult<void>();
    }

private:
    // The request is kept rather than a finished result, so faults the test sets after the submit
    // still shape the outcome.
    struct Kept {
        CloudModifyRequest request;
        CloudLongLivedCallbacks callbacks;
    };
    static CloudRecord savedCopy(CloudRecord record)
    {
        record.setRecordChangeTag(QStringLiteral("saved"));
        record.clearChangedKeys();
        return record;
    }
    static CloudError refused() { return CloudError::make(CloudErrorCode::internalError, QStringLiteral("not modelled")); }

    // Decides the outcome in a fixed order: a queued operation error, then the size limit, then
    // each record by itself. A queued error is used up even by an operation that is also too
    // large. With the limit at 400, 400 records pass and 401 fail as a whole. Callers must not
    // hold the mutex.
    CloudResult<CloudModifyResults> resultFor(const CloudModifyRequest &request)
    {
        std::lock_guard lock(m_mutex);
        if (!operationErrors.empty()) {
            CloudError error = operationErrors.front();
            operationErrors.erase(operationErrors.begin());
            return error;
        }
        if (int(request.recordsToSave.size()) > recordLimit)
            return CloudError::make(CloudErrorCode::limitExceeded, QStringLiteral("too many records"));
        CloudModifyResults results;
        for (const CloudRecord &record : request.recordsToSave) {
            // A lasting fault wins over a one-time fault for the same name and does not use it up.
            // The one-time fault is removed as it is reported, so the next operation with that
            // name saves it.
            const auto fault = recordErrors.constFind(record.recordID().recordName);
            if (fault != recordErrors.constEnd())
                results.saveResults.emplace_back(record.recordID(), *fault);
            else if (recordErrorsOnce.contains(record.recordID().recordName))
                results.saveResults.emplace_back(
                    record.recordID(), recordErrorsOnce.take(record.recordID().recordName));
            else
                results.saveResults.emplace_back(record.recordID(), savedCopy(record));
        }
        return results;
    }

    mutable std::mutex m_mutex;
    std::vector<CloudModifyRequest> m_modifyRequests;
    std::vector<Submitted> m_submitted;
    QHash<QString, Kept> m_kept;
    QStringList m_cancelled;
};

// One lane over the fakes, with its own settings file, and helpers to settle it.
struct LaneRig {
    // Declared first and therefore destroyed last, so the folder outlives the lane and the store
    // that use files in it.
    QTemporaryDir dir;
    ManualClock clock;
    FakeThermalStateSource thermal;
    LongLivedCloud cloud;
    std::unique_ptr<FakeLaneStore> store;
    // The engine is not part of the lane's configuration; tests pass it with each call, and it
    // stays the same object across lanes.
    std::shared_ptr<FakeLaneEngine> engine = std::make_shared<FakeLaneEngine>();
    std::unique_ptr<BulkUploadLane> lane;
    std::vector<double> retryRequests;
    // The sum of the reported counts, not the number of callbacks: reports of 3 and 2 give 5.
    int completed = 0;
    // Called on the lane's executor with each completed upload's count, after it is taken.
    std::function<void(int count)> onCompleted;
    int accountUnavailable = 0;
    int rowCommits = 0;
    std::vector<Screenshot> syncedScreenshots;
    std::vector<std::pair<std::optional<QDateTime>, std::optional<SyncPauseReason>>> cooldownReports;
    // The callbacks fill the counters and lists above under this mutex. Reading them from another
    // thread while the lane works needs it too, as in retries().
    std::mutex mutex;

    LaneRig()
    {
        // Filter rules apply to the whole process, and each call replaces the rules set by the one
        // before.
        QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.bulk.debug=true"));
        // Claims outlive a lane, so those of an earlier test must go. open() leaves them alone,
        // and a second lane on this rig still meets the claims of the first.
        BulkOperationClaims::shared().clearForTesting();
        // The folder must exist before rows are added: QFile does not create parent folders, and
        // addRow() ignores a failed open, so the originals would be missing without notice.
        QDir().mkpath(originals());
        store = std::make_unique<FakeLaneStore>(originals());
    }
    // The lane has to go while the whole rig still exists. The counters, the hook and the mutex
    // its callbacks use are declared after it and would otherwise be destroyed before it.
    ~LaneRig() { lane.reset(); }

    QString originals() const { return dir.path() + QStringLiteral("/originals"); }
    QString settingsFile() const { return dir.path() + QStringLiteral("/BulkUploads.json"); }
    // Each call gives a new QSettings object. Objects on the same file share their values within
    // the process, so a change can show up here before it is on the disk.
    std::unique_ptr<QSettings> settings() const { return BulkUploadLane::openSettingsFile(settingsFile()); }
    // The settings file as it is on the disk, without the process's settings cache.
    QByteArray settingsOnDisk() const
    {
        QFile file(settingsFile());
        // A file that does not exist yet reads the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The line of the owned names in the file on the disk; empty when there is none.
    QByteArray ownedNamesLineOnDisk() const
    {
        // This depends on the file's layout: one key per line, quoted, followed by a colon and one
        // space. The line is trimmed only for the comparison and is returned with its indentation.
        const QByteArray prefix = '"' + BulkUploadLane::ownedNamesKey().toUtf8() + "\": ";
        for (const QByteArray &line : settingsOnDisk().split('\n')) {
            if (line.trimmed().startsWith(prefix))
                return line;
        }
        return {};
    }

    // A new lane over the same settings (as after a relaunch, or an engine restart).
    BulkUploadLane &open(bool withDatabase = true)
    {
        // The old lane is destroyed before the next is built, so two lanes never work on the same
        // file and cloud at once. The rig's counters are not reset and keep adding up across
        // lanes.
        lane.reset();
        lane = std::make_unique<BulkUploadLane>(BulkUploadLane::Configuration {
            withDatabase ? &cloud : nullptr, *store, clock, &thermal, settingsFile(), {} });
        BulkUploadLane::Callbacks callbacks;
        callbacks.onRetryRequested = [this](double seconds) {
            std::lock_guard lock(mutex);
            retryRequests.push_back(seconds);
        };
        callbacks.onUploadCompleted = [this](int count) {
            {
                std::lock_guard lock(mutex);
                completed += count;
            }
            // Called with the lock released, so the hook may use retries(), which takes the same
            // mutex.
            if (onCompleted)
                onCompleted(count);
        };
        callbacks.onAccountUnavailable = [this] {
            std::lock_guard lock(mutex);
            ++accountUnavailable;
        };
        callbacks.onRowCommitted = [this] {
            std::lock_guard lock(mutex);
            ++rowCommits;
        };
        callbacks.onSyncedScreenshots = [this](std::vector<Screenshot> shots) {
            std::lock_guard lock(mutex);
            syncedScreenshots.insert(syncedScreenshots.end(), shots.begin(), shots.end());
        };
        // Waiting here makes sure the callbacks are in place before the test's first call, so no
        // report is lost.
        test::wait(lane->configure(callbacks));
        test::wait(lane->setOnCooldownChanged([this](std::optional<QDateTime> end, std::optional<SyncPauseReason> why) {
            std::lock_guard lock(mutex);
            cooldownReports.emplace_back(end, why);
        }));
        return *lane;
    }

    std::vector<double> retries()
    {
        std::lock_guard lock(mutex);
        return retryRequests;
    }

    // Runs the event loop until the lane has nothing in flight and the condition holds.
    bool settle(const std::function<bool()> &condition = [] { return true; })
    {
        return test::processEventsUntil([&] {
            // The lane is not asked until the condition holds. Then both its stored table and its
            // running operations must be empty in the same pass.
            if (!condition())
                return false;
            return test::wait(lane->inflight()).empty() && test::wait(lane->activeOperations()).isEmpty();
        });
    }

    // Drives the clock while the task runs: each time the lane sleeps, time moves by `step`.
    template<class T>
    T runWithClock(QCoro::Task<T> &&task, std::chrono::milliseconds step)
    {
        QCoro::Task<T> owned = std::move(task);
        bool done = false;
        // The wrapper exists to set done when the task ends, which the loop below watches. The
        // lambda is a named local on purpose: the coroutine reaches its captures through the
        // lambda object, which must therefore live until the task has finished.
        auto watch = [&]() -> QCoro::Task<T> {
            QCoro::Task<T> inner = std::move(owned);
            // A void task has no value to hold, so it needs a branch of its own.
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                done = true;
            } else {
                T value = co_await inner;
                done = true;
                co_return value;
            }
        };
        QCoro::Task<T> watched = watch();
        while (!done) {
            // Time moves only when something waits on the clock, so work between sleeps runs to
            // its end first. A sleep of 90 seconds with a step of 30 takes three rounds.
            test::processEventsUntil([&] { return done || clock.pendingCount() > 0; });
            // The task may have finished without sleeping again; moving the clock then would leave
            // the time later than the task needed.
            if (!done)
                clock.advance(step);
        }
        return test::wait(watched);
    }
};

} // namespace tessaly::test
