#pragma once

#include "Intelligence/SmartTextEnvironment.h"
#include "tessaly/Indexing/VisionIndexer.h"

#include <QSettings>

#include <memory>

namespace tessaly {

class LinuxMemoryPressureSource;
class MonitoredThermalState;
class ThermalMonitor;
class SmartTextIndexerNaming;
class SearchIndexService;
class VisionRecognizer;

// The indexer as the application runs it: Tesseract and ZXing on a pool of low-priority
// workers, the machine's thermal state (through the thermal monitor the background workers
// share) and memory pressure, the process footprint, the onboarding pacing gate, naming through
// the smart text services and donation to the system-search index. Owns all of them but the
// monitor and answers the shell's indexing interface.
class VisionIndexerAssembly : public VisionIndexerService {
public:
    struct Parts {
        // Tesseract and ZXing when null.
        std::shared_ptr<VisionRecognizer> recognizer;
        // What the thermal state is followed through; the process-wide monitor when null.
        ThermalMonitor *thermalMonitor = nullptr;
        // What naming and content tags run on; without a configured model names stay default.
        std::optional<SmartTextEnvironment> smartText;
        SearchIndexService *spotlight = nullptr;
        // What makes the sentence vectors; the store's own engine (the one its search embeds
        // queries with, so stored and query vectors always agree) when null.
        const SentenceEmbeddingEngine *embeddings = nullptr;
        // Where the kernel's memory pressure is read; the system's file when empty.
        QString memoryPressurePath;
    };

    // Workers: half the cores, at least 1 and at most VisionIndexer::maxParallelItems, so the
    // desktop keeps cores of its own while a backlog is worked off; and no more than the memory
    // budget of recognition holds, so what the indexer takes does not grow with the cores.
    static int defaultWorkerCount();
    static int workerCountFor(int cores);
    // What the recognition workers together may hold, and what one holds at its peak (its
    // engine with its language model, a full-HD screenshot decoded, and the engine's page
    // buffers of it read at twice its size).
    static constexpr int recognitionBudgetMiB = 192;
    static constexpr int workerPeakMiB = 64;

    VisionIndexerAssembly(
        ScreenshotStore &store, std::shared_ptr<AppDatabase> database, Clock &clock, Parts parts);
    ~VisionIndexerAssembly() override;

    VisionIndexer &indexer() { return *m_indexer; }
    // The engine the passes run on; the editor's single operations share its recognisers.
    VisionEngine *engine() { return m_engine.get(); }

    void enqueue(const Screenshot &screenshot, const QByteArray &imageBytes) override;
    void enqueuePriority(const Screenshot &screenshot) override;
    void recompute(const Screenshot &screenshot) override;
    void enqueueForSync(const Screenshot &screenshot) override;
    void start() override;
    QCoro::Task<> backfill(bool force) override;
    QCoro::Task<> resetForLibraryLimitChange() override;
    void installSpotlightReindexHandlers() override;
    void redonateNamedIndexOnce() override;

private:
    std::unique_ptr<MonitoredThermalState> m_thermal;
    // Only when a test names its own pressure file; otherwise the shared source.
    std::unique_ptr<LinuxMemoryPressureSource> m_ownMemoryPressure;
    std::unique_ptr<SmartTextIndexerNaming> m_naming;
    QSettings m_defaults;
    std::unique_ptr<VisionEngine> m_engine;
    std::unique_ptr<VisionIndexer> m_indexer;
};

} // namespace tessaly
