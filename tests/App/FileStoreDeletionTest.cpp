/*
 * Checks which files and folders deleteFiles removes for a screenshot and which it must leave
 * alone. Each test creates real files in a temporary library or in a folder outside it, fills in
 * the screenshot's path fields, calls deleteFiles once and looks at the disk. The paths in a
 * screenshot are treated as untrusted input: a path counts only if it names a regular file
 * directly in a library folder.
 */
#include "tests/App/FileStoreTestSupport.h"

#include <QFile>

#include <unistd.h>

namespace tessaly {
namespace {

using namespace tessaly::test;

// Writes one byte so that the file exists. A failed ASSERT leaves only this helper and marks the
// test as failed; the calling test goes on.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

class FileStoreDeletionTest : public ::testing::Test {
protected:
    QString thumbs(const QString &name) const { return m_store.thumbsURL() + QLatin1Char('/') + name; }
    QString originals(const QString &name) const { return m_store.originalsURL() + QLatin1Char('/') + name; }

    // Declared before m_store so that the temporary library is in place when the store is built
    // and is torn down after it.
    TemporaryLibrary m_library;
    FileStore m_store;
    QTemporaryDir m_outside;
};

TEST_F(FileStoreDeletionTest, RemovesEveryFileOfTheScreenshotAndItsBackups)
{
    Screenshot screenshot(QUuid::createUuid());
    screenshot.originalPath = originals(QStringLiteral("A.png"));
    screenshot.thumbnailPath = thumbs(QStringLiteral("A.jpg"));
    screenshot.hiThumbPath = thumbs(QStringLiteral("A-hi.jpg"));
    // A.bg.png is in no field of the screenshot, so the store has to derive it from the original's
    // name. B.jpg belongs to another screenshot and must survive.
    for (const QString &path : { *screenshot.originalPath, *screenshot.thumbnailPath, *screenshot.hiThumbPath,
             originals(QStringLiteral("A.bg.png")), thumbs(QStringLiteral("B.jpg")) })
        touch(path);
    ASSERT_TRUE(QDir().mkpath(AppFileLocations::backupDirectory(screenshot.id())));
    touch(AppFileLocations::backupDirectory(screenshot.id()) + QStringLiteral("/backup.png"));
    ASSERT_TRUE(QDir().mkpath(AppFileLocations::restoreStagingDirectory(screenshot.id())));

    m_store.deleteFiles(screenshot);

    EXPECT_TRUE(visibleFiles(m_store.originalsURL()).isEmpty());
    EXPECT_EQ(visibleFiles(m_store.thumbsURL()), QStringList { QStringLiteral("B.jpg") });
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::backupDirectory(screenshot.id())));
    EXPECT_FALSE(QFileInfo::exists(AppFileLocations::restoreStagingDirectory(screenshot.id())));
}

TEST_F(FileStoreDeletionTest, AMissingFileDoesNotStopTheOthers)
{
    Screenshot screenshot(QUuid::createUuid());
    // This file is never created, so the removal of the original finds nothing; the thumbnail must
    // still go.
    screenshot.originalPath = originals(QStringLiteral("gone.png"));
    screenshot.thumbnailPath = thumbs(QStringLiteral("C.jpg"));
    touch(*screenshot.thumbnailPath);
    m_store.deleteFiles(screenshot);
    EXPECT_FALSE(QFile::exists(*screenshot.thumbnailPath));
}

TEST_F(FileStoreDeletionTest, RefusesPathsOutsideTheLibraryFolders)
{
    const QString outsideFile = m_outside.path() + QStringLiteral("/keep.png");
    touch(outsideFile);
    const QString libraryFile = m_library.path() + QStringLiteral("/Tessaly/tessaly.sqlite");
    touch(libraryFile);
    Screenshot screenshot(QUuid::createUuid());
    screenshot.originalPath = outsideFile;
    // The text begins with the thumbs folder but climbs out of it, so a plain prefix comparison
    // would let the database file be deleted.
    screenshot.thumbnailPath = m_store.thumbsURL() + QStringLiteral("/../tessaly.sqlite");
    // This one names the parent folder itself, which holds more than thumbnails.
    screenshot.hiThumbPath = m_store.thumbsURL() + QStringLiteral("/..");

    m_store.deleteFiles(screenshot);

    EXPECT_TRUE(QFile::exists(outsideFile));
    EXPECT_TRUE(QFile::exists(libraryFile));
    EXPECT_TRUE(QFileInfo(m_store.thumbsURL()).isDir());
}

TEST_F(FileStoreDeletionTest, RefusesLinksAndFolders)
{
    const QString target = m_outside.path() + QStringLiteral("/target.png");
    touch(target);
    const QString link = originals(QStringLiteral("L.png"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // A link that points to a folder is tried as well, since following it would reach everything
    // in m_outside.
    const QString linkToFolder = thumbs(QStringLiteral("D.jpg"));
    ASSERT_EQ(::symlink(QFile::encodeName(m_outside.path()).constData(),
                  QFile::encodeName(linkToFolder).constData()),
        0);
    // The name is one a hi thumb could have, so only the file type can rule it out; the inner file
    // would show a recursive removal.
    const QString folder = thumbs(QStringLiteral("E-hi.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    touch(folder + QStringLiteral("/inner"));
    Screenshot screenshot(QUuid::createUuid());
    screenshot.originalPath = link;
    screenshot.thumbnailPath = linkToFolder;
    screenshot.hiThumbPath = folder;

    m_store.deleteFiles(screenshot);

    // The link has to stay as well as its target: the path is refused, not merely prevented from
    // being followed.
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(linkToFolder).isSymLink());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/inner")));
}

TEST_F(FileStoreDeletionTest, WithoutPathsOnlyTheBackupsGo)
{
    Screenshot screenshot(QUuid::createUuid());
    touch(thumbs(QStringLiteral("F.jpg")));
    std::vector<QUuid> removed;
    // Replaces the removal of backups with a recorder, which shows that it runs exactly once and
    // with the screenshot's id even when all paths are empty.
    m_store.removeBackups = [&](const QUuid &id) { removed.push_back(id); };
    m_store.deleteFiles(screenshot);
    EXPECT_EQ(removed, std::vector<QUuid> { screenshot.id() });
    EXPECT_EQ(visibleFiles(m_store.thumbsURL()).size(), 1);
}

} // namespace
} // namespace tessaly
