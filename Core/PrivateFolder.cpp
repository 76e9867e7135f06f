/*
 * Creates folders and files with access for one user and narrows the modes of existing ones
 * through POSIX calls. ensure() first makes what is missing, then inspects the path, so new and
 * existing folders pass the same type, owner and mode checks. Its failures carry an errno value,
 * while the other methods answer just true or false.
 */
#include "Core/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

Error systemError(const QString &path, int error)
{
    return makeError(
        QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))), error);
}

// mkdir -p with mode 0700 for every folder it creates. True when `path` itself was created.
Result<bool> makeFolders(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != ENOENT)
        return systemError(QFile::decodeName(path), errno);
    // A parent is missing: with only /a present, /a/b/c recurses to create /a/b, then tries c
    // again.
    const int slash = path.lastIndexOf('/');
    if (slash <= 0)
        return systemError(QFile::decodeName(path), ENOENT);
    if (auto parent = makeFolders(path.left(slash)); !parent.ok())
        return parent.error();
    if (::mkdir(path.constData(), 0700) == 0)
        return true;
    // Another process may have made the folder between the two attempts; it then counts as
    // existing.
    if (errno == EEXIST)
        return false;
    return systemError(QFile::decodeName(path), errno);
}

} // namespace

Result<PrivateFolder::State> PrivateFolder::ensure(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QByteArray native = QFile::encodeName(absolute);
    // With a trailing slash, lstat() would follow a symbolic link instead of reporting it. The
    // root keeps its slash.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    State state;
    const auto made = makeFolders(native);
    if (!made.ok())
        return made.error();
    state.created = *made;
    struct stat info { };
    // mkdir() gives EEXIST for an entry of any type, so the type is still unknown here.
    if (::lstat(native.constData(), &info) != 0)
        return systemError(absolute, errno);
    if (S_ISLNK(info.st_mode))
        return makeError(QStringLiteral("%1 is a symbolic link, not a folder").arg(absolute), ELOOP);
    if (!S_ISDIR(info.st_mode))
        return makeError(QStringLiteral("%1 is not a folder").arg(absolute), ENOTDIR);
    if (info.st_uid != ::geteuid())
        return makeError(QStringLiteral("%1 belongs to another user").arg(absolute), EPERM);
    if ((info.st_mode & 07777) != 0700) {
        if (::chmod(native.constData(), 0700) != 0)
            return systemError(absolute, errno);
        // An old 0755 folder is reported as tightened; 0500 also becomes 0700 but is not, as it
        // gave others nothing.
        state.tightened = !state.created && (info.st_mode & 077) != 0;
    }
    return state;
}

bool PrivateFolder::isOwnedFolder(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid();
}

bool PrivateFolder::tightenFile(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO from stalling the open. Checking and changing through the descriptor
    // keeps both on one file, even if the path is replaced meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info { };
    bool changed = false;
    // Bits are only removed: for 0600, a 0644 file becomes 0600, while 0400 stays as it is and
    // yields false.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777 & ~mode) != 0)
        changed = ::fchmod(fd, (info.st_mode & 07777) & mode) == 0;
    ::close(fd);
    return changed;
}

bool PrivateFolder::createEmptyFile(const QString &path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace tessaly
