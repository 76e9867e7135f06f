#include "VisionIndexerTestSupport.h"

namespace tessaly::test {
namespace {

// What a library holds for the one query that decides whether a backfill pass runs at all.
struct WorkCheckCase {
    const char *name;
    bool expectPass;
    std::function<void(Screenshot &)> shape; // null: an empty library
    std::function<void(IndexerFixture &, const Screenshot &)> after = {};
};

void setArtifact(IndexerFixture &f, const Screenshot &shot, const char *column, int value)
{
    wait(f.db().setTablesPending(shot.id(), shot.contentRevision, false));
    f.write([sql = QStringLiteral("UPDATE screenshot_intelligence_artifact SET %1 = ? WHERE screenshotId = ?")
                      .arg(QLatin1String(column)),
                value, id = uuidText(shot.id())](SqlConnection &c) { c.execute(sql, int64_t(value), id); });
}

void done(Screenshot &s)
{
    s.ocrText = QStringLiteral("invoice total");
    s.generatedName = QStringLiteral("invoice_total");
    s.aestheticsScore = 0.5;
}

// A pass runs only when some live row lacks text, waits for a reindex, lacks a name (unless it is
// redacted), lacks a score or waits for tables; otherwise the pass ends after that one check,
// before any phase or sweep.
TEST(VisionIndexerWorkCheck, APassRunsOnlyWhenSomeLiveRowStillNeedsWork)
{
    const Stroke redaction(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.5, 0.5, 1 } }, CodableColor {}, 2,
        Stroke::Tool::redact);
    const std::vector<WorkCheckCase> cases {
        { "empty library", false, nullptr },
        { "everything done", false, [](Screenshot &s) { done(s); } },
        { "no text", true, [](Screenshot &s) { done(s); s.ocrText.reset(); } },
        { "no score", true, [](Screenshot &s) { done(s); s.aestheticsScore.reset(); } },
        { "no name", true, [](Screenshot &s) { done(s); s.generatedName.reset(); } },
        // As an indexed redacted row stands: annotations no longer wait for a reindex.
        { "no name, redacted", false,
            [&](Screenshot &s) { done(s); s.generatedName.reset(); s.annotations = std::vector<Stroke> { redaction }; },
            [](IndexerFixture &f, const Screenshot &s) { setArtifact(f, s, "needsReindexing", 0); } },
        { "in the trash, nothing done", false,
            [](Screenshot &s) { s.trashedAt = QDateTime::currentDateTimeUtc(); } },
        { "reindex asked", true, [](Screenshot &s) { done(s); },
            [](IndexerFixture &f, const Screenshot &s) { setArtifact(f, s, "needsReindexing", 1); } },
        { "tables pending", true, [](Screenshot &s) { done(s); },
            [](IndexerFixture &f, const Screenshot &s) { setArtifact(f, s, "tablesPending", 1); } },
    };
    for (const WorkCheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        IndexerFixture f;
        f.naming.available = false;
        if (c.shape) {
            Screenshot shot = sampleScreenshot(1);
            c.shape(shot);
            f.insert(shot);
            if (c.after)
                c.after(f, shot);
        }
        bool passed = false;
        QObject::connect(f.indexer.get(), &VisionIndexer::backfillFinished, [&](int) { passed = true; });
        wait(f.indexer->backfill(true));
        EXPECT_EQ(passed, c.expectPass);
        // The sweeps run inside a pass only.
        EXPECT_EQ(f.indexer->sweepPageReads() > 0, c.expectPass);
    }
}

} // namespace
} // namespace tessaly::test
