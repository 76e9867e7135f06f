#include "Platform/Cloud/CloudContainer.h"

#include "Platform/Cloud/CloudContainerSchema.h"
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "Platform/Cloud/CloudStatement.h"
#include "Platform/Cloud/ContainerAccounts.h"
#include "Platform/Sqlite/SqliteLibrary.h"

#include "Core/PrivateFolder.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcCloud, "halvrn7.tessaly.cloud")

Error systemError(const QString &what, const QString &path, int error)
{
    return makeError(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))), error);
}

// The container must be ours alone: a real directory (not a link), owned by us, that no one
// else can write. Read access for others is taken away rather than refused.
Result<void> ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // The folders it creates above the container are private as well.
    if (::access(native.constData(), F_OK) != 0) {
        if (const auto made = PrivateFolder::ensure(path); !made.ok())
            return makeError(QStringLiteral("cannot create the cloud container: ") + made.error().message,
                made.error().code);
    }
    struct stat info { };
    if (::lstat(native.constData(), &info) != 0)
        return systemError(QStringLiteral("cannot inspect the cloud container"), path, errno);
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return makeError(QStringLiteral("the cloud container %1 is not a real folder").arg(path), EPERM);
    if (info.st_uid != ::geteuid())
        return makeError(QStringLiteral("the cloud container %1 belongs to another user").arg(path), EPERM);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return makeError(
            QStringLiteral("the cloud container %1 is writable by other users").arg(path), EPERM);
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return systemError(QStringLiteral("cannot make the cloud container private"), path, errno);
    return {};
}

// Creates the file 0600 when missing; refuses links and files of other users.
Result<void> ensurePrivateFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError(QStringLiteral("cannot open"), path, errno);
    struct stat info { };
    Result<void> result;
    if (::fstat(fd, &info) != 0)
        result = systemError(QStringLiteral("cannot inspect"), path, errno);
    else if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        result = makeError(QStringLiteral("%1 is not a private file of ours").arg(path), EPERM);
    else if ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        result = systemError(QStringLiteral("cannot make private"), path, errno);
    ::close(fd);
    return result;
}

bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        qCWarning(lcCloud) << "cloud container: statement failed:" << (message ? message : "") << sql;
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Switches the database to write-ahead logging. While another library opens the same new
// container its first write holds the lock this needs, and SQLite answers busy at once instead
// of waiting (the busy handler is skipped to avoid a deadlock), so the switch is tried again
// within the same five seconds the busy timeout allows.
bool enableWriteAheadLog(sqlite3 *db)
{
    constexpr int kAttempts = 100;
    constexpr int kPauseMs = 50;
    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        if ((rc & 0xff) != SQLITE_BUSY || attempt == kAttempts)
            return exec(db, "PRAGMA journal_mode=WAL"); // logs the refusal
        sqlite3_sleep(kPauseMs);
    }
}

constexpr int kCheckpointPages = 8192;

int storedUserVersion(sqlite3 *db)
{
    CloudStatement version(db, "PRAGMA user_version");
    return version.step() ? int(version.int64(0)) : -1;
}

Result<sqlite3 *> openDatabase(const QString &path)
{
    if (auto file = ensurePrivateFile(path); !file)
        return file.error();
    const auto refuse = [](sqlite3 *db, const QString &message, int code) -> Result<sqlite3 *> {
        sqlite3_close(db);
        qCWarning(lcCloud) << message;
        return makeError(message, code);
    };
    prepareSqliteLibrary();
    sqlite3 *db = nullptr;
    const int flags
        = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return makeError(QStringLiteral("cannot open the cloud container database: %1").arg(message), rc);
    }
    sqlite3_busy_timeout(db, 5000);
    // Read before anything writes: a file that is not a database of ours stays as it is.
    const int version = storedUserVersion(db);
    if (version < 0
        || sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
        return refuse(db,
            QStringLiteral("the cloud container database %1 is damaged (%2); it was left untouched")
                .arg(path, QString::fromUtf8(sqlite3_errmsg(db))),
            CloudContainer::kDamagedDatabaseError);
    if (version > kCloudContainerSchemaVersion)
        return refuse(db,
            QStringLiteral("the cloud container %1 was written by a newer version of Tessaly (format %2)")
                .arg(path)
                .arg(version),
            CloudContainer::kNewerVersionError);
    // The default account is made at the first open, so that every library pointed at this
    // folder later signs in as the same user.
    //
    // One bulk operation writes a few thousand pages to the log. Checkpointed at SQLite's default
    // of 1,000 pages, every such commit would also copy its pages into the database and flush
    // it; at 8,192 (32 MiB of log) the copies come every few operations, and a page written by
    // several of them (the indexes' upper levels, the change log's last page) is copied once.
    // The commits are flushed as before: only the checkpoints come less often.
    if (!enableWriteAheadLog(db) || sqlite3_wal_autocheckpoint(db, kCheckpointPages) != SQLITE_OK
        || !migrateCloudContainer(db) || !ContainerAccounts::defaultAccount(db)) {
        const int code = sqlite3_extended_errcode(db);
        sqlite3_close(db);
        return makeError(QStringLiteral("cannot prepare the cloud container database"), code);
    }
    return db;
}

} // namespace

