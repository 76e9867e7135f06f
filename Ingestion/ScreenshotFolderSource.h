#pragma once

#include "Ingestion/FolderGrant.h"
#include "Ingestion/FolderWatcher.h"
#include "Ingestion/ScreenshotFileSource.h"
#include "Ingestion/ScreenshotFinder.h"
#include "Ingestion/ScreenshotFolderBackfillCursor.h"
#include "Ingestion/ScreenshotMeta.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QSettings;

namespace tessaly {

class Clock;

// The source of the desktop's own screenshots. Each start lists the screenshot folders (the
// folder the user granted, else the desktop's "<pictures>/Screenshots" folder with the
// screenshots saved straight into the pictures folder by older tools), scans them newest first as
// the initial scan, then follows the folders with a FolderWatcher and scans what appears once
// the writes have settled. The backfill cursor keeps a restart from delivering a file twice.
//
// Lives on one thread (the owner's); listing and reading run on the thread pool and are awaited,
// so no state is shared between threads. Every piece of asynchronous work carries the generation
// of the start that made it and ends without effect once stop() or a later start() moved on.
class ScreenshotFolderSource : public QObject, public ScreenshotFileSource {
    Q_OBJECT
public:
    // Folders followed when the user granted none.
    static std::vector<ScreenshotFinder::Folder> desktopScreenshotFolders();

    ScreenshotFolderSource(Clock &clock, QSettings &settings, QObject *parent = nullptr);
    ~ScreenshotFolderSource() override;

    void setCallbacks(Callbacks callbacks) override;
    // The encoded FolderGrant the user chose, or none. Before start() only.
    void setFolderGrant(std::optional<QByteArray> grant);
    // Replaces desktopScreenshotFolders() (tests). Before start() only.
    void setDefaultFolders(std::vector<ScreenshotFinder::Folder> folders);

    QCoro::Task<> start() override;
    void stop() override;

    bool isStarted() const { return m_started; }
    bool hasCompletedInitialGather() const { return m_hasCompletedInitialGather; }
    bool isWatching() const { return m_watcher != nullptr; }
    FolderWatcher *watcher() const { return m_watcher; }
    const ScreenshotFolderBackfillCursor::Map &knownFiles() const { return m_knownFiles; }

    // Delivers the files of the list that are new, newest first; stops at the library-limit
    // cutoff in an initial scan and when `cancelled` says so; records what it delivered in the
    // known files and the cursor. Returns the recorded paths.
    QCoro::Task<QSet<QString>> scan(
        std::vector<ScreenshotMeta> metas, bool isInitial, std::function<bool()> cancelled);

    // Folder files by their listing key: the folder's index and the file's serial number.
    using FolderFileKey = std::pair<quint32, quint64>;
    using FolderFiles = QHash<FolderFileKey, qint64>; // -> modification date (ms)

    // Names a paged scan resolves and hands over at a time: the most the scan holds at once.
    static constexpr int scanPageSize = 256;
    // Files handed to onNew and not returned yet, at most: the next file is read while these are
    // taken, and each holds its bytes (and, while its thumbnails are made, its picture).
    static constexpr int deliveryWindow = 3;
    // The next page of metas of a scan, newest first; none once the listing is used up.
    using NextPage = std::function<QCoro::Task<std::optional<std::vector<ScreenshotMeta>>>()>;

private:
    void requireStopped(const char *what) const;
    bool isCurrent(quint64 generation) const { return m_started && m_generation == generation; }
    QCoro::Task<> runFolderGrant(std::vector<ScreenshotFinder::Folder> folders, quint64 generation);
    QCoro::Task<> scanAfterSettle(std::vector<ScreenshotFinder::Folder> folders, quint64 generation);
    // Scans the live batches queued, and those queued meanwhile, until none is left; then ends
    // the run unless the folder is still changing.
    QCoro::Task<> scanLiveQueue(quint64 generation);
    // onScanComplete(false) for the live batches found since the last one.
    void endLiveRun();
    void startFolderWatcher(const std::vector<ScreenshotFinder::Folder> &folders, quint64 generation);
    // As scan, over pages; `recorded` (when given) collects the delivered paths.
    QCoro::Task<> scanPages(
        NextPage next, int total, bool isInitial, std::function<bool()> cancelled, QSet<QString> *recorded);
    // A file a scan read: known from now on at the date it was read at when `handled` (taken or
    // refused for good), otherwise fresh again for the next settle; no longer queued either way.
    void noteScanned(const ScreenshotMeta &meta, bool handled);
    // Saves the known files in the cursor, encoded and written off this thread.
    QCoro::Task<> saveCursor();
    // The files of one scan handed over and not returned yet, and those returned.
    struct Deliveries {
        int inFlight = 0;
        qsizetype delivered = 0;
        QSet<QString> recorded;
        // Known from now on, in the cursor at its next save.
        void recordDelivered(ScreenshotFolderSource &source, const ScreenshotMeta &meta);
    };
    // One file's handing over, running beside the scan; ends with deliveryEnded().
    static QCoro::Task<> deliver(QPointer<ScreenshotFolderSource> self,
        std::function<QCoro::Task<>(IngestedScreenshot)> onNew, IngestedScreenshot item, ScreenshotMeta meta,
        std::shared_ptr<Deliveries> deliveries);

Q_SIGNALS:
    void deliveryEnded();

private:

    Clock &m_clock;
    ScreenshotFolderBackfillCursor m_cursor;
    // Cursor writes run on the pool; a write that finishes after a newer one must not replace it.
    struct CursorWrites {
        std::mutex lock;
        quint64 written = 0;
    };
    std::shared_ptr<CursorWrites> m_cursorWrites = std::make_shared<CursorWrites>();
    quint64 m_cursorSerial = 0;
    Callbacks m_callbacks;
    std::optional<QByteArray> m_folderGrant;
    std::optional<std::vector<ScreenshotFinder::Folder>> m_defaultFolders;

    bool m_started = false;
    quint64 m_generation = 0;
    // The files of live batches not scanned yet: present from the first batch found until the
    // run ends (onScanComplete(false)), so that batches found meanwhile join it.
    std::shared_ptr<std::vector<ScreenshotMeta>> m_liveQueue;
    bool m_liveScanRunning = false;
    bool m_hasCompletedInitialGather = false;
    ScreenshotFolderBackfillCursor::Map m_knownFiles;
    FolderFiles m_knownFolderFiles; // the modification date a scan saw
    // Files a settle found and queued that no scan has read yet: a later settle does not queue
    // them twice, and one that is cancelled, or could not read them whole, leaves them out of
    // the known files, so that the next settle takes them again.
    FolderFiles m_queuedFolderFiles;
    QPointer<FolderWatcher> m_watcher;
    bool m_initialScanDone = false;
    bool m_settleScanRunning = false;
    bool m_settleScanOwed = false;
};

} // namespace tessaly
