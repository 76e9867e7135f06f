#include "WidgetShared/WidgetSnapshotStore.h"

#include "Core/AtomicFile.h"
#include "Core/PathComponent.h"
#include "Core/PrivateFolder.h"
#include "Core/RegularFile.h"
#include "WidgetShared/AppGroup.h"
#include "WidgetShared/WidgetFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace tessaly {

namespace {

// Far above any snapshot the program writes; a larger file is no snapshot.
constexpr qint64 snapshotSizeLimit = 4 * 1024 * 1024;

std::optional<QString> below(const QString &relative)
{
    const auto container = AppGroup::containerURL();
    if (!container)
        return std::nullopt;
    return *container + QLatin1Char('/') + relative;
}

// Removes an entry without following a link: a folder with what it holds, anything else as it is.
void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool writeThumbnails(const QString &thumbs, const WidgetSnapshotStore::Thumbnails &thumbnails)
{
    for (const auto &[shot, bytes] : thumbnails) {
        if (!isSinglePathComponent(shot.thumbnailFile))
            return false;
        if (!AtomicFile::write(thumbs + QLatin1Char('/') + shot.thumbnailFile, bytes, 0600).ok())
            return false;
    }
    return true;
}

void prune(const QString &thumbs, const WidgetSnapshotStore::Thumbnails &thumbnails)
{
    QSet<QString> kept;
    for (const auto &entry : thumbnails)
        kept.insert(entry.first.thumbnailFile);
    const QStringList names
        = QDir(thumbs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!kept.contains(name))
            removeEntry(thumbs + QLatin1Char('/') + name);
    }
}

} // namespace

std::optional<QString> WidgetSnapshotStore::directoryURL()
{
    return below(QStringLiteral("Widget"));
}

std::optional<QString> WidgetSnapshotStore::thumbnailsURL()
{
    return below(QStringLiteral("Widget/thumbs"));
}

std::optional<QString> WidgetSnapshotStore::snapshotURL()
{
    return below(QStringLiteral("Widget/snapshot.json"));
}

std::optional<QString> WidgetSnapshotStore::thumbnailURL(const WidgetShotRef &shot)
{
    if (!isSinglePathComponent(shot.thumbnailFile))
        return std::nullopt;
    return below(QStringLiteral("Widget/thumbs/") + shot.thumbnailFile);
}

std::optional<QString> WidgetSnapshotStore::ensureDirectory()
{
    const auto directory = directoryURL();
    if (!directory || !PrivateFolder::ensure(*directory))
        return std::nullopt;
    return directory;
}

std::optional<WidgetSnapshot> WidgetSnapshotStore::read()
{
    const auto path = snapshotURL();
    if (!path)
        return std::nullopt;
    const auto bytes = RegularFile::read(*path, snapshotSizeLimit);
    if (!bytes)
        return std::nullopt;
    return WidgetSnapshot::fromJson(*bytes);
}

bool WidgetSnapshotStore::write(const WidgetSnapshot &snapshot, const Thumbnails &thumbnails)
{
    // A link or a foreign folder in the place of "Widget" is never written through.
    const auto directory = ensureDirectory();
    if (!directory)
        return false;
    const auto lock = WidgetFolderLock::acquire(*directory);
    if (!lock)
        return false;
    const QString snapshotFile = *directory + QStringLiteral("/snapshot.json");
    const QString thumbs = *directory + QStringLiteral("/thumbs");
    const QByteArray json = snapshot.toJson();
    // Thumbnails first, so a reader that sees the new snapshot finds every picture it names.
    const bool written = !json.isEmpty() && PrivateFolder::ensure(thumbs)
        && writeThumbnails(thumbs, thumbnails) && AtomicFile::write(snapshotFile, json, 0600).ok();
    if (!written) {
        QFile::remove(snapshotFile);
        removeEntry(thumbs);
        return false;
    }
    // Old pictures go only once the snapshot that no longer names them is in place.
    prune(thumbs, thumbnails);
    return true;
}

void WidgetSnapshotStore::wipe()
{
    const auto container = AppGroup::containerURL();
    if (!container)
        return;
    removeEntry(*container + QStringLiteral("/Widget"));
    if (const auto defaults = AppGroup::defaultsFile())
        QFile::remove(*defaults);
}

} // namespace tessaly
