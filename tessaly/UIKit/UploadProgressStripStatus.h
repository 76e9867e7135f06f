#pragma once

#include "tessaly/Store/ScreenshotStore.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// The kind of background work the panel's progress strip reports.
enum class SyncPhase { removingExcess, importing, uploading, downloading, indexing, idle };

// What the strip reads from the models of background work at one moment. Models that are not
// running (no sync engine, no text recognition) leave their fields at zero.
struct UploadProgressReadings {
    std::optional<ScreenshotStore::LibraryCleanupProgress> libraryCleanupProgress;
    bool isImporting = false;
    int64_t importScanned = 0;
    int64_t importPlanned = 0;
    int64_t beyondLimitSkipped = 0;
    bool isSettled = true;
    int64_t rawUploadDone = 0;
    int64_t rawUploadTotal = 0;
    int64_t rawDownloadedThisSession = 0;
    int64_t rawFailedCount = 0;
    int64_t rawTerminalFailedCount = 0;
    int64_t pendingUploads = 0;
    std::optional<int64_t> confirmedLibraryCap;
    int64_t ocrRemaining = 0;
    int64_t ocrCompleted = 0;
    int64_t rawOCRTotal = 0;
    std::optional<int64_t> effectiveLibraryLimit;
    bool isDisplaySyncingDown = false;
    double displayedFraction = 0; // 0 to 1
    bool isHolding = false; // the strip holds its "complete" state before hiding
};

// The snapshot the strip hands to its overall progress model.
struct OverallProgressInput {
    bool isSettled = true;
    SyncPhase phase = SyncPhase::idle;
    int64_t importScanned = 0;
    int64_t importPlanned = 0;
    int64_t beyondLimitSkipped = 0;
    int64_t uploadDone = 0;
    int64_t uploadTotal = 0;
    int64_t downloadedThisSession = 0;
    int64_t indexDone = 0;
    int64_t indexTotal = 0;
    int64_t removalDone = 0;
    int64_t removalTotal = 0;
    friend bool operator==(const OverallProgressInput &, const OverallProgressInput &) = default;

    // The share of the reported phase's work that is done, 0 to 1 (0 when its total is unknown).
    double fraction() const;
};

// The four decisions of the progress strip, from one set of readings.
struct UploadProgressStripStatus {
    static SyncPhase activity(const UploadProgressReadings &readings);
    static bool hasFailedUploads(const UploadProgressReadings &readings);
    static OverallProgressInput progressInput(const UploadProgressReadings &readings);
    static QString accessibilityValueText(const UploadProgressReadings &readings, const QLocale &locale = QLocale());
    // The phase as the strip names it: "Removing", "Importing", ..., "Complete" for idle.
    static QString phaseText(SyncPhase phase);
};

} // namespace tessaly
