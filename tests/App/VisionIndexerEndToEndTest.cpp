/*
 * Runs the indexer over whole screenshots and checks what ends up in the database. The first test
 * goes through the file store with the real recogniser and ends at a search; the second uses the
 * fixture's scripted recogniser to check what a redaction keeps out of the index. Indexing
 * finishes asynchronously in both, so results are read only after waiting for it.
 */
#include "VisionIndexerTestSupport.h"

#include "Platform/Vision/TesseractVisionRecognizer.h"
#include "tessaly/FileStore/IngestedScreenshot.h"

#include <QFont>
#include <QPainter>

namespace tessaly::test {
namespace {

// A screenshot captured by the user: the file store ingests it, the indexer reads its text with
// the real recogniser, and the library's search finds it by a word in the image.
TEST(VisionIndexerEndToEnd, AnIngestedScreenshotIsSearchableByAWordInItsImage)
{
    if (!TesseractVisionRecognizer::isAvailable())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    IndexerFixture f(1, std::make_shared<TesseractVisionRecognizer>());
    // This callback is the only link from the file store to the indexer here; it has to be set
    // before the ingest below, or the screenshot would be stored but not queued by it.
    f.files->onIngested = [&f](const Screenshot &shot, const QByteArray &bytes) { f.indexer->enqueue(shot, bytes); };
    f.indexer->start();

    QImage image(480, 120, QImage::Format_RGB32);
    image.fill(QColor(248, 248, 248));
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(18);
        painter.setFont(font);
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(QRect(16, 30, 440, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Harbour lighthouse tickets"));
    }
    IngestedScreenshot input;
    input.localId = QStringLiteral("capture-e2e");
    input.createdAt = f.clock.now();
    input.imageData = VisionEngine::encodePNG(image);
    input.width = image.width();
    input.height = image.height();
    wait(f.files->ingest(input, Screenshot::Source::macos, *f.store));
    // Ends the file store's own work only. Recognition runs in the indexer after that, which is
    // why the search below is polled.
    wait(f.files->waitForBackgroundWork());

    EXPECT_TRUE(processEventsUntil([&] { return f.searchHits(QStringLiteral("lighthouse")) == 1; }));
    // A word absent from the image must find nothing, which shows that the hit above came from the
    // recognised text and not from a search matching every row.
    EXPECT_EQ(f.searchHits(QStringLiteral("submarine")), 0);
}

// The suite name differs from the test above, so a filter on VisionIndexerEndToEnd leaves this one
// out.
TEST(VisionIndexer, ARedactedScreenshotIsIndexedWithoutFeaturePrintAndIsNotNamed)
{
    IndexerFixture f;
    Screenshot shot = sampleScreenshot(1);
    const Result<JsonValue> json = parseJson(QByteArrayLiteral(
        R"({"id":"11111111-2222-4333-8444-555555555555","points":[{"x":0.0,"y":0.0,"pressure":1},{"x":0.5,"y":0.5,"pressure":1}],"color":{"red":0,"green":0,"blue":0,"alpha":1},"lineWidth":2,"tool":"redact"})"));
    ASSERT_TRUE(json);
    const Result<Stroke> stroke = Stroke::fromJson(*json);
    ASSERT_TRUE(stroke);
    shot = f.addShot(1, std::nullopt, 1, std::vector<Stroke> { *stroke });
    f.script(1, QStringLiteral("visible text"));
    f.indexer->start();
    f.indexer->enqueueForSync(shot);
    ASSERT_TRUE(f.waitFinished(1));

    EXPECT_TRUE(f.ocrText(1));
    const auto artifact = wait(f.db().intelligenceArtifact(shot.id()));
    ASSERT_TRUE(artifact);
    // The artifact row must exist but hold no feature print; the count below checks the same for
    // the screenshot table's own column.
    EXPECT_FALSE(artifact->safeFeaturePrint);
    EXPECT_TRUE(f.naming.requests.empty());
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE featurePrint IS NOT NULL")), 0);
}

} // namespace
} // namespace tessaly::test
