#pragma once

#include "Core/Result.h"

#include <QString>

#include <sys/types.h>

namespace tessaly {

// Folders and files that hold the user's own data (the library, its thumbnails and originals,
// temporary exports) are private to the user: folders 0700, files 0600.
class PrivateFolder {
public:
    PrivateFolder() = delete;

    // What ensure() found and did.
    struct State {
        bool created = false; // the folder itself was missing and is new
        bool tightened = false; // it existed with access for others and was restricted to 0700
    };

    // Creates `path` with mode 0700 when missing, and every missing folder above it with 0700
    // too. Then insists on a real folder (a symbolic link in its place is refused, never
    // followed) owned by this user, and restricts an existing one that others may enter to
    // 0700. Folders above `path` that already existed are left as they are.
    static Result<State> ensure(const QString &path);

    // Whether `path` is a real folder (not a symbolic link) owned by this user.
    static bool isOwnedFolder(const QString &path);

    // Restricts an existing regular file (never through a link) to `mode` when it grants more.
    // True when its mode was changed; false when it was already private, is missing or is not a
    // regular file.
    static bool tightenFile(const QString &path, mode_t mode = 0600);

    // Creates `path` as a new empty file with mode 0600 (O_CREAT|O_EXCL|O_NOFOLLOW); an existing
    // entry is left alone. True when the file was created.
    static bool createEmptyFile(const QString &path);
};

} // namespace tessaly
