#pragma once

#include "Core/Clock.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Progress/SyncTile.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace tessaly {

class ActivityCenter;
class DetailChip;
class LibraryCleanupProgressCoalescer;
class LibraryCleanupProgressView;
class SyncProgressModel;

// The status panel of the library's sync for the settings: a header (library size, the phase,
// the pause chip), the status tiles (uploads, downloads, indexing, import, photo downloads, the
// originals cache, failed uploads with the retry countdown) and a running clean-up's card. It
// keeps no library data: every figure is an input or is read from the sync progress model (when
// given) and the activity centre. The retry countdown ticks once a second on the injected clock.
// Main thread.
class SyncDashboard : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        int64_t libraryCount = 0;
        int64_t uploadDone = 0;
        int64_t uploadTotal = 0;
        int64_t downloadCount = 0;
        bool hasSyncDownActivity = false;
        int64_t indexDone = 0;
        int64_t indexTotal = 0;
        bool isImporting = false;
        int64_t importScanned = 0;
        std::optional<ImportCoordinator::ImportSummary> lastImportSummary;
        int64_t failedCount = 0;
        int64_t terminalFailedCount = 0;
        std::function<void()> onRetryFailed;
        std::optional<ScreenshotStore::LibraryCleanupProgress> cleanupProgress;
        bool compact = false;
        int64_t cacheBytes = 0;
        std::function<void()> onPurgeCache;
        int64_t cloudPhotosDownloadingCount = 0;
        std::optional<QDateTime> nextRetryAt;
        std::optional<SyncPauseReason> pauseReason;
        // No cloud is set up: nothing goes up or comes down, so the dashboard shows no sync work
        // (uploads, downloads, the originals cache, failed uploads) and, once the library's own
        // work is done, says that the library is on this computer only.
        bool localOnly = false;
    };

    // What the models around the dashboard are; the progress model is optional.
    struct Environment {
        ActivityCenter *activity = nullptr;
        SyncProgressModel *progressModel = nullptr;
        Clock *clock = nullptr; // the system clock when null
    };

    struct TileSpec {
        QString id;
        SyncTile::Inputs tile;
        bool showInCompact = false;
    };

    SyncDashboard(Inputs inputs, Environment environment, QWidget *parent = nullptr);
    ~SyncDashboard() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    SyncPhase phase() const;
    QString phaseWord() const;
    std::vector<TileSpec> tiles(const QDateTime &now) const;
    // "in 30s" while a retry is ahead; none without a date, once it passed, or for a date that is
    // not valid or whose distance does not fit the count.
    std::optional<QString> retrySubtitle(const QDateTime &at) const;
    // Whole seconds from `now` to the retry date, truncated, at least 0; 0 for a date that is not
    // valid or too far to count.
    static int64_t retrySeconds(const std::optional<QDateTime> &next, const QDateTime &now);

    // ---- what is drawn (tests, accessibility) ----
    QLabel *emptyLabel() const { return m_empty; }
    QLabel *countLabel() const { return m_count; }
    QLabel *phaseLabel() const { return m_phase; }
    DetailChip *pauseChip() const { return m_chip; }
    // The tiles drawn now, in order, by id.
    std::vector<QString> shownTileIDs() const;
    SyncTile *tile(const QString &id) const;
    LibraryCleanupProgressView *cleanupCard() const { return m_cleanupCard; }
    LibraryCleanupProgressCoalescer &cleanupCoalescer() const { return *m_coalescer; }
    // The purge confirmation while it is open.
    QMessageBox *purgeConfirmation() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int64_t limited(int64_t value) const;
    bool headerNamesPhase() const;
    void rebuild();
    void layOutTiles();
    void tickRetry();
    void presentPurgeConfirmation();
    void showCleanup();

    Inputs m_inputs;
    QPointer<ActivityCenter> m_activity;
    QPointer<SyncProgressModel> m_progressModel;
    Clock &m_clock;
    LibraryCleanupProgressCoalescer *m_coalescer = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_bullet = nullptr;
    QLabel *m_phase = nullptr;
    DetailChip *m_chip = nullptr;
    QWidget *m_tileArea = nullptr;
    QGridLayout *m_grid = nullptr;
    std::vector<TileSpec> m_specs;
    QHash<QString, SyncTile *> m_tiles;
    std::vector<QString> m_shown;
    LibraryCleanupProgressView *m_cleanupCard = nullptr;
    QPointer<QMessageBox> m_purgeConfirmation;
    Clock::Handle m_retryTick;
};

} // namespace tessaly
