#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Platform/Cloud/CloudSyncEvent.h"
#include "Sync/SyncEngine.h"
#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// What the engine does with one failed save, chosen from its error alone (a conflict then
// looks at the records, a missing asset at the row).
enum class FailedSaveRule {
    resend, // transient: send again after the error's delay
    staleTag, // the stored change tag is gone: reset the row and send it as a fresh insert
    zoneGone, // the zone must be made again
    notAuthenticated, // stop everything and wait for the account
    quotaExceeded, // tell the user, send again later
    assetFileNotFound, // send again unless the original is gone for good
    schemaMismatch, // the server does not know the record type or a field
    failed, // counts as a failed attempt
    conflict, // the server holds another version of the record
};
FailedSaveRule failedSaveRule(const CloudError &error);

// The text a failed save is counted under in the summary line: the code's name in the cloud's
// domain, else the domain and the number.
QString failedSaveCodeText(const CloudError &error);

// A conflict with a row that this user shares (or that is shared with them), whose own edit is
// newer than the server's: false without a row, for an unshared row, for an annotated row
// (sharing seals those) and for a row whose original the server already holds. An absent date
// on either side counts as the distant past.
bool isSharedLocalEditNewer(const Screenshot *row, const std::optional<QDateTime> &serverEditedAt);

// The record's date under `key` as a UTC date; none when absent or not a date.
std::optional<QDateTime> recordDate(const CloudRecord &record, const QString &key);

// A double as the summary line prints it: whole values with one decimal ("30.0"), others in
// their shortest exact form ("0.5").
QString printedSeconds(double seconds);

// The working values of one failed-saves call: the triage fills them, the reconcile reads them.
struct SyncEngine::FailedSaveWork {
    int failedSaveCount = 0;
    std::vector<CloudPendingRecordZoneChange> requeueChanges;
    double retryAfter = 0;
    bool needsZoneRecreate = false;
    QStringList staleTagNames;
    QStringList failedNames;
    QStringList missingOriginalNames;
    QStringList serverWinsNames;
    QHash<QString, CloudRecord> serverWinsRecords;
    // In the order the triage met them.
    std::vector<std::pair<QString, CloudRecord>> reconcileCandidates;
    // Newer local edits that lack redactions of the server's copy, in the order met.
    std::vector<SyncEngine::RedactionConflict> redactionConflicts;
    int assetSupplementCount = 0;
    int alreadyExistsReconciledCount = 0;
    // In the order first met (the summary sorts them by count).
    std::vector<std::pair<QString, int>> codeCounts;

    void countCode(const QString &text);
    void resend(const CloudRecordID &id, double delay);
    // "handleFailedSaves <n> — ..." as logged once per call.
    QString summaryLine() const;
};

} // namespace tessaly
