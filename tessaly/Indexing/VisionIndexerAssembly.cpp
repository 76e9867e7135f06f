/*
 * Builds the indexer's collaborators for the running application, wires them together and forwards
 * the indexing calls to the indexer. The constructor collects them in a Dependencies struct,
 * mostly as raw pointers to members or to objects the caller owns, and creates the indexer last.
 * Everything pointed to must therefore outlive the indexer, which is why the destructor takes it
 * down before the engine. The size of the engine's worker pool is derived from the core count and
 * a memory budget.
 */
#include "tessaly/Indexing/VisionIndexerAssembly.h"

#include "Persistence/MonitoredThermalState.h"
#include "Persistence/OnboardingPacingGate.h"
#include "Platform/MemoryPressure/LinuxMemoryPressureSource.h"
#include "Platform/Vision/ImageAnalysisLibrary.h"
#include "Platform/Vision/TextRecognitionLibrary.h"
#include "Telemetry/MemoryFootprint.h"
#include "tessaly/Indexing/SmartTextIndexerNaming.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/Store/SearchIndexService.h"

#include <QThread>

namespace tessaly {

int VisionIndexerAssembly::defaultWorkerCount()
{
    return workerCountFor(QThread::idealThreadCount());
}

int VisionIndexerAssembly::workerCountFor(int cores)
{
    // 192 / 64 allows 3 workers. The lower bound of 1 keeps the upper limit below from falling to
    // 0 if the budget is ever set under one worker's peak; std::clamp needs its high bound not to
    // be below its low one.
    const int withinBudget = std::max(1, recognitionBudgetMiB / workerPeakMiB);
    // 8 cores give 4, cut to 3 by the budget, or lower if maxParallelItems is smaller. A single
    // core gives 0, raised to 1.
    return std::clamp(cores / 2, 1, std::min(VisionIndexer::maxParallelItems, withinBudget));
}

VisionIndexerAssembly::VisionIndexerAssembly(
    ScreenshotStore &store, std::shared_ptr<AppDatabase> database, Clock &clock, Parts parts)
    : m_thermal(std::make_unique<MonitoredThermalState>(
          parts.thermalMonitor ? *parts.thermalMonitor : ThermalMonitor::shared()))
    , m_ownMemoryPressure(parts.memoryPressurePath.isEmpty()
              ? nullptr
              : std::make_unique<LinuxMemoryPressureSource>(clock, parts.memoryPressurePath))
    , m_defaults(AppIdentity::organizationName(), AppIdentity::applicationName())
    , m_engine(std::make_unique<VisionEngine>(
          parts.recognizer ? parts.recognizer : TextRecognitionLibrary::deferredRecognizer(), defaultWorkerCount(),
          ImageAnalysisLibrary::deferredAnalyzer()))
{
    // Without a model m_naming stays null and the indexer gets a null naming pointer, which
    // adoption checks before asking for a name.
    if (parts.smartText && parts.smartText->model)
        m_naming = std::make_unique<SmartTextIndexerNaming>(*parts.smartText);
    VisionIndexer::Dependencies deps;
    deps.store = &store;
    deps.database = std::move(database);
    deps.engine = m_engine.get();
    deps.clock = &clock;
    deps.thermal = m_thermal.get();
    deps.memoryPressure = m_ownMemoryPressure ? m_ownMemoryPressure.get() : &LinuxMemoryPressureSource::shared();
    deps.footprintBytes = [] { return MemoryFootprint::physicalFootprintBytes(); };
    deps.onboardingPacingEngaged = [] { return OnboardingPacingGate::isEngaged(); };
    deps.naming = m_naming.get();
    deps.spotlight = parts.spotlight;
    // Without a search index the callback stays unset.
    if (SearchIndexService *spotlight = parts.spotlight) {
        deps.installReindexHandlers = [spotlight](SearchIndexService::ReindexAll all,
                                          SearchIndexService::ReindexIdentifiers identifiers) {
            spotlight->installReindexHandlers(std::move(all), std::move(identifiers));
        };
    }
    deps.defaults = &m_defaults;
    deps.embeddings = parts.embeddings ? parts.embeddings : store.services().embeddingEngine;
    m_indexer = std::make_unique<VisionIndexer>(std::move(deps));
}

VisionIndexerAssembly::~VisionIndexerAssembly()
{
    // The indexer holds a raw pointer to the engine, so it is stopped and destroyed first. Its
    // coroutines that watch it through a QPointer then find null when resumed and return.
    m_indexer->stop();
    m_indexer.reset();
    m_engine.reset(); // waits for the job that is running, drops the queued ones
}

void VisionIndexerAssembly::enqueue(const Screenshot &screenshot, const QByteArray &imageBytes)
{
    m_indexer->enqueue(screenshot, imageBytes);
}

void VisionIndexerAssembly::enqueuePriority(const Screenshot &screenshot)
{
    m_indexer->enqueuePriority(screenshot);
}

void VisionIndexerAssembly::recompute(const Screenshot &screenshot)
{
    m_indexer->recompute(screenshot);
}

void VisionIndexerAssembly::enqueueForSync(const Screenshot &screenshot)
{
    m_indexer->enqueueForSync(screenshot);
}

void VisionIndexerAssembly::start()
{
    m_indexer->start();
}

QCoro::Task<> VisionIndexerAssembly::backfill(bool force)
{
    return m_indexer->backfill(force);
}

QCoro::Task<> VisionIndexerAssembly::resetForLibraryLimitChange()
{
    return m_indexer->resetForLibraryLimitChange();
}

void VisionIndexerAssembly::installSpotlightReindexHandlers()
{
    m_indexer->installSpotlightReindexHandlers();
}

void VisionIndexerAssembly::redonateNamedIndexOnce()
{
    m_indexer->redonateNamedIndexOnce();
}

} // namespace tessaly
