#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tessaly {

class Screenshot;

// Where the library keeps its files, and how a stored path is turned back into a place on disk.
//
// All data lives under <data home>/Tessaly, where <data home> is the XDG data home
// (QStandardPaths::GenericDataLocation), or $TESSALY_DATA_HOME when that is set. Caches live under
// <cache home>/Tessaly, with $TESSALY_CACHE_HOME overriding the XDG cache home the same way.
//
// The folders are computed once, on first use, and then stay fixed for the life of the process, so
// every component agrees on one set of folders even if the environment changes later. Every
// function is safe to call from any thread. Paths are absolute, directories carry no trailing "/",
// and the two prefixes end in "/".
//
// Nothing here creates, moves or deletes files; the existence checks answer yes for folders as well
// as files, and an answer is no reservation: a caller that opens the path must still handle the file
// having gone in between.
class AppFileLocations {
public:
    AppFileLocations() = delete;

    // <data>/Tessaly: the folder that holds the library database and the file folders below.
    static QString libraryDirectory();
    // <data>/Tessaly/tessaly.sqlite
    static QString databasePath();
    // <data>/Tessaly/logs
    static QString logsDirectory();
    // <cache>/Tessaly
    static QString cacheDirectory();

    static QString thumbsDirectory(); // <data>/Tessaly/thumbs
    static QString originalsDirectory(); // <data>/Tessaly/originals
    static QString backupsDirectory(); // <data>/Tessaly/Backups
    static QString thumbsPathPrefix(); // thumbsDirectory() + "/"
    static QString originalsPathPrefix(); // originalsDirectory() + "/"
    // ".restored": the suffix that marks a restore-staging folder in the backups folder.
    static QString restoredSuffix();

    // The backups folder plus the id's canonical (upper-case) text.
    static QString backupDirectory(const QUuid &screenshotId);
    // The sibling of backupDirectory(id) named like it plus ".restored".
    static QString restoreStagingDirectory(const QUuid &screenshotId);
    // The originals prefix followed by the name.
    static QString originalURL(const QString &fileName);
    // The last path component, trailing slashes ignored ("/a/b/" -> "b", "/" -> "/", "" -> "").
    static QString fileName(const QString &path);

    // The background-edited variant of an image path: its last extension replaced by "bg.png"
    // ("ABC.png" -> "ABC.bg.png", "ABC" -> "ABC.bg.png", "a.b.png" -> "a.b.bg.png"). A relative path
    // is taken relative to the current folder; the result is absolute. An empty path has no variant
    // and gives an empty string.
    static QString backgroundEditPath(const QString &path);
    // The variant's path when an item exists there, otherwise `path` exactly as passed.
    static QString displayImagePath(const QString &path);
    // The display path of the stored original if it exists; otherwise the display path of the same
    // file name inside the current originals folder if that exists; otherwise nothing.
    static std::optional<QString> resolveOriginalPath(const QString &storedPath);
    // The stored thumbnail path if it exists; otherwise the same file name inside the current
    // thumbnails folder if that exists; otherwise nothing.
    static std::optional<QString> resolveThumbnailPath(const QString &storedPath);

    // Whether the screenshot has an original path and its background-edited variant exists (at the
    // stored place, not a relocated one).
    static bool hasBackgroundEditFile(const Screenshot &screenshot);
    // Whether anything (a folder, or a file of that name) exists at the screenshot's backup folder.
    static bool hasBackupFolder(const Screenshot &screenshot);

    // Tests only: forget the computed folders so that the next call reads the environment again.
    // Values handed out before stay valid.
    static void resetForTesting();
};

} // namespace tessaly
