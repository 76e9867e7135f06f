#include "Sync/SyncEngine.h"
#include "Sync/OriginalPathColumns.h"

#include "Core/ErrorDescription.h"
#include "Core/FileLink.h"
#include "Core/PathComponent.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/SqlChunks.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sync/SyncLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include <cstdio>

#include <sys/stat.h>

namespace tessaly {

// The originals cache at file level: putting a downloaded asset into the file store, and
// evicting originals the server holds (they are fetched again on demand).

namespace {

// The same file when both sizes are known and equal and both modification times lie less than
// a second apart.
bool sameFile(const QFileInfo &source, const QFileInfo &destination)
{
    if (!source.exists() || !destination.exists() || !source.isFile() || !destination.isFile())
        return false;
    if (source.size() != destination.size())
        return false;
    const QDateTime a = source.lastModified().toUTC();
    const QDateTime b = destination.lastModified().toUTC();
    if (!a.isValid() || !b.isValid())
        return false;
    return std::llabs(a.msecsTo(b)) < 1000;
}

// Removes a regular file that lies inside the folder; anything else (a folder, a link, a path
// elsewhere) is left alone, and so is any failure.
void removeFileInside(const QString &path, const QString &folder)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || !isInsideFolder(path, folder))
        return;
    QFile::remove(path);
}

// The stored original as a file: the stored path when a file is there, else the file of that
// name in the current originals folder (a bare name, or a folder that moved).
QString storedOriginalFile(const QString &stored, const QString &folder)
{
    const QFileInfo info(stored);
    if (info.isAbsolute() && info.exists())
        return stored;
    return folder + QLatin1Char('/') + AppFileLocations::fileName(stored);
}

} // namespace

std::optional<QString> SyncEngine::copyAsset(const QString &source, const QString &destination, bool *linked)
{
    if (linked)
        *linked = false;
    const QFileInfo sourceInfo(source);
    if (sameFile(sourceInfo, QFileInfo(destination))) {
        // The same bytes by their size and time; another name of the very file only when both
        // names lead to one inode (an earlier copy is a file of its own).
        struct stat from { };
        struct stat to { };
        if (linked)
            *linked = ::stat(QFile::encodeName(source).constData(), &from) == 0
                && ::stat(QFile::encodeName(destination).constData(), &to) == 0 && from.st_dev == to.st_dev
                && from.st_ino == to.st_ino;
        return destination;
    }
    bool isLink = false;
    // Beside the destination under a temporary name first, then over whatever was there: a
    // reader never meets half a file, and a failed copy leaves the old file in place.
    const QString temporary = destination + QStringLiteral(".download");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    QString failure;
    if (!QDir().mkpath(QFileInfo(destination).path())) {
        failure = QStringLiteral("cannot create the folder");
    } else if (FileLink::link(QFile::encodeName(source), QFile::encodeName(destination))) {
        // Nothing stood under the name (a download's staging name is a new one each time): the
        // link made it in one step, with all of the bytes, so there is nothing to rename. A name
        // in use (link(2) never replaces one) or a file that cannot be linked goes the long way.
        isLink = true;
    } else {
        QFile::remove(temporary);
        // The container's file itself under a second name where that is safe (one disk, a
        // private file of ours): the bytes are not written again. It keeps its time as it is.
        if (FileLink::link(QFile::encodeName(source), temporaryName)) {
            isLink = true;
        } else {
            QFile from(source);
            if (!from.copy(temporary)) {
                failure = from.errorString();
            } else {
                // The copy keeps the source's time, so the next copy of the same asset is recognised.
                const QDateTime modified = sourceInfo.lastModified();
                if (modified.isValid()) {
                    QFile copied(temporary);
                    if (copied.open(QIODevice::ReadWrite))
                        copied.setFileTime(modified, QFileDevice::FileModificationTime);
                }
            }
        }
        if (failure.isEmpty() && !FileLink::renameOver(temporaryName, QFile::encodeName(destination)))
            failure = QStringLiteral("cannot move the copy into place");
    }
    if (failure.isEmpty()) {
        if (linked)
            *linked = isLink;
        return destination;
    }
    QFile::remove(temporary);
    qCCritical(lcSync).noquote()
        << QStringLiteral("copyAsset failed → %1: %2").arg(AppFileLocations::fileName(destination), failure);
    return std::nullopt;
}

QCoro::Task<QStringList> SyncEngine::evictCachedOriginals(std::vector<EvictionEntry> chunk)
{
    if (chunk.empty())
        co_return QStringList {};
    QStringList names;
    for (const EvictionEntry &entry : chunk)
        names << entry.name;

    auto clearing = m_database->dbWriter().write([names](SqlConnection &db) { clearOriginalPaths(db, names); });
    try {
        co_await clearing;
    } catch (...) {
        qCCritical(lcSync).noquote()
            << QStringLiteral(
                   "eviction: clearing originalPath for chunk failed: %1 — skipping file deletion, retrying next pass")
                   .arg(describeError(std::current_exception()));
        co_return QStringList {};
    }
    fire(m_callbacks.onRowCommitted);

    // The rows no longer name these files, so a failed deletion leaves an unreferenced file and
    // never a row pointing at a deleted one. Only files inside the originals folder go: a stored
    // path is outside input as far as deleting is concerned.
    const QString originalsFolder = AppFileLocations::originalsDirectory();
    for (const EvictionEntry &entry : chunk) {
        if (entry.path.isEmpty())
            continue;
        const QString base = storedOriginalFile(entry.path, originalsFolder);
        removeFileInside(base, originalsFolder);
        removeFileInside(AppFileLocations::backgroundEditPath(base), originalsFolder);
    }
    co_return names;
}

} // namespace tessaly
