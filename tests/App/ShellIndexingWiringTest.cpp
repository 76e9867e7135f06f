// The indexer as the composition root wires it: built over the real store, started with the
// services themselves (the app has no sync engine and runs no panel start sequence yet), fed by
// the file store's ingest, and released with the services.

#include "ShellTestSupport.h"

#include "Intelligence/VisionEngine.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tessaly/FileStore/IngestedScreenshot.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// The services as the tray application builds them, with the real indexer over a scripted
// recogniser; nothing of sync is wired, as in the application today.
struct IndexingShell {
    IndexingShell()
    {
        f.isTestHost = false;
        f.wireLaterSubsystems = false;
        AppServices::Dependencies deps = f.dependencies();
        deps.makeVisionIndexer = [this](ScreenshotStore &store, std::shared_ptr<AppDatabase> database,
                                     const SmartTextEnvironment &smartText, SpotlightIndexService *spotlight) {
            VisionIndexerAssembly::Parts parts;
            parts.recognizer = recognizer;
            parts.thermalMonitor = &thermal; // not the machine's own zones
            // The machine's own memory pressure (a busy test run) must not pause this indexer.
            parts.memoryPressurePath = f.dir.filePath(QStringLiteral("no-memory-pressure"));
            parts.smartText = smartText;
            parts.spotlight = spotlight;
            return std::make_unique<VisionIndexerAssembly>(store, std::move(database), f.clock, std::move(parts));
        };
        f.services = std::make_unique<AppServices>(std::move(deps));
        f.makeDelegate();
        wait(f.services->start(f.delegate.get()));
    }

    bool capture(QRgb colour)
    {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(colour);
        IngestedScreenshot input;
        input.localId = QStringLiteral("capture-%1").arg(colour);
        input.createdAt = f.clock.now();
        input.imageData = VisionEngine::encodePNG(image);
        input.width = image.width();
        input.height = image.height();
        const FileStore::IngestOutcome outcome
            = wait(f.fileStore.ingest(input, Screenshot::Source::macos, *f.services->store()));
        wait(f.fileStore.waitForBackgroundWork());
        return outcome == FileStore::IngestOutcome::inserted;
    }

    // The recognised text of the library's one screenshot.
    std::optional<QString> ocrText()
    {
        return wait(f.services->database()->dbWriter().read([](SqlConnection &db) {
            return db.fetchOne<QString>(QStringLiteral("SELECT ocrText FROM screenshot"));
        }));
    }

    ThermalMonitor thermal { std::make_shared<FakeThermalStateSource>() };
    ShellFixture f;
    std::shared_ptr<FakeVisionRecognizer> recognizer = std::make_shared<FakeVisionRecognizer>();
};

TEST(ShellIndexingWiring, ACapturedScreenshotGetsItsTextWithoutSyncOrThePanelStartSequence)
{
    IndexingShell shell;
    const QRgb colour = qRgb(30, 140, 200);
    shell.recognizer->script(colour, OCRResult(QStringLiteral("Lighthouse invoice 4711"),
                                         { OCRLine(QStringLiteral("Lighthouse invoice 4711"), Rect { 0.1, 0.5, 0.6, 0.1 }, 0.9f) }));

    ASSERT_TRUE(shell.capture(colour));
    EXPECT_TRUE(processEventsUntil([&] { return shell.ocrText() == QStringLiteral("Lighthouse invoice 4711"); }));
}

TEST(ShellIndexingWiring, StoppingTheServicesBeforeTheDelayedBackfillLeavesNothingBehind)
{
    IndexingShell shell;
    shell.f.services->stop();
    // The 20-second backfill was cancelled with the indexer it would have called.
    shell.f.clock.advance(std::chrono::seconds(25));
    drainEvents();
    EXPECT_EQ(shell.f.services->visionIndexer(), nullptr);
}

} // namespace
