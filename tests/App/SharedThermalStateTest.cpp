// The importer and the indexer follow the one thermal monitor of the process instead of each
// watching the zones: a change of the monitor's source reaches both.

#include "StoreTestSupport.h"

#include "Persistence/ThermalMonitor.h"
#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"

namespace tessaly::test {
namespace {

TEST(SharedThermalState, OneMonitorOverOneSourceServesTheImporterAndTheIndexer)
{
    StoreFixture f;
    QTemporaryDir dir;
    auto source = std::make_shared<FakeThermalStateSource>();
    ThermalMonitor monitor(source);
    FakePowerStateSource power;

    ImportAssembly::Options options;
    options.settingsFile = dir.filePath(QStringLiteral("import.ini"));
    options.power = &power;
    options.thermalMonitor = &monitor;
    ImportAssembly importing(*f.store, *f.files, f.clock, options);
    VisionIndexerAssembly::Parts parts;
    parts.recognizer = std::make_shared<FakeVisionRecognizer>();
    parts.thermalMonitor = &monitor;
    parts.memoryPressurePath = dir.filePath(QStringLiteral("no-memory-pressure"));
    VisionIndexerAssembly indexing(*f.store, f.library->database, f.clock, std::move(parts));
    indexing.start(); // it follows the thermal state while it runs
    int importNotices = 0;
    QObject::connect(&importing.coordinator(), &ImportCoordinator::thermalNoticed, [&] { ++importNotices; });

    // Both subscribed to the monitor, and only the monitor watches the source.
    EXPECT_EQ(wait(monitor.subscriberCount()), 2);
    EXPECT_EQ(source->observerCount(), 1);

    source->setState(ThermalState::serious);
    ASSERT_TRUE(
        processEventsUntil([&] { return indexing.indexer().thermallyThrottled() && importNotices == 1; }));
    source->setState(ThermalState::nominal);
    ASSERT_TRUE(
        processEventsUntil([&] { return !indexing.indexer().thermallyThrottled() && importNotices == 2; }));
}

} // namespace
} // namespace tessaly::test
