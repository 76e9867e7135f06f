#include "tessaly/Shell/TrayPanelWiring.h"

#include "Core/Logging.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/UploadProgressSource.h"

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
    if (found->trashedAt)
        co_return Openable::trashed;
    if (found->isPrivate)
        co_return Openable::isPrivate;
    co_return Openable::live;
}

QCoro::Task<> TrayPanelWiring::refreshLibrary(QPointer<AppServices> services)
{
    if (!services)
        co_return;
    if (SyncEngineService *engine = services->syncEngine()) {
        QCoro::Task<> fetching = engine->fetchChanges(SyncTrigger::userRetry);
        co_await std::move(fetching);
    }
    QPointer<ScreenshotStore> store = services ? services->store() : nullptr;
    if (!store)
        co_return;
    qCInfo(lcTray) << "refresh: re-reading the library";
    QCoro::Task<> reading = store->refreshAfterSyncFetch();
    co_await std::move(reading);
}

std::unique_ptr<UploadProgressSource> TrayPanelWiring::makeProgressSource(AppServices &services)
{
    ScreenshotStore *store = services.store();
    if (!store)
        return nullptr;
    auto *importer = dynamic_cast<ImportCoordinator *>(services.importCoordinator());
    VisionIndexer *indexer = dynamic_cast<VisionIndexer *>(services.visionIndexer());
    if (auto *assembly = dynamic_cast<VisionIndexerAssembly *>(services.visionIndexer()))
        indexer = &assembly->indexer();
    return std::make_unique<LibraryProgressSource>(*store, importer, indexer);
}

} // namespace tessaly
