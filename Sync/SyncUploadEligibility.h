#pragma once

#include "Platform/Cloud/CloudSyncEvent.h"
#include "Sync/SyncEngine.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <memory>
#include <vector>

namespace tessaly {

class AppDatabase;
class SqlConnection;

// Which rows may upload, which queued names went stale, and how lists of names are logged.

// Inside an open transaction: the names of the rows waiting for upload that may be sent
// (pending, live, not private, not shared with this user, a real original), in no particular
// order. Rows shared out by this user are included. Throws the database's error.
QStringList pendingUploadNames(SqlConnection &db);

// What the strike bookkeeping decided for the pending names of one requeue.
struct StrandedStrikeEvaluation {
    QStringList kept; // back to the cloud engine
    QStringList stranded; // lost again after a re-add: their rows fail
    QHash<QString, SyncEngine::StrandedStrike> strikes; // the new strike map
};

// Strike bookkeeping of names the cloud engine loses without an acknowledgement. Each pending
// name, in order, by the first rule that holds:
//   accounted for (a pending change of the engine, or handed to the bulk lane): kept, no strike;
//   no strike: kept, count 1 at this serial, first struck now;
//   a strike of this batch request serial: kept, strike unchanged;
//   count >= threshold and first struck at least minimumAge ago: stranded, no strike;
//   any other strike: kept, count + 1 at this serial, first-struck time kept.
// Strikes of names that are not pending are dropped. Pure.
StrandedStrikeEvaluation evaluateStrandedStrikes(const QStringList &pendingNames, const QSet<QString> &accounted,
    const QHash<QString, SyncEngine::StrandedStrike> &strikes, int batchRequestSerial, int threshold,
    const QDateTime &now, std::chrono::milliseconds minimumAge);

// The names whose rows are in the Trash or gone, read in chunks of 900. A chunk whose read fails
// is logged and none of its names is stale: a read error never drops a pending save.
QCoro::Task<QSet<QString>> staleRecordNames(QStringList names, std::shared_ptr<AppDatabase> database);

// The saves among `changes` whose record name is in `names`, in order; deletes and other saves
// are left out.
std::vector<CloudPendingRecordZoneChange> batchSaveChanges(
    const std::vector<CloudPendingRecordZoneChange> &changes, const QSet<QString> &names);

// The ids whose rows exist and are neither private, shared with this user nor shared out: the
// only screenshots whose index payload may leave this machine. A failed read is logged and gives
// none.
QCoro::Task<std::vector<QUuid>> indexUploadEligibleIDs(QSet<QUuid> ids, std::shared_ptr<AppDatabase> database);

// Logs "[off-by-one] <label>: <first 8 characters>" for each of the first 20 names and, beyond
// them, "[off-by-one] <label>: +<n> more". Nothing for no names.
void logRecordNameSample(const QString &label, const QStringList &names);

} // namespace tessaly
