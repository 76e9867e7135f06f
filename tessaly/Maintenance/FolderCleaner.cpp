/*
 * Finds which recorded screenshot files still lie unchanged in the watched folders, and moves such
 * files to the trash. verifiedSize() is the gate for both: it confirms the path, the folder and
 * the digest. The move runs it again on each file directly beforehand, so an earlier listing
 * grants nothing. The asynchronous entry points read the stored grant first, then leave the folder
 * lookup, hashing and moving to a detached task.
 */
#include "tessaly/Maintenance/FolderCleaner.h"

#include "Core/Logging.h"
#include "Core/Sha256.h"
#include "Ingestion/FolderGrant.h"
#include "Ingestion/ScreenshotFolderSource.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/App/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcFolderCleaner, "FolderCleaner")

namespace {

// Empty for anything that is not an existing folder. Links are resolved because isInside()
// compares text, and verifiedSize() accepts only canonical file paths.
QString canonicalFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

// The digest of the regular file at `path`, read through a descriptor that refuses a link and
// never waits on a FIFO; also its size and identity, so that the caller sees the same file.
struct OpenedFile {
    QByteArray digest;
    int64_t size = 0;
};

std::optional<OpenedFile> digestOfRegularFile(const QByteArray &encoded)
{
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    std::optional<OpenedFile> opened;
    // Asked of the open descriptor, so the type and size belong to the very file being read, even
    // if the path is pointed elsewhere meanwhile.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        Sha256 sha;
        QByteArray block(1 << 20, Qt::Uninitialized);
        bool ok = true;
        while (true) {
            const ssize_t count = ::read(fd, block.data(), size_t(block.size()));
            if (count < 0) {
                // A signal interrupted the read before any data came; that is no failure, so the
                // read is repeated.
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            if (count == 0)
                break;
            sha.addData(QByteArrayView(block.constData(), count));
        }
        // After a read error the digest covers only part of the file, so nothing is returned.
        if (ok)
            opened = OpenedFile { sha.result(), int64_t(status.st_size) };
    }
    ::close(fd);
    return opened;
}

} // namespace

// A stored grant excludes the desktop's folders even when it can't be used: the list is then empty
// and verifiedSize() turns every file down. The desktop's folders serve only when no grant is
// stored.
QStringList FolderCleaner::watchedFolders(const std::optional<QByteArray> &folderGrant)
{
    QStringList folders;
    if (folderGrant) {
        const std::optional<FolderGrant> grant = FolderGrant::decode(*folderGrant);
        if (grant && grant->check() == FolderGrant::Check::same) {
            if (const QString folder = canonicalFolder(grant->path); !folder.isEmpty())
                folders.append(folder);
        } else {
            qCWarning(lcFolderCleaner)
                << "watchedFolders: the granted folder is gone or replaced; no file qualifies";
        }
        return folders;
    }
    for (const ScreenshotFinder::Folder &candidate : ScreenshotFolderSource::desktopScreenshotFolders()) {
        const QString folder = canonicalFolder(candidate.path);
        // Two candidates can resolve to the same folder through links; it is listed once.
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

std::optional<QByteArray> FolderCleaner::storedFolderGrant()
{
    const QSettings settings(AppIdentity::organizationName(), AppIdentity::applicationName());
    const QVariant grant = settings.value(QLatin1String(ImportCoordinator::folderGrantKey));
    // A missing key gives no grant, while a present but empty value still counts as one. The
    // difference matters to watchedFolders().
    return grant.isValid() ? std::optional<QByteArray>(grant.toByteArray()) : std::nullopt;
}

// Compares whole path components, so "/home/u/Pics2/a.png" is not inside "/home/u/Pics": the
// fourth components differ. A folder is not inside itself. Both paths must be canonical, since
// ".." and links are not resolved here.
bool FolderCleaner::isInside(const QString &path, const QString &folder)
{
    const QStringList inner = path.split(u'/');
    // Splitting "/" gives two empty parts, and the second would match no real path; one empty part
    // matches every absolute path.
    const QStringList outer = folder == QLatin1String("/") ? QStringList { QString() } : folder.split(u'/');
    if (inner.size() <= outer.size())
        return false;
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i])
            return false;
    }
    return true;
}

