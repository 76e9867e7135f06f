#pragma once

#include "Core/Result.h"

#include <QFile>
#include <QString>

#include <memory>

namespace tessaly {

// The per-user private folder for temporary files (drag, share and clipboard exports, log
// copies...): $XDG_RUNTIME_DIR/tessaly, or <XDG cache home>/Tessaly/tmp without a runtime
// folder. Never a fixed name in the shared /tmp.
//
// The base is created with mode 0700. An existing base must be a real folder (not a symlink)
// owned by this user, else every call fails; a base of ours with looser permissions is
// tightened to 0700. Inside a base only this user can create entries, so names below it
// cannot be raced by others.
class PrivateTempFolder {
public:
    // The base folder, created and checked.
    static Result<QString> base();
    // base()/name, created 0700 if missing and checked like the base. `name` must be one path
    // component.
    static Result<QString> makeSubfolder(const QString &name);
    // Creates folder/name as a new file (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600) and
    // returns it open for reading and writing. An existing file or symlink there is refused.
    static Result<std::unique_ptr<QFile>> createExclusiveFile(const QString &folder, const QString &name);
    // Removes the entries directly inside the base whose names start with `prefix` (folders
    // with their content; symlinks themselves, never what they point to). Returns how many
    // entries were removed. An empty prefix or one containing "/" is refused.
    static Result<int> purgeLeftovers(const QString &prefix);
};

} // namespace tessaly
