#include "tessaly/FileStore/FileStore.h"

#include "Core/PathComponent.h"
#include "Core/PrivateFolder.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "tessaly/FileStore/OwnedFolder.h"
#include "tessaly/FileStore/StatvfsFreeSpaceProbe.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>

namespace tessaly {

Q_LOGGING_CATEGORY(lcFileStore, "halvrn7.tessaly.FileStore")

namespace {

void removeBackupFolders(const QUuid &id)
{
    if (id.isNull())
        return;
    // Both folders are named by the id alone, never by a stored text, and a link in their
    // place is removed as a link.
    for (const QString &folder :
        { AppFileLocations::backupDirectory(id), AppFileLocations::restoreStagingDirectory(id) }) {
        const QFileInfo info(folder);
        if (info.isSymLink())
            QFile::remove(folder);
        else if (info.isDir())
            QDir(folder).removeRecursively();
    }
}

QCoro::Task<> runToEnd(QCoro::Task<> task, std::shared_ptr<QPromise<void>> done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Background work logs its own failures; nothing may escape into the event loop.
    }
    done->finish();
}

} // namespace

const QLoggingCategory &FileStore::logger()
{
    return lcFileStore();
}

FileStore::FileStore()
    : FileStore(AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory())
{
}

FileStore::FileStore(
    QString thumbsDirectory, QString originalsDirectory, std::shared_ptr<FreeSpaceProbe> freeSpace)
    : removeBackups(&removeBackupFolders)
    , m_thumbsURL(std::move(thumbsDirectory))
    , m_originalsURL(std::move(originalsDirectory))
    , m_freeSpace(freeSpace ? std::move(freeSpace) : std::make_shared<StatvfsFreeSpaceProbe>())
{
    prepareFolders();
}

FileStore::~FileStore() = default;

FileStore &FileStore::shared()
{
    static FileStore *instance = new FileStore(); // lives until the process ends
    return *instance;
}

void FileStore::prepareFolders()
{
    // The library's files are the user's own: the folders (and any created to reach them) are
    // private to the user, and a link in their place is refused rather than followed. There is
    // no backup-exclusion flag to set on Linux.
    const auto prepare = [](const QString &folder, const char *name) {
        const auto state = PrivateFolder::ensure(folder);
        if (!state.ok())
            qCCritical(lcFileStore).noquote() << QStringLiteral("createDirectory %1 failed: %2")
                                                     .arg(QLatin1String(name), state.error().message);
        else if (state->tightened)
            qCWarning(lcFileStore).noquote()
                << QStringLiteral("the %1 folder was open to other users: restricted it to the owner")
                       .arg(QLatin1String(name));
    };
    prepare(m_thumbsURL, "thumbs");
    prepare(m_originalsURL, "originals");
}

bool FileStore::foldersAreOurs() const
{
    // A missing folder is left to the writers, which fail and say so; a folder that is a link
    // or someone else's is never written through.
    const auto usable = [](const QString &folder) {
        return PrivateFolder::isOwnedFolder(folder)
            || (!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink());
    };
    return usable(m_thumbsURL) && usable(m_originalsURL);
}

bool FileStore::foldersUsable(const QString &baseName) const
{
    if (foldersAreOurs())
        return true;
    qCCritical(lcFileStore).noquote() << QStringLiteral(
        "ingest refused for %1: the thumbs or originals folder is missing, a symbolic link or not "
        "the user's own")
                                             .arg(baseName);
    return false;
}

int FileStore::ingestCount() const
{
    std::lock_guard lock(m_ingestCountLock);
    return m_ingestCount;
}

QString FileStore::timestampString(const QDateTime &date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyyMMdd_HHmmss"));
}

QString FileStore::baseFileName(const QDateTime &createdAt, const QUuid &id)
{
    return QStringLiteral("Tessaly_") + timestampString(createdAt) + QLatin1Char('_') + uuidText(id);
}

std::optional<Screenshot> FileStore::fetchScreenshot(const QByteArray &sha256, SqlConnection &db)
{
    SqlStatement statement
        = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"sha256\" = ? LIMIT 1")
                       .arg(ScreenshotRow::selectList()),
            sha256);
    if (!statement.step())
        return std::nullopt;
    return ScreenshotRow::decode(statement);
}

std::optional<Screenshot> FileStore::fetchLiveScreenshot(const QString &sourceLocalId, SqlConnection &db)
{
    SqlStatement statement
        = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\" WHERE \"sourceLocalId\" = ? "
                                  "AND \"trashedAt\" IS NULL LIMIT 1")
                       .arg(ScreenshotRow::selectList()),
            sourceLocalId);
    if (!statement.step())
        return std::nullopt;
    return ScreenshotRow::decode(statement);
}

void FileStore::trackBackgroundWork(QCoro::Task<> task)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    QCoro::Task<> running = runToEnd(std::move(task), std::move(done));
    std::lock_guard lock(m_backgroundLock);
    std::erase_if(m_background, [](const Background &each) { return each.done.isFinished(); });
    m_background.push_back({ std::move(running), std::move(finished) });
}

std::shared_ptr<void> FileStore::markWorkInFlight()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    {
        std::lock_guard lock(m_backgroundLock);
        std::erase_if(m_background, [](const Background &each) { return each.done.isFinished(); });
        m_background.push_back({ QCoro::Task<>(), done->future() });
    }
    return std::shared_ptr<void>(nullptr, [done](void *) { done->finish(); });
}

QCoro::Task<> FileStore::waitForBackgroundWork()
{
    // Each caller takes its own copy of what is pending and leaves the list in place, so a
    // second caller waits for the same work instead of finding the list empty.
    std::vector<QFuture<void>> pending;
    {
        std::lock_guard lock(m_backgroundLock);
        for (const Background &each : m_background)
            pending.push_back(each.done);
    }
    for (QFuture<void> &done : pending) {
        if (!done.isFinished())
            co_await done;
    }
}

bool FileStore::hasBackgroundWork()
{
    std::lock_guard lock(m_backgroundLock);
    return std::any_of(m_background.begin(), m_background.end(),
        [](const Background &each) { return !each.done.isFinished(); });
}

// ---- deletion ----

bool FileStore::removeOwnedFile(const QString &path) const
{
    // Stored paths are rebuilt from names that may come from other devices: only a plain name
    // directly inside one of our two folders, naming a regular file (not a link, not a folder),
    // goes, and only while that folder is a real folder of ours.
    const QString name = AppFileLocations::fileName(path);
    if (!isSinglePathComponent(name))
        return false;
    const QString parent = QFileInfo(path).absolutePath();
    for (const QString &folder : { m_thumbsURL, m_originalsURL }) {
        if (QDir::cleanPath(parent) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
            continue;
        const std::optional<OwnedFolder> owned = OwnedFolder::open(folder);
        return owned && owned->removeRegularFile(name);
    }
    return false;
}

void FileStore::deleteFiles(const Screenshot &screenshot) const
{
    for (const std::optional<QString> &path :
        { screenshot.originalPath, screenshot.thumbnailPath, screenshot.hiThumbPath }) {
        if (path && !path->isEmpty())
            removeOwnedFile(*path);
    }
    if (screenshot.originalPath && !screenshot.originalPath->isEmpty())
        removeOwnedFile(AppFileLocations::backgroundEditPath(*screenshot.originalPath));
    if (removeBackups)
        removeBackups(screenshot.id());
}

} // namespace tessaly
