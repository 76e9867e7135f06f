#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

namespace {

int64_t capped(int64_t value, const std::optional<int64_t> &cap)
{
    return cap ? std::min(value, *cap) : value;
}

double share(int64_t done, int64_t total)
{
    if (total <= 0)
        return 0;
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

} // namespace

double OverallProgressInput::fraction() const
{
    switch (phase) {
    case SyncPhase::removingExcess:
        return share(removalDone, removalTotal);
    case SyncPhase::importing:
        return share(importScanned, importPlanned);
    case SyncPhase::uploading:
        return share(uploadDone, uploadTotal);
    case SyncPhase::downloading:
        return share(downloadedThisSession, uploadTotal);
    case SyncPhase::indexing:
        return share(indexDone, indexTotal);
    case SyncPhase::idle:
        return 1;
    }
    return 0;
}

SyncPhase UploadProgressStripStatus::activity(const UploadProgressReadings &r)
{
    if (r.libraryCleanupProgress)
        return SyncPhase::removingExcess;
    if (r.isImporting)
        return SyncPhase::importing;
    if (r.pendingUploads > 0 || r.rawFailedCount > 0)
        return SyncPhase::uploading;
    if (!r.isDisplaySyncingDown)
        return r.ocrRemaining > 0 ? SyncPhase::indexing : SyncPhase::idle;
    if (r.ocrRemaining <= 0)
        return SyncPhase::downloading;
    return r.rawDownloadedThisSession > 0 && r.ocrRemaining > 4 ? SyncPhase::indexing : SyncPhase::downloading;
}

bool UploadProgressStripStatus::hasFailedUploads(const UploadProgressReadings &r)
{
    return r.rawFailedCount + r.rawTerminalFailedCount > 0;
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
    input.indexTotal = capped(r.rawOCRTotal, r.effectiveLibraryLimit);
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

QString UploadProgressStripStatus::accessibilityValueText(const UploadProgressReadings &r, const QLocale &locale)
{
    const SyncPhase phase = activity(r);
    if (r.isHolding || phase == SyncPhase::idle)
        return phaseText(SyncPhase::idle);
    const QString percent = locale.toString(std::clamp(r.displayedFraction, 0.0, 1.0) * 100, 'f', 0)
        + locale.percent();
    return phaseText(phase) + QStringLiteral(", ") + percent;
}

} // namespace tessaly
