#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QThreadPool;

#include <cstdint>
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
    // The two halves of store(), for many files at once: a file taken in under a temporary name
    // with its digest (asset.filePath names where it goes), and the move into place of staged
    // files once they are on disk. A staged file that is not published is removed.
    struct Staged {
        QString temporaryPath;
        CloudAsset asset;
    };
    // expectedSha256, when given, is the digest the caller claims for the file; whether it holds
    // is the caller's check against the staged digest.
    CloudResult<Staged> stage(const QString &sourcePath, const QByteArray &expectedSha256 = {}) const;
    CloudResult<void> publish(const std::vector<Staged> &staged) const;
    // publish() in its two steps: the staged bytes made durable (slow; outside any lock, one
    // file at a time so that many can be synced at once from several threads), and the renames
    // into place, with one sync of each folder a name went into. A writer renames inside its
    // write transaction, so that a sweep, which takes the same lock, never sees a file a commit
    // in flight is about to name.
    CloudResult<void> makeDurable(const Staged &staged) const;
    CloudResult<void> makeDurable(const std::vector<Staged> &staged) const;
    CloudResult<void> place(const std::vector<Staged> &staged, QThreadPool *pool = nullptr) const;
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
    QString m_folder;
    int64_t m_maxBytes;
    Intake m_intake;
};

} // namespace tessaly
