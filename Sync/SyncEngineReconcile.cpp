#include "Sync/SyncEngine.h"

#include "Core/DateText.h"
#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"
#include "VisionTypes/IndexSyncPayload.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly {

// Failed saves, second phase: reconcile already-exists rejections against the local original,
// reset stale change tags, log the call's summary, merge the server's version where it wins,
// recreate the zone, give the saves back and hand the failures on.

namespace {

QString placeholdersFor(qsizetype count)
{
    QString text = QStringLiteral("?");
    if (count > 1)
        text += QStringLiteral(",?").repeated(count - 1);
    return text;
}

// Runs `sql` (with one "%1" for the placeholders) over the names, at most 900 at a time,
// inside the caller's write.
void updateByNames(SqlConnection &db, const QString &sql, const QStringList &names)
{
    for (qsizetype start = 0; start < names.size(); start += qsizetype(sqlChunkSize)) {
        const QStringList chunk = names.mid(start, qsizetype(sqlChunkSize));
        SqlStatement statement = db.prepare(sql.arg(placeholdersFor(chunk.size())));
        statement.bindRange(1, chunk);
        statement.execute();
    }
}

// What the merge takes from one adopted server record.
struct ServerWinsFields {
    QString name;
    std::optional<QString> annotationsJSON;
    std::optional<QDateTime> editedAt;
    QByteArray systemFields;
    std::optional<QString> aiSummary;
    int64_t aiSummaryRevision = 0;
    std::optional<QString> generatedName;
    int64_t generatedNameRevision = 0;
    std::optional<SyncEngine::PreparedUpsertItem::IncomingIndex> incomingIndex;
    bool hasShare = false;

