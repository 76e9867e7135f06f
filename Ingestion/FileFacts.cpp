/*
 * Answers questions about a single path: stat turns one statx call into plain values, and the two
 * read methods pass their arguments on to RegularFile. No state is kept between calls.
 */
#include "Ingestion/FileFacts.h"

#include "Core/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Fractions below a millisecond are cut off, not rounded: 5 s and 999,999,999 ns become 5999 ms.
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
    // Major number in the upper 32 bits, minor in the lower: 8:1 becomes 0x800000001.
    // folderIdentity packs it the same way.
    result.device = (uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor;
    result.inode = info.stx_ino;
    result.modifiedAt = fromTimestamp(info.stx_mtime);
    // The mask tells whether a birth time was filled in; an unfilled one would read as 1970.
    result.createdAt = (info.stx_mask & STATX_BTIME) ? fromTimestamp(info.stx_btime) : result.modifiedAt;
    return result;
}

std::optional<QByteArray> FileFacts::readHead(const QString &path, int64_t limit)
{
    return RegularFile::readHead(path, limit);
}

std::optional<QByteArray> FileFacts::readRegularFile(const QString &path, int64_t maxBytes, bool followLinks)
{
    return RegularFile::read(path, maxBytes, followLinks);
}

} // namespace tessaly
