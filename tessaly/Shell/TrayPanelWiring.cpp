/*
 * Connects the tray's panel and open requests to the library through static helpers that hold no
 * state of their own and reach the store, sync engine and progress models through what the caller
 * passes in. The two coroutines take guarded pointers, because the objects behind them can be
 * destroyed while a read or fetch is suspended. The progress helpers build on one another: the
 * strip's source wraps the models gathered by progressModels().
 */
#include "tessaly/Shell/TrayPanelWiring.h"

#include "Core/Logging.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/UploadProgressSource.h"

#include <QWidget>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

QCoro::Task<OpenRequestHandler::Openable> TrayPanelWiring::openableInLibrary(
    QPointer<ScreenshotStore> store, QUuid id)
{
    using Openable = OpenRequestHandler::Openable;
    if (!store)
        co_return Openable::missing;
    QCoro::Task<std::optional<Screenshot>> reading = store->screenshot(id);
    const std::optional<Screenshot> found = co_await std::move(reading);
    if (!found)
        co_return Openable::missing;
    // The trash is tested before privacy, so a screenshot that is both comes back as trashed.
    if (found->trashedAt)
        co_return Openable::trashed;
    if (found->isPrivate)
        co_return Openable::isPrivate;
    co_return Openable::live;
}

QString TrayPanelWiring::importActivityLine(const ImportCoordinator &importer)
{
    if (!importer.isImporting())
        return {};
    // Just the import's figures are filled in, so sync work going on at the same time does not
    // enter this line.
    OverallProgressInput input;
    input.phase = SyncPhase::importing;
    input.importScanned = importer.importScanned();
    input.importPlanned = importer.importPlanned();
    input.beyondLimitSkipped = importer.beyondLimitSkipped();
    return OverallProgressModel::line(input);
}

QCoro::Task<> TrayPanelWiring::refreshLibrary(QPointer<AppServices> services)
{
    if (!services)
        co_return;
    // Without a sync engine the fetch is skipped and the local re-read still takes place. An
    // exception from the fetch is not caught here: it ends this task before the re-read.
    if (SyncEngineService *engine = services->syncEngine()) {
        QCoro::Task<> fetching = engine->fetchChanges(SyncTrigger::userRetry);
        co_await std::move(fetching);
    }
    // The services may have gone during the fetch, so the guarded pointer is tested again and the
    // store is looked up now instead of being held across the wait.
    QPointer<ScreenshotStore> store = services ? services->store() : nullptr;
    if (!store)
        co_return;
    qCInfo(lcTray) << "refresh: re-reading the library";
    QCoro::Task<> reading = store->refreshAfterSyncFetch();
    co_await std::move(reading);
}

ActivityProgressSource::Models TrayPanelWiring::progressModels(AppServices &services)
{
    ActivityProgressSource::Models models;
    models.store = services.store();
    // These casts give null when the service is absent or of another concrete type, so a null
    // model means that there is nothing of that kind to report.
    models.imports = dynamic_cast<ImportCoordinator *>(services.importCoordinator());
    models.progress = dynamic_cast<SyncProgressModel *>(services.progressModel());
    models.activity = dynamic_cast<ActivityCenter *>(services.activityCenter());
    models.syncActivity = services.syncActivity();
    models.transfers = services.syncEngine() != nullptr;
    return models;
}

std::unique_ptr<UploadProgressSource> TrayPanelWiring::makeProgressSource(AppServices &services)
{
    ScreenshotStore *store = services.store();
    if (!store)
        return nullptr;
    return std::make_unique<ActivityProgressSource>(progressModels(services));
}

} // namespace tessaly
