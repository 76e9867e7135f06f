#pragma once

#include "tessaly/Shell/ShellIndexingServices.h"

#include <memory>

namespace tessaly {

// The background indexer as the program hands it out, telling when the backfill passes asked of
// it have all ended: "indexing: backfill idle" in the log each time the last one running ends.
// A backfill asked for while one runs only adds a pass to it, so the first such line marks the
// end of the launch's backfill with every pass it took (what the start benchmark waits for).
// Main thread.
class WatchedVisionIndexer final : public VisionIndexerService {
public:
    explicit WatchedVisionIndexer(std::unique_ptr<VisionIndexerService> indexer);
    ~WatchedVisionIndexer() override;

    void enqueue(const Screenshot &screenshot, const QByteArray &imageBytes) override;
    void enqueuePriority(const Screenshot &screenshot) override;
    void recompute(const Screenshot &screenshot) override;
    void enqueueForSync(const Screenshot &screenshot) override;
    void start() override;
    QCoro::Task<> backfill(bool force) override;
    QCoro::Task<> resetForLibraryLimitChange() override;
    void installSpotlightReindexHandlers() override;
    void redonateNamedIndexOnce() override;

    // Backfills asked for and not yet ended.
    int backfillsRunning() const;

private:
    struct Count;
    std::unique_ptr<VisionIndexerService> m_indexer;
    std::shared_ptr<Count> m_running; // outlives the indexer for backfills still ending
};

} // namespace tessaly
