// The file steps of a fetched batch, run after its transaction: downloads waiting under staging
// names go onto their final names when the rows took them and are deleted otherwise, and
// originals that a newer remote edit replaced are removed.
#include "Sync/SyncMerge.h"

#include "Core/AtomicFile.h"
#include "Core/ErrorDescription.h"
#include "Core/FileLink.h"
#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Core/PathComponent.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncStagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Staged downloads and the files they replace live in the thumbs and originals folders; a path
// anywhere else did not come from the download step and is left alone. The folders are resolved
// once for all the files of a batch, and each path once for both of them: resolving every path
// and folder anew for each check took a readlink per component, several times per file, on the
// engine's thread before a fetched batch counted as done.
class FileFolders {
public:
    bool contain(const QString &path) const
    {
        // The engine names its files straight in the folders: those need no resolving.
        if (m_thumbs.holdsDirectly(path) || m_originals.holdsDirectly(path))
            return true;
        const QStringList components = CanonicalFolder::canonicalPath(path);
        return m_thumbs.contains(components) || m_originals.contains(components);
    }

private:
    CanonicalFolder m_thumbs { AppFileLocations::thumbsDirectory() };
    CanonicalFolder m_originals { AppFileLocations::originalsDirectory() };
};

void removeFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isDir() && !info.isSymLink())
        return;
    if (!QFile::remove(path))
        qCWarning(lcSync) << "batchUpsert: could not delete a downloaded file" << privateArg(path);
}

void adoptStaged(const FileFolders &folders, const QString &stagingPath, const QString &finalPath)
{
    if (!folders.contain(stagingPath) || !folders.contain(finalPath)
        || !isSinglePathComponent(AppFileLocations::fileName(finalPath))) {
        qCWarning(lcSync) << "batchUpsert: refused to move a file outside the library folders"
                          << privateArg(stagingPath) << privateArg(finalPath);
        return;
    }
    // rename() replaces the final name in one step, so a reader sees the old file or the new one.
    // A staged download may be another name of the very file already in place (both linked to
    // the container's asset): then the staging name goes.
    if (!FileLink::renameOver(QFile::encodeName(stagingPath), QFile::encodeName(finalPath))) {
        const int error = errno;
        qCWarning(lcSync).noquote() << QStringLiteral(
            "batchUpsert: could not move a downloaded file into place: %1")
                                           .arg(QString::fromLocal8Bit(std::strerror(error)));
        removeFile(stagingPath);
    }
}

void discardStaged(const FileFolders &folders, const QString &stagingPath)
{
    if (folders.contain(stagingPath))
        removeFile(stagingPath);
}

// The stale original and its background-edited variant: both belong to the content the newer
// edit replaced (removing only the file the display prefers would leave the other for good).
void removeStaleOriginal(const QString &storedPath)
{
    const QString name = AppFileLocations::fileName(storedPath);
    if (!isSinglePathComponent(name))
        return;
    const QString base = AppFileLocations::originalURL(name);
    for (const QString &path : { base, AppFileLocations::backgroundEditPath(base) }) {
        if (isInsideFolder(path, AppFileLocations::originalsDirectory()))
            removeFile(path);
    }
}

// A thumbnail or hi-thumb of the thumbs folder, by its stored name.
void removeStalePicture(const QString &storedPath)
{
    const QString name = AppFileLocations::fileName(storedPath);
    if (!isSinglePathComponent(name))
        return;
    const QString path = AppFileLocations::thumbsDirectory() + u'/' + name;
    if (isInsideFolder(path, AppFileLocations::thumbsDirectory()) && !QFileInfo(path).isSymLink())
        removeFile(path);
}

using FlushedFile = SyncEngine::PreparedUpsertItem::StagedFile::FlushedFile;

FlushedFile flushedFile(const struct stat &info)
{
    return { uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_ctim.tv_sec),
        int64_t(info.st_ctim.tv_nsec) };
}

// The file now under a staged download's name; none when it is not a regular file.
std::optional<FlushedFile> stagedFileIdentity(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return flushedFile(info);
}

// Flushes a staged download's bytes to disk; the file flushed, none on failure.
std::optional<FlushedFile> flushStagedFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    const bool flushed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!flushed)
        return std::nullopt;
    return flushedFile(info);
}

} // namespace

void runMergeFileActions(const std::vector<MergeFileAction> &actions)
{
    const FileFolders folders;
    for (const MergeFileAction &action : actions) {
        switch (action.kind) {
        case MergeFileAction::Kind::adoptStaged:
            adoptStaged(folders, action.path, action.finalPath);
            break;
        case MergeFileAction::Kind::discardStaged:
            discardStaged(folders, action.path);
            break;
        case MergeFileAction::Kind::removeStaleOriginal:
            removeStaleOriginal(action.path);
            break;
        case MergeFileAction::Kind::removeStalePicture:
            removeStalePicture(action.path);
            break;
        }
    }
}

