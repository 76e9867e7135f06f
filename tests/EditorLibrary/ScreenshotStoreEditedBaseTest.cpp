// An edit's new edited base goes in place only together with the strokes drawn on it: staged
// beside the original, renamed after the row commits (journalled, so a kill in between rolls
// forward at the next open), removed when the save fails; and the thumbnails are rebuilt from it
// with every stroke flattened on, even when the strokes did not change.

#include "tests/App/StoreEditsFakes.h"

#include "tessaly/FileStore/EditedBaseFile.h"
#include "tessaly/FileStore/FileStore.h"

#include <QDir>

namespace tessaly::test {
namespace {

using SaveResult = ScreenshotStore::AnnotationSaveResult;

class ScreenshotStoreEditedBaseTest : public EditsTest {
protected:
    void SetUp() override
    {
        EditsTest::SetUp();
        // The store's file store owns the folder the screenshots are ingested into.
        f->makeStore([this](ScreenshotStore::Services &services) { services.fileStore = fileStore.get(); });
    }
    // A new edited base: the secret picture with another background, staged beside the original.
    QString stage(const Screenshot &s, int seed = 7)
    {
        const Result<QString> staged
            = EditedBaseFile::stage(*s.originalPath, encoded(secretImage(400, 300, seed)));
        EXPECT_TRUE(staged.ok());
        return staged.ok() ? staged.value() : QString();
    }
    QStringList hiddenInOriginals() const
    {
        return QDir(AppFileLocations::originalsDirectory())
            .entryList(QDir::Hidden | QDir::Files)
            .filter(QStringLiteral("."));
    }
    QStringList leftovers() const
    {
        QStringList hidden;
        for (const QString &name : hiddenInOriginals()) {
            if (name.contains(QStringLiteral(".tmp-")) || FileStore::isJournalName(name))
                hidden << name;
        }
        return hidden;
    }
    SaveResult save(
        const Screenshot &s, std::vector<Stroke> strokes, std::optional<QString> staged, bool sealed = false)
    {
        return wait(f->store->saveAnnotations(s.id(), std::move(strokes), false, sealed, std::move(staged)));
    }
};

TEST_F(
    ScreenshotStoreEditedBaseTest, ANewBaseUnderUnchangedStrokesGoesInPlaceAndTheThumbnailsKeepTheRedaction)
{
    const Screenshot s = ingest(secretImage());
    const Stroke redaction = redactionStroke(Stroke::RedactStyle::solid);
    ASSERT_EQ(save(s, { redaction }, std::nullopt), SaveResult::saved());
    const QString staged = stage(s);
    const QByteArray stagedBytes = fileBytes(staged);

    ASSERT_EQ(save(s, { redaction }, staged), SaveResult::saved());

    const QString edited = EditedBaseFile::pathFor(*s.originalPath);
    EXPECT_EQ(fileBytes(edited), stagedBytes);
    EXPECT_FALSE(QFileInfo::exists(staged));
    const Screenshot after = *row(s.id());
    for (const QImage &thumb : { thumbnail(after), hiThumb(after) }) {
        ASSERT_FALSE(thumb.isNull());
        const RegionStats box = regionStats(thumb);
        EXPECT_LE(box.mean, 12);
        EXPECT_LE(box.deviation, 6);
    }
    for (const QString &name : hiddenInOriginals())
        EXPECT_FALSE(FileStore::isJournalName(name)) << name.toStdString();
}

TEST_F(ScreenshotStoreEditedBaseTest, AFailedSaveRemovesOnlyTheStagedBase)
{
    const Screenshot s = ingest(secretImage());
    ASSERT_EQ(save(s, { penStroke() }, stage(s, 3)), SaveResult::saved());
    const QString edited = EditedBaseFile::pathFor(*s.originalPath);
    const QByteArray before = digest(edited);
    const QByteArray thumbBefore = digest(*row(s.id())->thumbnailPath);
    const QString staged = stage(s, 9);
    exec(QStringLiteral("DELETE FROM screenshot WHERE id = ?"), s.id());

    EXPECT_EQ(save(s, { penStroke(0.5) }, staged), SaveResult::failed());

    EXPECT_EQ(digest(edited), before);
    EXPECT_EQ(digest(*s.thumbnailPath), thumbBefore);
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ScreenshotStoreEditedBaseTest, AStagedBaseWaitsUnderTheSealQuestionAndGoesInWithTheConfirmedSeal)
{
    const Screenshot s = ingest(secretImage());
    exec(QStringLiteral("UPDATE screenshot SET sharedOut = 1 WHERE id = ?"), s.id());
    const QString staged = stage(s);
    const QString edited = EditedBaseFile::pathFor(*s.originalPath);

    EXPECT_EQ(save(s, { redactionStroke(Stroke::RedactStyle::solid) }, staged),
        SaveResult::needsSealConfirmation(false));
    EXPECT_TRUE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(edited));

