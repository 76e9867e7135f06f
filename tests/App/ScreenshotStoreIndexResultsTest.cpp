#include "StoreIngestFakes.h"

namespace tessaly::test {
namespace {

// A loaded screenshot at content revision 2 with a notifier wired.
class IndexFixture : public StoreFixture {
public:
    IndexFixture()
    {
        row = sampleScreenshot(1);
        row.contentRevision = 2;
        row.salientRect = Rect { 0.1, 0.1, 0.5, 0.5 };
        row.aestheticsScore = 0.25;
        insert(row);
        store->setScreenshots({ row });
        store->rebuildAllLoaded();
        store->setOCRContentNotifier(&notifier);
    }
    const Screenshot &loaded() const { return store->allLoaded().at(0); }
    std::optional<QString> column(const char *name)
    {
        const QString sql = QStringLiteral("SELECT %1 FROM screenshot").arg(QLatin1String(name));
        return read([sql](SqlConnection &c) { return c.fetchOne<QString>(sql); });
    }
    static ScreenshotStore::IndexResult result()
    {
        ScreenshotStore::IndexResult r;
        r.ocrText = QStringLiteral("Code 123456 under the redaction");
        r.tags = { QStringLiteral("document") };
        r.tagsJSON = QStringLiteral("[\"document\"]");
        r.ocrLines = std::vector<OCRLine> { OCRLine(QStringLiteral("Code"), Rect { 0, 0, 1, 0.1 }, 0.9f) };
        r.ocrLinesJSON = QStringLiteral("[]");
        r.salientRect = Rect { 0.2, 0.2, 0.4, 0.4 };
        r.aestheticsScore = 0.75;
        r.safeSearchText = QStringLiteral("Code");
        return r;
    }

