#include "tests/App/StoreEditsFakes.h"

#include "Persistence/ScreenshotRow.h"
#include "tessaly/Store/PhotosApplySerializer.h"
#include "Persistence/ScreenshotSealing.h"

#include <QDir>
#include <QFileInfo>

#include <ostream>

namespace tessaly {
namespace {

using namespace tessaly::test;
using SaveResult = ScreenshotStore::AnnotationSaveResult;

class ScreenshotStoreEditsAnnotationTest : public EditsTest {
protected:
    SaveResult save(const QUuid &id, std::vector<Stroke> strokes, bool confirmed = false)
    {
        return wait(f->store->saveAnnotations(id, std::move(strokes), false, confirmed));
    }
    std::vector<QString> expectedHooks(const QUuid &id)
    {
        return { QStringLiteral("updated:") + uuidText(id), QStringLiteral("reindex:") + uuidText(id) };
    }
};

TEST_F(ScreenshotStoreEditsAnnotationTest, UnchangedStrokesWriteNothingAndChangedStrokesBumpTheRevisionOnce)
{
    const Screenshot s = ingest(secretImage());
    const int64_t before = row(s.id())->contentRevision;

    // An empty list on a row without annotations is unchanged.
    EXPECT_EQ(save(s.id(), {}), SaveResult::saved());
    EXPECT_EQ(row(s.id())->contentRevision, before);
    EXPECT_TRUE(hookCalls.empty());

    const std::vector<Stroke> strokes { penStroke() };
    EXPECT_EQ(save(s.id(), strokes), SaveResult::saved());
    EXPECT_EQ(row(s.id())->contentRevision, before + 1);
    EXPECT_EQ(row(s.id())->annotations, std::optional(strokes));
    EXPECT_EQ(hookCalls, expectedHooks(s.id()));

    hookCalls.clear();
    EXPECT_EQ(save(s.id(), strokes), SaveResult::saved());
    EXPECT_EQ(row(s.id())->contentRevision, before + 1);
    EXPECT_TRUE(hookCalls.empty());

    // Removing every stroke stores NULL and is a change of its own.
    EXPECT_EQ(save(s.id(), {}), SaveResult::saved());
    EXPECT_EQ(row(s.id())->contentRevision, before + 2);
    EXPECT_EQ(f->count(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE annotationsJSON IS NULL")), 1);
}

TEST_F(ScreenshotStoreEditsAnnotationTest, AChangeResetsDerivedDataInTheRowTheIndexAndTheLoadedCopy)
{
    const Screenshot s = ingest(secretImage());
    setRecognisedText(s.id(), QStringLiteral("quarterly statement"));
    f->write([id = s.id()](SqlConnection &db) {
        return db.execute(
            QStringLiteral("INSERT INTO screenshot_index_sync (screenshotId, state, contentKey, "
                           "computedAt, payloadVersion) VALUES (?, 'local', 1, 1, 1)"),
            uuidText(id));
    });
    const Screenshot indexed = *row(s.id());
    f->store->setScreenshots({ indexed });
    f->store->rebuildAllLoaded();
    f->clock.setNow(QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC));

    ASSERT_EQ(save(s.id(), { penStroke() }), SaveResult::saved());

    const Screenshot after = *row(s.id());
    EXPECT_EQ(after.contentRevision, indexed.contentRevision + 1);
    EXPECT_FALSE(after.ocrText);
    EXPECT_FALSE(after.ocrIndexed);
    EXPECT_FALSE(after.tags);
    EXPECT_FALSE(after.generatedName);
    EXPECT_FALSE(after.featurePrint);
    EXPECT_FALSE(after.aiSummary);
    EXPECT_EQ(after.aiSummaryRevision, 0);
    EXPECT_EQ(after.syncState, Screenshot::SyncState::pending);
    // The plain write leaves the original alone, so the server's copy still stands.
    EXPECT_TRUE(after.originalConfirmedOnServer);
    EXPECT_EQ(f->count(QStringLiteral("SELECT COUNT(*) FROM screenshot_index_sync")), 0);
    EXPECT_EQ(f->count(QStringLiteral("SELECT needsReindexing FROM screenshot_intelligence_artifact")), 1);
    EXPECT_EQ(searchHits(QStringLiteral("quarterly")), 0);
    EXPECT_EQ(hookCalls, expectedHooks(s.id()));

    const Screenshot &loaded = f->store->screenshots().front();
    EXPECT_EQ(loaded.contentRevision, indexed.contentRevision + 1);
    EXPECT_TRUE(loaded.annotations);
    EXPECT_FALSE(loaded.ocrText);
    EXPECT_EQ(loaded.syncState, Screenshot::SyncState::uploaded); // the observation brings the new state
    EXPECT_EQ(f->store->allLoaded().front().contentRevision, indexed.contentRevision + 1);
}

TEST_F(ScreenshotStoreEditsAnnotationTest, StoredTextThatDoesNotDecodeCountsAsChanged)
{
    const Screenshot s = ingest(secretImage());
    exec(QStringLiteral("UPDATE screenshot SET annotationsJSON = 'not strokes' WHERE id = ?"), s.id());
    const int64_t before = row(s.id())->contentRevision;
    EXPECT_EQ(save(s.id(), { penStroke() }), SaveResult::saved());
    EXPECT_EQ(row(s.id())->contentRevision, before + 1);
}

TEST_F(ScreenshotStoreEditsAnnotationTest, AMissingRowFails)
{
    EXPECT_EQ(save(QUuid::createUuid(), { penStroke() }), SaveResult::failed());
}

// Every redaction style leaves no trace of the covered pixels in the thumbnails and takes the
// covered words out of search.
struct RedactionCase {
    Stroke::RedactStyle style;
    double maximumMean; // how dark the patch may be at most
    double maximumDeviation;
};

void PrintTo(const RedactionCase &c, std::ostream *out)
{
    *out << toString(c.style).toStdString();
}

class ScreenshotStoreRedactionTest : public ScreenshotStoreEditsAnnotationTest,
                                     public ::testing::WithParamInterface<RedactionCase> { };

TEST_P(ScreenshotStoreRedactionTest, CoveredPixelsAndWordsAreGoneFromThumbnailsAndSearch)
{
    const Screenshot s = ingest(secretImage());
    setRecognisedText(s.id(), QStringLiteral("password hunter2"));
    ASSERT_EQ(searchHits(QStringLiteral("hunter2")), 1);
    ASSERT_GT(regionStats(thumbnail(s)).deviation, 60); // the checkerboard is there to begin with

    ASSERT_EQ(save(s.id(), { redactionStroke(GetParam().style) }), SaveResult::saved());

    EXPECT_EQ(searchHits(QStringLiteral("hunter2")), 0);
    EXPECT_EQ(searchHits(QStringLiteral("password")), 0);
    const QImage source = secretImage();
    for (const QImage &image : { thumbnail(s), hiThumb(s) }) {
        ASSERT_EQ(image.size(), source.size());
        const RegionStats stats = regionStats(image);
        EXPECT_LE(stats.mean, GetParam().maximumMean);
        EXPECT_LE(stats.deviation, GetParam().maximumDeviation);
        // Every covered pixel is far from what it hid (the checkerboard is pure black and white).
        EXPECT_GE(meanDifference(image, source), 100);
    }
    // The original itself is not touched by a plain save: the redaction lives in the row.
    EXPECT_GT(regionStats(QImage(*s.originalPath)).deviation, 60);
}

INSTANTIATE_TEST_SUITE_P(ScreenshotStoreEdits, ScreenshotStoreRedactionTest,
    ::testing::Values(RedactionCase { Stroke::RedactStyle::solid, 10, 4 },
        RedactionCase { Stroke::RedactStyle::blur, 255, 20 },
        RedactionCase { Stroke::RedactStyle::pixelate, 255, 20 }),
    [](const ::testing::TestParamInfo<RedactionCase> &info) {
        return toString(info.param.style).toStdString();
    });

// ---- the pictures of a save and an interrupted save ------------------------------------------

// The store with the file store that owns the library's folders, as the program builds it: the
// save journals its pictures with it, and the next open settles what an interruption left.
class ScreenshotStoreEditPicturesTest : public ScreenshotStoreEditsAnnotationTest {
protected:
    void SetUp() override
    {
        ScreenshotStoreEditsAnnotationTest::SetUp();
        f->makeStore([this](ScreenshotStore::Services &services) { services.fileStore = fileStore.get(); });
        wait(fileStore->tidyAfterOpen(f->library->database, clock)); // the library's identity
    }
    // The open after a kill: a new file store over the same folders.
    FileStore::Tidying reopen()
    {
        FileStore relaunched(AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory(),
            std::make_shared<FakeFreeSpace>());
        return wait(relaunched.tidyAfterOpen(f->library->database, clock));
    }
    // The save of `strokes` carried as far as a kill inside the row's write leaves it: the new
    // pictures journalled and in place, the old ones aside, the row not written.
    std::vector<FileStore::EditPicture> interruptedSave(
        const Screenshot &s, const std::vector<Stroke> &strokes, bool inPlace = true)
    {
        const std::optional<std::vector<FileStore::EditPicture>> pictures
            = FileStore::stageEditPictures(*row(s.id()), strokes, fileBytes(*s.originalPath));
        EXPECT_TRUE(pictures && pictures->size() == 2);
        if (!pictures)
            return {};
        const FileStore::EditFiles edit { s.id(), std::nullopt, QString(), *pictures };
        EXPECT_TRUE(fileStore->journalEdit(edit, s.sha256, FileStore::annotationsDigest(textOf(strokes))));
        if (inPlace)
            EXPECT_TRUE(FileStore::putEditPicturesInPlace(*pictures));
        return *pictures;
    }
    static QString textOf(const std::vector<Stroke> &strokes)
    {
        return QString::fromUtf8(encodeStrokesJSON(strokes).value());
    }
    void expectRedacted(const Screenshot &s, bool redacted)
    {
        for (const QImage &image : { thumbnail(s), hiThumb(s) }) {
            ASSERT_FALSE(image.isNull());
            if (redacted)
                EXPECT_LE(regionStats(image).deviation, 6);
            else
                EXPECT_GT(regionStats(image).deviation, 60);
        }
    }
    void expectNoLeftovers()
    {
        EXPECT_TRUE(hiddenFiles(AppFileLocations::thumbsDirectory()).isEmpty())
            << hiddenFiles(AppFileLocations::thumbsDirectory()).join(QLatin1Char(' ')).toStdString();
        for (const QString &name : hiddenFiles(AppFileLocations::originalsDirectory()))
            EXPECT_FALSE(FileStore::isJournalName(name) || name.contains(QStringLiteral(".tmp-")))
                << name.toStdString();
    }
    ManualClock clock { QDateTime::currentDateTimeUtc() };
};

TEST_F(ScreenshotStoreEditPicturesTest, ASavedRedactionIsInBothPicturesAndLeavesNothingBehind)
{
    const Screenshot s = ingest(secretImage());
    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }), SaveResult::saved());
    expectRedacted(s, true);
    expectNoLeftovers();
    // Taken away again: the pictures show the picture again.
    ASSERT_EQ(save(s.id(), {}), SaveResult::saved());
    expectRedacted(s, false);
    expectNoLeftovers();
}

