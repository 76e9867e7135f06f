#pragma once

#include "tessaly/Services/SyncServices.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// The kind of background work a progress surface reports. The order matters: the first four rank
// below indexing.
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
    // Text recognition as the activity centre holds it: already limited to the library limit.
    int64_t ocrRemaining = 0;
    int64_t ocrCompleted = 0;
    int64_t ocrTotal = 0;
    bool isDisplaySyncingDown = false;
    std::optional<SyncPauseReason> pauseReason;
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

    // The import's denominator: what it plans to take in (less what lies beyond the limit), never
    // below what it scanned; what it scanned while it announced no count.
    int64_t importTotal() const;
    // The share of all the work the input counts that is done; downloads count on both sides, so
    // they add weight without holding the fraction back. 0 when nothing is counted.
    double fraction() const;
};

// The decisions of the progress strip, from one set of readings.
struct UploadProgressStripStatus {
    static SyncPhase activity(const UploadProgressReadings &readings);
    // Work below indexing shows; a small indexing backlog (under 5) never brings the strip up but
    // keeps it up once shown.
    static bool shouldShow(const UploadProgressReadings &readings, bool isVisible, bool isHolding);
    static bool hasFailedUploads(const UploadProgressReadings &readings);
    // The failed uploads the failure mark counts, limited.
    static int64_t failedUploads(const UploadProgressReadings &readings);
    static OverallProgressInput progressInput(const UploadProgressReadings &readings);
    // "Complete" while holding or idle; else the activity and the shown fraction ("Uploading, 42%").
    static QString accessibilityValueText(
        SyncPhase activity, bool isHolding, double displayedFraction, const QLocale &locale = QLocale());
    // The phase as the strip names it: "Removing", "Importing", ..., "Complete" for idle.
    static QString phaseText(SyncPhase phase);
};

} // namespace tessaly
