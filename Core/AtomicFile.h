#pragma once

#include "Core/Result.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace tessaly {

// Replaces a file all at once: the content goes to a new temporary file in the same folder,
// which is flushed to disk (fsync) and then renamed over the target. Readers see the old file
// or the new one, never a part. On any failure the old file is untouched and the temporary
// file is removed. The new file gets exactly `permissions` (not reduced by the umask).
class AtomicFile {
public:
    static Result<void> write(const QString &path, QByteArrayView data, mode_t permissions = 0600);
    // For content produced as a stream (an image encoder, an archive writer): `produce`
    // writes to the device and reports its own failures.
    static Result<void> write(const QString &path, const std::function<Result<void>(QIODevice &)> &produce,
        mode_t permissions = 0600);

    // As write(), for a new file that nothing names yet: the file takes its name as soon as all
    // its bytes are written, so readers see it (whole) without waiting for the disk, and it is
    // flushed to disk (with the folder) after the rename. It is durable once this returns: a
    // record may name it then, not before. A failed flush removes the file again. A file cut
    // short by a power cut in between is one that no record names.
    static Result<void> writeThenFlush(const QString &path, QByteArrayView data, mode_t permissions = 0600);

    // Creates `path` as a new file (an existing entry or a symbolic link there is refused) with
    // exactly `permissions`, writes all of `data` and closes it, checking every write and the
    // close; flushToDisk adds an fsync before the close. Meant for a hidden temporary name that
    // the caller renames into place afterwards. On failure the file is removed and the error
    // names the cause as the system reports it ("No space left on device"); `created` (when
    // given) tells whether the file could be created at all.
    static Result<void> writeNew(const QString &path, QByteArrayView data, mode_t permissions = 0600,
        bool flushToDisk = false, bool *created = nullptr);

    // Flushes a file's bytes to disk, with what reading them back needs (its size); its name
    // is its folder's (syncFolder). False when it cannot be opened or the flush fails.
    static bool syncFile(const QString &path);
    // Makes the names made, renamed or removed in a folder durable. False when the folder
    // cannot be opened or the flush fails (some file systems refuse it on folders).
    static bool syncFolder(const QString &folder);
};

} // namespace tessaly
