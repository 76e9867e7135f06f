/*
 * Gathers the objects the windows look up from the services, replacing the narrow import and
 * indexer interfaces by the concrete objects behind them; a service that is absent is passed on as
 * null.
 */
#include "tessaly/Shell/AppSceneObjects.h"

#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Progress/ActivityProgressSource.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

SceneObjects appSceneObjects(AppServices &services, SyncProgressModel *progress)
{
    // The services hold the import and the indexer by the shell's narrow interfaces; the windows
    // get the objects behind them.
    auto *importer = dynamic_cast<ImportCoordinator *>(services.importCoordinator());
    // A failed cast or an absent service gives null. When the service is an assembly around an
    // indexer, the second cast finds it and the inner indexer is used.
    VisionIndexer *indexer = dynamic_cast<VisionIndexer *>(services.visionIndexer());
    if (auto *assembly = dynamic_cast<VisionIndexerAssembly *>(services.visionIndexer()))
        indexer = &assembly->indexer();

    SceneObjects objects;
    objects.setStore(services.store())
        .setProgressModel(progress)
        .setImportCoordinator(importer)
        .setAppSettings(services.appSettings())
        .setSyncEngine(services.syncEngine())
        .setSharedSyncEngine(services.sharedSyncEngine())
        .setVisionIndexer(indexer);
    // Without a store no overall progress is set, since the store is what owns it.
    if (ScreenshotStore *store = services.store())
        objects.setOverallProgress(
            new ActivityProgressSource(TrayPanelWiring::progressModels(services), store));
    return objects;
}

} // namespace tessaly
