#include "Core/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// The descriptor of a regular file at `path`; -1 for anything else.
int openRegular(const QString &path, bool followLinks, struct stat *info)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Only a regular file is opened at all: opening a device can act on it. (The check after the
    // open settles what was opened; this one keeps anything else from being opened.)
    struct stat before { };
    if ((followLinks ? ::stat(encoded.constData(), &before) : ::lstat(encoded.constData(), &before)) != 0
        || !S_ISREG(before.st_mode))
        return -1;
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!followLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(encoded.constData(), flags);
    if (fd < 0)
        return -1;
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<QByteArray> RegularFile::read(const QString &path, int64_t maxBytes, bool followLinks)
{
    return read(path, maxBytes, followLinks, false);
}

std::optional<QByteArray> RegularFile::readHead(const QString &path, int64_t limit)
{
    return read(path, limit, false, true);
}

int RegularFile::open(const QString &path)
{
    struct stat info { };
    return openRegular(path, false, &info);
}

std::optional<QByteArray> RegularFile::read(
    const QString &path, int64_t maxBytes, bool followLinks, bool head)
{
    struct stat info { };
    const int fd = openRegular(path, followLinks, &info);
    if (fd < 0)
        return std::nullopt;
    if (!head && info.st_size > maxBytes) {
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
