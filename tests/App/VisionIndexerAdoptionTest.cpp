// Results another device synced are taken over instead of recognising again, when they describe
// these pixels and are at least as good as this device's own.

#include "VisionIndexerTestSupport.h"

#include "Persistence/ContentKeys.h"
#include "Persistence/ScreenshotIndexSync.h"

namespace tessaly::test {
namespace {

IndexSyncPayload completePayload(const QString &text)
{
    IndexSyncPayload payload;
    payload.ocrText = text;
    payload.ocrLines = { OCRLine(text, Rect { 0.1, 0.5, 0.6, 0.1 }, 0.9f) };
    payload.tags = std::vector<QString> { QStringLiteral("receipt") };
    payload.featurePrint = QByteArray("print");
    payload.featurePrintRevision = VisionEngine::featurePrintRevision + 1; // another device's descriptor
    payload.sentenceEmbedding = QByteArray(16, '\0');
    payload.embeddingRevision = 1;
    return payload;
}

void stash(IndexerFixture &f, const Screenshot &shot, const IndexSyncPayload &payload, int64_t quality)
{
    const QByteArray compressed = *payload.encodeCompressed();
    const int64_t key = indexContentKey(shot);
    f.write([=](SqlConnection &c) {
        AppDatabase::stashIncomingIndex(c, shot.id(), key, 1000, IndexSyncPayload::currentVersion, quality, compressed);
    });
}

TEST(VisionIndexerAdoption, AnEqualPayloadIsAdoptedWithoutRecognisingAndALowerOneIsNot)
{
    IndexerFixture f;
    f.naming.available = false;
    const Screenshot adopted = f.addShot(1);
    const Screenshot weaker = f.addShot(2);
    f.script(1, QStringLiteral("recognised here"));
    f.script(2, QStringLiteral("recognised here too"));
    stash(f, adopted, completePayload(QStringLiteral("Ferry timetable")), f.indexer->localQuality());
    stash(f, weaker, completePayload(QStringLiteral("older device")), f.indexer->localQuality() - (int64_t(1) << 32));
    f.indexer->start();
    f.indexer->enqueueForSync(adopted);
    f.indexer->enqueueForSync(weaker);
    ASSERT_TRUE(f.waitFinished(2));

    EXPECT_EQ(f.ocrText(1), QStringLiteral("Ferry timetable"));
    EXPECT_EQ(f.ocrText(2), QStringLiteral("recognised here too"));
    EXPECT_EQ(f.recognizer->textCalls(), 1);
    const auto sync = wait(f.db().indexSync(adopted.id()));
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->stateValue(), ScreenshotIndexSync::State::adopted);
    // Another device's descriptor is not this device's: no feature print is taken over.
    EXPECT_FALSE(sync->featurePrintRevision);
    EXPECT_FALSE(wait(f.db().screenshot(adopted.id(), std::nullopt))->featurePrint);
    EXPECT_EQ(f.searchHits(QStringLiteral("timetable")), 1);
    EXPECT_EQ(f.donationLists.donatedCount(), 2u);
}

TEST(VisionIndexerAdoption, AnIncompletePayloadFillsOnlyWhatThePassDidNotFind)
{
    IndexerFixture f;
    f.naming.available = false;
    const Screenshot shot = f.addShot(1);
    IndexSyncPayload payload = completePayload(QStringLiteral("Synced words"));
    payload.tags.reset(); // incomplete: handed back to the local pass
    payload.barcodesJSON = BarcodeResult::encodeList(
        { BarcodeResult { BarcodeResult::Symbology::qr, QStringLiteral("https://example.org"), Rect { 0, 0, 0.1, 0.1 } } });
    stash(f, shot, payload, f.indexer->localQuality());
    f.indexer->start();
    f.indexer->enqueueForSync(shot); // the fake finds no text in this image
    ASSERT_TRUE(f.waitFinished(1));

    EXPECT_EQ(f.recognizer->textCalls(), 1);
    EXPECT_EQ(f.ocrText(1), QStringLiteral("Synced words"));
    const auto artifact = wait(f.db().intelligenceArtifact(shot.id()));
    ASSERT_TRUE(artifact);
    EXPECT_EQ(BarcodeResult::decodeList(artifact->safeBarcodesJSON).size(), 1u);
}

// The backfill queues a row without text only when an item can do something with it: an image
// file to read or a synced result to adopt. Rows whose files are not on this machine are passed
// over and remembered until the row changes; one whose synced original arrives is indexed by the
// next pass.
TEST(VisionIndexerAdoption, TheBackfillQueuesARowWithoutAFileOnlyForASyncedResultOrOnceItsFileArrives)
{
    IndexerFixture f;
    f.naming.available = false;
    const Screenshot local = f.addShot(1);
    f.script(1, QStringLiteral("local words"));
    std::vector<Screenshot> fileless;
    f.write([&fileless](SqlConnection &c) {
        for (int n = 10; n < 14; ++n) {
            Screenshot s = sampleScreenshot(n);
            s.sha256 = QByteArray::number(n).leftJustified(32, '#');
            s.originalPath = AppFileLocations::originalsPathPrefix() + QStringLiteral("missing-%1.png").arg(n);
            ScreenshotRow::insert(c, s);
            fileless.push_back(s);
        }
    });
    // The first has another device's result waiting.
    stash(f, fileless[0], completePayload(QStringLiteral("Synced ferry timetable")), f.indexer->localQuality());
    int queued = -1;
    QObject::connect(f.indexer.get(), &VisionIndexer::backfillFinished, [&](int count) { queued = count; });
    f.indexer->start();

    wait(f.indexer->backfill(true));
    EXPECT_EQ(queued, 2);
    ASSERT_TRUE(f.waitFinished(2));
    EXPECT_EQ(f.ocrText(1), QStringLiteral("local words"));
    EXPECT_EQ(f.ocrText(10), QStringLiteral("Synced ferry timetable"));
    EXPECT_EQ(f.recognizer->textCalls(), 1);
    EXPECT_EQ(f.finished.size(), 2u) << "no item for a row without a file";
    EXPECT_EQ(f.indexer->outstandingBackfillWork(), 0);

    // Passed over again, without items.
    wait(f.indexer->backfill(true));
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(f.finished.size(), 2u);

    // A synced original arrives for one of them: its row now names the file.
    const QString arrived = AppFileLocations::originalsPathPrefix() + QStringLiteral("arrived-12.png");
    QFile file(arrived);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(IndexerFixture::pngOf(IndexerFixture::colourOf(12)));
    file.close();
    f.script(12, QStringLiteral("downloaded words"));
    f.write([id = uuidText(fileless[2].id()), arrived](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET originalPath = ? WHERE id = ?"), arrived, id);
    });
    wait(f.indexer->backfill(true));
    EXPECT_EQ(queued, 1);
    ASSERT_TRUE(f.waitFinished(3));
    EXPECT_EQ(f.ocrText(12), QStringLiteral("downloaded words"));
    EXPECT_FALSE(f.ocrText(11));
    EXPECT_FALSE(f.ocrText(13));
    (void)local;
}

} // namespace
} // namespace tessaly::test
