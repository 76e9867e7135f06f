#include "tessaly/UIKit/UploadProgressSource.h"

#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

LibraryProgressSource::LibraryProgressSource(
    ScreenshotStore &store, ImportCoordinator *imports, VisionIndexer *indexer, QObject *parent)
    : UploadProgressSource(parent)
    , m_store(store)
    , m_imports(imports)
    , m_indexer(indexer)
{
    if (indexer) {
        // Queued: the item still holds its worker slot while it reports, so the counts are read
        // once it has left it. A screenshot finishes twice when its priority copy overtook its
        // stream copy; it counts once.
        connect(
            indexer, &VisionIndexer::itemFinished, this,
            [this](const QUuid &id) {
                m_recognised.insert(id);
                Q_EMIT readingsChanged();
            },
            Qt::QueuedConnection);
        connect(indexer, &VisionIndexer::backfillFinished, this, &UploadProgressSource::readingsChanged);
    }
    connect(&store, &ScreenshotStore::libraryCleanupProgressChanged, this, &UploadProgressSource::readingsChanged);
    if (imports)
        connect(imports, &ImportCoordinator::progressChanged, this, &UploadProgressSource::readingsChanged);
}

UploadProgressReadings LibraryProgressSource::readings() const
{
    UploadProgressReadings r;
    r.libraryCleanupProgress = m_store.libraryCleanupProgress();
    if (m_imports) {
        r.isImporting = m_imports->isImporting();
        r.importScanned = m_imports->importScanned();
        r.importPlanned = m_imports->importPlanned();
        r.beyondLimitSkipped = m_imports->beyondLimitSkipped();
    }
    if (m_indexer) {
        r.ocrRemaining = int64_t(m_indexer->queuedCount()) + m_indexer->runningCount();
        r.ocrCompleted = m_recognised.size();
        r.rawOCRTotal = r.ocrCompleted + r.ocrRemaining;
    }
    r.displayedFraction = UploadProgressStripStatus::progressInput(r).fraction();
    return r;
}

} // namespace tessaly
