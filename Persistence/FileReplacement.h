#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// Replaces library files by renaming finished temporaries over them, the one way the file store
// and sealing put new bytes under an existing name. Readers that cache a file by its name (the
// thumbnail caches) learn of every replacement through the observers.
//
// Blocking file work: call off the main thread.
class FileReplacement {
public:
    FileReplacement() = delete;

    // The hidden sibling "." + name + ".tmp-" + new UUID in the destination's folder.
    static QString temporaryPath(const QString &destination);

    // Renames the finished temporary over the destination (or into a free name), atomically, and
    // tells the observers. On failure the temporary is removed and the cause (the system's
    // error text) is returned; the destination is unchanged.
    static std::optional<QString> replace(const QString &destination, const QString &temporary);

    // Writes every (path, bytes) to a temporary sibling and renames them all into place only when
    // every write succeeded, so a failed write replaces no file. Returns "<name>: <cause>" on
    // failure and leaves no temporary behind.
    static std::optional<QString> replaceAll(const std::vector<std::pair<QString, QByteArray>> &files);

    // Called with the destination path after every successful replacement, on the replacing
    // thread, for the rest of the process.
    using Observer = std::function<void(const QString &path)>;
    static void addObserver(Observer observer);
};

} // namespace tessaly
