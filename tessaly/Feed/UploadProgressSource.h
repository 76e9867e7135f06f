#pragma once

#include "tessaly/Feed/UploadProgressStripStatus.h"

#include <QObject>
#include <QPointer>

namespace tessaly {

class ImportCoordinator;
class ScreenshotStore;

// Where the progress strip reads background work from. Main thread.
class UploadProgressSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual UploadProgressReadings readings() const = 0;

Q_SIGNALS:
    void readingsChanged();
};

// The work this build runs: the library clean-up of the store and the import coordinator's
// progress. Upload, download and text-recognition counts stay zero until their models exist.
class LibraryProgressSource : public UploadProgressSource {
    Q_OBJECT
public:
    LibraryProgressSource(ScreenshotStore &store, ImportCoordinator *imports, QObject *parent = nullptr);
    UploadProgressReadings readings() const override;

private:
    ScreenshotStore &m_store;
    QPointer<ImportCoordinator> m_imports;
};

} // namespace tessaly
