#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// Reads a file from a folder another program can write (a watched folder, an inbox, a widget's
// queue, a cloud container), where anything may stand under an expected name: a FIFO, a device
// or a link. Only a regular file is read; the open never blocks (O_NONBLOCK), so a FIFO cannot
// hold the reading thread, and with it the quit, however long nobody writes to it. Blocking on
// the disk only; any thread.
class RegularFile {
public:
    // The whole file when it is a regular file of at most maxBytes; a link is refused unless
    // followLinks.
    static std::optional<QByteArray> read(const QString &path, int64_t maxBytes, bool followLinks = false);
    // At most the first `limit` bytes of a regular file of any size (never through a link).
    static std::optional<QByteArray> readHead(const QString &path, int64_t limit);
    // A descriptor (O_RDONLY, close-on-exec) of the path when it is a regular file, never
    // through a link; -1 otherwise. The caller closes it.
    static int open(const QString &path);

private:
    static std::optional<QByteArray> read(const QString &path, int64_t maxBytes, bool followLinks, bool head);
};

} // namespace tessaly
