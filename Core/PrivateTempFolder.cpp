/*
 * Builds temporary paths under one base folder and clears old entries from it. Making a subfolder
 * and purging both go through base(), which checks the base again on each call, while creating a
 * file trusts the folder path its caller passes in. Failures come back as Error values, with errno
 * as the code where a system call supplied one.
 */
#include "Core/PrivateTempFolder.h"

#include "Core/PathComponent.h"
#include "Core/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

Error systemError(const QString &operation, const QString &path, int error)
{
    return makeError(
        QStringLiteral("%1: %2: %3").arg(operation, path, QString::fromLocal8Bit(std::strerror(error))),
        error);
}

// Creates path with mode 0700 when missing; then insists on a real folder owned by us with
// no access for others.
Result<void> ensurePrivateFolder(const QString &path)
{
    if (auto checked = PrivateFolder::ensure(path); !checked.ok())
        return makeError(QStringLiteral("PrivateTempFolder: ") + checked.error().message, checked.error().code);
    return {};
}

// Removes name inside the open folder parent, depth first, never following a symlink.
bool removeTree(int parent, const char *name)
{
    struct stat info { };
    // An entry that is already gone counts as removed, so a concurrent deletion is no failure.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // Symlinks land here too, because the lstat-style query reports the link itself, so the link
    // is unlinked and its target stays.
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW makes the open fail if the folder was swapped for a symlink after the check
    // above.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd, so closedir() closes it; only the failure branch closes it
    // directly.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The recursive call stands before && so that siblings are still removed after one
        // failure.
        ok = removeTree(fd, entry->d_name) && ok;
    }
    ::closedir(dir);
    return ok && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

Result<QString> PrivateTempFolder::base()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString path;
    // An unset, relative or missing runtime folder falls through to the cache location. For
    // example, /run/user/1000 gives /run/user/1000/tessaly.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        path = runtime + QStringLiteral("/tessaly");
    } else {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            return makeError(QStringLiteral("PrivateTempFolder: no cache folder"));
        path = cache + QStringLiteral("/Tessaly/tmp");
    }
    if (auto checked = ensurePrivateFolder(path); !checked.ok())
        return checked.error();
    return path;
}

Result<QString> PrivateTempFolder::makeSubfolder(const QString &name)
{
    if (!isSinglePathComponent(name))
        return makeError(QStringLiteral("makeSubfolder: invalid name \"%1\"").arg(name), EINVAL);
    // The base comes first, so the subfolder is only created inside a parent that has passed the
    // check.
    const auto root = base();
    if (!root.ok())
        return root.error();
    const QString path = *root + QLatin1Char('/') + name;
    if (auto checked = ensurePrivateFolder(path); !checked.ok())
        return checked.error();
    return path;
}

Result<std::unique_ptr<QFile>> PrivateTempFolder::createExclusiveFile(
    const QString &folder, const QString &name)
{
    if (!isSinglePathComponent(name))
        return makeError(QStringLiteral("createExclusiveFile: invalid name \"%1\"").arg(name), EINVAL);
    const QString path = folder + QLatin1Char('/') + name;
    // O_EXCL makes creation and the existence test one atomic step: a name already taken fails
    // with EEXIST.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError(QStringLiteral("createExclusiveFile"), path, errno);
    auto file = std::make_unique<QFile>(path);
    // AutoCloseHandle passes fd to the QFile on success; on failure fd is still ours, so it is
    // closed and the new empty file removed.
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return makeError(QStringLiteral("createExclusiveFile: %1: %2").arg(path, file->errorString()));
    }
    return file;
}

Result<int> PrivateTempFolder::purgeLeftovers(const QString &prefix)
{
    // An empty prefix would match every entry in the base.
    if (prefix.isEmpty() || prefix.contains(u'/') || prefix.contains(QChar(u'\0')))
        return makeError(QStringLiteral("purgeLeftovers: invalid prefix \"%1\"").arg(prefix), EINVAL);
    const auto root = base();
    if (!root.ok())
        return root.error();
    const int fd
        = ::open(QFile::encodeName(*root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return systemError(QStringLiteral("purgeLeftovers"), *root, errno);
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return systemError(QStringLiteral("purgeLeftovers"), *root, errno);
    }
    const QByteArray nativePrefix = QFile::encodeName(prefix);
    // Names are collected before anything is deleted, since readdir() need not give consistent
    // results while its folder changes.
    QList<QByteArray> names;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && name.startsWith(nativePrefix))
            names.append(name);
    }
    int removed = 0;
    bool ok = true;
    // One failure doesn't stop the loop, but turns the result into an error without the count.
    // With prefix "drag-", entries drag-1, drag-2 and log give 2. The stream stays open until the
    // end because removeTree() works relative to its fd.
    for (const QByteArray &name : names) {
        if (removeTree(fd, name.constData()))
            ++removed;
        else
            ok = false;
    }
    ::closedir(dir);
    if (!ok)
        return makeError(
            QStringLiteral("purgeLeftovers: some entries starting with \"%1\" could not be removed")
                .arg(prefix));
    return removed;
}

} // namespace tessaly
