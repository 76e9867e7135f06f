#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace tessaly::test {

// The permission bits of `path` itself (a link is not followed); -1 when it does not exist.
inline int modeOf(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace tessaly::test
