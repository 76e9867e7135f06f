#include "tessaly/FileStore/FileStore.h"

#include "Core/PathComponent.h"
#include "Core/Uuid.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlStatement.h"
#include "tessaly/FileStore/StatvfsFreeSpaceProbe.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <sys/stat.h>
#include <unistd.h>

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

bool createPrivateFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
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
    // The library's files are the user's own: the folders are private to the user. There is no
    // backup-exclusion flag to set on Linux.
    if (!createPrivateFolder(m_thumbsURL))
        qCCritical(lcFileStore).noquote()
            << QStringLiteral("createDirectory thumbs failed: cannot create %1").arg(m_thumbsURL);
    if (!createPrivateFolder(m_originalsURL))
        qCCritical(lcFileStore).noquote()
            << QStringLiteral("createDirectory originals failed: cannot create %1").arg(m_originalsURL);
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

void FileStore::keepBackgroundWork(QCoro::Task<> task)
{
    std::lock_guard lock(m_backgroundLock);
    std::erase_if(m_background, [](const QCoro::Task<> &each) { return each.isReady(); });
    m_background.push_back(std::move(task));
}

QCoro::Task<> FileStore::waitForBackgroundWork()
{
    for (;;) {
        std::vector<QCoro::Task<>> pending;
        {
            std::lock_guard lock(m_backgroundLock);
            pending.swap(m_background);
        }
        if (pending.empty())
            co_return;
        for (QCoro::Task<> &task : pending)
            co_await task;
    }
}

// ---- deletion ----

bool FileStore::removeOwnedFile(const QString &path) const
{
    // Stored paths are rebuilt from names that may come from other devices: only a plain name
    // inside one of our two folders, naming a regular file (not a link, not a folder), goes.
    const QString name = AppFileLocations::fileName(path);
    if (!isSinglePathComponent(name))
        return false;
    if (!isInsideFolder(path, m_thumbsURL) && !isInsideFolder(path, m_originalsURL))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::unlink(encoded.constData()) == 0;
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
