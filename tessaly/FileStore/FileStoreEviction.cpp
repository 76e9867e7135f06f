// Eviction of thumbnails when the disk runs short of space.

#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tessaly/FileStore/OwnedFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace tessaly {

namespace {

constexpr int recheckEvery = 50;

bool hasEnoughSpace(FreeSpaceProbe &freeSpace, const QString &folder, int64_t minimumFree)
{
    const std::optional<int64_t> available = freeSpace.availableBytes(folder);
    return available && *available >= minimumFree;
}

} // namespace

int FileStore::evictOldThumbnails(
    const QString &folder, int64_t minimumFree, int keepNewest, FreeSpaceProbe &freeSpace)
{
    // A volume that does not report its space is left alone, as is one with enough.
    const std::optional<int64_t> available = freeSpace.availableBytes(folder);
    if (!available || *available >= minimumFree)
        return 0;

    // The folder is opened without following a link: a thumbs folder replaced by a link to
    // somewhere else has nothing of ours to evict. Hidden entries (temporary files being
    // written) are skipped; so are folders and links, which no writer of ours puts here.
    const std::optional<OwnedFolder> owned = OwnedFolder::open(folder);
    if (!owned) {
        qCCritical(logger()).noquote()
            << QStringLiteral("Disk pressure: %1 is not a private folder of the user; nothing evicted").arg(folder);
        return 0;
    }
    struct Candidate {
        QString name;
        QDateTime modified;
    };
    std::vector<Candidate> candidates;
    for (const OwnedFolder::Entry &entry : owned->regularFiles()) {
        if (!entry.hidden && entry.modified.isValid())
            candidates.push_back({ entry.name, entry.modified });
    }
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate &a, const Candidate &b) { return a.modified < b.modified; });

    int evicted = 0;
    for (size_t next = 0; candidates.size() - next > size_t(std::max(keepNewest, 0)); ++next) {
        owned->removeRegularFile(candidates[next].name);
        ++evicted;
        if (evicted % recheckEvery == 0 && hasEnoughSpace(freeSpace, folder, minimumFree))
            break;
    }
    if (evicted > 0)
        qCInfo(logger()).noquote() << QStringLiteral("Disk pressure: evicted %1 thumbnails").arg(evicted);
    return evicted;
}

QCoro::Task<> FileStore::relieveDiskPressure()
{
    const QString folder = m_thumbsURL;
    std::shared_ptr<FreeSpaceProbe> freeSpace = m_freeSpace;
    QFuture<void> eviction = runDetached(TaskPriority::utility,
        [folder, freeSpace] { evictOldThumbnails(folder, minimumFreeBytes, keptThumbnails, *freeSpace); });
    co_await eviction;
}

} // namespace tessaly
