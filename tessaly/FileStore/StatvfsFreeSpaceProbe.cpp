/*
 * Asks the file system that holds a folder for its free bytes; a failed call gives nullopt, not
 * zero.
 */
#include "tessaly/FileStore/StatvfsFreeSpaceProbe.h"

#include <QFile>

#include <sys/statvfs.h>

namespace tessaly {

std::optional<int64_t> StatvfsFreeSpaceProbe::availableBytes(const QString &folder)
{
    struct statvfs info { };
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    return int64_t(info.f_bavail) * int64_t(info.f_frsize);
}

} // namespace tessaly
