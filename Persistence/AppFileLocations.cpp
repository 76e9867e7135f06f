#include "Persistence/AppFileLocations.h"

#include "Core/Uuid.h"
#include "VisionTypes/Screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <vector>

namespace tessaly {
namespace {

struct Folders {
    QString library;
    QString cache;
    QString thumbs;
    QString originals;
    QString backups;
    QString thumbsPrefix;
    QString originalsPrefix;
};

// An environment override wins over the XDG location; a relative value is taken relative to the
// current folder so that every path handed out is absolute.
QString homeFolder(
    const char *overrideVariable, QStandardPaths::StandardLocation location, const QString &fallbackBelowHome)
{
    QString home = qEnvironmentVariable(overrideVariable);
    if (home.isEmpty())
        home = QStandardPaths::writableLocation(location);
    // The XDG rules always yield a folder below $HOME; should Qt find none, use the XDG default
    // rather than scattering the library into the current folder.
    if (home.isEmpty())
        home = QDir::homePath() + fallbackBelowHome;
    return QDir::cleanPath(QDir::current().absoluteFilePath(home));
}

std::unique_ptr<Folders> computeFolders()
{
    auto folders = std::make_unique<Folders>();
    const QString tessaly = QStringLiteral("/Tessaly");
    folders->library = homeFolder("TESSALY_DATA_HOME", QStandardPaths::GenericDataLocation,
                           QStringLiteral("/.local/share"))
        + tessaly;
    folders->cache
        = homeFolder("TESSALY_CACHE_HOME", QStandardPaths::GenericCacheLocation, QStringLiteral("/.cache"))
        + tessaly;
    folders->thumbs = folders->library + QStringLiteral("/thumbs");
    folders->originals = folders->library + QStringLiteral("/originals");
    folders->backups = folders->library + QStringLiteral("/Backups");
    folders->thumbsPrefix = folders->thumbs + QLatin1Char('/');
    folders->originalsPrefix = folders->originals + QLatin1Char('/');
    return folders;
}

// Readers take the published pointer without a lock. A reset only unpublishes: the old set stays
// allocated because another thread may still be reading it. Never freed, not even at exit: a
// database or pool thread still running while static objects are destroyed reads paths too.
std::atomic<const Folders *> g_folders { nullptr };
QMutex g_foldersMutex;
// Guarded by g_foldersMutex.
std::vector<std::unique_ptr<Folders>> &allFolders()
{
    static auto *all = new std::vector<std::unique_ptr<Folders>>;
    return *all;
}

const Folders &folders()
{
    if (const Folders *current = g_folders.load(std::memory_order_acquire))
        return *current;
    QMutexLocker lock(&g_foldersMutex);
    if (const Folders *current = g_folders.load(std::memory_order_acquire))
        return *current;
    allFolders().push_back(computeFolders());
    const Folders *fresh = allFolders().back().get();
    g_folders.store(fresh, std::memory_order_release);
    return *fresh;
}

bool itemExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString withoutTrailingSlashes(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

// A stored last component is rebuilt into a path inside one of our folders only when it is exactly
// one ordinary name: an empty name, "." or ".." would name the folder itself or its parent.
bool isSingleComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

} // namespace

QString AppFileLocations::libraryDirectory()
{
    return folders().library;
}

QString AppFileLocations::databasePath()
{
    return folders().library + QStringLiteral("/tessaly.sqlite");
}

QString AppFileLocations::logsDirectory()
{
    return folders().library + QStringLiteral("/logs");
}

QString AppFileLocations::cacheDirectory()
{
    return folders().cache;
}

QString AppFileLocations::thumbsDirectory()
{
    return folders().thumbs;
}

QString AppFileLocations::originalsDirectory()
{
    return folders().originals;
}

QString AppFileLocations::backupsDirectory()
{
    return folders().backups;
}

QString AppFileLocations::thumbsPathPrefix()
{
    return folders().thumbsPrefix;
}

QString AppFileLocations::originalsPathPrefix()
{
    return folders().originalsPrefix;
}

QString AppFileLocations::restoredSuffix()
{
    return QStringLiteral(".restored");
}

QString AppFileLocations::backupDirectory(const QUuid &screenshotId)
{
    return folders().backups + QLatin1Char('/') + uuidText(screenshotId);
}

QString AppFileLocations::restoreStagingDirectory(const QUuid &screenshotId)
{
    return backupDirectory(screenshotId) + restoredSuffix();
}

QString AppFileLocations::originalURL(const QString &fileName)
{
    // A file, not a folder: an empty name must not leave a trailing "/".
    return withoutTrailingSlashes(folders().originalsPrefix + fileName);
}

QString AppFileLocations::fileName(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString AppFileLocations::backgroundEditPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = withoutTrailingSlashes(QDir::current().absoluteFilePath(path));
    const qsizetype nameStart = absolute.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = absolute.lastIndexOf(QLatin1Char('.'));
    // A dot that opens the name (".hidden") starts no extension.
    const QString stem = dot > nameStart ? absolute.left(dot) : absolute;
    return stem + QStringLiteral(".bg.png");
}

QString AppFileLocations::displayImagePath(const QString &path)
{
    const QString variant = backgroundEditPath(path);
    return itemExists(variant) ? variant : path;
}

std::optional<QString> AppFileLocations::resolveOriginalPath(const QString &storedPath)
{
    const QString atStoredPlace = displayImagePath(storedPath);
    if (itemExists(atStoredPlace))
        return atStoredPlace;
    const QString name = fileName(storedPath);
    if (!isSingleComponent(name))
        return std::nullopt;
    const QString inCurrentFolder = displayImagePath(originalURL(name));
    if (itemExists(inCurrentFolder))
        return inCurrentFolder;
    return std::nullopt;
}

std::optional<QString> AppFileLocations::resolveThumbnailPath(const QString &storedPath)
{
    if (itemExists(storedPath))
        return storedPath;
    const QString name = fileName(storedPath);
    if (!isSingleComponent(name))
        return std::nullopt;
    const QString inCurrentFolder = folders().thumbsPrefix + name;
    if (itemExists(inCurrentFolder))
        return inCurrentFolder;
    return std::nullopt;
}

bool AppFileLocations::hasBackgroundEditFile(const Screenshot &screenshot)
{
    if (!screenshot.originalPath)
        return false;
    return itemExists(backgroundEditPath(*screenshot.originalPath));
}

bool AppFileLocations::hasBackupFolder(const Screenshot &screenshot)
{
    return itemExists(backupDirectory(screenshot.id()));
}

void AppFileLocations::resetForTesting()
{
    QMutexLocker lock(&g_foldersMutex);
    g_folders.store(nullptr, std::memory_order_release);
}

} // namespace tessaly
