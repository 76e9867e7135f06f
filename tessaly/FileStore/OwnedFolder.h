#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// One of the file store's folders, opened for listing and removing its files without ever
// acting through a symbolic link: the folder itself must be a real folder owned by this user
// (a link in its place is refused), and entries are looked at and removed relative to the open
// folder, so swapping the folder for a link meanwhile changes nothing. Blocking; any thread.
class OwnedFolder {
public:
    struct Entry {
        QString name;
        QDateTime modified; // UTC
        bool hidden = false; // the name starts with "."
    };

    // Absent (and logged by the caller) when `path` is missing, a link, not a folder or another
    // user's.
    static std::optional<OwnedFolder> open(const QString &path);
    ~OwnedFolder();
    OwnedFolder(OwnedFolder &&other) noexcept;
    OwnedFolder &operator=(OwnedFolder &&) = delete;
    OwnedFolder(const OwnedFolder &) = delete;

    // The regular files directly inside the folder; links, folders and other entries are
    // left out.
    std::vector<Entry> regularFiles() const;
    // Removes `name` when it is one path component naming a regular file (never a link or a
    // folder). True when it was removed.
    bool removeRegularFile(const QString &name) const;
    // Renames the regular file `from` over `to`, both names inside this folder.
    bool renameInside(const QString &from, const QString &to) const;
    // Gives the regular file `from` the second name `to` (which must be free), both inside.
    bool linkInside(const QString &from, const QString &to) const;
    bool containsRegularFile(const QString &name) const;
    // Moves the regular file `name` into `destination` under the same name, never over an
    // existing entry there. False when it did not move (another file system, a name taken...).
    bool moveRegularFileTo(const QString &name, const OwnedFolder &destination) const;
    // The content of the regular file `name` when it holds at most `limit` bytes; absent for a
    // link, a missing or larger file, or a failed read.
    std::optional<QByteArray> readRegularFile(const QString &name, qint64 limit) const;

private:
    explicit OwnedFolder(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

} // namespace tessaly