    ASSERT_EQ(save(s, { redactionStroke(Stroke::RedactStyle::solid) }, staged, true), SaveResult::saved());
    EXPECT_FALSE(QFileInfo::exists(staged));
    ASSERT_TRUE(QFileInfo::exists(edited));
    // Sealed: the redaction is burnt into the new base, and the thumbnails show it.
    const RegionStats base = regionStats(QImage(edited));
    EXPECT_LE(base.deviation, 6);
    EXPECT_LE(regionStats(thumbnail(*row(s.id()))).deviation, 6);
}

TEST_F(ScreenshotStoreEditedBaseTest, AKillBetweenTheCommitAndTheRenameRollsForwardAtTheNextOpen)
{
    const Screenshot s = ingest(secretImage());
    ManualClock clock(QDateTime::currentDateTimeUtc());
    wait(fileStore->tidyAfterOpen(f->library->database, clock)); // the library's identity, as after an open

    // Committed: the journal names the annotations the row now holds.
    const std::vector<Stroke> strokes { redactionStroke(Stroke::RedactStyle::solid) };
    const QString committed = stage(s, 5);
    const QByteArray committedBytes = fileBytes(committed);
    const QString json = QString::fromUtf8(encodeStrokesJSON(strokes).value());
    ASSERT_TRUE(fileStore->journalStagedEdit(s.id(), s.sha256, FileStore::annotationsDigest(json), committed,
        EditedBaseFile::pathFor(*s.originalPath)));
    exec(QStringLiteral("UPDATE screenshot SET annotationsJSON = '%1' WHERE id = ?").arg(json), s.id());

    auto relaunched = std::make_unique<FileStore>(AppFileLocations::thumbsDirectory(),
        AppFileLocations::originalsDirectory(), std::make_shared<FakeFreeSpace>());
    const FileStore::Tidying tidying = wait(relaunched->tidyAfterOpen(f->library->database, clock));
    EXPECT_EQ(tidying.rolledForward, 1);
    EXPECT_EQ(fileBytes(EditedBaseFile::pathFor(*s.originalPath)), committedBytes);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();

    // Not committed: the row holds other annotations, so the staged base goes.
    const QString uncommitted = stage(s, 11);
    ASSERT_TRUE(
        fileStore->journalStagedEdit(s.id(), s.sha256, FileStore::annotationsDigest(QStringLiteral("[]")),
            uncommitted, EditedBaseFile::pathFor(*s.originalPath)));
    const FileStore::Tidying second = wait(relaunched->tidyAfterOpen(f->library->database, clock));
    EXPECT_EQ(second.rolledBack, 1);
    EXPECT_EQ(fileBytes(EditedBaseFile::pathFor(*s.originalPath)), committedBytes);
    EXPECT_FALSE(QFileInfo::exists(uncommitted));
}

TEST_F(ScreenshotStoreEditedBaseTest, AStagedBaseNotBesideTheOriginalIsRefused)
{
    const Screenshot s = ingest(secretImage());
    QTemporaryDir elsewhere;
    const Result<QString> staged = EditedBaseFile::stage(
        elsewhere.filePath(QStringLiteral("other.png")), encoded(secretImage(400, 300, 4)));
    ASSERT_TRUE(staged.ok());
    EXPECT_EQ(save(s, { penStroke() }, staged.value()), SaveResult::failed());
    EXPECT_FALSE(QFileInfo::exists(EditedBaseFile::pathFor(*s.originalPath)));
    EXPECT_FALSE(row(s.id())->annotations);
}

} // namespace
} // namespace tessaly::test