    Screenshot row;
    RecordingOCRContentNotifier notifier;
};

TEST(ScreenshotStoreIndexResults, ACurrentResultIsStoredPatchedAndAnnouncedWithTheSafeText)
{
    IndexFixture f;
    const int64_t revision = f.store->allLoadedRevision();
    EXPECT_TRUE(wait(f.store->applyIndexResult(f.row.id(), 2, IndexFixture::result())));

    EXPECT_EQ(f.column("ocrText"), QStringLiteral("Code 123456 under the redaction"));
    EXPECT_EQ(f.column("tagsJSON"), QStringLiteral("[\"document\"]"));
    const auto artifact = wait(f.db().intelligenceArtifact(f.row.id()));
    ASSERT_TRUE(artifact);
    EXPECT_EQ(artifact->safeSearchText, QStringLiteral("Code"));
    EXPECT_EQ(artifact->status, QStringLiteral("indexed"));

    ASSERT_EQ(f.notifier.calls.size(), 1u);
    EXPECT_EQ(f.notifier.calls[0].text, QStringLiteral("Code"));
    const Screenshot &s = f.loaded();
    EXPECT_EQ(s.tags, std::vector<QString> { QStringLiteral("document") });
    EXPECT_TRUE(s.ocrIndexed);
    EXPECT_EQ(s.salientRect, (Rect { 0.2, 0.2, 0.4, 0.4 }));
    EXPECT_EQ(s.aestheticsScore, 0.75);
    EXPECT_FALSE(s.ocrLines); // no search text: no line geometry in memory
    EXPECT_FALSE(s.ocrText); // the plain text stays in the database
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
}

TEST(ScreenshotStoreIndexResults, AStaleResultWritesNothing)
{
    IndexFixture f;
    EXPECT_FALSE(wait(f.store->applyIndexResult(f.row.id(), 1, IndexFixture::result())));
    EXPECT_FALSE(f.column("ocrText"));
    EXPECT_TRUE(f.notifier.calls.empty());
    EXPECT_FALSE(f.loaded().ocrIndexed);
    EXPECT_EQ(f.loaded().aestheticsScore, 0.25);
}

TEST(ScreenshotStoreIndexResults, MissingValuesKeepWhatMemoryHadAndEmptyTagsBecomeAbsent)
{
    IndexFixture f;
    ScreenshotStore::IndexResult r;
    r.tags = {};
    EXPECT_TRUE(wait(f.store->applyIndexResult(f.row.id(), 2, r)));
    const Screenshot &s = f.loaded();
    EXPECT_FALSE(s.tags.has_value());
    EXPECT_EQ(s.salientRect, (Rect { 0.1, 0.1, 0.5, 0.5 }));
    EXPECT_EQ(s.aestheticsScore, 0.25);
    EXPECT_FALSE(s.ocrIndexed);
    ASSERT_EQ(f.notifier.calls.size(), 1u);
    EXPECT_FALSE(f.notifier.calls[0].text);
}

TEST(ScreenshotStoreIndexResults, LinesStayInMemoryOnlyWhileASearchTextIsActive)
{
    IndexFixture f;
    f.store->setSearchQueryValue(QStringLiteral("invoice"));
    ASSERT_TRUE(f.store->windowSearchFilter().text);
    EXPECT_TRUE(wait(f.store->applyIndexResult(f.row.id(), 2, IndexFixture::result())));
    EXPECT_TRUE(f.loaded().ocrLines.has_value());

    f.store->setSearchQueryValue(QStringLiteral("yesterday"));
    EXPECT_TRUE(wait(f.store->setOCR(
        f.row.id(), QStringLiteral("x"), {}, IndexFixture::result().ocrLines, std::nullopt, 2, false)));
    EXPECT_FALSE(f.loaded().ocrLines.has_value());
}

TEST(ScreenshotStoreIndexResults, TheAestheticsScoreIsWrittenOnlyWhenMissingAndCurrent)
{
    struct Case {
        const char *name;
        std::optional<double> stored;
        int64_t revision;
        bool written;
    };
    const Case cases[] = {
        { "missing and current", std::nullopt, 2, true },
        { "already scored", 0.25, 2, false },
        { "stale revision", std::nullopt, 1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexFixture f;
        f.write([stored = c.stored](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE screenshot SET aestheticsScore = ?"), stored);
        });
        f.store->mutateLoadedScreenshot(f.row.id(), [&](Screenshot &s) { s.aestheticsScore = c.stored; });
        EXPECT_EQ(wait(f.store->setAestheticsScoreIfMissing(f.row.id(), c.revision, 0.9)), c.written);
        const auto stored = f.read([](SqlConnection &db) {
            return db.fetchOne<double>(QStringLiteral("SELECT aestheticsScore FROM screenshot"));
        });
        EXPECT_EQ(stored, c.written ? std::optional(0.9) : c.stored);
        EXPECT_EQ(f.loaded().aestheticsScore, c.written ? std::optional(0.9) : c.stored);
    }
}

TEST(ScreenshotStoreIndexResults, SetOCRHonoursTheRevisionUnlessToldNotTo)
{
    IndexFixture f;
    const std::vector<QString> tags { QStringLiteral("receipt") };
    const Rect rect { 0.3, 0.3, 0.2, 0.2 };
    EXPECT_FALSE(
        wait(f.store->setOCR(f.row.id(), QStringLiteral("Total"), tags, std::nullopt, rect, 1, false)));
    EXPECT_FALSE(f.column("ocrText"));
    EXPECT_FALSE(f.loaded().ocrIndexed);

    EXPECT_TRUE(
        wait(f.store->setOCR(f.row.id(), QStringLiteral("Total"), tags, std::nullopt, rect, 1, true)));
    EXPECT_EQ(f.column("ocrText"), QStringLiteral("Total"));
    EXPECT_EQ(f.column("tagsJSON"), QStringLiteral("[\"receipt\"]"));
    EXPECT_EQ(wait(f.db().screenshot(f.row.id(), std::nullopt))->salientRect, rect);
    EXPECT_FALSE(f.column("ocrLinesJSON"));
    EXPECT_EQ(f.loaded().tags, tags);
    EXPECT_EQ(f.loaded().salientRect, rect);
    EXPECT_TRUE(f.loaded().ocrIndexed);
    EXPECT_TRUE(f.notifier.calls.empty()); // only full index results are announced
}

TEST(ScreenshotStoreIndexResults, ADatabaseErrorAnswersFalseAndLogsOneLine)
{
    IndexFixture f;
    StoreLogCapture log;
    f.write(
        [](SqlConnection &c) { c.execute(QStringLiteral("UPDATE screenshot SET aestheticsScore = NULL")); });
    failEvery(f, QStringLiteral("UPDATE"));
    EXPECT_FALSE(wait(f.store->setAestheticsScoreIfMissing(f.row.id(), 2, 0.9)));
    EXPECT_FALSE(
        wait(f.store->setOCR(f.row.id(), QStringLiteral("x"), {}, std::nullopt, std::nullopt, 2, false)));
    EXPECT_FALSE(wait(f.store->applyIndexResult(f.row.id(), 2, IndexFixture::result())));
    const QStringList texts = log.texts();
    ASSERT_EQ(texts.size(), 3);
    const QString prefix = ScreenshotStore::shortID(f.row.id());
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("setAestheticsScoreIfMissing %1 failed: ").arg(prefix)));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("setOCR %1 failed: ").arg(prefix)));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("applyIndexResult %1 failed: ").arg(prefix)));
    EXPECT_EQ(f.loaded().aestheticsScore, 0.25);
    EXPECT_FALSE(f.loaded().ocrIndexed);
    EXPECT_TRUE(f.notifier.calls.empty());
}

