/*
 * Gathers the figures of several independent models into one snapshot for the progress strip.
 * Change signals from the models all end in a single readingsChanged(), which carries no data; the
 * reader then calls readings(), which asks each model again. Nothing is cached here, so a snapshot
 * holds the models' values at the moment of the call. The models are held weakly and may be
 * missing from the start or go away later.
 */
#include "tessaly/Progress/ActivityProgressSource.h"

#include "Sync/SyncActivityReporter.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

// Every connection has this object as its context, so Qt drops it when either end is destroyed. A
// figure added to readings() needs its model's change signal connected here too, or the reader is
// not told when it moves.
ActivityProgressSource::ActivityProgressSource(Models models, QObject *parent)
    : UploadProgressSource(parent)
    , m_store(models.store)
    , m_imports(models.imports)
    , m_progress(models.progress)
    , m_activity(models.activity)
    , m_syncActivity(models.syncActivity)
    , m_transfers(models.transfers)
{
    // Signals are passed on one by one without merging, so a model that changes three counters in
    // a row causes three notifications.
    auto tell = [this] { Q_EMIT readingsChanged(); };
    if (m_store)
        connect(m_store, &ScreenshotStore::libraryCleanupProgressChanged, this, tell);
    if (m_imports)
        connect(m_imports, &ImportCoordinator::progressChanged, this, tell);
    if (m_progress) {
        connect(m_progress, &SyncProgressModel::progressChanged, this, tell);
        connect(m_progress, &SyncProgressModel::rawUploadDoneChanged, this, tell);
        connect(m_progress, &SyncProgressModel::rawUploadTotalChanged, this, tell);
        connect(m_progress, &SyncProgressModel::rawDownloadedThisSessionChanged, this, tell);
        connect(m_progress, &SyncProgressModel::rawFailedCountChanged, this, tell);
        connect(m_progress, &SyncProgressModel::rawTerminalFailedCountChanged, this, tell);
        connect(m_progress, &SyncProgressModel::isSettledChanged, this, tell);
        connect(m_progress, &SyncProgressModel::confirmedLibraryCapChanged, this, tell);
    }
    if (m_activity) {
        connect(m_activity, &ActivityCenter::indexCountsChanged, this, tell);
        connect(m_activity, &ActivityCenter::pauseReasonChanged, this, tell);
    }
    if (m_syncActivity)
        connect(m_syncActivity, &SyncActivityReporter::isDisplaySyncingDownChanged, this, tell);
}

UploadProgressReadings ActivityProgressSource::readings() const
{
    // Each block fills only the fields of its own model; a model that is null leaves the defaults
    // of the struct in place.
    UploadProgressReadings r;
    if (m_store)
        r.libraryCleanupProgress = m_store->libraryCleanupProgress();
    if (m_imports) {
        r.isImporting = m_imports->isImporting();
        r.importScanned = m_imports->importScanned();
        r.importPlanned = m_imports->importPlanned();
        r.beyondLimitSkipped = m_imports->beyondLimitSkipped();
    }
    if (m_progress) {
        r.isSettled = m_progress->isSettled();
        r.confirmedLibraryCap = m_progress->cap();
        // Whether syncing is settled and the library cap are read even without transfers; only the
        // six transfer figures below stay at their defaults. With 30 rows pending and no sync
        // engine, pendingUploads is therefore not set to 30.
        if (m_transfers) {
            r.rawUploadDone = m_progress->rawUploadDone();
            r.rawUploadTotal = m_progress->rawUploadTotal();
            r.rawDownloadedThisSession = m_progress->rawDownloadedThisSession();
            r.rawFailedCount = m_progress->rawFailedCount();
            r.rawTerminalFailedCount = m_progress->rawTerminalFailedCount();
            // The pending count comes from the model's combined progress value, so progressChanged
            // is the signal that covers it.
            r.pendingUploads = m_progress->progress().pending;
        }
    }
    if (m_activity) {
        r.ocrRemaining = m_activity->ocrRemaining();
        r.ocrCompleted = m_activity->ocrCompleted();
        r.ocrTotal = m_activity->ocrTotal();
        r.pauseReason = m_activity->pauseReason();
    }
    if (m_syncActivity)
        r.isDisplaySyncingDown = m_syncActivity->isDisplaySyncingDown();
    return r;
}

} // namespace tessaly