// Killed inside the row's write, its new pictures already in place: the row never took the
// annotations, and the next open puts the old pictures back (here those without the redaction;
// for a save that removes one, those with it).
TEST_F(ScreenshotStoreEditPicturesTest, AKillBeforeTheCommitBringsTheOldPicturesBackAtTheNextOpen)
{
    const Screenshot s = ingest(secretImage());
    interruptedSave(s, { redactionStroke(Stroke::RedactStyle::solid) });
    expectRedacted(s, true);

    const FileStore::Tidying tidying = reopen();
    EXPECT_EQ(tidying.rolledBack, 1);
    EXPECT_FALSE(row(s.id())->annotations);
    expectRedacted(s, false);
    expectNoLeftovers();

    // The other way round: a redacted screenshot whose save of no strokes was cut short.
    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }), SaveResult::saved());
    interruptedSave(s, {});
    expectRedacted(s, false);
    EXPECT_EQ(reopen().rolledBack, 1);
    expectRedacted(s, true);
    expectNoLeftovers();
}

// Killed after the commit, before the save settled its files (or, for a save whose strokes were
// the row's already, before its pictures went in place): the row holds the annotations, and the
// next open keeps the new pictures or puts them in place.
TEST_F(ScreenshotStoreEditPicturesTest, AKillAfterTheCommitKeepsOrPutsTheNewPicturesInPlaceAtTheNextOpen)
{
    for (const bool inPlace : { true, false }) {
        SCOPED_TRACE(inPlace ? "in place" : "staged only");
        const Screenshot s = ingest(secretImage(400, 300, inPlace ? 1 : 2));
        const std::vector<Stroke> strokes { redactionStroke(Stroke::RedactStyle::solid) };
        interruptedSave(s, strokes, inPlace);
        f->write([id = s.id(), text = textOf(strokes)](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"), text, id);
        });

        const FileStore::Tidying tidying = reopen();
        EXPECT_EQ(tidying.rolledForward, 1);
        expectRedacted(s, true);
        expectNoLeftovers();
    }
}

