#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "Core/AtomicFile.h"
#include "Core/ErrorDescription.h"
#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncErrorClassification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <stdexcept>

namespace tessaly {

namespace {

// What back-ends accept as a record name: non-empty UTF-8 of at most 255 bytes without NUL.
bool isAcceptableRecordName(const QString &name)
{
    return !name.isEmpty() && name.toUtf8().size() <= 255 && !name.contains(QChar(u'\0'));
}

SyncError fileError(const QString &message)
{
    return SyncError::fromException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
}

} // namespace

QSet<QString> SyncEngine::loadPendingDeletes(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    QString problem;
    if (parseError.error != QJsonParseError::NoError)
        problem = parseError.errorString();
    else if (!document.isArray())
        problem = QStringLiteral("not a JSON array");
    else {
        const QJsonArray array = document.array();
        for (const QJsonValue &value : array) {
            if (!value.isString()) {
                problem = QStringLiteral("an element is not a string");
                break;
            }
        }
    }
    if (!problem.isEmpty()) {
        qCCritical(lcSync).noquote() << QStringLiteral("pending delete queue decode failed: %1").arg(problem);
        return {};
    }

    QSet<QString> names;
    for (const QJsonValue &value : document.array()) {
        const QString name = value.toString();
        // A name no back-end accepts would poison the cloud engine's saved state.
        if (!isAcceptableRecordName(name)) {
            qCWarning(lcSync) << "loadPendingDeletes: dropping a name no back-end accepts";
            continue;
        }
        names.insert(name);
    }
    return names;
}

namespace {

// The names sorted, as a compact JSON array, replacing the file atomically; its folder is made
// first. `what` names the operation in the error.
std::optional<SyncError> writeNames(const QString &path, const QSet<QString> &names, const QString &what)
{
    if (path.isEmpty())
        return fileError(QStringLiteral("%1: no file").arg(what));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fileError(QStringLiteral("%1: cannot create the folder").arg(what));

    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    const QByteArray data = QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact);
    const Result<void> written = AtomicFile::write(path, data);
    if (!written.ok())
        return fileError(QStringLiteral("%1: %2").arg(what, written.error().message));
    return std::nullopt;
}

} // namespace

std::optional<SyncError> SyncEngine::savePendingDeletes()
{
    return writeNames(m_pendingDeletesPath, m_pendingDeleteNames, QStringLiteral("savePendingDeletes"));
}

std::optional<SyncError> SyncEngine::saveWithdrawals()
{
    std::optional<SyncError> error
        = writeNames(m_withdrawalsPath, m_withdrawnNames, QStringLiteral("saveWithdrawals"));
    if (error) {
        // The file may list withdrawals that are done: the next load keeps only queued ones.
        const QString text = noteSyncError(*error, QStringLiteral("saveWithdrawals"), true);
        qCCritical(lcSync, "saveWithdrawals: %s", qPrintable(text));
    }
    return error;
}

void SyncEngine::mergePendingDeletesFromDisk()
{
    if (m_didLoadPendingDeletesFromDisk)
        return;
    m_didLoadPendingDeletesFromDisk = true;
    m_pendingDeleteNames.unite(loadPendingDeletes(m_pendingDeletesPath));
    // A withdrawal is written before its name joins the queue: one the queue does not hold is
    // from a run that ended in between (or one done since).
    m_withdrawnNames.unite(loadPendingDeletes(m_withdrawalsPath));
    m_withdrawnNames.intersect(m_pendingDeleteNames);
}

void SyncEngine::dropUnqueuedDeletes()
{
    if (!m_engine)
        return;
    std::vector<CloudPendingRecordZoneChange> unqueued;
    for (const CloudPendingRecordZoneChange &change : m_engine->state().pendingRecordZoneChanges()) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::deleteRecord
            && change.recordID.zoneID == m_zoneID
            && !m_pendingDeleteNames.contains(change.recordID.recordName))
            unqueued.push_back(change);
    }
    if (unqueued.empty())
        return;
    qCInfo(lcSync, "restorePendingDeletes: %ld deletion(s) taken back before the state was written dropped",
        long(unqueued.size()));
    m_engine->state().removePendingRecordZoneChanges(unqueued);
}

void SyncEngine::restorePendingDeletes()
{
    dropUnqueuedDeletes();
    if (!m_engine || m_pendingDeleteNames.isEmpty())
        return;
    QStringList names(m_pendingDeleteNames.begin(), m_pendingDeleteNames.end());
    std::sort(names.begin(), names.end());
    std::vector<CloudPendingRecordZoneChange> saves;
    std::vector<CloudPendingRecordZoneChange> deletes;
    for (const QString &name : names) {
        const CloudRecordID id { name, m_zoneID };
        saves.push_back(CloudPendingRecordZoneChange::saveRecord(id));
        deletes.push_back(CloudPendingRecordZoneChange::deleteRecord(id));
    }
    // A record waiting for its deletion must never go up again.
    m_engine->state().removePendingRecordZoneChanges(saves);
    m_engine->state().addPendingRecordZoneChanges(deletes);
}

