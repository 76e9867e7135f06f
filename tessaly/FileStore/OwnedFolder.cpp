/*
 * Works on the files of one folder through a descriptor that open() obtains and checks once. Later
 * calls name files relative to that descriptor, so they stay with the same folder even if its path
 * comes to mean something else. Methods that take a name first insist on a single path component,
 * then on a regular file, and report refusal and failure alike through their return value.
 */
#include "tessaly/FileStore/OwnedFolder.h"

#include "Core/PathComponent.h"

#include <QFile>

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// With AT_SYMLINK_NOFOLLOW a link is described as itself and not as its target, so it fails the
// regular file test.
bool isRegularFileAt(int folder, const QByteArray &name, struct stat *info)
{
    return ::fstatat(folder, name.constData(), info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info->st_mode);
}

} // namespace

std::optional<OwnedFolder> OwnedFolder::open(const QString &path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_DIRECTORY
    // when it is not a folder.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    return OwnedFolder(fd);
}

OwnedFolder::~OwnedFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OwnedFolder::OwnedFolder(OwnedFolder &&other) noexcept
    : m_fd(other.m_fd)
{
    // The moved-from object gives up the descriptor, so that just one destructor closes it.
    other.m_fd = -1;
}

std::vector<OwnedFolder::Entry> OwnedFolder::regularFiles() const
{
    std::vector<Entry> entries;
    // closedir closes the descriptor it was given, so the listing runs on a duplicate and m_fd
    // stays open. The duplicate shares its read position with m_fd, which is why the listing is
    // rewound first; otherwise a second call would start where the last one ended.
    const int listing = ::dup(m_fd);
    if (listing < 0)
        return entries;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info { };
        if (!isRegularFileAt(m_fd, name, &info))
            continue;
        Entry found;
        found.name = QFile::decodeName(name);
        // Nanoseconds are cut to whole milliseconds: 10 s and 250,900,000 ns become 10250.
        found.modified = QDateTime::fromMSecsSinceEpoch(
            qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
        found.hidden = name.startsWith('.');
        entries.push_back(std::move(found));
    }
    ::closedir(dir);
    return entries;
}

bool OwnedFolder::removeRegularFile(const QString &name) const
{
    // A name such as "../x" or an absolute path would reach outside the folder despite the
    // descriptor.
    if (!isSinglePathComponent(name))
        return false;
    const QByteArray native = QFile::encodeName(name);
    struct stat info { };
    return isRegularFileAt(m_fd, native, &info) && ::unlinkat(m_fd, native.constData(), 0) == 0;
}

bool OwnedFolder::renameInside(const QString &from, const QString &to) const
{
    if (!isSinglePathComponent(from) || !isSinglePathComponent(to))
        return false;
    const QByteArray source = QFile::encodeName(from);
    struct stat info { };
    // renameat replaces an existing file at the new name in one step; only the source is checked
    // beforehand.
    return isRegularFileAt(m_fd, source, &info)
        && ::renameat(m_fd, source.constData(), m_fd, QFile::encodeName(to).constData()) == 0;
}

bool OwnedFolder::linkInside(const QString &from, const QString &to) const
{
    if (!isSinglePathComponent(from) || !isSinglePathComponent(to))
        return false;
    const QByteArray source = QFile::encodeName(from);
    struct stat info { };
    // linkat fails when the new name is taken, so nothing is overwritten.
    return isRegularFileAt(m_fd, source, &info)
        && ::linkat(m_fd, source.constData(), m_fd, QFile::encodeName(to).constData(), 0) == 0;
}

bool OwnedFolder::moveRegularFileTo(const QString &name, const OwnedFolder &destination) const
{
    if (!isSinglePathComponent(name))
        return false;
    const QByteArray native = QFile::encodeName(name);
    struct stat info { };
    // RENAME_NOREPLACE has the kernel refuse a taken name as part of the move, leaving no gap
    // between a check and the rename.
    return isRegularFileAt(m_fd, native, &info)
        && ::renameat2(m_fd, native.constData(), destination.m_fd, native.constData(), RENAME_NOREPLACE) == 0;
}

std::optional<QByteArray> OwnedFolder::readRegularFile(const QString &name, qint64 limit) const
{
    if (!isSinglePathComponent(name))
        return std::nullopt;
    // O_NONBLOCK keeps the open from hanging when the name belongs to a pipe without a writer.
    const int fd = ::openat(m_fd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat info { };
    // The checks use the opened descriptor, so they describe the very file that is read. With a
    // limit of 4096, a file of 4096 bytes passes and one of 4097 does not.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit) {
        QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got <= 0)
                break;
            done += got;
        }
        // A file that shrank meanwhile ends the loop early and yields nothing rather than a
        // partial content. An empty file yields an empty array, which differs from absent.
        if (done == bytes.size())
            content = std::move(bytes);
    }
    ::close(fd);
    return content;
}

bool OwnedFolder::containsRegularFile(const QString &name) const
{
    struct stat info { };
    return isSinglePathComponent(name) && isRegularFileAt(m_fd, QFile::encodeName(name), &info);
}

} // namespace tessaly
