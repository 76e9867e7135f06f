/*
 * Runs pairs of screenshots through the indexer against a scripted recogniser, then reads the
 * stored rows back from the database. Analyses are scripted by image colour, which is how a result
 * is tied to one numbered shot. Both tests give their two shots the same text and the same
 * analysis and vary one thing, a thrown failure or a redaction stroke, so a difference between the
 * rows comes from that alone. Scripts, hooks and call logs are set before the indexer starts, so
 * the first item already meets them.
 */
#include "VisionIndexerTestSupport.h"

#include "Intelligence/AestheticsHeuristic.h"

namespace tessaly::test {
namespace {

// The analyses of the pass (tags, salient rectangle, aesthetics score) reach the library
// through the indexer, scripted on the fake analyser; one that fails loses only its own field.
TEST(VisionIndexerAnalysis, TagsSaliencyAndScoreAreStoredAndAFailingAnalysisLosesOnlyItsField)
{
    IndexerFixture f;
    f.naming.available = false;
    const Screenshot tagged = f.addShot(1);
    const Screenshot unsalient = f.addShot(2);
    FakeVisionRecognizer::Analysis analysis;
    analysis.salientObjects = { Rect { 0.2, 0.3, 0.4, 0.2 } };
    analysis.faces = { Rect { 0.4, 0.4, 0.1, 0.1 } };
    analysis.measures.meanLuminance = 0.5;
    analysis.measures.colourfulness = 50;
    analysis.measures.sharpness = 900;
    for (int n : { 1, 2 }) {
        f.script(n, QStringLiteral("a photograph of the team at the offsite"));
        f.recognizer->scriptAnalysis(IndexerFixture::colourOf(n), analysis);
    }
    // Throws for one analysis of shot 2 only. The hook's colour is compared without its alpha
    // bits, hence the mask, and the string_view compares the member's characters where two bare
    // pointers would compare addresses.
    f.recognizer->beforeAnalysis = [](QRgb colour, const char *member) {
        if (colour == (IndexerFixture::colourOf(2) & RGB_MASK)
            && std::string_view(member) == "salientObjects")
            throw std::runtime_error("scripted failure");
    };
    f.indexer->start();
    f.indexer->enqueue(tagged, IndexerFixture::pngOf(IndexerFixture::colourOf(1)));
    f.indexer->enqueue(unsalient, IndexerFixture::pngOf(IndexerFixture::colourOf(2)));
    ASSERT_TRUE(f.waitFinished(4));

    for (const Screenshot &shot : { tagged, unsalient }) {
        const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->tags);
        // Vector equality also checks the order of the tags and that there are no extra ones, for
        // the shot with the failed analysis too.
        EXPECT_EQ(*row->tags,
            (std::vector<QString> {
                QStringLiteral("text"), QStringLiteral("photo"), QStringLiteral("people") }));
        ASSERT_TRUE(row->aestheticsScore);
        EXPECT_NEAR(*row->aestheticsScore, AestheticsHeuristic::score(analysis.measures), 1e-6);
        // One check for both shots: the tagged one must have a rectangle, the one whose analysis
        // threw must have none.
        EXPECT_EQ(row->salientRect.has_value(), shot.id() == tagged.id());
    }
    const auto row = wait(f.db().screenshot(tagged.id(), std::nullopt));
    ASSERT_TRUE(row && row->salientRect);
    EXPECT_NEAR(row->salientRect->x, 0.2, 1e-9);
    EXPECT_NEAR(row->salientRect->y, 0.3, 1e-9);
    EXPECT_NEAR(row->salientRect->width, 0.4, 1e-9);
    EXPECT_NEAR(row->salientRect->height, 0.2, 1e-9);
}

// A redacted screenshot's flattened image is never searched for tables: its cells could spell
// out text beside the redaction. The same ruled image without a redaction gets its table.
TEST(VisionIndexerAnalysis, ARedactedScreenshotIsNotSearchedForTables)
{
    IndexerFixture f;
    f.naming.available = false;
    const Screenshot plain = f.addShot(1);
    const Stroke redaction(QUuid::createUuid(), { { 0.6, 0.6, 1 }, { 0.8, 0.8, 1 } }, CodableColor {}, 2,
        Stroke::Tool::redact);
    const Screenshot redacted = f.addShot(2, std::nullopt, 1, std::vector<Stroke> { redaction });
    FakeVisionRecognizer::Analysis analysis;
    analysis.tableGrids = { TableGrid { { 0.0, 0.5, 1.0 }, { 0.1, 0.3, 0.5 } } };
    for (int n : { 1, 2 }) {
        f.script(n, QStringLiteral("Quarterly revenue"));
        f.recognizer->scriptAnalysis(IndexerFixture::colourOf(n), analysis);
    }
    const AnalysisCallLog gridsAsked(*f.recognizer, "detectTableGrids");
    f.indexer->start();
    f.indexer->enqueue(plain, {});
    f.indexer->enqueue(redacted, {});
    // Both rows indexed (the redacted one from its flattened image) and every item ended.
    ASSERT_TRUE(processEventsUntil([&] { return f.ocrText(1) && f.ocrText(2) && f.indexer->runningCount() == 0; }));

    // Exactly one call, for shot 1: a call for the redacted shot, or a second one for the plain
    // shot, would make the lists differ.
    EXPECT_EQ(gridsAsked.colours(), std::vector<QRgb> { IndexerFixture::colourOf(1) & RGB_MASK });
    const auto tablesOf = [&](const Screenshot &shot) {
        const QString id = uuidText(shot.id());
        return f.read([id](SqlConnection &c) {
            return c.fetchOne<QString>(
                QStringLiteral("SELECT safeTablesJSON FROM screenshot_intelligence_artifact WHERE screenshotId = ?"), id);
        });
    };
    const std::optional<QString> plainTables = tablesOf(plain);
    ASSERT_TRUE(plainTables);
    EXPECT_TRUE(plainTables->contains(QStringLiteral("Quarterly revenue")));
    // This absence means something only because the wait above also needed runningCount() to reach
    // 0: text alone could be stored while an item was still at work.
    EXPECT_FALSE(tablesOf(redacted));
}

} // namespace
} // namespace tessaly::test
