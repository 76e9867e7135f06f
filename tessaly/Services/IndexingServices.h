#pragma once

#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>

namespace tessaly {

// What the application shell asks of the background indexer and the import coordinator. The
// indexing and import subsystems implement these once they exist; until then they are not
// wired and the steps that need them are skipped.

class VisionIndexerService {
public:
    virtual ~VisionIndexerService() = default;
    // A screenshot the file store has just ingested, with its image bytes.
    virtual void enqueue(const Screenshot &screenshot, const QByteArray &imageBytes) = 0;
    virtual void enqueuePriority(const Screenshot &screenshot) = 0;
    virtual void recompute(const Screenshot &screenshot) = 0;
    virtual void enqueueForSync(const Screenshot &screenshot) = 0;
    virtual void start() = 0;
    virtual QCoro::Task<> backfill(bool force) = 0;
    // The library limit changed: queued work dropped, counters reset, forced backfill.
    virtual QCoro::Task<> resetForLibraryLimitChange() = 0;
    virtual void installSpotlightReindexHandlers() = 0;
    virtual void redonateNamedIndexOnce() = 0;
};

class ImportCoordinatorService {
public:
    virtual ~ImportCoordinatorService() = default;
    virtual bool started() const = 0;
    virtual bool initialScanComplete() const = 0;
    virtual QCoro::Task<> start() = 0;
    virtual QCoro::Task<> requestRestart() = 0;
    virtual VisionIndexerService *visionIndexer() const = 0;
    virtual void setVisionIndexer(VisionIndexerService *indexer) = 0;
    // Called on the main thread for each screenshot taken with the desktop's own tool.
    virtual void setOnSystemScreenshotIngested(std::function<void()> callback) = 0;
};

} // namespace tessaly
