#include "VisionIndexerTestSupport.h"

#include "Intelligence/AestheticsHeuristic.h"

#include <atomic>

namespace tessaly::test {
namespace {

Stroke redaction()
{
    return Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } }, CodableColor {}, 2, Stroke::Tool::redact);
}

SqlValue artifactColumn(IndexerFixture &f, const Screenshot &shot, const char *column)
{
    const QString sql = QStringLiteral("SELECT %1 FROM screenshot_intelligence_artifact WHERE screenshotId = ?")
                            .arg(QLatin1String(column));
    const QString id = uuidText(shot.id());
    return f.read([sql, id](SqlConnection &c) {
        SqlStatement statement = c.query(sql, id);
        return statement.step() ? statement.value(0) : SqlValue();
    });
}

std::optional<double> scoreOf(IndexerFixture &f, const Screenshot &shot)
{
    const auto row = wait(f.db().screenshot(shot.id(), std::nullopt));
    return row ? row->aestheticsScore : std::nullopt;
}

// Rows without a score are scored a page at a time from their stored image; a row that already
// has one is left out, a row without any file is visited and left unscored.
TEST(VisionIndexerSweeps, AestheticsSweepScoresEveryRowLackingAScoreAcrossPages)
{
    IndexerFixture f;
    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), 0); // nothing lacks a score

    std::vector<Screenshot> shots;
    for (int n = 1; n <= VisionIndexer::sweepPageRows + 2; ++n)
        shots.push_back(f.addShot(n));
    Screenshot scored = sampleScreenshot(40);
    scored.aestheticsScore = 0.125;
    f.insert(scored);
    const Screenshot fileless = sampleScreenshot(41);
    f.insert(fileless);
    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), int(shots.size()) + 1);
    for (const Screenshot &shot : shots)
        EXPECT_TRUE(scoreOf(f, shot).has_value());
    EXPECT_EQ(scoreOf(f, scored), 0.125);
    EXPECT_FALSE(scoreOf(f, fileless));
    // Only the row without a file is left, and this run's later sweeps pass over it.
    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), 0);
}

// Rows whose files are not on this machine are looked at once, by a scan that reads past them
// in bulk: no image is loaded or measured for them, no score is written, and later sweeps of the
// same run neither visit nor load them until the row changes (here: it gets a file).
TEST(VisionIndexerSweeps, RowsWithoutAnImageFileAreLookedAtOnceInBulkAndNeverScored)
{
    IndexerFixture f;
    constexpr int fileless = 600;
    f.write([](SqlConnection &c) {
        for (int n = 100; n < 100 + fileless; ++n) {
            Screenshot s = sampleScreenshot(n);
            s.sha256 = QByteArray::number(n).leftJustified(32, '#');
            s.originalPath = AppFileLocations::originalsPathPrefix() + QStringLiteral("missing-%1.png").arg(n);
            s.thumbnailPath = AppFileLocations::originalsPathPrefix() + QStringLiteral("missing-%1.jpg").arg(n);
            ScreenshotRow::insert(c, s);
        }
    });
    const Screenshot first = f.addShot(1);
    const Screenshot second = f.addShot(2);
    std::atomic<int> measured { 0 };
    f.recognizer->beforeAnalysis = [&](QRgb, const char *member) {
        if (std::string_view(member) == "measure")
            ++measured;
    };

    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), fileless + 2);
    EXPECT_EQ(measured.load(), 2);
    EXPECT_EQ(f.indexer->sweepPageReads(), 1); // all 602 rows in one read
    EXPECT_TRUE(scoreOf(f, first) && scoreOf(f, second));
    EXPECT_EQ(f.count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE aestheticsScore IS NULL")), fileless);

    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), 0);
    EXPECT_EQ(measured.load(), 2);
    EXPECT_EQ(f.indexer->sweepPageReads(), 2);

    // A row that now has a file is looked at again and scored.
    const Screenshot arrived = sampleScreenshot(100);
    QFile file(AppFileLocations::originalsPathPrefix() + QStringLiteral("arrived-100.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(IndexerFixture::pngOf(IndexerFixture::colourOf(3)));
    file.close();
    f.write([id = uuidText(arrived.id())](SqlConnection &c) {
        c.execute(QStringLiteral("UPDATE screenshot SET originalPath = 'arrived-100.png' WHERE id = ?"), id);
    });
    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), 1);
    EXPECT_EQ(measured.load(), 3);
    EXPECT_TRUE(scoreOf(f, arrived));
}