// ---- upload and original bookkeeping ----

TEST(ScreenshotStoreBookkeeping, UploadedRowsOutsideTheTrashPrivateOnesIncluded)
{
    StoreFixture f;
    using State = Screenshot::SyncState;
    Screenshot uploaded = sampleScreenshot(1), privateUploaded = sampleScreenshot(2),
               trashedUploaded = sampleScreenshot(3), pending = sampleScreenshot(4);
    uploaded.syncState = privateUploaded.syncState = trashedUploaded.syncState = State::uploaded;
    privateUploaded.isPrivate = true;
    trashedUploaded.trashedAt = f.clock.now();
    for (const Screenshot &s : { uploaded, privateUploaded, trashedUploaded, pending })
        f.insert(s);
    QSet<QUuid> ids;
    for (const Screenshot &s : wait(f.store->fetchAllUploaded()))
        ids.insert(s.id());
    EXPECT_EQ(ids, (QSet<QUuid> { uploaded.id(), privateUploaded.id() }));
}

TEST(ScreenshotStoreBookkeeping, UpgradeAttemptsCountInTheDatabase)
{
    StoreFixture f;
    StoreLogCapture log;
    Screenshot s = sampleScreenshot(1);
    s.originalUpgradeAttempts = 2;
    f.insert(s);
    wait(f.store->bumpOriginalUpgradeAttempts(s.id()));
    wait(f.store->bumpOriginalUpgradeAttempts(sampleScreenshot(9).id()));
    EXPECT_EQ(f.count(QStringLiteral("SELECT originalUpgradeAttempts FROM screenshot")), 3);
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST(ScreenshotStoreBookkeeping, ClearingThePlaceholderFlagPatchesMemoryEvenWhenAlreadyClear)
{
    StoreFixture f;
    Screenshot s = sampleScreenshot(1);
    s.originalIsPlaceholder = true;
    f.insert(s);
    f.store->setScreenshots({ s });
    f.store->rebuildAllLoaded();
    wait(f.store->clearOriginalPlaceholderFlag(s.id()));
    EXPECT_EQ(f.count(QStringLiteral("SELECT originalIsPlaceholder FROM screenshot")), 0);
    EXPECT_FALSE(f.store->allLoaded().at(0).originalIsPlaceholder);

    const int64_t revision = f.store->allLoadedRevision();
    wait(f.store->clearOriginalPlaceholderFlag(s.id()));
    EXPECT_EQ(f.store->allLoadedRevision(), revision + 1);
}

} // namespace
} // namespace tessaly::test
