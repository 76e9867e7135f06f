#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace tessaly {

// One screenshot file the source found: its path is its identity; the path with the
// modification date decides whether the file was already delivered.
struct ScreenshotMeta {
    QString path;
    QDateTime createdAt;
    QDateTime modifiedAt;
    int64_t width = 0; // 0 when unknown
    int64_t height = 0;
    // Which listed folder holds it and its serial number there (the folder's own key of the
    // file, kept when its name is not); 0 when not known.
    quint32 folder = 0;
    quint64 inode = 0;
};

} // namespace tessaly
