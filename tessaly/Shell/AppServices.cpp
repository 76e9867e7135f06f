#include "tessaly/Shell/AppServices.h"
#include "Core/ErrorDescription.h"

#include "Core/PrivateFolder.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/Logging.h"
#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlError.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sync/DevicePresence.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncEngine.h"
#include "Telemetry/SystemUbiquitousKeyValueStore.h"
#include "Telemetry/TelemetryConsent.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Feed/FeedSemanticSearch.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Import/AppGroupInbox.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/OriginalFetchBuffer.h"
#include "tessaly/Shell/PrivateSyncEngine.h"
#include "tessaly/Shell/SharedDatabaseSyncEngine.h"
#include "tessaly/Shell/WidgetActionDrain.h"
#include "tessaly/Shell/WidgetSnapshotProducer.h"
#include "tessaly/Shell/WidgetSnapshotWipe.h"
#include "tessaly/Store/CloudKeysWipe.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/SearchIndexService.h"
#include "tessaly/Store/SettingsDomainWipe.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcLaunch, "launch")

namespace {

// The outcome of a blocking database step run off the main thread.
using StepFailure = std::exception_ptr;

std::optional<int> sqliteCodeOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqlError &sqlError) {
        return sqlError.code();
    } catch (...) {
        return std::nullopt;
    }
}

// A failed migration that says nothing about the file itself: the file was readable but could
// not be brought to the schema. Anything SQLite reports about reaching the file is an open
// failure instead.
bool isAccessError(int code)
{
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

} // namespace

