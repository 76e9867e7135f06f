#include "tessaly/Shell/AppServices.h"

#include "Persistence/OnboardingPacingGate.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncIndexPayloads.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Shell/PrivateSyncEngine.h"
#include "tessaly/Shell/SharedDatabaseSyncEngine.h"

namespace tessaly {

void AppServices::buildSyncEngine()
{
    if (m_deps.syncEngine || !m_cloudService)
        return;
    SyncEngine::Dependencies engineDeps { m_database, m_cloudService.get(), *m_clock };
    engineDeps.reporter = m_deps.syncActivity;
    engineDeps.logStore = m_deps.syncLog;
    engineDeps.networkPath = m_deps.networkPath;
    engineDeps.power = m_deps.power;
    engineDeps.thermal = m_deps.thermal;
    // The bulk lane holds its uploads while onboarding paces background work, as import and
    // indexing hold theirs.
    engineDeps.onboardingPacingEngaged = [] { return OnboardingPacingGate::isEngaged(); };
    m_syncEngine = std::make_unique<SyncEngine>(std::move(engineDeps));
    // Payload files of an earlier run whose saves never completed: cleared once per launch, off
    // the main thread and apart from the engine.
    [[maybe_unused]] auto sweeping = runDetached(TaskPriority::background,
        [now = m_clock->now()] { sweepIndexPayloadUploads(3600, now); });
    m_privateSyncEngine = std::make_unique<PrivateSyncEngine>(*m_syncEngine);
    m_deps.syncEngine = m_privateSyncEngine.get();
    buildSharedSyncEngine();
}

// The engine of the screenshots others share with this user, on the same cloud and database.
void AppServices::buildSharedSyncEngine()
{
    if (m_deps.sharedSyncEngine || !m_cloudService)
        return;
    m_sharedSyncEngine = std::make_unique<SharedSyncEngine>(
        SharedSyncEngine::Dependencies { m_database, m_cloudService.get(), *m_clock });
    m_sharedDatabaseSyncEngine = std::make_unique<SharedDatabaseSyncEngine>(*m_sharedSyncEngine);
    m_deps.sharedSyncEngine = m_sharedDatabaseSyncEngine.get();
}

SharedSyncEngineControl *AppServices::sharedSyncEngineControl() const
{
    return m_sharedDatabaseSyncEngine.get();
}

SyncEngineControl *AppServices::syncEngineControl() const
{
    return m_privateSyncEngine.get();
}

FeedOriginalFetcher *AppServices::feedOriginalFetcher() const
{
    return m_privateSyncEngine.get();
}

} // namespace tessaly
