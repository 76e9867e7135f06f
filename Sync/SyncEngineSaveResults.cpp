// SyncEngine: what an acknowledged save does to its row (the two upload phases, the record's
// system fields, the confirmation of originals), and rows whose original is gone for good.

#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncIndexPayloads.h"
#include "Sync/SyncLatencyProbe.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncUploadEligibility.h"
#include "Telemetry/TelemetryService.h"

#include <span>

namespace tessaly {

namespace {

// What the sorting of saved records needs of a row.
struct SavedRowState {
    bool thumbnailSynced = false;
    bool trashed = false;
};

struct SavedRows {
    QHash<QString, SavedRowState> rows; // no entry: the row is gone
    QSet<QString> failed; // names whose chunk could not be read
};

// What a saved batch writes before its rows are sorted: the records' system fields, the index
// payloads they carried marked sent, and the rows' state read back, all in one transaction of
// the writer, which a batch used to reach four times in a row. Each part fails on its own as
// before: failed system fields or index marks are logged, and the names of a chunk whose read
// failed are reported so their saves can be repeated rather than counted as finished.
QCoro::Task<SavedRows> recordSavedBatch(
    std::vector<CloudRecord> saved, QStringList names, std::shared_ptr<AppDatabase> database)
{
    auto writing = database->dbWriter().write(
        [fields = SyncBatchQueries::systemFieldsOf(saved), sent = sentIndexPayloads(saved),
            names = std::vector<QString>(names.begin(), names.end())](SqlConnection &db) {
            try {
                SyncBatchQueries::writeSystemFields(db, fields);
            } catch (...) {
                qCCritical(lcSync, "persistSystemFields chunk @0 threw: %s",
                    qPrintable(describeError(std::current_exception())));
            }
            if (!sent.empty()) {
                try {
                    AppDatabase::markIndexSent(db, sent);
                } catch (...) {
                    qCCritical(lcSync, "confirmIndexPayloads %ld records failed: %s", long(sent.size()),
                        qPrintable(describeError(std::current_exception())));
                }
            }
            SavedRows found;
            for (size_t start = 0; start < names.size(); start += sqlChunkSize) {
                const std::span<const QString> chunk(
                    names.data() + start, std::min(sqlChunkSize, names.size() - start));
                try {
                    SqlStatement statement = db.prepare(
                        QStringLiteral(
                            "SELECT id, thumbnailSynced, trashedAt IS NOT NULL FROM screenshot WHERE id IN (")
                        + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(")"));
                    statement.bindRange(1, chunk);
                    while (statement.step()) {
                        found.rows.insert(statement.column<QString>(0),
                            SavedRowState {
                                statement.column<int64_t>(1) != 0, statement.column<int64_t>(2) != 0 });
                    }
                } catch (...) {
                    qCCritical(lcSync, "fetchScreenshots chunk @%ld threw: %s", long(start),
                        qPrintable(describeError(std::current_exception())));
                    for (const QString &name : chunk)
                        found.failed.insert(name);
                }
            }
            return found;
        });
    SavedRows found;
    try {
        found = co_await writing;
    } catch (...) {
        // The transaction itself could not be had or kept: nothing of it stands, and every save
        // is repeated.
        qCCritical(lcSync, "fetchScreenshots chunk @0 threw: %s",
            qPrintable(describeError(std::current_exception())));
        found = SavedRows();
        for (const QString &name : std::as_const(names))
            found.failed.insert(name);
    }
    removeCarriedIndexPayloadFiles(saved);
    co_return found;
}

} // namespace

void SyncEngine::addSavesAndSend(const QStringList &names)
{
    if (m_engine)
        m_engine->state().addPendingRecordZoneChanges(pendingSaves(names));
    scheduleThrottledSend();
}

QCoro::Task<> SyncEngine::markUploaded(std::vector<CloudRecord> saved)
{
    if (saved.empty())
        co_return;
    QStringList names;
    names.reserve(qsizetype(saved.size()));
    QHash<QString, CloudRecord> byName;
    for (const CloudRecord &record : saved) {
        const QString &name = record.recordID().recordName;
        names.append(name);
        m_strandedStrikes.remove(name);
        byName.insert(name, record); // a later save of the same name wins
    }
    logRecordNameSample(QStringLiteral("markUploaded"), names);
    TelemetryService::addBreadcrumb(
        QStringLiteral("markUploaded: %1 record(s), first %2").arg(saved.size()).arg(names.first().left(8)),
        QStringLiteral("sync"), TelemetryLevel::info);
    if (const std::optional<CloudDate> modified = saved.front().modificationDate()) {
        const double seconds = double(m_clock.now().toMSecsSinceEpoch() - modified->msSinceEpoch) / 1000.0;
        // Noted, not waited for: the probe's thread is a hop away and nothing below reads it.
        [[maybe_unused]] auto skew = SyncLatencyProbe::shared().recordClockSkew(seconds * 1000.0);
    }
    auto recording = recordSavedBatch(saved, names, m_database);
    const SavedRows read = co_await recording;
    fire(m_callbacks.onRowCommitted);

    const auto carriesOriginal
        = [&byName](const QString &name) { return byName.value(name).hasValue(QStringLiteral("original")); };
    QStringList phase2Done;
    QStringList singlePhase;
    QStringList phase1;
    QStringList readFailed;
    // A trashed row whose thumbnail just went up still owes its original: it stays pending, so
    // that a restore uploads the original instead of leaving the server without it.
    QStringList trashedPhase1;
    for (const QString &name : std::as_const(names)) {
        const auto row = read.rows.constFind(name);
        if (row == read.rows.cend()) {
            (read.failed.contains(name) ? readFailed : phase2Done).append(name);
            continue;
        }
        const bool original = carriesOriginal(name);
        if (row->trashed) {
            (!original && !row->thumbnailSynced ? trashedPhase1 : phase2Done).append(name);
            continue;
        }
        if (original) {
            phase2Done.append(name);
            if (!row->thumbnailSynced)
                singlePhase.append(name);
        } else {
            (row->thumbnailSynced ? phase2Done : phase1).append(name);
        }
    }
    qCDebug(lcSync,
        "markUploaded: %ld phase2-done (incl. trashed + %ld single-phase), %ld phase1-reenqueued, %ld "
        "read-failed (re-enqueued for deterministic retry)",
        long(phase2Done.size()), long(singlePhase.size()), long(phase1.size()), long(readFailed.size()));
    if (!trashedPhase1.isEmpty()) {
        qCDebug(lcSync, "markUploaded: %ld trashed row(s) saved without their original stay pending",
            long(trashedPhase1.size()));
    }

    if (!singlePhase.isEmpty() || !trashedPhase1.isEmpty()) {
        auto marking = setThumbnailSynced(singlePhase + trashedPhase1);
        co_await marking;
    }
    if (!readFailed.isEmpty())
        addSavesAndSend(readFailed);

    QStringList withOriginal;
    QStringList withoutOriginal;
    for (const QString &name : std::as_const(phase2Done))
        (carriesOriginal(name) ? withOriginal : withoutOriginal).append(name);
    int64_t completed = 0;
    if (!withOriginal.isEmpty()) {
        auto writing = SyncBatchQueries::applySyncState(
            withOriginal, Screenshot::SyncState::uploaded, false, false, m_database);
        const SyncBatchQueries::StateWrite written = co_await writing;
        if (written.complete) {
            fire(m_callbacks.onRowCommitted);
            completed = withOriginal.size();
        }
        std::vector<CloudRecord> confirmable;
        for (const QString &name : std::as_const(withOriginal))
            confirmable.push_back(byName.value(name));
        auto confirming = confirmOriginals(std::move(confirmable), m_database);
        co_await confirming;
    }
    if (!withoutOriginal.isEmpty()) {
        auto writing = SyncBatchQueries::applySyncState(
            withoutOriginal, Screenshot::SyncState::uploaded, false, false, m_database);
        const SyncBatchQueries::StateWrite written = co_await writing;
        if (written.complete) {
            fire(m_callbacks.onRowCommitted);
            completed += withoutOriginal.size();
        }
    }
    if (completed > 0 && m_callbacks.onUploadCompleted) {
        auto reporting = m_callbacks.onUploadCompleted(completed);
        co_await reporting;
    }
    for (const QString &name : std::as_const(phase2Done))
        m_priorityNames.remove(name);
    for (const QString &name : std::as_const(trashedPhase1))
        m_priorityNames.remove(name);

    if (!phase1.isEmpty()) {
        auto marking = setThumbnailSynced(phase1);
        const QStringList marked = co_await marking;
        if (!marked.isEmpty())
            addSavesAndSend(marked);
    }
}

QCoro::Task<QStringList> SyncEngine::setThumbnailSynced(QStringList names)
{
    QStringList written;
    if (names.isEmpty())
        co_return written;
    auto writing = forEachChunkCall(
        std::vector<QString>(names.begin(), names.end()),
        [this](std::vector<QString> chunk) {
            return m_database->dbWriter().write([chunk](SqlConnection &db) {
                SyncBatchQueries::writeThumbnailsSynced(db, chunk);
                return true;
            });
        },
        [&written](bool, const std::vector<QString> &chunk) {
            for (const QString &name : chunk)
                written.append(name);
        },
        [](size_t start, const std::vector<QString> &, const QString &error) {
            qCCritical(lcSync, "setThumbnailSynced chunk @%ld threw: %s — NOT re-enqueuing these for phase 2",
                long(start), qPrintable(error));
        });
    co_await writing;
    if (!written.isEmpty())
        fire(m_callbacks.onRowCommitted);
    co_return QStringList(written);
}

QCoro::Task<> SyncEngine::markMissingOriginalFailed(QStringList names)
{
    if (names.isEmpty())
        co_return;
    const int64_t count = names.size();
    if (m_callbacks.onUploadTerminallyFailed) {
        auto reporting = m_callbacks.onUploadTerminallyFailed(count);
        co_await reporting;
    }
    const QString text
        = noteSyncError(SyncError::fromException(std::make_exception_ptr(MissingOriginalUploadError(count))),
            QStringLiteral("markMissingOriginalFailed"), true);
    qCInfo(lcSync, "markMissingOriginalFailed: %s", qPrintable(text));
    auto writing = SyncBatchQueries::applySyncState(
        std::move(names), Screenshot::SyncState::failed, true, std::nullopt, m_database);
    const SyncBatchQueries::StateWrite written = co_await writing;
    if (written.complete)
        fire(m_callbacks.onRowCommitted);
}

QCoro::Task<QStringList> SyncEngine::fetchBulkBacklogNames(QSet<QString> excluding)
{
    QStringList backlog;
    try {
        auto reading = fetchBacklogRowNames(QStringLiteral("pending"));
        backlog = co_await reading;
    } catch (...) {
        qCCritical(lcSync, "fetchBulkBacklogNames: DB read failed: %s",
            qPrintable(describeError(std::current_exception())));
    }
    if (!excluding.isEmpty())
        backlog.removeIf([&excluding](const QString &name) { return excluding.contains(name); });

    auto allowing = readAllowedUploadNames();
    const AllowedUploadNames allowed = co_await allowing;
    switch (allowed.kind) {
    case AllowedUploadNames::Kind::allowed:
        backlog.removeIf([&allowed](const QString &name) { return !allowed.names.contains(name); });
        co_return QStringList(backlog);
    case AllowedUploadNames::Kind::failed: {
        const QString text = noteSyncError(
            allowed.error.value_or(SyncError()), QStringLiteral("fetchBulkBacklogNames.libraryLimit"), true);
        qCCritical(lcSync, "fetchBulkBacklogNames library-limit read failed: %s", qPrintable(text));
        co_return QStringList();
    }
    case AllowedUploadNames::Kind::keptChanging:
        qCDebug(lcSync, "fetchBulkBacklogNames: library limit kept changing — no backlog this pass");
        co_return QStringList();
    case AllowedUploadNames::Kind::noLimit:
        break;
    }
    co_return QStringList(backlog);
}

} // namespace tessaly
