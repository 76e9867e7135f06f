#pragma once

#include "tessaly/Progress/ActivityOp.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Store/StoreServices.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

class AppSettings;
class DownloadFlag;

// Where the interface learns about background work beside the library itself: text recognition
// (held to the library limit the user confirmed), originals downloaded for the user, the cache of
// originals, the next sync retry and why sync waits, a copy of the upload progress, and whether a
// search is on screen. Producers push plain values; each figure has its change signal, emitted
// only when the value changes. Nothing is stored on disk.
//
// Main thread.
class ActivityCenter : public QObject, public ActivityCenterService, public ActivityCenterIntake {
    Q_OBJECT
public:
    // What the centre reports, apart from the top-level phase the strip and dashboard decide.
    struct SyncPhase {
        enum class Kind { uploading, downloading, indexing };
        Kind kind = Kind::uploading;
        int64_t count = 0; // pending uploads, downloads, or recognised screenshots
        int64_t total = 0; // indexing only
        friend bool operator==(const SyncPhase &, const SyncPhase &) = default;
    };

    // `settings` gives the library limit (AppSettings::shared() when null). The program uses
    // shared(); tests make their own.
    explicit ActivityCenter(AppSettings *settings = nullptr, QObject *parent = nullptr);
    ~ActivityCenter() override;

    // The program's one centre, made on first use and kept to the end of the process.
    static ActivityCenter &shared();

    // ---- derived figures ----
    int64_t ocrTotal() const;
    int64_t ocrCompleted() const;
    int64_t ocrRemaining() const;
    bool isIndexing() const { return ocrRemaining() != 0; }
    std::optional<SyncPhase> currentPhase() const;
    std::vector<ActivityOp> activeOperations() const;

    // ---- stored figures ----
    const QSet<QUuid> &downloadingOriginalIDs() const { return m_downloadingOriginalIDs; }
    int64_t cloudPhotosDownloadingCount() const { return m_cloudPhotosDownloadingCount; }
    int64_t originalsCacheBytes() const override { return m_originalsCacheBytes; }
    std::optional<QDateTime> nextRetryAt() const { return m_nextRetryAt; }
    std::optional<SyncPauseReason> pauseReason() const { return m_pauseReason; }
    SyncProgress syncProgress() const { return m_syncProgress; }
    bool isSearchActive() const { return m_isSearchActive; }

    // ---- operations ----
    void beginOriginalDownload(const QUuid &id);
    void endOriginalDownload(const QUuid &id);
    // The screenshot's flag: made (not downloading) on the first request, the same object after.
    DownloadFlag *flag(const QUuid &id);
    // The store's index counts. The total never falls between resets: a report below the
    // largest total seen counts the difference as done.
    void updateIndexCounts(int64_t done, int64_t total) override;
    void indexCompleted(int64_t count);
    void resetIndexing();
    void updateSync(SyncProgress progress);
    void updateOriginalsCacheBytes(int64_t bytes);
    void updateNextRetryAt(std::optional<QDateTime> next, std::optional<SyncPauseReason> reason) override;
    void beginCloudPhotosDownload();
    void endCloudPhotosDownload();
    void setSearchActive(bool active);

    // ---- ActivityCenterService ----
    void setOriginalsCacheBytes(int64_t bytes) override { updateOriginalsCacheBytes(bytes); }

Q_SIGNALS:
    // Every figure under ocrTotal/ocrCompleted/ocrRemaining, the library limit included.
    void indexCountsChanged();
    // Emitted on every insertion or removal, changed or not.
    void downloadingOriginalIDsChanged();
    void cloudPhotosDownloadingCountChanged();
    void originalsCacheBytesChanged();
    void nextRetryAtChanged();
    void pauseReasonChanged();
    void syncProgressChanged();
    void isSearchActiveChanged();

private:
    // The confirmed library limit, at least 200; none when the user keeps everything.
    std::optional<int64_t> effectiveLibraryLimit() const;
    void setIndexFigures(int64_t total, int64_t completed, int64_t highWaterMark);

    AppSettings *m_settings;
    int64_t m_rawOCRTotal = 0;
    int64_t m_rawOCRCompleted = 0;
    QSet<QUuid> m_downloadingOriginalIDs;
    QHash<QUuid, DownloadFlag *> m_downloadFlags;
    int64_t m_cloudPhotosDownloadingCount = 0;
    int64_t m_originalsCacheBytes = 0;
    std::optional<QDateTime> m_nextRetryAt;
    std::optional<SyncPauseReason> m_pauseReason;
    SyncProgress m_syncProgress;
    int64_t m_ocrTotalHighWaterMark = 0;
    bool m_isSearchActive = false;
};

} // namespace tessaly
