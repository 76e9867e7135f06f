// The originals cache: its size, the purge of originals the server holds (the stored original
// and its edited variant), and the hi-thumb backfill.

#include "tests/Sync/OriginalsTestSupport.h"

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
    EXPECT_EQ(f.reports.rowCommits, 3) << "chunks of 20, 20 and 5";
    ASSERT_FALSE(f.reports.cacheSizes.empty());
    EXPECT_EQ(f.reports.cacheSizes.front(), wait(f.engine->originalsCacheSize()));
}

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
    done.hiThumbPath = QStringLiteral("x-hi.jpg");
    Screenshot missing = f.remoteShot(1); // annotated, its original gone: skipped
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
    if (!SyncEngine::makeHiThumb(f.assetFile(QStringLiteral("probe.png")), probe))
        GTEST_SKIP() << "needs the hi-thumb maker of the fetched records";
    Screenshot shot = f.remoteShot();
    shot.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(shot.id())), QByteArray());
    QFile::remove(*shot.originalPath);
    QFile::copy(f.assetFile(QStringLiteral("o.png")), *shot.originalPath);
    Screenshot later = f.remoteShot(1);
    later.originalPath = f.libraryFile(originalOf(SyncEngine::recordName(later.id())));
    f.insert({ shot });

    Probe::backfill(*f.engine);
    EXPECT_EQ(f.row(shot.id())->hiThumbPath,
        AppFileLocations::thumbsDirectory() + u'/' + SyncEngine::recordName(shot.id()) + QStringLiteral("-hi.jpg"));

    f.insert({ later });
    auto cancelled = std::make_shared<Clock::Handle::Token>();
    cancelled->cancelled = true;
    Probe::backfill(*f.engine, cancelled);
    EXPECT_EQ(f.row(later.id())->hiThumbPath, std::nullopt);
}

} // namespace
