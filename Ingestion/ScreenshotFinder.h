#pragma once

#include "Ingestion/ScreenshotMeta.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <vector>

namespace tessaly {

// Finds the screenshot files of one folder: its direct entries (no subfolders, no hidden files)
// that are regular files (links are never followed, so a link cannot lead the import out of the
// folder), with a screenshot extension, a name that survives the trip through the file system's
// encoding, and a size the import may read. In a folder of mixed pictures only files with
// screenshot evidence count (ScreenshotEvidence). Newest creation first. Blocking; any thread.
class ScreenshotFinder {
public:
    struct Folder {
        QString path;
        // True for a folder of mixed pictures (the pictures folder itself).
        bool requiresEvidence = false;
        friend bool operator==(const Folder &, const Folder &) = default;
    };

    // "halvrn7.tessaly.conflict": the finder and the folder watcher log here.
    static const QLoggingCategory &logger();

    static bool hasScreenshotExtension(const QString &fileName);
    // A ".heic" or ".heif" name (any case).
    static bool isHeifFileName(const QString &fileName);
    // Whether Qt has an image plugin that reads HEIF.
    static bool canReadHeif();
    // True for a HEIF file while no plugin reads HEIF: the listing leaves it out, and the first
    // one of the process says so in one log line.
    static bool skipUnreadableHeif(const QString &fileName);
    // The listing, newest creation first; an unreadable or vanished folder lists as empty.
    static std::vector<ScreenshotMeta> list(const Folder &folder);
    // Several folders merged, newest first; a path met twice counts once.
    static std::vector<ScreenshotMeta> list(const std::vector<Folder> &folders);
};

} // namespace tessaly
