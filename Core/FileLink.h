#pragma once

#include <QByteArray>

#include <sys/stat.h>

namespace tessaly {

// A second name for a file's bytes instead of a second copy of them, where that is safe. Two
// names of one file share every write made into it, so only a file that nothing writes in place
// may be linked: the library, the cloud container and the downloads all put new bytes under a
// name by renaming a finished file over it, and a file is linked only when it is a private
// regular file of this user (mode 0600, never changed here) on the same file system. Every
// refusal is the caller's cue to copy instead.
class FileLink {
public:
    FileLink() = delete;

    // A regular file of this user with mode 0600.
    static bool isLinkable(const struct stat &info);

    // Gives the file open as `fd`, found at `source`, the new name `destination` (which must not
    // exist yet). False, with nothing left behind, when the file is not linkable, the names lie on
    // two file systems, the link fails, or `source` no longer names the opened file. The new
    // name's folder still needs its sync for the name to survive a crash.
    static bool linkOpened(int fd, const QByteArray &source, const QByteArray &destination);
    // As linkOpened(), opening `source` itself (without following a symbolic link).
    static bool link(const QByteArray &source, const QByteArray &destination);

    // rename(2), which does nothing at all when both names already name one file: the source
    // name then goes too, as a rename would have taken it.
    static bool renameOver(const QByteArray &from, const QByteArray &to);
};

} // namespace tessaly