QString CloudContainer::locationSettingKey()
{
    return QStringLiteral("cloud.containerPath");
}

QString CloudContainer::defaultLocation()
{
    const QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
    const QString configured = settings.value(locationSettingKey()).toString();
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tessaly/CloudContainer");
}

QString CloudContainer::unsafeFileSystemName(long fileSystemType)
{
    switch (static_cast<unsigned long>(fileSystemType) & 0xffffffffUL) {
    case 0x6969UL:
        return QStringLiteral("NFS");
    case 0x517bUL:
        return QStringLiteral("SMB");
    case 0xff534d42UL:
        return QStringLiteral("CIFS");
    case 0xfe534d42UL:
        return QStringLiteral("SMB2");
    case 0x65735546UL:
        return QStringLiteral("FUSE");
    default:
        return {};
    }
}

Result<std::unique_ptr<CloudContainer>> CloudContainer::open(const QString &folder)
{
    const QString absolute = QDir(folder).absolutePath();
    if (auto checked = ensurePrivateFolder(absolute); !checked)
        return checked.error();
    struct statfs fileSystem { };
    if (::statfs(QFile::encodeName(absolute).constData(), &fileSystem) == 0) {
        if (const QString name = unsafeFileSystemName(long(fileSystem.f_type)); !name.isEmpty())
            return makeError(
                QStringLiteral("the cloud container %1 is on a %2 file system, where its database "
                               "is not safe; choose a folder on a local disk")
                    .arg(absolute, name),
                kUnsafeFileSystemError);
    }
    auto db = openDatabase(absolute + QStringLiteral("/container.sqlite"));
    if (!db)
        return db.error();
    std::unique_ptr<CloudContainer> container(new CloudContainer(absolute, *db));
    if (auto notice = ensurePrivateFile(container->changeNoticePath()); !notice)
        return notice.error();
    container->watch();
    return container;
}

CloudContainer::CloudContainer(QString folder, sqlite3 *db)
    : m_folder(std::move(folder))
    , m_writerId(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_db(db)
{
    m_keyValueStore = std::make_unique<CloudKeyValueStore>(*this);
}

CloudContainer::~CloudContainer()
{
    m_keyValueStore.reset();
    sqlite3_close(m_db);
}

QString CloudContainer::databasePath() const
{
    return m_folder + QStringLiteral("/container.sqlite");
}

QString CloudContainer::changeNoticePath() const
{
    return m_folder + QStringLiteral("/changes");
}

void CloudContainer::watch()
{
    m_watcher.addPath(m_folder);
    m_watcher.addPath(changeNoticePath());
    const auto noticed = [this] {
        // A writer that replaced the file leaves our watch on the old inode: watch again.
        if (!m_watcher.files().contains(changeNoticePath()))
            m_watcher.addPath(changeNoticePath());
        Q_EMIT changeNoticed();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, noticed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, noticed);
}

void CloudContainer::noteLocalChange()
{
    // Written in place (never replaced) so that every watcher keeps its watch on the file.
    const QByteArray path = QFile::encodeName(changeNoticePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcCloud) << "noteLocalChange: cannot write the change notice:" << std::strerror(errno);
        return;
    }
    const QByteArray stamp = m_writerId.toLatin1() + '\n';
    if (::write(fd, stamp.constData(), size_t(stamp.size())) < 0)
        qCWarning(lcCloud) << "noteLocalChange: cannot write the change notice:" << std::strerror(errno);
    ::close(fd);
}

} // namespace tessaly