// Without its original (gone from this machine), the save burns the redaction onto the pictures
// the screenshot has: none of what it covers stays visible.
TEST_F(ScreenshotStoreEditPicturesTest, ASaveWithoutTheOriginalBurnsTheRedactionOntoThePicturesOnHand)
{
    const Screenshot s = ingest(secretImage());
    ASSERT_TRUE(QFile::remove(*s.originalPath));
    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }), SaveResult::saved());
    expectRedacted(s, true);
    expectNoLeftovers();
}

// New content for a known source file keeps the row's annotations: its new pictures show them.
TEST_F(ScreenshotStoreEditPicturesTest, NewContentOfARedactedScreenshotKeepsTheRedactionInItsPictures)
{
    const QString localId = QStringLiteral("capture-%1").arg(QUuid::createUuid().toString());
    const Screenshot s = ingest(secretImage(), Screenshot::Source::macos, localId);
    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }), SaveResult::saved());
    const Screenshot updated = ingest(secretImage(400, 300, 9), Screenshot::Source::macos, localId);
    ASSERT_EQ(updated.id(), s.id());
    ASSERT_NE(updated.sha256, s.sha256);
    expectRedacted(updated, true);
}

// ---- shared rows and the seal -------------------------------------------------------------

TEST_F(ScreenshotStoreEditsAnnotationTest, SharedRowsAskForConfirmationBeforeAnySealIsWritten)
{
    const Screenshot out = ingest(secretImage(400, 300, 1));
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), out.id());
    const Screenshot in = ingest(secretImage(400, 300, 2));
    exec(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 1 WHERE id = ?"), in.id());
    const QByteArray originalDigest = digest(*out.originalPath);

    EXPECT_EQ(save(out.id(), { penStroke() }), SaveResult::needsSealConfirmation(false));
    EXPECT_EQ(save(in.id(), { penStroke() }), SaveResult::needsSealConfirmation(true));
    EXPECT_EQ(digest(*out.originalPath), originalDigest);
    EXPECT_FALSE(QFileInfo::exists(backupFolder(out)));
    EXPECT_EQ(row(out.id())->contentRevision, out.contentRevision);

    // Removing all strokes needs no confirmation.
    EXPECT_EQ(save(out.id(), {}), SaveResult::saved());
}

