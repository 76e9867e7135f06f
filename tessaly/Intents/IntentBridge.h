#pragma once

#include <QPointer>

namespace tessaly {

class ScreenshotStore;
class VisionIndexer;

// Where requests from scripts find the running library: the store and the indexer, filled in by
// the composition root once they exist. Non-owning: a service that goes away leaves its
// reference empty, and every request then answers as a library that is not available.
// Main thread only.
struct IntentBridge {
    QPointer<ScreenshotStore> store;
    QPointer<VisionIndexer> visionIndexer;
};

} // namespace tessaly