    static ServerWinsFields make(const QString &name, const CloudRecord &record)
    {
        ServerWinsFields fields;
        fields.name = name;
        fields.annotationsJSON = record.valueAs<QString>(QStringLiteral("annotationsJSON"));
        fields.editedAt = recordDate(record, QStringLiteral("editedAt"));
        fields.systemFields = record.encodeSystemFields();
        fields.aiSummary = record.valueAs<QString>(QStringLiteral("aiSummary"));
        fields.aiSummaryRevision = record.valueAs<int64_t>(QStringLiteral("aiSummaryRevision")).value_or(0);
        fields.generatedName = record.valueAs<QString>(QStringLiteral("generatedName"));
        fields.generatedNameRevision
            = record.valueAs<int64_t>(QStringLiteral("generatedNameRevision")).value_or(0);
        fields.incomingIndex = SyncEngine::incomingIndex(record);
        fields.hasShare = record.shareReference().has_value();
        return fields;
    }
};

struct ChunkMerge {
    std::vector<QUuid> reuploadIDs;
    QSet<QUuid> stashedIDs;
};

bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Whether the row already holds the server's edit: same edit time (to the millisecond) and
// the same annotations text.
bool annotationsMatch(const Screenshot *row, const ServerWinsFields &fields)
{
    if (!row)
        return false;
    if (row->editedAt.has_value() != fields.editedAt.has_value())
        return false;
    if (row->editedAt && std::llabs(row->editedAt->msecsTo(*fields.editedAt)) >= 1)
        return false;
    if (!row->annotations)
        return !fields.annotationsJSON;
    const Result<QByteArray> encoded = encodeStrokesJSON(*row->annotations);
    if (!encoded)
        return !fields.annotationsJSON;
    if (!fields.annotationsJSON)
        return false;
    return QString::fromUtf8(*encoded) == *fields.annotationsJSON;
}

// One name's writes inside the chunk's transaction.
void mergeServerWinsRow(SqlConnection &db, const ServerWinsFields &fields, const QHash<QString, Screenshot> &rows,
    const QHash<QString, SyncEngine::OutgoingIndexPayload> &payloads, ChunkMerge &result)
{
    const std::optional<QUuid> id = parseUuid(fields.name);
    if (!id)
        return;
    const auto found = rows.constFind(fields.name);
    const Screenshot *row = found == rows.cend() ? nullptr : &*found;
    const bool matches = annotationsMatch(row, fields);

    QStringList assignments { QStringLiteral("ckSystemFields = ?") };
    std::vector<SqlValue> values { SqlValue(fields.systemFields) };
    auto assign = [&](const char *column, SqlValue value) {
        assignments.append(QStringLiteral("%1 = ?").arg(QLatin1String(column)));
        values.push_back(std::move(value));
    };
    if (!matches) {
        assign("annotationsJSON", fields.annotationsJSON ? SqlValue(*fields.annotationsJSON) : SqlValue());
        assign("editedAt", fields.editedAt ? SqlValue(databaseDateText(*fields.editedAt)) : SqlValue());
        assignments.append(QStringLiteral("contentRevision = contentRevision + 1"));
        assign("ocrText", SqlValue());
        assign("ocrIndexed", SqlValue(int64_t(0)));
        assign("tagsJSON", SqlValue());
        assign("ocrLinesJSON", SqlValue());
        assign("featurePrint", SqlValue());
    }
    auto takeSummary = [&] {
        assign("aiSummary", SqlValue(*fields.aiSummary));
        assign("aiSummaryRevision", SqlValue(fields.aiSummaryRevision));
    };
    auto takeName = [&] {
        assign("generatedName", SqlValue(*fields.generatedName));
        assign("generatedNameRevision", SqlValue(fields.generatedNameRevision));
    };
    if (row) {
        const int64_t mergedContentKey
            = indexContentKey(row->id(), row->sha256, fields.editedAt, fields.annotationsJSON);
        const int64_t shortKey = contentKey(row->id(), row->sha256);
        if (nonEmpty(fields.aiSummary) && fields.aiSummaryRevision == mergedContentKey
            && !(nonEmpty(row->aiSummary) && row->aiSummaryRevision == mergedContentKey
                && *row->aiSummary == *fields.aiSummary))
            takeSummary();
        if (nonEmpty(fields.generatedName) && fields.generatedNameRevision == shortKey
            && !(nonEmpty(row->generatedName) && row->generatedNameRevision == shortKey
                && *row->generatedName == *fields.generatedName))
            takeName();

        const auto outgoing = payloads.constFind(fields.name);
        const bool hasOutgoing = outgoing != payloads.cend();
        const auto &incoming = fields.incomingIndex;
        if (incoming && incoming->contentKey == mergedContentKey
            && (!hasOutgoing || outgoing->contentKey != mergedContentKey
                || compareIndexPayloadKeys(
                    incoming->quality, incoming->computedAt, outgoing->quality, outgoing->computedAt))) {
            try {
                // Its own savepoint: a stash that fails half-way leaves nothing behind, and the
                // row's update below still runs.
                const bool stashed = db.inSavepoint([&] {
                    return AppDatabase::stashIncomingIndex(db, *id, incoming->contentKey, incoming->computedAt,
                        incoming->version, incoming->quality, incoming->payload);
                });
                if (stashed)
                    result.stashedIDs.insert(*id);
            } catch (const std::exception &error) {
                qCCritical(lcSync, "handleFailedSaves: stashIncomingIndex failed for %s: %s",
                    qPrintable(uuidText(*id).left(8)), error.what());
            }
        } else if (hasOutgoing && outgoing->contentKey == mergedContentKey && !matches) {
            result.reuploadIDs.push_back(*id);
        }
    } else {
        if (nonEmpty(fields.aiSummary))
            takeSummary();
        if (nonEmpty(fields.generatedName))
            takeName();
    }

    SqlStatement update = db.prepare(
        QStringLiteral("UPDATE screenshot SET %1 WHERE id = ?").arg(assignments.join(QStringLiteral(", "))));
    int index = 1;
    for (const SqlValue &value : values)
        update.bind(index++, value);
    update.bind(index, fields.name);
    update.execute();
    if (!matches)
        AppDatabase::invalidateIntelligence(db, *id);
    if (fields.hasShare)
        db.execute(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ? AND sharedOut = 0"), fields.name);
}

} // namespace

QString printedSeconds(double seconds)
{
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 1e16)
        return QString::number(seconds, 'f', 1);
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

QString SyncEngine::FailedSaveWork::summaryLine() const
{
    std::vector<std::pair<QString, int>> sorted = codeCounts;
    // Equal counts in name order, so the line reads the same every time.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList codes;
    for (const auto &[text, count] : sorted)
        codes.append(QStringLiteral("%1:%2").arg(text).arg(count));
    QString line = QStringLiteral("handleFailedSaves %1 — %2").arg(failedSaveCount).arg(codes.join(u' '));
    if (retryAfter > 0)
        line += QStringLiteral(" retryAfter=%1s").arg(printedSeconds(retryAfter));
    if (!serverWinsNames.isEmpty())
        line += QStringLiteral(" serverWins=%1").arg(serverWinsNames.size());
    if (assetSupplementCount >= 1)
        line += QStringLiteral(" assetSupplement=%1").arg(assetSupplementCount);
    if (const qsizetype localWins = qsizetype(requeueChanges.size()) - assetSupplementCount; localWins >= 1)
        line += QStringLiteral(" localWinsRequeue=%1").arg(localWins);
    if (alreadyExistsReconciledCount >= 1)
        line += QStringLiteral(" reconcile(alreadyExists)=%1").arg(alreadyExistsReconciledCount);
    if (!staleTagNames.isEmpty())
        line += QStringLiteral(" unknownItem(staleTag)=%1").arg(staleTagNames.size());
    return line;
}

CloudRecord SyncEngine::buildRecordForReconcile(const Screenshot &row) const
{
    if (m_recordOperations.makeRecord)
        return m_recordOperations.makeRecord(row, m_zoneID, true, std::nullopt, std::nullopt, 0);
    return makeRecord(row, m_zoneID, true, std::nullopt, std::nullopt, 0);
}

QCoro::Task<> SyncEngine::reconcileFailedSaves(
    std::shared_ptr<FailedSaveWork> work, CloudSyncEngine *engine, int generation)
{
    if (!work->reconcileCandidates.empty()) {
        auto reconciling = reconcileAlreadyExists(work);
        co_await reconciling;
    }
    bool rowsCommitted = false;
    if (!work->staleTagNames.isEmpty()) {
        auto resetting = resetStaleTags(work->staleTagNames);
        rowsCommitted = co_await resetting;
        for (const QString &name : std::as_const(work->staleTagNames))
            m_conflictResolvedRecords.remove(name);
    }

    qCInfo(lcSync, "%s", qPrintable(work->summaryLine()));

    if (!work->serverWinsNames.isEmpty()) {
        auto merging = mergeServerWins(work);
        if (co_await merging)
            rowsCommitted = true;
    }
    if (rowsCommitted)
        fire(m_callbacks.onRowCommitted);

    if (work->needsZoneRecreate) {
        auto recreating = recreateZoneAndRequeue(engine, generation);
        if (const std::optional<SyncError> error = co_await recreating)
            qCCritical(lcSync, "recreateZoneAndRequeue after failed saves failed: %s",
                qPrintable(error->description()));
    }

    if (!work->requeueChanges.empty()) {
        if (m_engine)
            m_engine->state().addPendingRecordZoneChanges(work->requeueChanges);
        if (work->retryAfter > 0)
            deferSends(work->retryAfter);
        else
            scheduleThrottledSend();
    }

    auto counting = recordFailedAttempts(work->failedNames);
    co_await counting;
    if (!work->failedNames.isEmpty() && m_engine)
        removePendingSaves(m_engine.get(), work->failedNames);

    if (!work->missingOriginalNames.isEmpty()) {
        auto marking = markMissingOriginalFailed(work->missingOriginalNames);
        co_await marking;
        if (m_engine)
            removePendingSaves(m_engine.get(), work->missingOriginalNames);
    }
}

QCoro::Task<> SyncEngine::reconcileAlreadyExists(std::shared_ptr<FailedSaveWork> work)
{
    QStringList names;
    for (const auto &candidate : work->reconcileCandidates)
        names.append(candidate.first);
    auto reading = fetchScreenshots(names);
    const QHash<QString, Screenshot> rows = co_await reading;
    for (auto &[name, server] : work->reconcileCandidates) {
        const auto row = rows.constFind(name);
        if (row == rows.cend())
            continue;
        if (row->originalPath && AppFileLocations::resolveOriginalPath(*row->originalPath)) {
            const CloudRecord built = buildRecordForReconcile(*row);
            if (const std::optional<CloudFieldValue> original = built.value(QStringLiteral("original"))) {
                server.setValue(QStringLiteral("original"), *original);
                // A built record without a thumbnail leaves the server's in place.
                if (const std::optional<CloudFieldValue> thumbnail = built.value(QStringLiteral("thumbnail")))
                    server.setValue(QStringLiteral("thumbnail"), *thumbnail);
            }
            m_conflictResolvedRecords.insert(name, server);
            work->requeueChanges.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, m_zoneID }));
            ++work->assetSupplementCount;
        } else {
            qCCritical(lcSync, "reconcile: already-exists, server + local both lack original: %s — marking .failed",
                qPrintable(name));
            work->failedNames.append(name);
        }
    }
}

