// The originals cache: its size, the purge of originals the server holds (the stored original
// and its edited variant), and the hi-thumb backfill.

#include "tests/Sync/OriginalsTestSupport.h"
#include "tests/Sync/SyncNodePictures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using Probe = SyncEngineTestProbe<OriginalsTag>;

namespace {

QString originalOf(const QString &name)
{
    return AppFileLocations::originalsDirectory() + u'/' + name + QStringLiteral(".png");
}

// The 45 rows differ from the two that stay by one flag each, so each survivor tests one condition
// of the purge by itself.
TEST(OriginalsPurge, APurgeEvictsTheStoredOriginalAndItsEditedVariantInChunksOfTwenty)
{
    OriginalsFixture f;
    std::vector<Screenshot> purgeable;
    for (int i = 0; i < 45; ++i) {
        Screenshot shot = f.remoteShot(i);
        const QString path = originalOf(SyncEngine::recordName(shot.id()));
        f.libraryFile(path);
        shot.originalPath = path;
        purgeable.push_back(shot);
    }
    // The first one was edited: its background edit sits beside it.
    const QString edited = AppFileLocations::backgroundEditPath(*purgeable[0].originalPath);
    f.libraryFile(edited);
    Screenshot placeholder = f.remoteShot(50);
    placeholder.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(placeholder.id())));
    placeholder.originalIsPlaceholder = true;
    Screenshot unconfirmed = f.remoteShot(51);
    unconfirmed.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(unconfirmed.id())));
    // Without the server's confirmation the local file may be the only copy, so the purge has to
    // leave it.
    unconfirmed.originalConfirmedOnServer = false;
    std::vector<Screenshot> all = purgeable;
    all.push_back(placeholder);
    all.push_back(unconfirmed);
    f.insert(all);

    wait(f.engine->purgeOriginalsCache());

    for (const Screenshot &shot : purgeable) {
        EXPECT_FALSE(QFileInfo::exists(*shot.originalPath));
        EXPECT_EQ(f.row(shot.id())->originalPath, std::nullopt);
    }
    EXPECT_FALSE(QFileInfo::exists(edited)) << "the edited variant goes with its original";
    EXPECT_TRUE(QFileInfo::exists(*placeholder.originalPath));
    EXPECT_TRUE(QFileInfo::exists(*unconfirmed.originalPath));
    EXPECT_TRUE(f.row(placeholder.id())->originalPath.has_value());
    EXPECT_TRUE(f.row(unconfirmed.id())->originalPath.has_value());
    std::lock_guard lock(f.reports.mutex);
    // The callback fires once for each chunk written, not once for each row: 45 rows give 20 + 20
    // + 5, so 3.
    EXPECT_EQ(f.reports.rowCommits, 3) << "chunks of 20, 20 and 5";
    ASSERT_FALSE(f.reports.cacheSizes.empty());
    // The first size reported already matches the size after the purge, so it is measured once the
    // files are gone.
    EXPECT_EQ(f.reports.cacheSizes.front(), wait(f.engine->originalsCacheSize()));
}

// The row has no original here. The size is still reported once, so a listener gets an answer even
// when nothing was removed.
TEST(OriginalsPurge, APurgeWithNothingToEvictOnlyReportsTheSize)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    f.insert({ shot });
    wait(f.engine->purgeOriginalsCache());
    std::lock_guard lock(f.reports.mutex);
    EXPECT_EQ(f.reports.cacheSizes.size(), 1u);
    EXPECT_EQ(f.reports.rowCommits, 0);
}

TEST(HiThumbBackfill, NothingToDoWritesNothing)
{
    OriginalsFixture f;
    Screenshot done = f.remoteShot();
    done.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(done.id())));
    // No such file is made: a path in the row is enough for the backfill to pass the row over.
    done.hiThumbPath = QStringLiteral("x-hi.jpg");
    Screenshot missing = f.remoteShot(1); // annotated, its original gone: skipped
    // Only the path is set and no file is written, so there is nothing to make a hi-thumb from.
    missing.originalPath = originalOf(SyncEngine::recordName(missing.id()));
    missing.annotations = std::vector<Stroke> {};
    missing.annotationsUnreadable = true;
    f.insert({ done, missing });

    Probe::backfill(*f.engine);

    EXPECT_EQ(f.row(missing.id())->hiThumbPath, std::nullopt);
    std::lock_guard lock(f.reports.mutex);
    EXPECT_EQ(f.reports.rowCommits, 0);
}