bool makeStagedFilesDurable(std::vector<SyncEngine::PreparedUpsertItem> &items)
{
    struct Flush {
        SyncEngine::PreparedUpsertItem::StagedFile *file = nullptr;
        std::optional<FlushedFile> flushedAs;
    };
    std::vector<Flush> flushes;
    std::set<QString> folders;
    for (SyncEngine::PreparedUpsertItem &item : items) {
        for (SyncEngine::PreparedUpsertItem::StagedFile &staged : item.stagedFiles) {
            if (staged.flushedAs) {
                if (stagedFileIdentity(staged.stagingPath) == staged.flushedAs)
                    continue;
                // Not the file seen then: whatever stands under the name now is flushed whole.
                staged.bytesOnDisk = false;
            }
            staged.flushedAs.reset();
            flushes.push_back({ &staged, std::nullopt });
            folders.insert(QFileInfo(staged.stagingPath).path());
        }
    }
    if (flushes.empty())
        return true;
    // Side by side: the journal takes flushes that wait together in one commit. A second name of
    // the back-end's own flushed file has no bytes to flush, only its name, with the folder.
    std::atomic<bool> synced = true;
    QtConcurrent::blockingMap(flushes, [&synced](Flush &flush) {
        flush.flushedAs = flush.file->bytesOnDisk ? stagedFileIdentity(flush.file->stagingPath)
                                                  : flushStagedFile(flush.file->stagingPath);
        if (!flush.flushedAs)
            synced = false;
    });
    for (const QString &folder : folders) {
        if (!AtomicFile::syncFolder(folder))
            synced = false;
    }
    if (!synced)
        return false;
    for (const Flush &flush : flushes)
        flush.file->flushedAs = flush.flushedAs;
    return true;
}

void discardStagedFiles(const std::vector<SyncEngine::PreparedUpsertItem> &items)
{
    const FileFolders folders;
    for (const SyncEngine::PreparedUpsertItem &item : items) {
        for (const SyncEngine::PreparedUpsertItem::StagedFile &staged : item.stagedFiles)
            discardStaged(folders, staged.stagingPath);
    }
}

QCoro::Task<> SyncEngine::recoverStagedDownloads()
{
    if (m_didRecoverStagedDownloads || !m_database)
        co_return;
    m_didRecoverStagedDownloads = true;
    std::vector<LeftoverStagedFile> leftovers = leftoverStagedFiles();
    if (leftovers.empty())
        co_return;
    QSet<QString> named;
    try {
        auto reading = m_database->dbWriter().read(
            [leftovers](SqlConnection &db) { return stagedFilesNamedByRows(db, leftovers); });
        named = co_await reading;
    } catch (...) {
        // Unknown which rows took them: kept for the next start rather than guessed at.
        qCWarning(lcSync, "recoverStagedDownloads: rows not read: %s",
            qPrintable(describeError(std::current_exception())));
        co_return;
    }
    const int adopted = settleLeftoverStagedFiles(leftovers, named);
    qCInfo(lcSync, "recoverStagedDownloads: %d of %ld left-over downloads put into place, the rest removed",
        adopted, long(leftovers.size()));
}

std::vector<LeftoverStagedFile> leftoverStagedFiles()
{
    std::vector<LeftoverStagedFile> found;
    for (const bool originals : { false, true }) {
        const QString folder
            = originals ? AppFileLocations::originalsDirectory() : AppFileLocations::thumbsDirectory();
        const QDir dir(folder);
        const QStringList names = dir.entryList(
            { QStringLiteral(".*.incoming") }, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
        for (const QString &name : names) {
            const std::optional<QString> finalName = finalNameOfStaging(name);
            if (!finalName || !isSinglePathComponent(*finalName))
                continue;
            found.push_back({ dir.filePath(name), dir.filePath(*finalName), originals });
        }
    }
    return found;
}

QSet<QString> stagedFilesNamedByRows(SqlConnection &db, const std::vector<LeftoverStagedFile> &leftovers)
{
    QSet<QString> named;
    for (const LeftoverStagedFile &leftover : leftovers) {
        const QString name = AppFileLocations::fileName(leftover.finalPath);
        const QString sql = leftover.inOriginals
            ? QStringLiteral("SELECT 1 FROM screenshot WHERE originalPath = ? LIMIT 1")
            : QStringLiteral("SELECT 1 FROM screenshot WHERE thumbnailPath = ?1 OR hiThumbPath = ?1 LIMIT 1");
        if (db.fetchOne<int64_t>(sql, name))
            named.insert(leftover.stagingPath);
    }
    return named;
}

int settleLeftoverStagedFiles(const std::vector<LeftoverStagedFile> &leftovers, const QSet<QString> &named)
{
    const FileFolders folders;
    int adopted = 0;
    for (const LeftoverStagedFile &leftover : leftovers) {
        const QFileInfo target(leftover.finalPath);
        if (named.contains(leftover.stagingPath) && !target.exists() && !target.isSymLink()) {
            adoptStaged(folders, leftover.stagingPath, leftover.finalPath);
            ++adopted;
        } else {
            discardStaged(folders, leftover.stagingPath);
        }
    }
    return adopted;
}

} // namespace tessaly