TEST_F(ScreenshotStoreEditsAnnotationTest, AConfirmedSealBurnsTheStrokesInAndKeepsTheOriginalAsBackup)
{
    const Screenshot s = ingest(secretImage());
    setRecognisedText(s.id(), QStringLiteral("account 12345"));
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
    const QByteArray originalBytes = fileBytes(*s.originalPath);
    const int64_t before = row(s.id())->contentRevision;

    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }, true), SaveResult::saved());

    // The files carry the redaction for good.
    for (const QImage &image : { QImage(*s.originalPath), thumbnail(s), hiThumb(s) }) {
        const RegionStats stats = regionStats(image);
        EXPECT_LE(stats.mean, 10);
        EXPECT_LE(stats.deviation, 4);
    }
    const QString backup = backupFolder(s) + QStringLiteral("/original.png");
    EXPECT_EQ(fileBytes(backup), originalBytes);
    EXPECT_TRUE(hiddenFiles(AppFileLocations::originalsDirectory()).isEmpty());
    EXPECT_TRUE(hiddenFiles(AppFileLocations::thumbsDirectory()).isEmpty());

    const Screenshot after = *row(s.id());
    EXPECT_FALSE(after.annotations);
    EXPECT_EQ(after.contentRevision, before + 1);
    EXPECT_FALSE(after.originalConfirmedOnServer);
    EXPECT_EQ(after.syncState, Screenshot::SyncState::pending);
    EXPECT_EQ(searchHits(QStringLiteral("12345")), 0);
    ASSERT_EQ(f->spotlight.donated.size(), 1u);
    EXPECT_EQ(f->spotlight.donated.front(),
        (SearchIndexDonation { s.id(), std::nullopt, std::nullopt, std::nullopt, before + 1, false }));
    EXPECT_EQ(hookCalls, expectedHooks(s.id()));
}

TEST_F(ScreenshotStoreEditsAnnotationTest, ASecondSealKeepsTheFirstBackup)
{
    const Screenshot s = ingest(secretImage());
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
    const QByteArray originalBytes = fileBytes(*s.originalPath);
    ASSERT_EQ(save(s.id(), { penStroke(0.1) }, true), SaveResult::saved());
    ASSERT_EQ(save(s.id(), { penStroke(0.8) }, true), SaveResult::saved());
    EXPECT_EQ(fileBytes(backupFolder(s) + QStringLiteral("/original.png")),
        originalBytes);
}

