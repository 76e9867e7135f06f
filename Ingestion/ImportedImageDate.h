#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tessaly {

// When an image the user imports was taken. A copy or a restore gives a file a new birth time
// (and often a new modification time), so the file system's dates are the last resort: first
// the date a screenshot tool writes into the file name, then the image's own metadata (EXIF
// DateTimeOriginal, a PNG's "Creation Time" or tIME), then the modification time. Pure apart
// from reading the file's modification time; any thread.
class ImportedImageDate {
public:
    // The date and time in a file name as screenshot tools and cameras write them
    // ("Screenshot from 2024-05-01 10-11-12", "Screenshot_20240501_101112",
    // "2024-05-01_10-11-12", "IMG_20240501_101112"), in the local time zone; absent when the name
    // holds none or an impossible one.
    static std::optional<QDateTime> fromFileName(const QString &fileName);
    // The image's own date (EXIF, then PNG chunks); absent when it carries none.
    static std::optional<QDateTime> fromMetadata(const QByteArray &bytes);
    // The first of: file name, metadata, `modified` (when valid), `now`; in UTC.
    static QDateTime choose(
        const QString &fileName, const QByteArray &bytes, const QDateTime &modified, const QDateTime &now);
};

} // namespace tessaly
