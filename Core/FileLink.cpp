#include "Core/FileLink.h"

#include "Core/FileDescriptor.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tessaly {

bool FileLink::isLinkable(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0600;
}

bool FileLink::linkOpened(int fd, const QByteArray &source, const QByteArray &destination)
{
    struct stat opened { };
    if (::fstat(fd, &opened) != 0 || !isLinkable(opened))
        return false;
    // link(2) does not follow a symbolic link at `source`; whatever stands there now must still be
    // the file that was opened (and checked), else the new name would give other bytes.
    if (::link(source.constData(), destination.constData()) != 0)
        return false;
    struct stat linked { };
    if (::lstat(destination.constData(), &linked) == 0 && linked.st_dev == opened.st_dev
        && linked.st_ino == opened.st_ino)
        return true;
    ::unlink(destination.constData());
    return false;
}

bool FileLink::link(const QByteArray &source, const QByteArray &destination)
{
    const FileDescriptor opened(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return opened.get() >= 0 && linkOpened(opened.get(), source, destination);
}

bool FileLink::renameOver(const QByteArray &from, const QByteArray &to)
{
    if (std::rename(from.constData(), to.constData()) != 0)
        return false;
    // Both names of one file: rename(2) left both in place. The source name is unique to its
    // writer, so removing it cannot take anyone else's file.
    ::unlink(from.constData());
    return true;
}

} // namespace tessaly
