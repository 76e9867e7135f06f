#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>

namespace tessaly::test {

// Which file a path names: its device and inode (a link is not followed); none when absent.
inline std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString &path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair { info.st_dev, info.st_ino };
}

// Whether two paths name one file (two names of the same bytes).
inline bool sameFile(const QString &a, const QString &b)
{
    const auto first = fileIdentity(a);
    return first && first == fileIdentity(b);
}

// A fresh temporary folder on another file system than `than` (the shared-memory file system),
// or none where the machine has none: tests of the paths that must copy across disks.
inline std::unique_ptr<QTemporaryDir> folderOnAnotherFileSystem(const QString &than)
{
    const QString shared = QStringLiteral("/dev/shm");
    if (!QDir(shared).exists())
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(shared + QStringLiteral("/tessaly-test-XXXXXX"));
    const auto there = fileIdentity(folder->path());
    const auto here = fileIdentity(than);
    if (!folder->isValid() || !there || !here || there->first == here->first)
        return nullptr;
    return folder;
}

// Writes a new file with exactly `mode` (not reduced by the umask).
inline bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0600)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace tessaly::test
