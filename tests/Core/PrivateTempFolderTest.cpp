/*
 * Exercises the private temporary folder on the real file system: where its base lies, which modes
 * it gets, what it refuses and what a purge removes. Most tests share one base below the isolated
 * test home, so entries left by one test are still there for the next and the names must differ.
 * RuntimeDirOverride changes the environment of the whole process for the length of a scope.
 */
#include "Core/PrivateTempFolder.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

using tessaly::PrivateTempFolder;

namespace {

// Uses lstat so that a symlink is reported as itself and not as its target. The mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed lstat yields mode 0, which matches neither 0700 nor 0600.
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Points XDG_RUNTIME_DIR elsewhere for one test.
class RuntimeDirOverride {
public:
    explicit RuntimeDirOverride(const QByteArray &value)
        : m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        // Null and empty differ here: a null array removes the variable, an empty one sets it to
        // an empty string.
        if (value.isNull())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", value.constData(), 1);
    }
    // Runs also when a fatal assertion leaves the test early, so the override does not leak into
    // later tests.
    ~RuntimeDirOverride() { ::setenv("XDG_RUNTIME_DIR", m_old.constData(), 1); }

private:
    QByteArray m_old;
};

} // namespace

TEST(PrivateTempFolder, BaseIsAPrivateFolderBelowTheRuntimeDir)
{
    const auto base = PrivateTempFolder::base();
    ASSERT_TRUE(base.ok()) << base.error().message.toStdString();
    EXPECT_EQ(*base, qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tessaly"));
    EXPECT_TRUE(base->startsWith(tessaly::test::isolatedHome()));
    EXPECT_EQ(modeOf(*base), 0700u);
    ::chmod(QFile::encodeName(*base).constData(), 0755);
    // The folder was just opened up to 0755; asking for the base again has to repair the mode, not
    // merely accept the folder.
    ASSERT_TRUE(PrivateTempFolder::base().ok());
    EXPECT_EQ(modeOf(*base), 0700u); // tightened
}

TEST(PrivateTempFolder, FallsBackToTheCacheFolder)
{
    // The braces matter: with parentheses around QByteArray() this line would declare a function
    // and override nothing.
    RuntimeDirOverride noRuntime { QByteArray() };
    const auto base = PrivateTempFolder::base();
    ASSERT_TRUE(base.ok()) << base.error().message.toStdString();
    EXPECT_TRUE(base->endsWith(QStringLiteral("/Tessaly/tmp")));
    EXPECT_TRUE(base->startsWith(tessaly::test::isolatedHome()));
    EXPECT_EQ(modeOf(*base), 0700u);
}

TEST(PrivateTempFolder, RefusesASymlinkOrAFileAsBase)
{
    QTemporaryDir runtime;
    QTemporaryDir elsewhere;
    // Declared after the temporary folders, so the variable is put back before the folder it names
    // is deleted.
    RuntimeDirOverride override(QFile::encodeName(runtime.path()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.filePath(QStringLiteral("tessaly"))));
    EXPECT_FALSE(PrivateTempFolder::base().ok());
    EXPECT_FALSE(PrivateTempFolder::makeSubfolder(QStringLiteral("x")).ok());
    // The refused calls must not have created anything through the link either.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    ASSERT_TRUE(QFile::remove(runtime.filePath(QStringLiteral("tessaly"))));
    QFile file(runtime.filePath(QStringLiteral("tessaly")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(PrivateTempFolder::base().ok());
}

TEST(PrivateTempFolder, SubfoldersAreCheckedLikeTheBase)
{
    const auto folder = PrivateTempFolder::makeSubfolder(QStringLiteral("TessalyDragExports"));
    ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
    EXPECT_EQ(modeOf(*folder), 0700u);
    // Asking again for an existing folder succeeds, so callers need not check for it first.
    EXPECT_TRUE(PrivateTempFolder::makeSubfolder(QStringLiteral("TessalyDragExports")).ok());
    // An empty name or "." would mean the base itself, ".." its parent, and "a/b" more than one
    // level.
    for (const char *bad : { "", ".", "..", "a/b" })
        EXPECT_FALSE(PrivateTempFolder::makeSubfolder(QString::fromLatin1(bad)).ok()) << bad;

    QTemporaryDir elsewhere;
    const QString base = *PrivateTempFolder::base();
    ASSERT_TRUE(QFile::link(elsewhere.path(), base + QStringLiteral("/linked")));
    EXPECT_FALSE(PrivateTempFolder::makeSubfolder(QStringLiteral("linked")).ok());

    if (::geteuid() == 0) { // only root can hand a folder to another user
        const QString foreign = base + QStringLiteral("/foreign");
        ASSERT_TRUE(QDir().mkdir(foreign));
        // The number only has to differ from root's id 0; no such account needs to exist.
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 12345, 12345), 0);
        EXPECT_FALSE(PrivateTempFolder::makeSubfolder(QStringLiteral("foreign")).ok());
    }
}

TEST(PrivateTempFolder, ExclusiveFilesAreNewAndPrivate)
{
    const QString folder = *PrivateTempFolder::makeSubfolder(QStringLiteral("exclusive"));
    auto file = PrivateTempFolder::createExclusiveFile(folder, QStringLiteral("a.png"));
    ASSERT_TRUE(file.ok()) << file.error().message.toStdString();
    EXPECT_EQ((*file)->write("data"), 4);
    (*file)->close();
    EXPECT_EQ(modeOf(folder + QStringLiteral("/a.png")), 0600u);
    EXPECT_FALSE(PrivateTempFolder::createExclusiveFile(folder, QStringLiteral("a.png")).ok());

    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    // The target does not exist. An ordinary creating open would follow the link and make the file
    // there, which the check on target below would reveal.
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/dangling")));
    EXPECT_FALSE(PrivateTempFolder::createExclusiveFile(folder, QStringLiteral("dangling")).ok());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(PrivateTempFolder::createExclusiveFile(folder, QStringLiteral("../escape")).ok());
}

TEST(PrivateTempFolder, PurgeRemovesOnlyPrefixedEntriesAndNeverFollowsLinks)
{
    const QString base = *PrivateTempFolder::base();
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precious"));
    QFile keep(precious);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    const QString exports = *PrivateTempFolder::makeSubfolder(QStringLiteral("PurgeMe-1"));
    ASSERT_TRUE(QDir(exports).mkpath(QStringLiteral("deep/deeper")));
    // One link to the outside lies deep in a purged folder and another directly in the base, so
    // both ways of reaching the precious file are covered.
    ASSERT_TRUE(QFile::link(outside.path(), exports + QStringLiteral("/deep/link-out")));
    // The returned file object is a temporary and is gone after this statement; the file itself
    // stays for the purge to find.
    ASSERT_TRUE((*PrivateTempFolder::createExclusiveFile(base, QStringLiteral("PurgeMe.txt")))->flush());
    ASSERT_TRUE(QFile::link(outside.path(), base + QStringLiteral("/PurgeMe-link")));
    ASSERT_TRUE(PrivateTempFolder::makeSubfolder(QStringLiteral("KeepMe")).ok());

    const auto removed = PrivateTempFolder::purgeLeftovers(QStringLiteral("PurgeMe"));
    ASSERT_TRUE(removed.ok()) << removed.error().message.toStdString();
    // Counts entries of the base only: PurgeMe-1, PurgeMe.txt and PurgeMe-link. The folders and
    // the link inside PurgeMe-1 go with it and add nothing.
    EXPECT_EQ(*removed, 3);
    EXPECT_TRUE(QFile::exists(precious));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/KeepMe")).isDir());
    EXPECT_FALSE(QFileInfo::exists(exports));
    // Asks about the link itself, because an existence check would follow it to its target.
    EXPECT_FALSE(QFileInfo(base + QStringLiteral("/PurgeMe-link")).isSymLink());
    // An empty prefix would match every entry in the base, so it is refused instead of clearing
    // the folder.
    EXPECT_FALSE(PrivateTempFolder::purgeLeftovers(QString()).ok());
    EXPECT_FALSE(PrivateTempFolder::purgeLeftovers(QStringLiteral("a/b")).ok());
}
