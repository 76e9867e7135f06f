// The indexer as the composition root wires it: built over the real store, started with the
// services themselves (the app has no sync engine and runs no panel start sequence yet), fed by
// the file store's ingest, and released with the services.

#include "ShellTestSupport.h"
#include "StoreTrashFakes.h"

#include "Intelligence/VisionEngine.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Thermal/FakeThermalStateSource.h"
#include "Platform/Vision/FakeVisionRecognizer.h"
#include "tessaly/FileStore/IngestedScreenshot.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"

#include <QRegularExpression>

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
                                     const SmartTextEnvironment &smartText, SearchIndexService *spotlight) {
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

// A backfill pass over a library with work left (a capture whose text was dropped) leaves
// "memory" breadcrumbs with the process's footprint at its start and at its end, the end one
// with the rows the pass queued.
TEST(ShellIndexingWiring, ABackfillPassLeavesMemoryBreadcrumbs)
{
    AnalyticsCapture telemetry;
    IndexingShell shell;
    ASSERT_TRUE(shell.capture(qRgb(10, 140, 200)));
    ASSERT_TRUE(processEventsUntil([&] { return shell.ocrText().has_value(); }));
    wait(shell.f.services->database()->dbWriter().write([](SqlConnection &db) {
        db.execute(QStringLiteral("UPDATE screenshot SET ocrText = NULL"));
        return true;
    }));

    // The delayed launch backfill.
    shell.f.clock.advance(std::chrono::seconds(25));
    QStringList crumbs;
    ASSERT_TRUE(processEventsUntil([&] {
        crumbs = telemetry.errorCalls().filter(QStringLiteral("breadcrumb:memory:phase="));
        return crumbs.size() >= 2;
    })) << crumbs.join(QLatin1Char('\n')).toStdString();
    const QRegularExpression shape(QStringLiteral(
        "^breadcrumb:memory:phase=(start|progress|end) processed=(\\d+) footprintMB=\\d+ availableMB=unknown$"));
    for (const QString &crumb : crumbs)
        EXPECT_TRUE(shape.match(crumb).hasMatch()) << crumb.toStdString();
    EXPECT_TRUE(crumbs.first().startsWith(QStringLiteral("breadcrumb:memory:phase=start processed=0 ")))
        << crumbs.first().toStdString();
    EXPECT_TRUE(crumbs.last().startsWith(QStringLiteral("breadcrumb:memory:phase=end "))) << crumbs.last().toStdString();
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