QCoro::Task<> SyncEngine::handleDeleteResults(
    std::vector<CloudRecordID> deleted, std::vector<CloudSyncEvents::FailedRecordDelete> failed)
{
    mergePendingDeletesFromDisk();

    QSet<QString> confirmed;
    for (const CloudRecordID &id : deleted)
        confirmed.insert(id.recordName);
    std::vector<CloudSyncEvents::FailedRecordDelete> retries;
    for (const CloudSyncEvents::FailedRecordDelete &failure : failed) {
        // The record, its zone or the user's zone is gone: the deletion is done.
        if (failure.error.domain == cloudErrorDomain() && zoneGoneErrorCodes().contains(failure.error.code))
            confirmed.insert(failure.recordID.recordName);
        else
            retries.push_back(failure);
    }

    if (!confirmed.isEmpty()) {
        // The screenshots deleted here lose the rows a crash may have left; a withdrawn one keeps
        // its row, which forgets the upload; so does one whose withdrawal was taken back while the
        // cloud carried it out (no longer queued). Rows first: should the run end before the
        // files are written, the answer comes again, and finds nothing left to do.
        QStringList deletedHere;
        QStringList withdrawn;
        QStringList released;
        for (const QString &name : std::as_const(confirmed)) {
            if (!m_pendingDeleteNames.contains(name))
                released.append(name);
            else
                (m_withdrawnNames.contains(name) ? withdrawn : deletedHere).append(name);
        }
        auto sweep = m_database->dbWriter().write([deletedHere, withdrawn, released](SqlConnection &db) {
            const std::vector<QString> names(deletedHere.begin(), deletedHere.end());
            forEachSqlChunk(names, [&](std::span<const QString> chunk) {
                SqlStatement statement = db.prepare(QStringLiteral("DELETE FROM screenshot WHERE id IN (")
                    + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(")"));
                statement.bindRange(1, chunk);
                statement.execute();
            });
            return forgetWithdrawnUploads(db, withdrawn, released);
        });
        QStringList again;
        try {
            again = co_await sweep;
        } catch (...) {
            const QString text = noteSyncError(SyncError::fromException(std::current_exception()),
                QStringLiteral("handleDeleteResults.sweep"), true);
            qCCritical(lcSync).noquote() << QStringLiteral("handleDeleteResults: %1").arg(text);
        }

        const QSet<QString> before = m_pendingDeleteNames;
        m_pendingDeleteNames.subtract(confirmed);
        if (const std::optional<SyncError> error = savePendingDeletes()) {
            // The file still lists them, so memory does too: a later write takes them out. Their
            // withdrawals stay too, so that a repeated answer still keeps those rows.
            m_pendingDeleteNames = before;
            const QString text = noteSyncError(*error, QStringLiteral("handleDeleteResults.persist"), true);
            qCCritical(lcSync).noquote() << QStringLiteral("handleDeleteResults: %1").arg(text);
        } else if (m_withdrawnNames.intersects(confirmed)) {
            m_withdrawnNames.subtract(confirmed);
            saveWithdrawals();
        }

        if (!again.isEmpty()) {
            qCInfo(lcSync, "handleDeleteResults: %ld screenshot(s) out of Private go up again as new records",
                long(again.size()));
            std::vector<QUuid> ids;
            for (const QString &name : std::as_const(again))
                ids.push_back(QUuid::fromString(name));
            auto enqueueing = enqueuePriorityNow(std::move(ids), false);
            co_await enqueueing;
        }
    }

    // A deletion taken back out of the queue is not tried again.
    std::erase_if(retries, [this](const CloudSyncEvents::FailedRecordDelete &failure) {
        return !m_pendingDeleteNames.contains(failure.recordID.recordName);
    });
    if (retries.empty() || !m_engine)
        co_return;
    std::vector<CloudPendingRecordZoneChange> retried;
    for (const CloudSyncEvents::FailedRecordDelete &failure : retries)
        retried.push_back(CloudPendingRecordZoneChange::deleteRecord(failure.recordID));
    const std::vector<double> delays = retryDelays(retries);
    const double longestDelay = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    m_engine->state().addPendingRecordZoneChanges(retried);
    if (longestDelay > 0)
        deferSends(longestDelay);
    else
        scheduleThrottledSend();
}

} // namespace tessaly
