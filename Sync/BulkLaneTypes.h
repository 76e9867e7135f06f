#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tessaly {

// Which upload a bulk operation carries: the first upload of a record (metadata, thumbnail,
// index payload and the original when one is at hand), or the resend of records the first
// phase saved without their original.
enum class BulkPhase { phase1, phase2 };

QString bulkPhaseName(BulkPhase phase);
std::optional<BulkPhase> bulkPhaseFromName(const QString &name);

// One long-lived operation the lane submitted and has not finished handling.
struct BulkOperationInfo {
    QString operationID;
    QStringList recordNames;
    BulkPhase phase = BulkPhase::phase1;
    // Set once the lane decided to cancel it; written only when present.
    std::optional<bool> cancellationRequested;

    friend bool operator==(const BulkOperationInfo &, const BulkOperationInfo &) = default;
};

using BulkInflightTable = std::map<QString, BulkOperationInfo>;

// The stored form of "cs.bulk.inflight": one compact JSON object whose members are the
// operation IDs, each holding "operationID", "recordNames", "phase" and, only when present,
// "cancellationRequested".
QByteArray encodeBulkInflight(const BulkInflightTable &table);
// Fails (with a reason) on anything but that shape; one bad entry fails the whole table, since
// a half-read table would strand the names of the entries it dropped without anyone noticing.
std::optional<BulkInflightTable> decodeBulkInflight(const QByteArray &data, QString *reason);

enum class BulkOperationClaimState { active, terminalPending };

// The process-wide registry of the lane's operations (added in this process, or finished and
// not yet applied). It outlives every lane, so the lane of a restarted engine recognises what an
// earlier lane added. Each call holds the mutex for one lookup or change only.
class BulkOperationClaims {
public:
    static BulkOperationClaims &shared();

    // Registers `active` unless the ID is known in any state; true when it registered.
    bool registerOnce(const QString &operationID);
    // Turns an existing entry into terminalPending; an absent one is not created.
    void markTerminalPending(const QString &operationID);
    void remove(const QString &operationID);
    std::optional<BulkOperationClaimState> state(const QString &operationID) const;
    // For tests that share the process: forget everything.
    void clearForTesting();

private:
    mutable std::mutex m_mutex;
    QHash<QString, BulkOperationClaimState> m_claims;
};

// The per-record outcomes of one operation, collected as the cloud reports them.
class PerRecordAccumulator {
public:
    struct Snapshot {
        std::vector<CloudRecord> saved;
        // Absent value: the failure was not a cloud error.
        std::map<QString, std::optional<CloudError>> failed;
        std::map<QString, CloudError> conflicts;
    };

    void addSaved(const CloudRecord &record);
    void addFailure(const std::optional<CloudError> &error, const QString &name);
    void addConflict(const CloudError &error, const QString &name);
    Snapshot snapshot() const;

private:
    mutable std::mutex m_lock;
    Snapshot m_values;
};

// How a bounded wait for a hot machine ended.
enum class ThermalWaitOutcome { proceed, cancelled, exhausted };

} // namespace tessaly
