// The developer tool that returns the installation to an empty library without quitting. It
// never stops at a failed step: each failure is logged and makes the result false, and the
// remaining steps still run. Services that are not wired are skipped.

#include "tessaly/Store/ScreenshotStore.h"

#include "Core/PrivateFolder.h"
#include "Core/PrivateTempFolder.h"
#include "Persistence/AppFileLocations.h"
#include "Telemetry/BuildChannel.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/App/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessaly {

namespace {

// The export folders of our private temporary folder that the wipe removes.
const QStringList &exportFolderNames()
{
    static const QStringList names { QStringLiteral("TessalyDragExports"),
        QStringLiteral("TessalyShareExports"), QStringLiteral("TessalyClipboardExports"),
        QStringLiteral("SelectionShare") };
    return names;
}

void recreateFolder(const QString &path)
{
    QDir(path).removeRecursively();
    // The library's folders hold the user's images: private, the folders above it too.
    if (const auto made = PrivateFolder::ensure(path); !made.ok())
        qCCritical(ScreenshotStore::logger).noquote() << made.error().message;
}

// Removes one entry directly inside our private base; a link goes, never what it points to.
void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

void logFailure(const QString &prefix, std::exception_ptr error)
{
    qCCritical(ScreenshotStore::logger).noquote() << prefix + ScreenshotStore::errorDescription(error);
}

QCoro::Task<bool> deleteAllRows(std::shared_ptr<AppDatabase> database, QString failurePrefix)
{
    try {
        auto remove = database->deleteAllScreenshots();
        co_await remove;
        co_return true;
    } catch (...) {
        logFailure(failurePrefix, std::current_exception());
    }
    co_return false;
}

// Everything outside the library's rows and files. False when the settings or the cloud limit
// keys could not be removed (logged); the other steps still run.
QCoro::Task<bool> clearOutsideState(ScreenshotStore &store, LibraryWipeServices wipe)
{
    QPointer<ScreenshotStore> self(&store);
    if (SearchIndex *index = store.services().spotlightIndex) {
        auto clear = index->deleteAllAwaitingCompletion();
        co_await clear;
        if (!self)
            co_return false;
    }
    bool ok = true;
    if (wipe.syncLogFiles)
        wipe.syncLogFiles->clearLogFiles();
    if (wipe.widgetSnapshot)
        wipe.widgetSnapshot->wipe();
    if (wipe.notifications)
        wipe.notifications->removeAllDeliveredAndPending();
    if (wipe.settingsDomain) {
        try {
            wipe.settingsDomain->removePersistentDomain();
        } catch (...) {
            logFailure(QStringLiteral("wipeAllData settings removal failed: "), std::current_exception());
            ok = false;
        }
    }
    store.settings().reload();
    if (wipe.cloudKeys) {
        try {
            wipe.cloudKeys->removeObject(QStringLiteral("import.screenshotCount"));
            wipe.cloudKeys->removeObject(QStringLiteral("library.capConfirmed"));
            wipe.cloudKeys->synchronize();
        } catch (...) {
            logFailure(QStringLiteral("wipeAllData cloud limit removal failed: "), std::current_exception());
            ok = false;
        }
    }
    co_return ok;
}

// Resets and restarts sync. False when the private engine failed to reset or start.
QCoro::Task<bool> resetSync(SyncEngineControl *syncEngine, SharedSyncEngineControl *sharedSyncEngine)
{
    bool ok = true;
    bool resetSucceeded = false;
    if (syncEngine) {
        try {
            auto reset = syncEngine->resetSyncState();
            co_await reset;
            resetSucceeded = true;
        } catch (...) {
            logFailure(QStringLiteral("wipeAllData sync reset failed: "), std::current_exception());
            ok = false;
        }
    }
    if (sharedSyncEngine)
        sharedSyncEngine->resetState();
    if (syncEngine && resetSucceeded) {
        try {
            auto start = syncEngine->start();
            co_await start;
        } catch (...) {
            logFailure(QStringLiteral("Failed to start sync engine after reset: "), std::current_exception());
            ok = false;
        }
    }
    co_return ok;
}

// The services that write into the library stop first.
QCoro::Task<> stopWriters(SyncEngineControl *syncEngine, SharedSyncEngineControl *sharedSyncEngine,
    ImportCoordinatorControl *importCoordinator, VisionIndexerControl *visionIndexer)
{
    if (syncEngine)
        syncEngine->stop();
    if (sharedSyncEngine)
        sharedSyncEngine->stop();
    if (visionIndexer) {
        visionIndexer->stop();
        visionIndexer->invalidateQueuedWork();
    }
    if (importCoordinator) {
        auto stop = importCoordinator->stop();
        co_await stop;
    }
}

// The other services start again.
QCoro::Task<> restartServices(VisionIndexerControl *visionIndexer,
    ImportCoordinatorControl *importCoordinator, SharedSyncEngineControl *sharedSyncEngine)
{
    if (visionIndexer)
        visionIndexer->start();
    if (importCoordinator) {
        auto restart = importCoordinator->requestRestart();
        co_await restart;
    }
    if (sharedSyncEngine) {
        auto start = sharedSyncEngine->start();
        co_await start;
    }
}

} // namespace

