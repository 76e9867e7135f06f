// The folder cleaner over the temporary home's screenshot folder and its XDG Trash: hostile
// paths keep their files and count as failed, genuine ones land in the Trash with their
// .trashinfo.

#include "Core/Sha256.h"
#include "Ingestion/FolderGrant.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Maintenance/FolderCleaner.h"
#include "tessaly/App/AppIdentity.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::test {
namespace {

// The digest is computed from the bytes passed in, not read back from disk. WriteOnly truncates,
// so a second call on the same path replaces the content. A failed open is recorded as a failure,
// yet the digest is still returned.
QByteArray writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    return Sha256::hash(content);
}

QString trashFolder()
{
    // Where Qt's XDG trash puts the files of the home's file system.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

class FolderCleanerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QString::fromLocal8Bit(qgetenv("XDG_PICTURES_DIR")) + QStringLiteral("/Screenshots");
        // Each test starts with an empty folder, so a leftover file can neither collide with a
        // name nor take part in a result.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        // canonicalFilePath gives an empty string for a path that does not exist, so it has to
        // come after mkpath. With links in the path resolved, a case below is refused for its own
        // oddity and not for a linked parent folder.
        folder = QFileInfo(folder).canonicalFilePath();
        ASSERT_TRUE(outside.isValid());
    }
    void TearDown() override
    {
        // The grant lives in the application's settings and outlasts the fixture. Left there, it
        // would replace the watched folder in the tests that run later.
        QSettings(AppIdentity::organizationName(), AppIdentity::applicationName())
            .remove(QLatin1String(ImportCoordinator::folderGrantKey));
        QDir(folder).removeRecursively();
    }
    // Appending the name gives files made with the same content different digests: real.png holds
    // "pixelsreal.png". The digest describes the file as written here, so it goes stale when a
    // test rewrites the file.
    FolderCleaner::Item make(const QString &name, const QByteArray &content = "pixels")
    {
        const QString path = folder + u'/' + name;
        return { path, writeFile(path, content + name.toUtf8()) };
    }

    QString folder;
    QTemporaryDir outside;
};

