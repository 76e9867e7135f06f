#pragma once

#include "Ingestion/IngestedScreenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>

namespace tessaly {

// A producer of the desktop's own screenshots, owned and driven by the import coordinator. It
// never writes to the library: it hands each new file to onNew and reports its progress. All
// callbacks are set before start() and called on the thread the source lives on.
class ScreenshotFileSource {
public:
    struct Callbacks {
        // Called in the scan's order; a few calls may run at once (a folder source reads the next
        // file meanwhile), and a file counts as taken once its call returned. The owner paces the
        // scan by returning later; a scan completes only after every call of it returned.
        std::function<QCoro::Task<>(IngestedScreenshot)> onNew;
        // True when the initial scan of this start finished, false for a later batch.
        std::function<void(bool)> onScanComplete;
        // Files the initial scan left unread because they lie beyond the library's size limit.
        std::function<void(int)> onBeyondLimitSkipped;
        // Files the initial scan will consider.
        std::function<void(int)> onScanPlanned;
        // Files found after the initial scan, about to be scanned: each batch the folder's
        // changes bring. Batches found while one is scanned join it, and one onScanComplete(false)
        // ends them all.
        std::function<void(int)> onMoreFound;
        // A new screenshot of the desktop's tool appeared while the source runs.
        std::function<void()> onSystemScreenshotIngested;
        // The date at or before which screenshots lie beyond the library's size limit.
        std::function<QCoro::Task<std::optional<QDateTime>>()> cutoffDateProvider;
    };

    virtual ~ScreenshotFileSource() = default;
    // Before start() only (setting it while started stops the program).
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Throws ScreenshotFolderError when the granted folder cannot be followed.
    virtual QCoro::Task<> start() = 0;
    virtual void stop() = 0;
};

} // namespace tessaly
