#pragma once

#include "Ingestion/ScreenshotMeta.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <span>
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

    // One file of a listing without its name: a folder of tens of thousands of screenshots lists
    // in a few dozen bytes per file, and names are found again a slice at a time (resolve).
    struct Listed {
        qint64 createdMs = 0;
        qint64 modifiedMs = 0;
        quint64 inode = 0;
        quint32 folder = 0; // index into the folders listed
    };
    // The files list(folders) finds, newest creation first, each folder's file once.
    static std::vector<Listed> listWithoutNames(const std::vector<Folder> &folders);
    // The metas of `wanted` (a slice of listWithoutNames(folders)), in its order: each file is
    // found again in its folder by its serial number and checked as the listing checks it, with
    // the dates it has now. A file gone, renamed to a name the listing leaves out, or replaced
    // by something else meanwhile is left out.
    static std::vector<ScreenshotMeta> resolve(
        const std::vector<Folder> &folders, std::span<const Listed> wanted);
};

} // namespace tessaly
