#include "Ingestion/FileFacts.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

QDateTime fromTimestamp(const struct statx_timestamp &time)
{
    return QDateTime::fromMSecsSinceEpoch(int64_t(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

} // namespace

std::optional<FileFacts::Stat> FileFacts::stat(const QString &path)
{
    struct statx info {};
    const QByteArray encoded = QFile::encodeName(path);
    if (statx(AT_FDCWD, encoded.constData(), AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME | STATX_BTIME, &info)
        != 0)
        return std::nullopt;
    Stat result;
    result.isRegular = S_ISREG(info.stx_mode);
    result.isSymlink = S_ISLNK(info.stx_mode);
    result.size = int64_t(info.stx_size);
    result.device = (uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor;
    result.inode = info.stx_ino;
    result.modifiedAt = fromTimestamp(info.stx_mtime);
    result.createdAt = (info.stx_mask & STATX_BTIME) ? fromTimestamp(info.stx_btime) : result.modifiedAt;
    return result;
}

std::optional<QByteArray> FileFacts::readHead(const QString &path, int64_t limit)
{
    return read(path, limit, false, true);
}

std::optional<QByteArray> FileFacts::readRegularFile(const QString &path, int64_t maxBytes, bool followLinks)
{
    return read(path, maxBytes, followLinks, false);
}

std::optional<QByteArray> FileFacts::read(const QString &path, int64_t maxBytes, bool followLinks, bool head)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Only a regular file is opened at all: opening a device can act on it. (The check after the
    // open settles what was opened; this one keeps anything else from being opened.)
    struct stat before {};
    if ((followLinks ? ::stat(encoded.constData(), &before) : ::lstat(encoded.constData(), &before)) != 0
        || !S_ISREG(before.st_mode))
        return std::nullopt;
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!followLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(encoded.constData(), flags);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (!head && info.st_size > maxBytes)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    data.resize(qsizetype(std::min<int64_t>(info.st_size, maxBytes)));
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the file shrank meanwhile; what was read is all there is
        done += n;
    }
    ::close(fd);
    data.truncate(done);
    return data;
}

} // namespace tessaly