// Pending tables are recognised and stored (none found: NULL), a redacted row only loses its
// pending mark, and a row not pending is not read at all.
TEST(VisionIndexerSweeps, TablesSweepStoresTablesAndClearsRedactedRowsUnread)
{
    IndexerFixture f;
    const Screenshot ruled = f.addShot(1);
    const Screenshot plain = f.addShot(2);
    const Screenshot redacted = f.addShot(3, std::nullopt, 1, std::vector<Stroke> { redaction() });
    const Screenshot notPending = f.addShot(4);
    f.script(1, QStringLiteral("Quarterly revenue"));
    FakeVisionRecognizer::Analysis analysis;
    analysis.tableGrids = { TableGrid { { 0.0, 0.5, 1.0 }, { 0.1, 0.3, 0.5 } } };
    for (int n : { 1, 3, 4 })
        f.recognizer->scriptAnalysis(IndexerFixture::colourOf(n), analysis);
    for (const Screenshot &shot : { ruled, plain, redacted })
        wait(f.db().setTablesPending(shot.id(), 1, true));
    const AnalysisCallLog gridsLog(*f.recognizer, "detectTableGrids");

    EXPECT_EQ(wait(f.indexer->backfillTablesOnly()), 3);
    for (const Screenshot &shot : { ruled, plain, redacted })
        EXPECT_EQ(artifactColumn(f, shot, "tablesPending"), SqlValue(int64_t(0)));
    const SqlValue tables = artifactColumn(f, ruled, "safeTablesJSON");
    ASSERT_EQ(tables.type(), SqlValue::Type::Text);
    EXPECT_TRUE(tables.toText().contains(QStringLiteral("Quarterly revenue")));
    EXPECT_EQ(artifactColumn(f, plain, "safeTablesJSON").type(), SqlValue::Type::Null);
    EXPECT_EQ(artifactColumn(f, redacted, "safeTablesJSON").type(), SqlValue::Type::Null);
    std::vector<QRgb> gridsAsked = gridsLog.colours();
    std::sort(gridsAsked.begin(), gridsAsked.end());
    gridsAsked.erase(std::unique(gridsAsked.begin(), gridsAsked.end()), gridsAsked.end());
    std::vector<QRgb> expected { IndexerFixture::colourOf(1) & RGB_MASK, IndexerFixture::colourOf(2) & RGB_MASK };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(gridsAsked, expected);
    EXPECT_EQ(wait(f.indexer->backfillTablesOnly()), 0);
}

// A new work generation stops a sweep at its next row: the rows finished before it stay
// scored, the rest are left for a later pass, and the interrupted page is not counted.
TEST(VisionIndexerSweeps, InvalidatingQueuedWorkStopsASweepAtTheNextRow)
{
    IndexerFixture f;
    std::vector<Screenshot> shots;
    for (int n = 1; n <= 5; ++n)
        shots.push_back(f.addShot(n));
    std::atomic<int> measured { 0 };
    f.recognizer->beforeAnalysis = [&](QRgb, const char *member) {
        if (std::string_view(member) == "measure" && ++measured == 2)
            f.indexer->invalidateQueuedWork();
    };
    EXPECT_EQ(wait(f.indexer->backfillAestheticsScoresOnly()), 0);
    int scoredCount = 0;
    for (const Screenshot &shot : shots)
        scoredCount += scoreOf(f, shot).has_value() ? 1 : 0;
    EXPECT_EQ(scoredCount, 2);
}

} // namespace
} // namespace tessaly::test