TEST_F(ScreenshotStoreEditsAnnotationTest, AReadOnlySharedRowIsRefusedAndNothingChanges)
{
    const Screenshot s = ingest(secretImage());
    setRecognisedText(s.id(), QStringLiteral("invoice 777"));
    exec(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 0 WHERE id = ?"), s.id());
    const Screenshot before = *row(s.id());
    const QByteArray originalDigest = digest(*s.originalPath);
    const QByteArray thumbnailDigest = digest(*s.thumbnailPath);
    const QStringList originals = visibleFiles(AppFileLocations::originalsDirectory());

    EXPECT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }, true), SaveResult::failed());
    // The seal commit on its own refuses too, before it writes a file.
    auto rendered = ScreenshotSealing::renderSeal(before, { redactionStroke(Stroke::RedactStyle::solid) });
    ASSERT_EQ(rendered.kind, ScreenshotSealing::RenderOutcome::Kind::rendered);
    EXPECT_FALSE(wait(f->store->commitSeal(*rendered.seal, false)));

    EXPECT_EQ(digest(*s.originalPath), originalDigest);
    EXPECT_EQ(digest(*s.thumbnailPath), thumbnailDigest);
    EXPECT_EQ(visibleFiles(AppFileLocations::originalsDirectory()), originals);
    EXPECT_TRUE(hiddenFiles(AppFileLocations::originalsDirectory()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(backupFolder(s)));
    const Screenshot after = *row(s.id());
    EXPECT_EQ(after.contentRevision, before.contentRevision);
    EXPECT_EQ(after.ocrText, before.ocrText);
    EXPECT_EQ(searchHits(QStringLiteral("invoice")), 1);
    EXPECT_TRUE(f->spotlight.donated.empty());
    EXPECT_TRUE(hookCalls.empty());
}

// ---- dimensions, the render retry and the photo-library follow-up ---------------------------

TEST_F(ScreenshotStoreEditsAnnotationTest, ADimensionUpdateResetsTheRowAndAnUnknownIdChangesNothing)
{
    const Screenshot s = ingest(secretImage());
    setRecognisedText(s.id(), QStringLiteral("cropped words"));
    const int64_t before = row(s.id())->contentRevision;

    wait(f->store->updateDimensions(s.id(), 120, 80, false));
    const Screenshot after = *row(s.id());
    EXPECT_EQ(after.width, 120);
    EXPECT_EQ(after.height, 80);
    EXPECT_EQ(after.contentRevision, before + 1);
    EXPECT_FALSE(after.ocrText);
    EXPECT_FALSE(after.originalConfirmedOnServer);
    EXPECT_EQ(searchHits(QStringLiteral("cropped")), 0);
    EXPECT_EQ(hookCalls, expectedHooks(s.id()));

    hookCalls.clear();
    wait(f->store->updateDimensions(QUuid::createUuid(), 10, 10, true));
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(ScreenshotStoreEditsAnnotationTest, ASealThatCannotRenderIsTriedOnceMoreAfterAPause)
{
    using namespace std::chrono_literals;
    const Screenshot s = ingest(secretImage());
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
    ASSERT_TRUE(QFile::remove(*s.thumbnailPath));
    const int64_t before = row(s.id())->contentRevision;

    auto task = f->store->saveAnnotations(s.id(), { penStroke() }, false, true);
    ASSERT_TRUE(processEventsUntil([&] { return f->clock.pendingCount() == 1; }));
    f->clock.advance(300ms);
    EXPECT_EQ(wait(std::move(task)), SaveResult::failed());
    EXPECT_EQ(row(s.id())->contentRevision, before);
    EXPECT_FALSE(QFileInfo::exists(backupFolder(s)));
}

TEST_F(ScreenshotStoreEditsAnnotationTest, AnEditOfAPhotoLibraryScreenshotRunsThePhotoStepAfterTheSave)
{
    const Screenshot s = ingest(secretImage(), Screenshot::Source::iphone,
        QStringLiteral("6A1B2C3D-0000-4000-8000-000000000002/L0/001"));
    exec(QStringLiteral("UPDATE screenshot SET originalIsPlaceholder = 1 WHERE id = ?"), s.id());
    int notices = 0;
    f->store->onEditKeptInTessalyOnly = [&notices] { ++notices; };

    EXPECT_EQ(wait(f->store->saveAnnotations(s.id(), { penStroke() }, true, false)), SaveResult::saved());
    EXPECT_TRUE(processEventsUntil([&] { return notices == 1; }));
    EXPECT_TRUE(processEventsUntil([&] { return !PhotosApplySerializer::shared().hasPending(s.id()); }));
}

} // namespace
} // namespace tessaly
