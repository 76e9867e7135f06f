#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tessaly {

// True for a name that addresses exactly one entry of a folder: not empty, not "." or "..",
// and free of "/" and NUL. Names that come from outside (synced records, stored paths) pass
// this before they are joined to a folder.
bool isSinglePathComponent(QStringView name);

// True when `path` lies below `folder` (strictly: the folder itself is not inside itself).
// Both are made canonical first (symlinks and "." / ".." resolved; a part that does not exist
// yet is taken as written), and compared component by component, so "/a/bc" is not inside
// "/a/b" and a symlink that leads out of the folder is outside.
bool isInsideFolder(const QString &path, const QString &folder);

// A folder made canonical once, for checking many paths against it: contains(path) answers as
// isInsideFolder(path, folder) does, with only the path resolved on each call. Several folders
// can share one resolved path through canonicalPath() and contains(components).
class CanonicalFolder {
public:
    explicit CanonicalFolder(const QString &folder);
    // The path's canonical components as the check compares them (empty when it cannot be read).
    static QStringList canonicalPath(const QString &path);
    bool contains(const QString &path) const { return contains(canonicalPath(path)); }
    bool contains(const QStringList &pathComponents) const;
    // A quick sufficient check: true when `path` is the folder as given, "/", and one name that
    // is no symlink (or not there yet). Such a path is inside by its spelling alone, with one
    // lstat instead of resolving each of its components; false says nothing (ask contains()).
    bool holdsDirectly(const QString &path) const;

private:
    bool m_valid = false;
    QString m_folder;
    QStringList m_components;
};

} // namespace tessaly