// Runs the cheap checks first and hashes the contents last. The first check that fails gives no
// value, which callers take as "leave this file alone".
std::optional<int64_t> FolderCleaner::verifiedSize(const Item &item, const QStringList &folders)
{
    const QString &path = item.path;
    // A null character would end the path early in the system calls, which would then reach
    // another file.
    if (path.isEmpty() || !path.startsWith(u'/') || path.contains(QChar(0))
        || item.sha256.size() != Sha256::digestLength)
        return std::nullopt;
    // A name that does not survive the round trip through the file-name encoding would reach a
    // different file than the one the row names.
    const QByteArray encoded = QFile::encodeName(path);
    if (QFile::decodeName(encoded) != path)
        return std::nullopt;
    struct stat status { };
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // Turns away paths that reach the file through a linked parent folder or contain "..", which
    // the textual comparison in isInside() would misjudge.
    if (QFileInfo(path).canonicalFilePath() != path)
        return std::nullopt;
    const bool inside = std::any_of(
        folders.begin(), folders.end(), [&path](const QString &folder) { return isInside(path, folder); });
    if (!inside)
        return std::nullopt;
    const std::optional<OpenedFile> opened = digestOfRegularFile(encoded);
    if (!opened || opened->digest != item.sha256)
        return std::nullopt;
    return opened->size;
}

QCoro::Task<std::vector<FolderCleaner::Item>> FolderCleaner::existingFiles(std::vector<Item> items)
{
    const std::optional<QByteArray> grant = storedFolderGrant();
    // The items and the grant travel into the task by value, so it uses nothing of the suspended
    // caller. Items that fail the check are left out and the others keep their order.
    QFuture<std::vector<Item>> checking
        = runDetached(TaskPriority::utility, [items = std::move(items), grant] {
              const QStringList folders = watchedFolders(grant);
              std::vector<Item> kept;
              for (const Item &item : items) {
                  if (verifiedSize(item, folders))
                      kept.push_back(item);
              }
              return kept;
          });
    std::vector<Item> kept = co_await checking;
    co_return kept;
}

// Adds up file lengths without checking digests or folders. Links, folders and missing files add
// nothing; a path listed twice counts twice.
int64_t FolderCleaner::totalSize(const QStringList &paths)
{
    int64_t total = 0;
    for (const QString &path : paths) {
        struct stat status { };
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode))
            total += int64_t(status.st_size);
    }
    return total;
}

FolderCleaner::Result FolderCleaner::moveToTrashNow(
    const std::vector<Item> &items, const QStringList &folders)
{
    Result result;
    // Qt makes only the last level of the home trash; without the data folder above it the file
    // would go to a trash at the top of its file system instead (/tmp/.Trash-<uid> and the like).
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    for (const Item &item : items) {
        // The size has to be taken before the move, after which the path is empty. An item listed
        // twice therefore counts once as moved and once as failed.
        const std::optional<int64_t> size = verifiedSize(item, folders);
        if (!size) {
            qCWarning(lcFolderCleaner)
                << "moveToTrash: left in place, not the recorded file:" << privateArg(item.path);
            // One failure doesn't stop the rest, and count plus failed adds up to the number of
            // items.
            ++result.failed;
            continue;
        }
        if (!QFile::moveToTrash(item.path)) {
            qCWarning(lcFolderCleaner) << "moveToTrash: the move failed:" << privateArg(item.path);
            ++result.failed;
            continue;
        }
        ++result.count;
        result.freedBytes += *size;
    }
    return result;
}

QCoro::Task<FolderCleaner::Result> FolderCleaner::moveToTrash(std::vector<Item> items)
{
    if (items.empty())
        co_return Result {};
    const std::optional<QByteArray> grant = storedFolderGrant();
    // The watched folders are worked out inside the task, so a granted folder replaced since the
    // files were listed is noticed before anything moves.
    QFuture<Result> moving = runDetached(TaskPriority::utility,
        [items = std::move(items), grant] { return moveToTrashNow(items, watchedFolders(grant)); });
    const Result result = co_await moving;
    co_return result;
}

} // namespace tessaly