QCoro::Task<> ScreenshotStore::wipeLocalFiles()
{
    const QString thumbs
        = services().fileStore ? services().fileStore->thumbsURL() : AppFileLocations::thumbsDirectory();
    const QString originals = services().fileStore ? services().fileStore->originalsURL()
                                                   : AppFileLocations::originalsDirectory();
    auto work = runDetached(TaskPriority::utility, [thumbs, originals] {
        recreateFolder(thumbs);
        recreateFolder(originals);
        // Only our own per-user temporary folder: the shared /tmp may hold anybody's entries.
        const Result<QString> base = PrivateTempFolder::base();
        if (!base)
            return;
        for (const QString &name : exportFolderNames())
            removeEntry(QDir(*base).filePath(name));
    });
    co_await work;
}

QCoro::Task<bool> ScreenshotStore::wipeAllData(SyncEngineControl *syncEngine,
    SharedSyncEngineControl *sharedSyncEngine, ImportCoordinatorControl *importCoordinator,
    VisionIndexerControl *visionIndexer)
{
    if (currentBuildChannel() == BuildChannel::appStore) {
        qCCritical(logger).noquote() << QStringLiteral(
            "wipeAllData: refusing — not a Debug/TestFlight build");
        co_return false;
    }
    QPointer<ScreenshotStore> self(this);
    auto database = m_database;
    const LibraryWipeServices wipe = m_wipeServices;

    auto stop = stopWriters(syncEngine, sharedSyncEngine, importCoordinator, visionIndexer);
    co_await stop;

    auto firstDelete = deleteAllRows(database, QStringLiteral("wipeAllData DB delete failed: "));
    bool ok = co_await firstDelete;
    if (!self)
        co_return false;
    auto files = wipeLocalFiles();
    co_await files;
    bool inboxPurged = true;
    if (wipe.sharedInbox) {
        try {
            wipe.sharedInbox->purge();
        } catch (...) {
            logFailure(QStringLiteral("wipeAllData inbox purge failed: "), std::current_exception());
            inboxPurged = false;
            ok = false;
        }
    }
    auto secondDelete = deleteAllRows(database, QStringLiteral("wipeAllData defensive re-delete failed: "));
    ok = co_await secondDelete && ok;
    if (!self)
        co_return false;

    auto outside = clearOutsideState(*this, wipe);
    ok = co_await outside && ok;
    if (!self)
        co_return false;
    setLibraryCap(settings().libraryCap(), settings().libraryCapConfirmed());

    auto sync = resetSync(syncEngine, sharedSyncEngine);
    ok = co_await sync && ok;
    // After a failed purge the inbox may still hold items the importer would take in again.
    auto restart
        = restartServices(visionIndexer, inboxPurged ? importCoordinator : nullptr, sharedSyncEngine);
    co_await restart;
    co_return ok;
}

} // namespace tessaly
