#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaly {

// The file work of freeing the watched screenshots folder of files whose screenshots are safely
// in the cloud: it keeps the files that are still what the library recorded, sums their sizes
// and moves them to the desktop's Trash (XDG), from where the user can still take them back.
//
// A path comes from a library row, which may have been synced from elsewhere, so nothing is
// trusted: a file counts only when its path is absolute and canonical (no "..", no link on the
// way), it lies inside a watched folder by path components, it is a regular file (never a link,
// FIFO or device), and its content still has the row's SHA-256. Anything else is left alone and
// counted as failed.
class FolderCleaner {
public:
    struct Item {
        QString path; // the row's source path
        QByteArray sha256; // the row's digest, 32 raw bytes
        friend bool operator==(const Item &, const Item &) = default;
    };
    struct Result {
        int count = 0; // moved to the Trash
        int64_t freedBytes = 0; // sizes of the moved files, read before each move
        int failed = 0; // left where they were
        friend bool operator==(const Result &, const Result &) = default;
    };

    // The folders the files may lie in, canonical: the folder the user granted when its grant
    // (the settings value "screenshotFolderBookmark") is stored and still names the same folder,
    // none when a stored grant no longer matches, else the desktop's screenshot folders.
    // Blocking (stats the folders).
    static QStringList watchedFolders(const std::optional<QByteArray> &folderGrant);
    // The grant as the settings hold it now; main thread.
    static std::optional<QByteArray> storedFolderGrant();

    // The items that pass every check now, in input order. The checks (and the hashing) run on
    // the thread pool.
    static QCoro::Task<std::vector<Item>> existingFiles(std::vector<Item> items);
    // The sum of the regular files' sizes (a link or anything unreadable adds 0). Any thread.
    static int64_t totalSize(const QStringList &paths);
    // Checks each item again and moves those that pass to the Trash, one after another on the
    // thread pool; never throws.
    static QCoro::Task<Result> moveToTrash(std::vector<Item> items);

    // The blocking steps of the two operations above, for their callers on other threads.
    // The size of the item's file when it passes every check against `folders`.
    static std::optional<int64_t> verifiedSize(const Item &item, const QStringList &folders);
    static Result moveToTrashNow(const std::vector<Item> &items, const QStringList &folders);
    // Whether `path` lies strictly below `folder`, comparing whole components.
    static bool isInside(const QString &path, const QString &folder);
};

} // namespace tessaly
