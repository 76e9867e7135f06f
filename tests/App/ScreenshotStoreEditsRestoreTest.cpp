#include "tests/App/StoreEditsFakes.h"

#include "tessaly/Store/PhotosApplySerializer.h"
#include "Persistence/ScreenshotSealing.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tessaly {
namespace {

using namespace tessaly::test;
using Summary = ScreenshotStore::RestoreOriginalSummary;
using SaveResult = ScreenshotStore::AnnotationSaveResult;
using PhotoOutcome = ScreenshotStore::PhotoLibraryEditOutcome;

const QString photoLibraryID = QStringLiteral("6A1B2C3D-0000-4000-8000-000000000001/L0/001");

QCoro::Task<> endShare(std::shared_ptr<AppDatabase> database, QUuid id)
{
    auto write = database->dbWriter().write([id](SqlConnection &db) {
        return db.execute(
            QStringLiteral("UPDATE screenshot SET sharedOut = 0, isShared = 0 WHERE id = ?"), id);
    });
    co_await write;
}

QCoro::Task<> refuseToEndShare(QUuid)
{
    throw std::runtime_error("The Internet connection appears to be offline.");
    co_return;
}

class ScreenshotStoreEditsRestoreTest : public EditsTest {
protected:
    Summary restore(const QUuid &id) { return wait(f->store->restoreOriginal(id)); }
    SaveResult save(const QUuid &id, std::vector<Stroke> strokes, bool confirmed = false)
    {
        return wait(f->store->saveAnnotations(id, std::move(strokes), false, confirmed));
    }
    // Strokes straight into the row, as a sync download would leave them.
    void setStrokes(const QUuid &id, const std::vector<Stroke> &strokes)
    {
        const QString text = QString::fromUtf8(encodeStrokesJSON(strokes).value());
        f->write([id, text](SqlConnection &db) {
            return db.execute(
                QStringLiteral("UPDATE screenshot SET annotationsJSON = ? WHERE id = ?"), text, id);
        });
    }
    void endSharesOnRequest()
    {
        f->store->hooks.stopSharing = [db = f->library->database](QUuid id) { return endShare(db, id); };
    }
    // A sealed, shared-out screenshot with the secret redacted in its files.
    Screenshot sealedScreenshot()
    {
        const Screenshot s = ingest(secretImage());
        exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
        EXPECT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }, true), SaveResult::saved());
        EXPECT_LE(regionStats(QImage(*s.originalPath)).deviation, 4);
        hookCalls.clear();
        return s;
    }
};

TEST_F(ScreenshotStoreEditsRestoreTest, NothingToRestoreChangesNothing)
{
    const Screenshot plain = ingest(secretImage());
    const Screenshot participant = ingest(secretImage(400, 300, 3));
    setStrokes(participant.id(), { penStroke() });
    exec(QStringLiteral("UPDATE screenshot SET isShared = 1, sharedCanEdit = 1 WHERE id = ?"),
        participant.id());

    EXPECT_EQ(restore(plain.id()), Summary::nothingRestored);
    EXPECT_EQ(restore(participant.id()), Summary::nothingRestored);
    EXPECT_EQ(restore(QUuid::createUuid()), Summary::nothingRestored);
    EXPECT_EQ(row(plain.id())->contentRevision, plain.contentRevision);
    EXPECT_TRUE(row(participant.id())->annotations);
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(ScreenshotStoreEditsRestoreTest, AnUnsharedAnnotatedScreenshotIsRestoredByClearingItsAnnotations)
{
    const Screenshot s = ingest(secretImage());
    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }), SaveResult::saved());
    exec(QStringLiteral("UPDATE screenshot SET photosEditAppliedAt = '2025-01-01 00:00:00.000' WHERE id = ?"),
        s.id());
    ASSERT_LE(regionStats(thumbnail(s)).deviation, 4);
    const int64_t before = row(s.id())->contentRevision;
    hookCalls.clear();

    EXPECT_EQ(restore(s.id()), Summary::restored);

    const Screenshot after = *row(s.id());
    EXPECT_FALSE(after.annotations);
    EXPECT_FALSE(after.photosEditAppliedAt);
    EXPECT_EQ(after.contentRevision, before + 1);
    EXPECT_GT(regionStats(thumbnail(s)).deviation, 60);
    EXPECT_GT(regionStats(hiThumb(s)).deviation, 60);
    EXPECT_EQ(hookCalls.size(), 2u);
    // Nothing is left to restore.
    EXPECT_EQ(restore(s.id()), Summary::nothingRestored);
}

