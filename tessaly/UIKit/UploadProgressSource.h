#pragma once

#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

namespace tessaly {

class ImportCoordinator;
class ScreenshotStore;
class VisionIndexer;

// Where the progress strip reads background work from. Main thread.
class UploadProgressSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual UploadProgressReadings readings() const = 0;

Q_SIGNALS:
    void readingsChanged();
};

// The work this build runs: the library clean-up of the store, the import coordinator's progress
// and the text recognition of the indexer (what waits, and what finished since launch). Upload
// and download counts stay zero until their models exist.
class LibraryProgressSource : public UploadProgressSource {
    Q_OBJECT
public:
    LibraryProgressSource(ScreenshotStore &store, ImportCoordinator *imports,
        VisionIndexer *indexer = nullptr, QObject *parent = nullptr);
    UploadProgressReadings readings() const override;

private:
    ScreenshotStore &m_store;
    QPointer<ImportCoordinator> m_imports;
    QPointer<VisionIndexer> m_indexer;
    // What the indexer finished since launch.
    QSet<QUuid> m_recognised;
};

} // namespace tessaly
