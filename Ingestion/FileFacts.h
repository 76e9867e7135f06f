#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// What the import asks of the file system about one file, never following a link unless told.
// Blocking; any thread.
class FileFacts {
public:
    // The largest image file read into memory: far above any real screenshot, low enough that a
    // hostile or broken file cannot exhaust memory.
    static constexpr int64_t maxImageBytes = int64_t(256) << 20;

    struct Stat {
        bool isRegular = false;
        bool isSymlink = false;
        int64_t size = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        // The birth time where the file system keeps one (statx), else the modification time.
        QDateTime createdAt;
        QDateTime modifiedAt;
    };

    // statx of the path itself (a link is reported as a link); absent when it cannot be read.
    static std::optional<Stat> stat(const QString &path);
    // The whole file when it is a regular file of at most maxBytes; a link is refused unless
    // followLinks. Opened non-blocking, so a FIFO planted under an image name cannot hang the read.
    static std::optional<QByteArray> readRegularFile(
        const QString &path, int64_t maxBytes = maxImageBytes, bool followLinks = false);
    // At most the first `limit` bytes of a regular file (never through a link): enough for the
    // metadata at the front of PNG and JPEG files.
    static std::optional<QByteArray> readHead(const QString &path, int64_t limit);
};

} // namespace tessaly