TEST_F(FolderCleanerTest, HostilePathsKeepTheirFilesAndCountAsFailed)
{
    const FolderCleaner::Item real = make(QStringLiteral("real.png"));
    // The folder must exist for "sub/../real.png" to resolve on disk. The case then names a real
    // file with its right digest, and only the spelling of the path speaks against it.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    const QString outsideFile = outside.filePath(QStringLiteral("elsewhere.png"));
    const QByteArray outsideDigest = writeFile(outsideFile, "elsewhere");
    ASSERT_TRUE(QFile::link(outsideFile, folder + QStringLiteral("/link.png")));
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("/linkdir")));
    const QString fifo = folder + QStringLiteral("/pipe.png");
    // Opening a FIFO for reading blocks until a writer appears, so code that hashed this entry
    // like a regular file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray rawName = QFile::encodeName(folder) + "/caf\xe9.png"; // Latin-1, not UTF-8
    {
        // The POSIX call takes the name's bytes as they are. A lone 0xE9 is not valid UTF-8, so a
        // name passed through QString would not come back as the same bytes.
        const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "cafe", 4), 4);
        ::close(fd);
    }
    // Pictures itself is watched too (with evidence), so the prefix trick goes one level up.
    const QString pictures = QFileInfo(folder).path();
    // As plain text "/h/PicturesEvil/a.png" starts with "/h/Pictures", although it is not inside
    // that folder.
    const QString sibling = pictures + QStringLiteral("Evil");
    ASSERT_TRUE(QDir().mkpath(sibling));
    const QByteArray siblingDigest = writeFile(sibling + QStringLiteral("/a.png"), "evil");
    const FolderCleaner::Item changed = make(QStringLiteral("changed.png"));
    // The item keeps the digest of "pixelschanged.png" while the disk now holds "edited since".
    writeFile(changed.path, "edited since");

    struct Case {
        const char *name;
        FolderCleaner::Item item;
    };
    // Where the file exists, the digest given is the right one, except for the changed file, the
    // missing digest and the folder itself. A refusal therefore comes from the path or the kind of
    // file, not from a mismatch.
    const std::vector<Case> cases {
        { "a step up", { folder + QStringLiteral("/sub/../real.png"), real.sha256 } },
        { "a doubled slash", { folder + QStringLiteral("//real.png"), real.sha256 } },
        { "a relative path", { QStringLiteral("real.png"), real.sha256 } },
        { "a link to a file outside", { folder + QStringLiteral("/link.png"), outsideDigest } },
        { "a file behind a linked folder",
            { folder + QStringLiteral("/linkdir/elsewhere.png"), outsideDigest } },
        { "a file outside the folder", { outsideFile, outsideDigest } },
        { "a sibling folder sharing the prefix", { sibling + QStringLiteral("/a.png"), siblingDigest } },
        { "changed content", changed },
        { "a FIFO", { fifo, Sha256::hash("") } },
        { "a name that is not UTF-8", { QFile::decodeName(rawName), Sha256::hash("cafe") } },
        { "a file that is gone", { folder + QStringLiteral("/gone.png"), real.sha256 } },
        { "no digest", { real.path, QByteArray() } },
        { "the folder itself", { folder, real.sha256 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(wait(FolderCleaner::existingFiles({ c.item })).empty());
        // The result reads as files moved, bytes moved and files failed. Several cases point at
        // real.png, so a wrongful move in one of them would also disturb the later ones.
        EXPECT_EQ(wait(FolderCleaner::moveToTrash({ c.item })), (FolderCleaner::Result { 0, 0, 1 }));
    }
    EXPECT_TRUE(QFile::exists(real.path));
    EXPECT_TRUE(QFile::exists(outsideFile));
    // QFile::exists follows a link and would answer for its target; isSymLink looks at the entry
    // itself.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/link.png")).isSymLink());
    EXPECT_TRUE(QFile::exists(changed.path));
    EXPECT_TRUE(QFile::exists(sibling + QStringLiteral("/a.png")));
    struct stat status { };
    // lstat neither opens the FIFO nor follows a link, and it accepts the raw bytes of the name
    // checked next.
    EXPECT_EQ(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_EQ(::lstat(rawName.constData(), &status), 0);
    ::unlink(rawName.constData()); // beyond QDir, which cannot spell the name
    // This folder lies beside Pictures, where TearDown does not reach.
    QDir(sibling).removeRecursively();
}

TEST_F(FolderCleanerTest, GenuineFilesLandInTheTrashWithTheirTrashInfo)
{
    // The spaces in this name make the plain and the percent-encoded path differ in the .trashinfo
    // check below.
    const FolderCleaner::Item a = make(QStringLiteral("Screenshot from 2025-03-01 08-00-00.png"), "aaaa");
    const FolderCleaner::Item b = make(QStringLiteral("b.png"), "bbbbbbbb");
    const FolderCleaner::Item gone { folder + QStringLiteral("/gone.png"), a.sha256 };
    // The sizes are read before the move because the files leave these paths. The first holds 4 +
    // 39 = 43 bytes and the second 8 + 5 = 13, so 56 bytes are expected to move.
    const int64_t sizeA = QFileInfo(a.path).size(), sizeB = QFileInfo(b.path).size();

    // The missing file sits between the two real ones: it is dropped here, adds nothing to the
    // total size, and counts as one failure in the move without stopping the file after it.
    EXPECT_EQ(
        wait(FolderCleaner::existingFiles({ a, gone, b })), (std::vector<FolderCleaner::Item> { a, b }));
    EXPECT_EQ(FolderCleaner::totalSize({ a.path, gone.path, b.path }), sizeA + sizeB);
    EXPECT_EQ(
        wait(FolderCleaner::moveToTrash({ a, gone, b })), (FolderCleaner::Result { 2, sizeA + sizeB, 1 }));

    for (const FolderCleaner::Item &item : { a, b }) {
        const QString name = QFileInfo(item.path).fileName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QFile::exists(item.path));
        QFile trashed(trashFolder() + QStringLiteral("/files/") + name);
        ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
        // The digest dates from the file's creation, so a match shows that the content came
        // through the move unchanged.
        EXPECT_EQ(Sha256::hash(trashed.readAll()), item.sha256);
        QFile info(trashFolder() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(info.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("DeletionDate="))) << text.toStdString();
        // Qt writes the path as it is; the XDG format asks for it URL-encoded. Either names the file.
        EXPECT_TRUE(text.contains(QStringLiteral("Path=") + item.path)
            || text.contains(
                QStringLiteral("Path=") + QString::fromUtf8(QUrl::toPercentEncoding(item.path, "/"))))
            << text.toStdString();
    }
    // An empty request neither moves nor fails anything.
    EXPECT_EQ(wait(FolderCleaner::moveToTrash({})), (FolderCleaner::Result {}));
}

TEST_F(FolderCleanerTest, AGrantedFolderIsTheOnlyWatchedOneAndAReplacedGrantCountsNone)
{
    // This file is genuine and would qualify without a grant. Once a grant is stored, its folder
    // is no longer watched.
    const FolderCleaner::Item inDesktopFolder = make(QStringLiteral("desktop.png"));
    QTemporaryDir granted;
    const QString grantedPath = QFileInfo(granted.path()).canonicalFilePath();
    const FolderCleaner::Item inGranted { grantedPath + QStringLiteral("/granted.png"),
        writeFile(grantedPath + QStringLiteral("/granted.png"), "granted") };
    QSettings settings(AppIdentity::organizationName(), AppIdentity::applicationName());
    settings.setValue(
        QLatin1String(ImportCoordinator::folderGrantKey), FolderGrant::make(grantedPath)->encode());
    // Writes the change out before the cleaner's static functions load the grant.
    settings.sync();

    EXPECT_EQ(FolderCleaner::watchedFolders(FolderCleaner::storedFolderGrant()), QStringList { grantedPath });
    EXPECT_EQ(wait(FolderCleaner::existingFiles({ inDesktopFolder, inGranted })),
        (std::vector<FolderCleaner::Item> { inGranted }));

    // The same path, another folder: the grant no longer holds and nothing qualifies.
    FolderGrant stale = *FolderGrant::make(grantedPath);
    // An inode one higher than the folder's own plays a folder that was removed and created again
    // under the same path.
    stale.inode += 1;
    settings.setValue(QLatin1String(ImportCoordinator::folderGrantKey), stale.encode());
    settings.sync();
    // The list is empty rather than back to the screenshot folder: a grant that no longer holds
    // does not bring the default folders back.
    EXPECT_TRUE(FolderCleaner::watchedFolders(FolderCleaner::storedFolderGrant()).isEmpty());
    EXPECT_EQ(wait(FolderCleaner::moveToTrash({ inGranted })), (FolderCleaner::Result { 0, 0, 1 }));
    EXPECT_TRUE(QFile::exists(inGranted.path));
}

// "/a/bc/c.png" begins with the text "/a/b", but the next character is "c" and not a slash. A
// folder is not inside itself, nor is its parent. The root already ends in a slash, so adding
// another before comparing would wrongly refuse "/x.png".
TEST(FolderCleanerPaths, InsideComparesWholeComponents)
{
    EXPECT_TRUE(FolderCleaner::isInside(QStringLiteral("/a/b/c.png"), QStringLiteral("/a/b")));
    EXPECT_TRUE(FolderCleaner::isInside(QStringLiteral("/a/b/d/c.png"), QStringLiteral("/a/b")));
    EXPECT_FALSE(FolderCleaner::isInside(QStringLiteral("/a/bc/c.png"), QStringLiteral("/a/b")));
    EXPECT_FALSE(FolderCleaner::isInside(QStringLiteral("/a/b"), QStringLiteral("/a/b")));
    EXPECT_FALSE(FolderCleaner::isInside(QStringLiteral("/a"), QStringLiteral("/a/b")));
    EXPECT_TRUE(FolderCleaner::isInside(QStringLiteral("/x.png"), QStringLiteral("/")));
}

} // namespace
} // namespace tessaly::test
