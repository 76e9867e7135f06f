// Downloads a run staged and never moved, because it ended between a batch's commit and its file
// steps: at the next start the ones a row names and misses go into place, the others away.

#include "tests/Sync/OriginalsTestSupport.h"
#include "tests/Sync/SyncEngineHarness.h"

#include "Sync/SyncStagedFiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using Probe = SyncEngineTestProbe<OriginalsTag>;

namespace {

// An unreadable file gives an empty array, the same as a file with no bytes. The comparisons below
// expect text, so a missing file still fails them.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(StagedDownloads, TheStagingNameSaysWhichFileItStandsFor)
{
    const QString final = QStringLiteral("/lib/thumbs/ABC.jpg");
    const QString staged = stagingPathFor(final);
    EXPECT_TRUE(QFileInfo(staged).fileName().startsWith(QStringLiteral(".ABC.jpg.")));
    // The way back takes the bare file name and yields the final name without its folder, so
    // whoever asks must know the folder from elsewhere.
    EXPECT_EQ(finalNameOfStaging(QFileInfo(staged).fileName()), std::optional<QString>(u"ABC.jpg"_qs));
    // Near misses, in order: no leading dot, no middle part, x and y in the middle part, a dash
    // where the dot belongs, no final name, and a lone dot. A name wrongly taken for staging could
    // cost somebody a file.
    for (const char *notStaging : { "ABC.jpg", ".ABC.jpg.incoming", ".ABC.jpg.0123456789xy.incoming",
             ".ABC.jpg-0123456789ab.incoming", ".0123456789ab.incoming", "." })
        EXPECT_EQ(finalNameOfStaging(QString::fromLatin1(notStaging)), std::nullopt) << notStaging;
}

TEST(StagedDownloads, LeftoversANamingRowMissesGoIntoPlaceAndTheRestAway)
{
    OriginalsFixture f;
    const QString thumbs = AppFileLocations::thumbsDirectory();
    const QString originals = AppFileLocations::originalsDirectory();
    Screenshot shot = f.remoteShot();
    const QString name = SyncEngine::recordName(shot.id());
    shot.thumbnailPath = thumbs + u'/' + name + QStringLiteral(".jpg");
    shot.hiThumbPath = thumbs + u'/' + name + QStringLiteral("-hi.jpg");
    shot.originalPath = originals + u'/' + name + QStringLiteral(".png");
    // This row already has its thumbnail on disk, so a staged one for the same path must be
    // dropped and must not overwrite it.
    Screenshot kept = f.remoteShot(1);
    const QString keptName = SyncEngine::recordName(kept.id());
    kept.thumbnailPath = f.libraryFile(thumbs + u'/' + keptName + QStringLiteral(".jpg"), "the row's own");
    f.insert({ shot, kept });
    f.made << *shot.thumbnailPath;

    struct Case {
        const char *what;
        QString finalPath;
        // False means the staged file is thrown away and nothing new appears at finalPath.
        bool intoPlace;
    };
    const Case cases[] = {
        { "a thumbnail the row names", *shot.thumbnailPath, true },
        { "a hi-thumb the row names", *shot.hiThumbPath, true },
        { "an original the row names", *shot.originalPath, true },
        { "a thumbnail whose row has its file", *kept.thumbnailPath, false },
        { "a file no row names", thumbs + QStringLiteral("/nobody.jpg"), false },
        { "a thumbnail's name in the originals folder", originals + u'/' + name + QStringLiteral(".jpg"), false },
    };
    std::vector<QString> staged;
    for (const Case &c : cases) {
        // The content carries the case's own text, so a file moved to the wrong place shows up in
        // the comparison.
        staged.push_back(f.libraryFile(stagingPathFor(c.finalPath), QByteArray("downloaded: ") + c.what));
        f.made << c.finalPath;
    }
    // It has the leading dot and the ending of a staging file but no middle part, so recovery must
    // leave it alone.
    const QString foreign = f.libraryFile(thumbs + QStringLiteral("/.notes.incoming"), "not ours");

    Probe::recoverStagedDownloads(*f.engine);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_FALSE(QFileInfo::exists(staged[i])) << c.what << ": the staging file stayed";
        if (c.intoPlace) {
            EXPECT_EQ(contentOf(c.finalPath), QByteArray("downloaded: ") + c.what) << c.what;
        }
    }
    EXPECT_EQ(contentOf(*kept.thumbnailPath), QByteArray("the row's own"));
    EXPECT_FALSE(QFileInfo::exists(thumbs + QStringLiteral("/nobody.jpg")));
    EXPECT_FALSE(QFileInfo::exists(originals + u'/' + name + QStringLiteral(".jpg")));
    EXPECT_TRUE(QFileInfo::exists(foreign)) << "a name that is no staging name is not ours to remove";

    // Once per engine: what this run stages later belongs to its own batches.
    const QString later = f.libraryFile(stagingPathFor(thumbs + QStringLiteral("/later.jpg")));
    // No row names later.jpg, so a second sweep would delete it as the first did with the staged
    // nobody.jpg. That it survives shows the second call swept nothing.
    Probe::recoverStagedDownloads(*f.engine);
    EXPECT_TRUE(QFileInfo::exists(later));
}

TEST(StagedDownloads, TheEnginesStartSettlesThemBeforeItFetches)
{
    SyncEngineHarness harness;
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    // No row is inserted here, so nothing names gone.jpg and the start must remove the leftover
    // instead of moving it into place.
    const QString leftover = stagingPathFor(AppFileLocations::thumbsDirectory() + QStringLiteral("/gone.jpg"));
    {
        // The inner block closes the file, and so writes its bytes out, before the engine starts.
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a batch");
    }
    wait(harness.engine->start());
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::thumbsDirectory() + QStringLiteral("/gone.jpg")));
}

} // namespace
