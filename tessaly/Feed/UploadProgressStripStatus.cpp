/*
 * Holds the rules that turn raw readings into the phase to name, the decision to show the strip,
 * the progress figures and the spoken text. The functions keep no state: activity picks the phase,
 * and both shouldShow and progressInput build on it. Visibility flags come in as arguments, so a
 * decision can depend on whether the strip is already up.
 */
#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

namespace {

// Without a cap the value passes unchanged.
int64_t capped(int64_t value, const std::optional<int64_t> &cap)
{
    return cap ? std::min(value, *cap) : value;
}

} // namespace

int64_t OverallProgressInput::importTotal() const
{
    // With 100 planned and 30 beyond the limit the total is 70. Once 80 are scanned it is 80, so
    // the scan never exceeds its own total. Without a plan, the total is what has been scanned.
    if (importPlanned > 0)
        return std::max(importPlanned - beyondLimitSkipped, importScanned);
    return importScanned;
}

double OverallProgressInput::fraction() const
{
    // Downloads stand in both sums, as no total is known for them: 3 of 10 uploads and 5 downloads
    // give 8 / 15, about 0.53. The result has a floor of 0 but no ceiling.
    const double total = double(uploadTotal) + double(importTotal()) + double(downloadedThisSession)
        + double(indexTotal) + double(removalTotal);
    const double done = double(importScanned) + double(uploadDone) + double(downloadedThisSession)
        + double(indexDone) + double(removalDone);
    return total > 0 ? std::max(done / total, 0.0) : 0;
}

// The first match wins, so the order of the tests is the priority of the phases.
SyncPhase UploadProgressStripStatus::activity(const UploadProgressReadings &r)
{
    if (r.libraryCleanupProgress)
        return SyncPhase::removingExcess;
    if (r.isImporting)
        return SyncPhase::importing;
    // Failed uploads keep this phase even when none are pending.
    if (r.pendingUploads > 0 || capped(r.rawFailedCount, r.confirmedLibraryCap) > 0)
        return SyncPhase::uploading;
    if (!r.isDisplaySyncingDown)
        return r.ocrRemaining > 0 ? SyncPhase::indexing : SyncPhase::idle;
    if (r.ocrRemaining <= 0)
        return SyncPhase::downloading;
    // During a download, indexing is named only after something has arrived and with at least five
    // items left; with four it stays downloading.
    return capped(r.rawDownloadedThisSession, r.confirmedLibraryCap) > 0 && r.ocrRemaining > 4
        ? SyncPhase::indexing
        : SyncPhase::downloading;
}

bool UploadProgressStripStatus::shouldShow(const UploadProgressReadings &r, bool isVisible, bool isHolding)
{
    const SyncPhase phase = activity(r);
    if (phase == SyncPhase::idle)
        return false;
    // Relies on the order of SyncPhase: phases placed before indexing show for any amount of work.
    if (phase < SyncPhase::indexing)
        return true;
    // Five items are needed to raise the strip, but once up it stays until the last, so it doesn't
    // flicker around the threshold.
    return isVisible || isHolding || r.ocrRemaining >= 5;
}

int64_t UploadProgressStripStatus::failedUploads(const UploadProgressReadings &r)
{
    // Terminal failures count here but not in activity, so alone they don't keep the uploading
    // phase going.
    return capped(r.rawFailedCount + r.rawTerminalFailedCount, r.confirmedLibraryCap);
}

bool UploadProgressStripStatus::hasFailedUploads(const UploadProgressReadings &r)
{
    return failedUploads(r) > 0;
}

OverallProgressInput UploadProgressStripStatus::progressInput(const UploadProgressReadings &r)
{
    OverallProgressInput input;
    input.isSettled = r.isSettled;
    input.phase = activity(r);
    input.importScanned = r.importScanned;
    input.importPlanned = r.importPlanned;
    input.beyondLimitSkipped = r.beyondLimitSkipped;
    input.uploadDone = capped(r.rawUploadDone, r.confirmedLibraryCap);
    input.uploadTotal = capped(r.rawUploadTotal, r.confirmedLibraryCap);
    input.downloadedThisSession = capped(r.rawDownloadedThisSession, r.confirmedLibraryCap);
    input.indexDone = r.ocrCompleted;
    input.indexTotal = r.ocrTotal;
    if (r.libraryCleanupProgress) {
        input.removalDone = r.libraryCleanupProgress->completed;
        input.removalTotal = r.libraryCleanupProgress->total;
    }
    return input;
}

QString UploadProgressStripStatus::phaseText(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::removingExcess:
        return QCoreApplication::translate("UploadProgressStrip", "Removing");
    case SyncPhase::importing:
        return QCoreApplication::translate("UploadProgressStrip", "Importing");
    case SyncPhase::uploading:
        return QCoreApplication::translate("UploadProgressStrip", "Uploading");
    case SyncPhase::downloading:
        return QCoreApplication::translate("UploadProgressStrip", "Downloading");
    case SyncPhase::indexing:
        return QCoreApplication::translate("UploadProgressStrip", "Indexing");
    case SyncPhase::idle:
        break;
    }
    return QCoreApplication::translate("UploadProgressStrip", "Complete");
}

QString UploadProgressStripStatus::accessibilityValueText(
    SyncPhase activity, bool isHolding, double displayedFraction, const QLocale &locale)
{
    if (isHolding || activity == SyncPhase::idle)
        return phaseText(SyncPhase::idle);
    // In an English locale, uploading at 0.426 reads "Uploading, 43%".
    const QString percent
        = locale.toString(std::clamp(displayedFraction, 0.0, 1.0) * 100, 'f', 0) + locale.percent();
    return phaseText(activity) + QStringLiteral(", ") + percent;
}

} // namespace tessaly
