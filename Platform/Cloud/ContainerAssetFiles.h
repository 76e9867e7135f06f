#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>

class QThreadPool;

#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly {

// The asset files of a container folder: assets/<2 hex>/<sha256 hex>, 0600, each staged
// under a temporary name, synced and renamed into place, so a reader never sees a partial
// file. A source file on the container's file system that may safely carry a second name (see
// FileLink) is linked rather than copied, so the library's file and the stored asset are one
// file; nothing writes either in place, and removing an asset removes only its name.
// Synchronous; the record thread calls it. Which user may use which digest is the assets
// table's business, not this one's.
class ContainerAssetFiles {
public:
    // How a file comes in: linked where that is safe (else copied), or always copied, as when
    // the container lies on another disk than the files it is given.
    enum class Intake { linkWhereSafe, copy };

    ContainerAssetFiles(QString containerFolder, int64_t maxBytes, Intake intake = Intake::linkWhereSafe);

    QString pathFor(const QByteArray &sha256) const;
    int64_t maxBytes() const { return m_maxBytes; }

    // Takes the file in (linked or copied): its digest and size, with filePath naming the stored file. Over the size
    // cap limitExceeded; unreadable assetFileNotFound; changed while read assetFileModified.
    CloudResult<CloudAsset> store(const QString &sourcePath) const;
    // Syncs that run on a pool while their caller goes on, waited for together before anything
    // names the files: a disk takes many syncs in flight at once and answers them with a few
    // flushes of its cache, where syncs one after another each wait for their own. Without a pool
    // each runs at once. Safe to start from several threads.
    class Syncs {
    public:
        // At most `openAtOnce` files are held open for their syncs; a caller asking for one more
        // waits until one is done.
        explicit Syncs(QThreadPool *pool, int openAtOnce = 64)
            : m_pool(pool)
            , m_open(openAtOnce)
        {
        }
        // Waits: no sync outlives the files and folders its caller is about to let go.
        ~Syncs();
        Syncs(const Syncs &) = delete;
        Syncs &operator=(const Syncs &) = delete;

        // fdatasync(2) of the file at `path`, opened now (the sync may run after a rename) and
        // closed by the sync; false when it cannot be opened. fsync(2) of a folder.
        bool syncFile(const QByteArray &path);
        void syncFolder(const QString &folder);
        // Waits for every sync started so far: the first failure, if any.
        CloudResult<void> wait();

    private:
        // A job answers 0, or the errno of its failure.
        void start(std::function<int()> job);

        QThreadPool *m_pool;
        QSemaphore m_open;
        QMutex m_mutex;
        std::vector<QFuture<int>> m_running;
        int m_failure = 0;
    };

    // The two halves of store(), for many files at once: a file taken in under a temporary name
    // with its digest (asset.filePath names where it goes), and the move into place of staged
    // files once they are on disk. A staged file that is not published is removed.
    struct Staged {
        QString temporaryPath;
        CloudAsset asset;
        // Linked to a source whose bytes its caller vouched are on disk already: the bytes need
        // no sync of their own, only the name the file is placed under (its folder's sync).
        bool bytesOnDisk = false;
    };
    // expectedSha256, when given, is the digest the caller claims for the file; whether it holds
    // is the caller's check against the staged digest. sourceDurable: the caller vouches that the
    // source's bytes were flushed before anything named it and that nobody writes it in place
    // (CloudAsset::durable); it spares the sync of a linked file's bytes, never of a copy.
    CloudResult<Staged> stage(
        const QString &sourcePath, const QByteArray &expectedSha256 = {}, bool sourceDurable = false) const;
    CloudResult<void> publish(const std::vector<Staged> &staged) const;
    // publish() in its two steps: the staged bytes made durable (slow; outside any lock, one
    // file at a time so that many can be synced at once from several threads), and the renames
    // into place, with one sync of each folder a name went into. A writer renames inside its
    // write transaction, so that a sweep, which takes the same lock, never sees a file a commit
    // in flight is about to name.
    CloudResult<void> makeDurable(const Staged &staged) const;
    CloudResult<void> makeDurable(const std::vector<Staged> &staged) const;
    CloudResult<void> place(const std::vector<Staged> &staged, QThreadPool *pool = nullptr) const;
    // Both steps without waiting for the disk, for a writer that has other work to do meanwhile:
    // startDurable() opens the staged file and starts its sync in `syncs` (the sync reaches the
    // file under whatever name it has by then; none for bytes on disk already); placeStartingSyncs() renames the files into place
    // and starts the syncs of the folders they went into, and of every file found in place
    // already, whose bytes a writer that died before its syncs may have left in the page cache
    // only. It answers the names it put in place, for unplace() should a sync fail. Nothing may
    // name the files before syncs.wait() succeeded.
    CloudResult<void> startDurable(const Staged &staged, Syncs &syncs) const;
    CloudResult<std::vector<QString>> placeStartingSyncs(const std::vector<Staged> &staged, Syncs &syncs) const;
    // Removes names placeStartingSyncs() put in place whose syncs failed; under the same write
    // lock, so that nobody saw them.
    static void unplace(const std::vector<QString> &placed);
    // Removes the temporary files of staged copies that were not placed.
    static void discard(const std::vector<Staged> &staged);
    // The digests of every file in place.
    std::vector<QByteArray> storedDigests() const;
    // Whether the stored file of the digest holds exactly those bytes.
    bool matches(const QByteArray &sha256) const;
    void remove(const QByteArray &sha256) const;
    // Removes files a writer that died left half-copied (or linked), last written and last
    // linked before the given time.
    int removeAbandonedIncoming(const QDateTime &before) const;

private:
    // The folder a stored file's name lies in (assets/<2 hex>).
    static QString shardOf(const QString &storedPath);
    // The names of the shard folders there are (two characters each).
    QStringList shardNames() const;

    QString m_folder;
    int64_t m_maxBytes;
    Intake m_intake;
};

} // namespace tessaly
