// Results another device synced are taken over instead of recognising again, when they describe
// these pixels and are at least as good as this device's own.

#include "VisionIndexerTestSupport.h"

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
    const int64_t key = VisionIndexer::indexContentKey(shot);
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

} // namespace
} // namespace tessaly::test