TEST(HiThumbBackfill, WritesTheMissingHiThumbsAndStopsWhenCancelled)
{
    OriginalsFixture f;
    const QString probe = f.dir.filePath(QStringLiteral("probe-hi.jpg"));
    // Tries the maker on a plain picture first, so that a build where it cannot work skips the
    // test instead of failing it.
    if (!SyncEngine::makeHiThumb(f.assetFile(QStringLiteral("probe.png")), probe))
        GTEST_SKIP() << "needs the hi-thumb maker of the fetched records";
    Screenshot shot = f.remoteShot();
    shot.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(shot.id())), QByteArray());
    // QFile::copy does not overwrite. The call above serves to register the path for removal at
    // the end, and the empty file it leaves has to go before the real picture can take its place.
    QFile::remove(*shot.originalPath);
    QFile::copy(f.assetFile(QStringLiteral("o.png")), *shot.originalPath);
    Screenshot later = f.remoteShot(1);
    later.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(later.id())));
    f.insert({ shot });

    Probe::backfill(*f.engine);
    EXPECT_EQ(f.row(shot.id())->hiThumbPath,
        AppFileLocations::thumbsDirectory() + u'/' + SyncEngine::recordName(shot.id()) + QStringLiteral("-hi.jpg"));

    // Inserted only now, so the first pass cannot have touched this row.
    f.insert({ later });
    auto cancelled = std::make_shared<Clock::Handle::Token>();
    // The token is cancelled before the pass starts, so this covers a stop ahead of the first row,
    // not one in the middle of the work.
    cancelled->cancelled = true;
    Probe::backfill(*f.engine, cancelled);
    EXPECT_EQ(f.row(later.id())->hiThumbPath, std::nullopt);
}

// A redacted row's pictures made here are its display pictures: the redaction burnt into the
// original at its own size, the thumbnail included when an annotation change took the row's.
TEST(HiThumbBackfill, ARedactedRowsPicturesHaveTheRedactionBurntIn)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    shot.originalPath = f.libraryFile(originalOf(name), QByteArray());
    ASSERT_TRUE(QFile::remove(*shot.originalPath));
    ASSERT_TRUE(texturedPicture(7).save(*shot.originalPath, "PNG"));
    shot.width = 640;
    shot.height = 400;
    const QRectF band = texturedBand;
    // The stroke is part of the shot before it is inserted, so the row holds the redaction from
    // the start. It runs from one corner of the textured band to the opposite one, in the solid
    // style.
    shot.annotations = std::vector<Stroke> { Stroke(QUuid::createUuid(),
        { { band.left(), band.top(), 1 }, { band.right(), band.bottom(), 1 } }, CodableColor { 0, 0, 0, 1 },
        4, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid) };
    // With both paths empty the backfill has to make both pictures, and each is checked below.
    shot.thumbnailPath.reset();
    shot.hiThumbPath.reset();
    f.insert({ shot });
    f.expectFilesOf(name);
    // The cleanup list made by expectFilesOf holds the original and the hi-thumb but not the plain
    // thumbnail, so that one is registered here. The call also leaves a small stub at the path
    // before the backfill runs.
    f.libraryFile(AppFileLocations::thumbsDirectory() + u'/' + name + QStringLiteral(".jpg"));

    Probe::backfill(*f.engine);

    const Screenshot row = *f.row(shot.id());
    ASSERT_TRUE(row.thumbnailPath && row.hiThumbPath);
    for (const QString &picture : { *row.thumbnailPath, *row.hiThumbPath }) {
        SCOPED_TRACE(picture.toStdString());
        EXPECT_LT(bandSpread(picture), redactedSpread);
        // The lower bound rules out a negative value, which the check above would let through.
        EXPECT_GE(bandSpread(picture), 0);
    }
    // Without the redaction the same original shows its band.
    EXPECT_GT(bandSpread(*shot.originalPath), texturedSpread);
}

// Annotations this build cannot read leave the row without a hi-thumb rather than with one
// that shows what they may hide.
TEST(HiThumbBackfill, UnreadableAnnotationsGiveNoHiThumb)
{
    OriginalsFixture f;
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    shot.originalPath = f.libraryFile(originalOf(name), QByteArray());
    ASSERT_TRUE(QFile::remove(*shot.originalPath));
    ASSERT_TRUE(texturedPicture(8).save(*shot.originalPath, "PNG"));
    // A real picture as its thumbnail: were the text read as no annotations, the hi-thumb would
    // come from it.
    shot.thumbnailPath = AppFileLocations::thumbsDirectory() + u'/' + name + QStringLiteral(".jpg");
    f.libraryFile(*shot.thumbnailPath, QByteArray());
    // QImage::save replaces the empty file made by the line above, so no removal is needed here.
    ASSERT_TRUE(texturedPicture(8).save(*shot.thumbnailPath, "JPEG"));
    shot.hiThumbPath.reset();
    f.insert({ shot });
    // The text breaks off after its first key, so it cannot be parsed as JSON. It is written with
    // plain SQL because inserting a shot would store its own annotations.
    wait(f.database->dbWriter().write([id = shot.id()](SqlConnection &db) {
        return db.execute(
            QStringLiteral("UPDATE screenshot SET annotationsJSON = '[{\"tool\":' WHERE id = ?"), id);
    }));
    // Makes sure the row really reads as unreadable. If the broken text came back as no
    // annotations, the checks below would be testing another case.
    ASSERT_TRUE(f.row(shot.id())->annotationsUnreadable);
    f.expectFilesOf(name);

    Probe::backfill(*f.engine);

    EXPECT_EQ(f.row(shot.id())->hiThumbPath, std::nullopt);
    // The file is checked as well as the row, because a hi-thumb written to disk but not recorded
    // would still show what the annotations may hide.
    EXPECT_FALSE(
        QFileInfo::exists(AppFileLocations::thumbsDirectory() + u'/' + name + QStringLiteral("-hi.jpg")));
}

} // namespace