TEST_F(ScreenshotStoreEditsRestoreTest, ASealedScreenshotGetsItsOriginalBackFromTheBackup)
{
    const Screenshot s = ingest(secretImage());
    const QByteArray originalBytes = fileBytes(*s.originalPath);
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
    ASSERT_EQ(save(s.id(), { redactionStroke(Stroke::RedactStyle::solid) }, true), SaveResult::saved());
    const int64_t sealedRevision = row(s.id())->contentRevision;
    exec(QStringLiteral(
             "UPDATE screenshot SET syncState = 'uploaded', originalConfirmedOnServer = 1 WHERE id = ?"),
        s.id());
    hookCalls.clear();
    endSharesOnRequest();

    EXPECT_EQ(restore(s.id()), Summary::restored);

    EXPECT_EQ(fileBytes(*s.originalPath), originalBytes);
    EXPECT_GT(regionStats(thumbnail(s)).deviation, 60);
    EXPECT_GT(regionStats(hiThumb(s)).deviation, 60);
    EXPECT_FALSE(QFileInfo::exists(backupFolder(s)));
    EXPECT_TRUE(QFileInfo::exists(AppFileLocations::restoreStagingDirectory(s.id())));
    const Screenshot after = *row(s.id());
    EXPECT_EQ(after.contentRevision, sealedRevision + 1);
    EXPECT_EQ(after.syncState, Screenshot::SyncState::pending);
    EXPECT_FALSE(after.originalConfirmedOnServer);
    EXPECT_FALSE(after.sharedOut);
    EXPECT_EQ(hookCalls,
        (std::vector<QString> {
            QStringLiteral("updated:") + uuidText(s.id()), QStringLiteral("reindex:") + uuidText(s.id()) }));
    EXPECT_EQ(restore(s.id()), Summary::nothingRestored);
}

