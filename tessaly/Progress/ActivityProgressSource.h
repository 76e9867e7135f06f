#pragma once

#include "tessaly/UIKit/UploadProgressSource.h"

#include <QPointer>

namespace tessaly {

class ActivityCenter;
class ImportCoordinator;
class ScreenshotStore;
class SyncActivityReporter;
class SyncProgressModel;

// What the progress strip reads, from the real models: the store's library clean-up, the
// import coordinator, the sync progress model (upload and download counts, settled or not), the
// activity centre (text recognition, the pause reason) and the sync engine's activity. A model
// that is not given reads as zero (no import, no sync) and, for the sync counts, as settled.
// Tells its reader whenever any of them changes. Main thread.
class ActivityProgressSource : public UploadProgressSource {
    Q_OBJECT
public:
    struct Models {
        ScreenshotStore *store = nullptr;
        ImportCoordinator *imports = nullptr;
        SyncProgressModel *progress = nullptr;
        ActivityCenter *activity = nullptr;
        SyncActivityReporter *syncActivity = nullptr;
        // Whether a sync engine moves screenshots between machines. Without one nothing uploads
        // or downloads, though the library still counts its rows as waiting to go up: the strip
        // then reports no transfer figures.
        bool transfers = true;
    };

    explicit ActivityProgressSource(Models models, QObject *parent = nullptr);
    UploadProgressReadings readings() const override;

private:
    QPointer<ScreenshotStore> m_store;
    QPointer<ImportCoordinator> m_imports;
    QPointer<SyncProgressModel> m_progress;
    QPointer<ActivityCenter> m_activity;
    QPointer<SyncActivityReporter> m_syncActivity;
    bool m_transfers = true;
};

} // namespace tessaly
