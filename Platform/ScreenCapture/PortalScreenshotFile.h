#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tessaly {

// The picture file the screenshot portal answers with. The URI comes from another process
// over the session bus, so it is read defensively: a local file only, never through a link,
// a regular file of this user, bounded in size, decoded with an allocation limit. A file the
// portal left in a temporary folder is removed once read (the same file, not whatever another
// process put under its name since); one in the user's own folders is the user's and stays.
class PortalScreenshotFile {
public:
    static constexpr qint64 maximumBytes = 256LL * 1024 * 1024;
    static constexpr int allocationLimitMiB = 1024;

    struct Taken {
        QImage image; // null on failure
        QString failure; // why, for the log, when image is null
        bool removed = false;
    };

    // Reads the file at `uri`; removes it afterwards when it lies directly or deeper inside one
    // of `temporaryFolders`. Blocking: call off the main thread.
    static Taken take(const QUrl &uri, const QStringList &temporaryFolders);
    // The system's temporary folders: $TMPDIR (Qt's temporary path), /tmp and /var/tmp.
    static QStringList defaultTemporaryFolders();
};

} // namespace tessaly
