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

std::optional<SyncError> SyncEngine::savePendingDeletes()
{
    if (m_pendingDeletesPath.isEmpty())
        return fileError(QStringLiteral("savePendingDeletes: no pending-deletes file"));
    const QString folder = QFileInfo(m_pendingDeletesPath).absolutePath();
    if (!QDir().mkpath(folder))
        return fileError(QStringLiteral("savePendingDeletes: cannot create the folder"));

    QStringList sorted(m_pendingDeleteNames.begin(), m_pendingDeleteNames.end());
    std::sort(sorted.begin(), sorted.end());
    const QByteArray data = QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact);
    const Result<void> written = AtomicFile::write(m_pendingDeletesPath, data);
    if (!written.ok())
        return fileError(QStringLiteral("savePendingDeletes: %1").arg(written.error().message));
    return std::nullopt;
}

void SyncEngine::mergePendingDeletesFromDisk()
{
    if (m_didLoadPendingDeletesFromDisk)
        return;
    m_didLoadPendingDeletesFromDisk = true;
    m_pendingDeleteNames.unite(loadPendingDeletes(m_pendingDeletesPath));
}

void SyncEngine::restorePendingDeletes()
{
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
        const QSet<QString> before = m_pendingDeleteNames;
        m_pendingDeleteNames.subtract(confirmed);
        if (const std::optional<SyncError> error = savePendingDeletes()) {
            // The file still lists them, so memory does too: a later write takes them out.
            m_pendingDeleteNames = before;
            const QString text = noteSyncError(*error, QStringLiteral("handleDeleteResults.persist"), true);
            qCCritical(lcSync).noquote() << QStringLiteral("handleDeleteResults: %1").arg(text);
        }

        const std::vector<QString> names(confirmed.begin(), confirmed.end());
        auto sweep = m_database->dbWriter().write([names](SqlConnection &db) {
            forEachSqlChunk(names, [&](std::span<const QString> chunk) {
                SqlStatement statement = db.prepare(QStringLiteral("DELETE FROM screenshot WHERE id IN (")
                    + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(")"));
                statement.bindRange(1, chunk);
                statement.execute();
            });
        });
        try {
            co_await sweep;
        } catch (...) {
            const QString text = noteSyncError(SyncError::fromException(std::current_exception()),
                QStringLiteral("handleDeleteResults.sweep"), true);
            qCCritical(lcSync).noquote() << QStringLiteral("handleDeleteResults: %1").arg(text);
        }
    }

    if (retries.empty() || !m_engine)
        co_return;
    std::vector<CloudPendingRecordZoneChange> again;
    for (const CloudSyncEvents::FailedRecordDelete &failure : retries)
        again.push_back(CloudPendingRecordZoneChange::deleteRecord(failure.recordID));
    const std::vector<double> delays = retryDelays(retries);
    const double longestDelay = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    m_engine->state().addPendingRecordZoneChanges(again);
    if (longestDelay > 0)
        deferSends(longestDelay);
    else
        scheduleThrottledSend();
}


} // namespace tessaly