AppServices::AppServices(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
    , m_appSettings(m_deps.settings ? m_deps.settings : &AppSettings::shared())
{
}

AppServices::~AppServices()
{
    stop();
}

AppDelegate *AppServices::appDelegate() const
{
    return m_appDelegate.data();
}

const QLoggingCategory &AppServices::launchLogger()
{
    return lcLaunch();
}

void AppServices::tellUser(const QString &title, const QString &text)
{
    if (m_deps.tellUser)
        m_deps.tellUser(title, text);
}

void AppServices::tellAboutSetAsideFiles(int setAside, int notSetAside, const QString &folder)
{
    if (setAside > 0) {
        tellUser(QStringLiteral("Files set aside"),
            QStringLiteral(
                "The library did not list %1 of the image files in its folders, so Tessaly moved them to "
                "\"%2\" instead of deleting them.")
                .arg(setAside)
                .arg(QDir::toNativeSeparators(folder)));
    }
    if (notSetAside > 0) {
        tellUser(QStringLiteral("Files left in place"),
            QStringLiteral(
                "The library did not list %1 of the image files in its folders, and Tessaly could not move "
                "them aside. They were left where they are.")
                .arg(notSetAside));
    }
}

QString AppServices::setAsidePath(const QString &databasePath, const QDateTime &when)
{
    return databasePath + QStringLiteral(".damaged-")
        + when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool AppServices::isCorruptDatabaseError(int sqliteCode)
{
    return sqliteCode == SQLITE_CORRUPT || sqliteCode == SQLITE_NOTADB;
}

QCoro::Task<> AppServices::start(AppDelegate *delegate)
{
    QPointer<AppServices> self(this);
    m_appDelegate = delegate;

    const QString folder
        = m_deps.libraryFolder.isEmpty() ? AppFileLocations::libraryDirectory() : m_deps.libraryFolder;
    // Made private from the start, so a new library is never reported as one others could read.
    // A failure shows up as a failing open, which is handled there.
    [[maybe_unused]] const auto made = PrivateFolder::ensure(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("tessaly.sqlite"));

    QCoro::Task<std::shared_ptr<AppDatabase>> opening = openDatabase(path);
    std::shared_ptr<AppDatabase> database = co_await std::move(opening);
    if (!self || !database)
        co_return;

    // Before anything can ingest: finish updates a crash interrupted and drop crash leftovers
    // (the file store deletes only against the database its files were written with, and moves
    // files aside otherwise). Not over a database that replaced a damaged one, nor over one in
    // memory: the originals stay where the damaged database names them for this run.
    if (m_databaseOrigin == DatabaseOrigin::file) {
        FileStore *fileStore = m_deps.fileStore ? m_deps.fileStore : &FileStore::shared();
        QCoro::Task<FileStore::Tidying> tidying = fileStore->tidyAfterOpen(database, *m_clock);
        const FileStore::Tidying tidied = co_await std::move(tidying);
        if (!self)
            co_return;
        tellAboutSetAsideFiles(tidied.setAside, tidied.notSetAside, tidied.setAsideFolder);
    }

    buildServices(std::move(database));
    handOverToDelegate();
    // The search index loses the entries a crash left of screenshots that were made private, put
    // in the Trash or deleted. Its read of the index is queued before anything the indexer
    // donates, and what it removes was hidden when the library was read, so it runs beside the
    // rest of the launch.
    if (m_store) [[maybe_unused]]
        auto reconciling = m_store->reconcileSearchIndex();
    // This machine tells the user's other devices that the program runs here (the companion's
    // own prompt reads it); never fails, does nothing without a cloud.
    if (m_cloudService)
        [[maybe_unused]] auto announcing = DevicePresence::announce(DevicePresence::currentPlatform);
    startIndexing();
    [[maybe_unused]] auto importing = startImportAtLaunch();
    startWidgetExchange();
}

QCoro::Task<AppServices::OpenAttempt> AppServices::openAndMigrate(QString path)
{
    OpenAttempt attempt;
    try {
        QCoro::Task<std::shared_ptr<AppDatabase>> opening = AppDatabase::open(path, *m_clock);
        attempt.database = co_await std::move(opening);
    } catch (...) {
        attempt.failure = std::current_exception();
        co_return attempt;
    }
    // Nothing may touch the library before its schema is current, so the migration runs here,
    // before any service exists, off the main thread.
    auto future = runDetached(TaskPriority::utility, [database = attempt.database]() -> StepFailure {
        try {
            database->migrate();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    attempt.failure = co_await future;
    if (attempt.failure) {
        attempt.database.reset(); // closes the file before anyone renames it
        attempt.duringMigration = true;
    }
    co_return attempt;
}

void AppServices::stopProgram(const QString &logLine, const QString &message)
{
    qCCritical(lcLaunch).noquote() << logLine;
    if (m_deps.fatal)
        m_deps.fatal(message);
    else
        qFatal("%s", qPrintable(message));
}

void AppServices::setAside(const QString &path)
{
    const QString aside = setAsidePath(path, m_clock->now());
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        if (!QFile::exists(path + suffix))
            continue;
        if (!QFile::rename(path + suffix, aside + suffix))
            qCCritical(lcLaunch) << "openDatabase: could not set aside" << privateArg(path + suffix);
    }
    qCCritical(lcLaunch) << "openDatabase: the library database could not be read and was set aside as"
                         << privateArg(aside);
    tellUser(QStringLiteral("Library set aside"),
        QStringLiteral(
            "Tessaly could not read its library database. The damaged file was kept as \"%1\" and a new, "
            "empty library was started.")
            .arg(QFileInfo(aside).fileName()));
}

QCoro::Task<std::shared_ptr<AppDatabase>> AppServices::openDatabase(QString path)
{
    QPointer<AppServices> self(this);
    QCoro::Task<OpenAttempt> opening = openAndMigrate(path);
    OpenAttempt attempt = co_await std::move(opening);
    if (!self)
        co_return std::shared_ptr<AppDatabase>();
    if (attempt.database) {
        m_databaseOrigin = DatabaseOrigin::file;
        co_return attempt.database;
    }

    const std::optional<int> code = sqliteCodeOf(attempt.failure);
    if (code && isCorruptDatabaseError(*code)) {
        setAside(path);
        QCoro::Task<OpenAttempt> reopening = openAndMigrate(path);
        attempt = co_await std::move(reopening);
        if (!self)
            co_return std::shared_ptr<AppDatabase>();
        if (attempt.database) {
            m_databaseOrigin = DatabaseOrigin::fileAfterSettingAside;
            co_return attempt.database;
        }
    } else if (attempt.duringMigration && !(code && isAccessError(*code))) {
        // The file was readable but its schema could not be brought up to date.
        const QString description = describeError(attempt.failure);
        stopProgram(QStringLiteral("Database migration failed at launch: %1").arg(description),
            QStringLiteral("AppDatabase: migration failed: ") + description);
        co_return std::shared_ptr<AppDatabase>();
    }

    // The file stays as it is (locked, unreadable, on a full disk...): the library is kept in
    // memory for this run and the user learns why nothing they take now will remain.
    const QString description = describeError(attempt.failure);
    qCCritical(lcLaunch).noquote() << QStringLiteral(
        "openDatabase: library database unavailable (%1); files left "
        "untouched, keeping the library in memory until Tessaly quits")
                                          .arg(description);
    tellUser(QStringLiteral("Library unavailable"),
        QStringLiteral(
            "Tessaly could not open its library database (%1). Your library was left untouched. Until "
            "Tessaly is restarted, new screenshots are kept only in memory.")
            .arg(description));
    std::shared_ptr<AppDatabase> database = openInMemoryOrStop();
    if (database)
        m_databaseOrigin = DatabaseOrigin::inMemory;
    co_return database;
}

std::shared_ptr<AppDatabase> AppServices::openInMemoryOrStop()
{
    try {
        return AppDatabase::inMemory(*m_clock);
    } catch (...) {
        const QString description = describeError(std::current_exception());
        stopProgram(QStringLiteral("In-memory DB fallback failed — no database could be constructed: %1")
                        .arg(description),
            QStringLiteral("AppDatabase: in-memory fallback failed: ") + description);
        return nullptr;
    }
}

QCoro::Task<> AppServices::migrateDatabaseAtLaunch()
{
    // openDatabase() migrated before any service was built; a second run only repeats the
    // naming of unnamed search rows, which the start sequence does not need.
    co_return;
}

QCoro::Task<> AppServices::awaitReady()
{
    QPointer<AppServices> self(this);
    while (self && !self->m_isReady) {
        ScreenshotStore::Continuation resumed;
        auto connection = connect(this, &AppServices::isReadyChanged, this, [resumed] { resumed.resume(); });
        co_await resumed;
        if (self)
            disconnect(connection);
    }
}

void AppServices::handOverToDelegate()
{
    AppDelegate *delegate = m_appDelegate;
    if (!delegate || m_deps.isTestHost)
        return;
    delegate->syncEngine = m_deps.syncEngine;
    delegate->drainPendingPushNotifications();
    delegate->sharedSyncEngine = m_deps.sharedSyncEngine;
    delegate->drainPendingPushNotifications();
    handOverLibraryServices(delegate);
    handOverSettingsAndIndexer(delegate);
    ensureCaptureService(delegate);
}

void AppServices::handOverLibraryServices(AppDelegate *delegate)
{
    delegate->store = m_store.get();
    delegate->storeDidAttach();
    delegate->progressModel = m_deps.progressModel;
    if (delegate->settingsOpenPending)
        delegate->openSettings();
    delegate->importCoordinator = m_deps.importCoordinator;
    // Opens a pending Settings window itself.
    delegate->importCoordinatorDidAttach();
}

void AppServices::handOverSettingsAndIndexer(AppDelegate *delegate)
{
    delegate->appSettings = m_appSettings;
    if (delegate->settingsOpenPending)
        delegate->openSettings();
    delegate->visionIndexer = m_deps.visionIndexer;
}

void AppServices::ensureCaptureService(AppDelegate *delegate)
{
    if (delegate->captureService || !m_store || !m_deps.makeCaptureService)
        return;
    delegate->captureService = m_deps.makeCaptureService(*m_store);
    delegate->warmUpScreenAccessIfNeeded();
    delegate->prewarmCaptureIfNeeded();
}

CloudService *AppServices::cloudService() const
{
    return m_cloudService.get();
}

void AppServices::stop()
{
    m_syncProgressThrottleTask.cancel();
    m_indexerBackfill.cancel();
    if (m_appDelegate) {
        AppDelegate *delegate = m_appDelegate;
        delegate->store = nullptr;
        delegate->captureService.reset();
    }
    if (m_store) {
        m_store->hooks = {};
        m_store->onPendingLibraryCapConfirmationChanged = nullptr;
        m_store->setKeyValueStore(nullptr);
    }
    // The sync engine works on the cloud service and the database: it goes before them, and
    // nothing hands it work any more (the store's hooks are cleared above).
    if (m_syncEngine) {
        if (m_deps.networkMonitor)
            m_deps.networkMonitor->stop();
        if (m_appDelegate)
            m_appDelegate->syncEngine = nullptr;
        m_deps.syncEngine = nullptr;
        m_privateSyncEngine.reset();
        m_syncEngine.reset();
    }
    if (m_sharedSyncEngine) {
        if (m_appDelegate)
            m_appDelegate->sharedSyncEngine = nullptr;
        m_deps.sharedSyncEngine = nullptr;
        m_sharedDatabaseSyncEngine.reset();
        m_sharedSyncEngine.reset();
    }
    if (m_cloudService) {
        CloudConfig::setContainer(nullptr, nullptr);
        m_cloudService->disconnect(this);
    }
    if (m_cloudContainer) {
        m_appSettings->setKeyValueStore(nullptr);
        TelemetryConsent::setKeyValueStore(nullptr);
    }
    if (m_isReady && m_deps.visionIndexer) {
        FileStore *fileStore = m_deps.fileStore ? m_deps.fileStore : &FileStore::shared();
        fileStore->onIngested = nullptr;
    }
    m_originalFetchBuffer.reset();
    m_widgetActions.reset();
    m_widgetSnapshots.reset();
    if (m_ownedVisionIndexer) {
        if (m_deps.importCoordinator
            && m_deps.importCoordinator->visionIndexer() == m_ownedVisionIndexer.get())
            m_deps.importCoordinator->setVisionIndexer(nullptr);
        if (m_appDelegate)
            m_appDelegate->visionIndexer = nullptr;
        m_deps.visionIndexer = nullptr;
        m_ownedVisionIndexer.reset();
    }
    releaseImportCoordinator();
    m_semanticSearch.reset();
    m_store.reset();
    m_groupNamingService.reset();
    m_cloudKeysWipe.reset();
    m_settingsWipe.reset();
    m_widgetWipe.reset();
    m_cloudAccountStatus.reset();
    m_cloudService.reset();
    m_cloudContainer.reset();
    m_database.reset();
}

} // namespace tessaly