QCoro::Task<bool> SyncEngine::resetStaleTags(QStringList names)
{
    auto write = m_database->dbWriter().write([names](SqlConnection &db) {
        updateByNames(db,
            QStringLiteral("UPDATE screenshot SET syncState = 'pending', thumbnailSynced = 0, "
                           "originalConfirmedOnServer = 0, ckSystemFields = NULL WHERE id IN (%1)"),
            names);
    });
    try {
        co_await write;
        co_return true;
    } catch (...) {
        qCCritical(lcSync, "unknownItem stale-tag clear failed: %s",
            qPrintable(describeError(std::current_exception())));
    }
    co_return false;
}

QCoro::Task<bool> SyncEngine::mergeServerWins(std::shared_ptr<FailedSaveWork> work)
{
    const QStringList &all = work->serverWinsNames;
    QStringList committed;
    for (qsizetype start = 0; start < all.size(); start += qsizetype(sqlChunkSize)) {
        const QStringList chunk = all.mid(start, qsizetype(sqlChunkSize));
        std::vector<ServerWinsFields> fields;
        QStringList withOriginal;
        QStringList rest;
        for (const QString &name : chunk) {
            const auto record = work->serverWinsRecords.constFind(name);
            if (record == work->serverWinsRecords.cend()) {
                rest.append(name);
                continue;
            }
            fields.push_back(ServerWinsFields::make(name, *record));
            (record->valueAs<CloudAsset>(QStringLiteral("original")) ? withOriginal : rest).append(name);
        }
        auto reading = fetchScreenshots(chunk);
        QHash<QString, Screenshot> live = co_await reading;
        auto building = SyncBatchQueries::buildOutgoingIndexPayloads(std::move(live), m_database);
        const QHash<QString, OutgoingIndexPayload> payloads = co_await building;

        auto write = m_database->dbWriter().write([chunk, withOriginal, rest, fields, payloads](SqlConnection &db) {
            updateByNames(db,
                QStringLiteral("UPDATE screenshot SET syncState = 'uploaded', thumbnailSynced = 1, "
                               "originalConfirmedOnServer = 1 WHERE id IN (%1)"),
                withOriginal);
            updateByNames(db,
                QStringLiteral("UPDATE screenshot SET syncState = 'uploaded', thumbnailSynced = 1 WHERE id IN (%1)"),
                rest);
            SqlStatement select = db.prepare(QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (%2)")
                                                 .arg(ScreenshotRow::selectList(), placeholdersFor(chunk.size())));
            select.bindRange(1, chunk);
            QHash<QString, Screenshot> rows;
            for (Screenshot &shot : ScreenshotRow::fetchAll(select))
                rows.insert(SyncEngine::recordName(shot.id()), std::move(shot));
            ChunkMerge result;
            for (const ServerWinsFields &one : fields)
                mergeServerWinsRow(db, one, rows, payloads, result);
            return result;
        });
        ChunkMerge merged;
        bool ok = true;
        try {
            merged = co_await write;
        } catch (...) {
            ok = false;
            qCCritical(lcSync, "serverWins annotation merge @%ld failed: %s", long(start),
                qPrintable(describeError(std::current_exception())));
        }
        if (!ok)
            continue;
        committed.append(chunk);

        if (!merged.reuploadIDs.empty()) {
            auto enqueueing = enqueueNow(merged.reuploadIDs, false);
            co_await enqueueing;
        }
        QStringList stashedOnly;
        for (const QUuid &id : std::as_const(merged.stashedIDs)) {
            if (std::find(merged.reuploadIDs.begin(), merged.reuploadIDs.end(), id) == merged.reuploadIDs.end())
                stashedOnly.append(recordName(id));
        }
        if (!stashedOnly.isEmpty()) {
            auto readStashed = m_database->dbWriter().read([stashedOnly](SqlConnection &db) {
                SqlStatement select = db.prepare(QStringLiteral("SELECT %1 FROM screenshot WHERE id IN (%2)")
                                                     .arg(ScreenshotRow::selectList(), placeholdersFor(stashedOnly.size())));
                select.bindRange(1, stashedOnly);
                return ScreenshotRow::fetchAll(select);
            });
            std::vector<Screenshot> stashedRows;
            try {
                stashedRows = co_await readStashed;
            } catch (...) {
                // The rows are reported with the next change that touches them.
            }
            if (!stashedRows.empty())
                fire(m_callbacks.onSyncedScreenshots, std::move(stashedRows));
        }
    }

    // Only the names whose chunk committed count as uploaded and leave the engine's pending
    // saves; a rolled-back chunk's saves stay and come back through the conflict again.
    if (!committed.isEmpty() && m_callbacks.onUploadCompleted) {
        auto told = m_callbacks.onUploadCompleted(int64_t(committed.size()));
        co_await told;
    }
    for (const QString &name : all)
        m_priorityNames.remove(name);
    if (m_engine && !committed.isEmpty())
        removePendingSaves(m_engine.get(), committed);
    co_return !committed.isEmpty();
}

} // namespace tessaly
