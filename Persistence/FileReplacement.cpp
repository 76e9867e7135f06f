#include "Persistence/FileReplacement.h"

#include "Core/AtomicFile.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tessaly {

namespace {

struct Observers {
    std::mutex lock;
    std::vector<FileReplacement::Observer> list;
};

Observers &observers()
{
    static Observers instance;
    return instance;
}

void notifyReplaced(const QString &path)
{
    Observers &all = observers();
    std::lock_guard guard(all.lock);
    for (const FileReplacement::Observer &observer : all.list)
        observer(path);
}

} // namespace

QString FileReplacement::temporaryPath(const QString &destination)
{
    const int slash = destination.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? destination.left(slash + 1) : QString();
    return folder + QLatin1Char('.') + AppFileLocations::fileName(destination) + QStringLiteral(".tmp-")
        + uuidText(QUuid::createUuid());
}

std::optional<QString> FileReplacement::replace(const QString &destination, const QString &temporary)
{
    // rename(2) replaces an existing destination and moves into a free name alike, atomically.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) == 0) {
        notifyReplaced(destination);
        return std::nullopt;
    }
    const QString cause = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(temporary);
    return cause;
}

std::optional<QString> FileReplacement::replaceAll(const std::vector<std::pair<QString, QByteArray>> &files)
{
    std::vector<std::pair<QString, QString>> staged; // destination, temporary
    const auto discardStaged = [&staged](size_t from) {
        for (size_t i = from; i < staged.size(); ++i)
            QFile::remove(staged[i].second);
    };
    for (const auto &entry : files) {
        const QString &destination = entry.first;
        const QString temporary = temporaryPath(destination);
        // Flushed before the rename: the bytes that replace an original are then its only copy
        // on disk, and readers (an upload that links the file) trust an original to be durable
        // once a row names it. Private like every library file, whatever the umask.
        bool created = false;
        const Result<void> written = AtomicFile::writeNew(temporary, entry.second, 0600, true, &created);
        if (created)
            staged.emplace_back(destination, temporary);
        if (!written) {
            discardStaged(0);
            return QStringLiteral("%1: %2").arg(AppFileLocations::fileName(destination), written.error().message);
        }
    }
    QSet<QString> folders;
    for (size_t i = 0; i < staged.size(); ++i) {
        if (const std::optional<QString> cause = replace(staged[i].first, staged[i].second)) {
            discardStaged(i + 1);
            return QStringLiteral("%1: %2").arg(AppFileLocations::fileName(staged[i].first), *cause);
        }
        folders.insert(QFileInfo(staged[i].first).absolutePath());
    }
    // The renames themselves made durable. Best effort, as for every atomic write: some file
    // systems refuse fsync on folders.
    for (const QString &folder : std::as_const(folders))
        AtomicFile::syncFolder(folder);
    return std::nullopt;
}

void FileReplacement::addObserver(Observer observer)
{
    Observers &all = observers();
    std::lock_guard guard(all.lock);
    all.list.push_back(std::move(observer));
}

} // namespace tessaly
