/*
 * Gathers the figures of the store's clean-up and of the import into one reading, and passes on
 * the change signals of both as readingsChanged.
 */
#include "tessaly/Feed/UploadProgressSource.h"

#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

LibraryProgressSource::LibraryProgressSource(ScreenshotStore &store, ImportCoordinator *imports, QObject *parent)
    : UploadProgressSource(parent)
    , m_store(store)
    , m_imports(imports)
{
    connect(&store, &ScreenshotStore::libraryCleanupProgressChanged, this, &UploadProgressSource::readingsChanged);
    if (imports)
        connect(imports, &ImportCoordinator::progressChanged, this, &UploadProgressSource::readingsChanged);
}

UploadProgressReadings LibraryProgressSource::readings() const
{
    UploadProgressReadings r;
    r.libraryCleanupProgress = m_store.libraryCleanupProgress();
    // The pointer is null without a coordinator and also once the coordinator is destroyed; the
    // import figures then keep their defaults.
    if (m_imports) {
        r.isImporting = m_imports->isImporting();
        r.importScanned = m_imports->importScanned();
        r.importPlanned = m_imports->importPlanned();
        r.beyondLimitSkipped = m_imports->beyondLimitSkipped();
    }
    // Comes last because progressInput works from the fields filled above.
    r.displayedFraction = UploadProgressStripStatus::progressInput(r).fraction();
    return r;
}

} // namespace tessaly