TEST_F(ScreenshotStoreEditsRestoreTest, ASharedScreenshotWhoseShareCannotEndIsLeftAlone)
{
    const Screenshot s = sealedScreenshot();
    const QByteArray sealedDigest = digest(*s.originalPath);
    const Screenshot before = *row(s.id());

    EXPECT_EQ(restore(s.id()), Summary::offlineOrSharingFailed); // no stop-sharing hook
    f->store->hooks.stopSharing = [](QUuid id) { return refuseToEndShare(id); };
    EXPECT_EQ(restore(s.id()), Summary::offlineOrSharingFailed);

    EXPECT_EQ(digest(*s.originalPath), sealedDigest);
    EXPECT_TRUE(QFileInfo::exists(backupFolder(s)));
    EXPECT_EQ(row(s.id())->contentRevision, before.contentRevision);
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(ScreenshotStoreEditsRestoreTest, ASealedFileWithoutBackupFailsTheRestoreWithoutChangingTheRow)
{
    const Screenshot s = sealedScreenshot();
    // A background edit made after the seal has no backup.
    const QString variant = AppFileLocations::backgroundEditPath(*s.originalPath);
    ASSERT_TRUE(QFile::copy(*s.originalPath, variant));
    const QByteArray sealedDigest = digest(*s.originalPath);
    const int64_t revision = row(s.id())->contentRevision;
    endSharesOnRequest();

    EXPECT_EQ(restore(s.id()), Summary::localRestoreFailed);

    EXPECT_EQ(digest(*s.originalPath), sealedDigest);
    EXPECT_TRUE(QFileInfo::exists(variant));
    EXPECT_EQ(row(s.id())->contentRevision, revision);
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(ScreenshotStoreEditsRestoreTest, APhotoLibraryScreenshotIsRestoredInTessalyOnlyAndKeepsItsMarker)
{
    const Screenshot s = ingest(secretImage(), Screenshot::Source::iphone, photoLibraryID);
    setStrokes(s.id(), { penStroke() });
    exec(QStringLiteral("UPDATE screenshot SET photosEditAppliedAt = '2025-01-01 00:00:00.000' WHERE id = ?"),
        s.id());

    EXPECT_EQ(restore(s.id()), Summary::restoredInTessalyOnly);
    EXPECT_FALSE(row(s.id())->annotations);
    EXPECT_TRUE(row(s.id())->photosEditAppliedAt);
    // The marker keeps it restorable; a second restore changes nothing further.
    const int64_t revision = row(s.id())->contentRevision;
    EXPECT_EQ(restore(s.id()), Summary::restoredInTessalyOnly);
    EXPECT_EQ(row(s.id())->contentRevision, revision);
}

TEST_F(ScreenshotStoreEditsRestoreTest, ABackgroundEditIsRemovedAndTheOriginalSizeComesBack)
{
    const Screenshot s = ingest(secretImage(400, 300));
    const QString variant = AppFileLocations::backgroundEditPath(*s.originalPath);
    ASSERT_TRUE(secretImage(200, 150, 7).save(variant, "PNG"));
    exec(QStringLiteral("UPDATE screenshot SET width = 200, height = 150 WHERE id = ?"), s.id());

    EXPECT_EQ(restore(s.id()), Summary::restored);

    EXPECT_FALSE(QFileInfo::exists(variant));
    EXPECT_EQ(row(s.id())->width, 400);
    EXPECT_EQ(row(s.id())->height, 300);
    EXPECT_EQ(thumbnail(s).size(), QSize(400, 300));
}

// ---- the photo-library step ------------------------------------------------------------------

struct PhotoStepCase {
    const char *name;
    Screenshot::Source source;
    bool photoIdentifier;
    bool strokes;
    const char *extraSql; // run on the row before the step, may be null
    bool breakOriginal;
    PhotoOutcome expected;
};

void PrintTo(const PhotoStepCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScreenshotStorePhotoStepTest : public ScreenshotStoreEditsRestoreTest,
                                     public ::testing::WithParamInterface<PhotoStepCase> { };

TEST_P(ScreenshotStorePhotoStepTest, TheStepChangesNothingAndSaysWhatHappened)
{
    const PhotoStepCase &c = GetParam();
    const Screenshot s = ingest(secretImage(), c.source,
        c.photoIdentifier ? photoLibraryID : QStringLiteral("file:/home/someone/Pictures/shot.png"));
    if (c.strokes)
        setStrokes(s.id(), { penStroke() });
    if (c.extraSql)
        exec(QString::fromUtf8(c.extraSql), s.id());
    if (c.breakOriginal) {
        QFile file(*s.originalPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not an image");
    }
    const Screenshot before = *row(s.id());
    const QByteArray originalDigest = digest(*s.originalPath);
    const QByteArray thumbnailDigest = digest(*s.thumbnailPath);
    int notices = 0;
    f->store->onEditKeptInTessalyOnly = [&notices] { ++notices; };

    EXPECT_EQ(wait(f->store->applyEditToPhotos(s.id())), c.expected) << c.name;

    EXPECT_EQ(notices, c.expected == PhotoOutcome::keptInTessalyOnly ? 1 : 0) << c.name;
    EXPECT_EQ(digest(*s.originalPath), originalDigest);
    EXPECT_EQ(digest(*s.thumbnailPath), thumbnailDigest);
    const Screenshot after = *row(s.id());
    EXPECT_EQ(after.contentRevision, before.contentRevision);
    EXPECT_EQ(after.photosEditAppliedAt, before.photosEditAppliedAt);
    EXPECT_EQ(after.editedAt, before.editedAt);
}

INSTANTIATE_TEST_SUITE_P(ScreenshotStoreEdits, ScreenshotStorePhotoStepTest,
    ::testing::Values(PhotoStepCase { "photo library edit", Screenshot::Source::iphone, true, true, nullptr,
                          false, PhotoOutcome::unavailable },
        PhotoStepCase {
            "mac capture", Screenshot::Source::macos, true, true, nullptr, false, PhotoOutcome::skipped },
        PhotoStepCase { "file identifier", Screenshot::Source::iphone, false, true, nullptr, false,
            PhotoOutcome::skipped },
        PhotoStepCase {
            "no edit", Screenshot::Source::ipad, true, false, nullptr, false, PhotoOutcome::skipped },
        PhotoStepCase { "participant", Screenshot::Source::iphone, true, true,
            "UPDATE screenshot SET isShared = 1, sharedCanEdit = 1 WHERE id = ?", false,
            PhotoOutcome::skipped },
        PhotoStepCase { "placeholder original", Screenshot::Source::iphone, true, true,
            "UPDATE screenshot SET originalIsPlaceholder = 1 WHERE id = ?", false,
            PhotoOutcome::keptInTessalyOnly },
        PhotoStepCase { "undecodable original", Screenshot::Source::iphone, true, true, nullptr, true,
            PhotoOutcome::keptInTessalyOnly },
        PhotoStepCase { "unreadable annotations", Screenshot::Source::iphone, true, false,
            "UPDATE screenshot SET annotationsJSON = '{broken' WHERE id = ?", false,
            PhotoOutcome::keptInTessalyOnly }),
    [](const ::testing::TestParamInfo<PhotoStepCase> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---- the per-screenshot serializer ------------------------------------------------------------

QCoro::Task<> recordAfter(
    Clock &clock, std::chrono::milliseconds delay, std::vector<QString> &log, QString name)
{
    log.push_back(name + QStringLiteral(" start"));
    auto pause = clock.sleep(delay);
    co_await pause;
    log.push_back(name + QStringLiteral(" end"));
}

TEST(ScreenshotStoreEditsSerializerTest, OperationsOfOneScreenshotNeverOverlap)
{
    ManualClock clock;
    std::vector<QString> log;
    PhotosApplySerializer serializer;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    using namespace std::chrono_literals;
    serializer.enqueue(a, [&] { return recordAfter(clock, 1s, log, QStringLiteral("a1")); });
    serializer.enqueue(a, [&] { return recordAfter(clock, 1s, log, QStringLiteral("a2")); });
    serializer.enqueue(b, [&] { return recordAfter(clock, 1s, log, QStringLiteral("b1")); });
    EXPECT_EQ(log, (std::vector<QString> { QStringLiteral("a1 start"), QStringLiteral("b1 start") }));

    clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 5; }));
    const auto position = [&log](const char *entry) {
        return std::find(log.begin(), log.end(), QString::fromLatin1(entry)) - log.begin();
    };
    EXPECT_LT(position("a1 end"), position("a2 start"));
    EXPECT_LT(position("b1 end"), 5);
    EXPECT_TRUE(serializer.hasPending(a));
    EXPECT_FALSE(serializer.hasPending(b));

    clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return !serializer.hasPending(a); }));
    EXPECT_EQ(log.back(), QStringLiteral("a2 end"));
}

} // namespace
} // namespace tessaly
