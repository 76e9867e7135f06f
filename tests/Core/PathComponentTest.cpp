/*
 * Checks the rules for single path components and for paths inside a folder, using real
 * directories and symlinks in a temporary tree. isInsideFolder is tested first on fixed answers.
 * It then serves as the yardstick for CanonicalFolder, which resolves the folder once and is asked
 * about many paths. The quick holdsDirectly check may say no to a path that is inside, but must
 * not say yes to one outside.
 */
#include "Core/PathComponent.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tessaly::CanonicalFolder;
using tessaly::isInsideFolder;
using tessaly::isSinglePathComponent;

TEST(PathComponent, SingleComponent)
{
    struct Case {
        QString name;
        bool single;
    };
    // Only the exact names "." and ".." are special, so "..." passes. The NUL case matters because
    // system calls end a path there: "a" plus NUL would reach the disk as "a".
    const Case cases[] = {
        { QStringLiteral("a"), true },
        { QStringLiteral("..."), true },
        { QStringLiteral(".hidden"), true },
        { QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8.png"), true },
        { QString(), false },
        { QStringLiteral("."), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral("/"), false },
        { QStringLiteral("a") + QChar(u'\0'), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSinglePathComponent(c.name), c.single) << c.name.toStdString();
}

// a/b/c, a/bc and outside below root, with a/b/escape leading outside and alias to a/b/c.
static void makeFolderTree(const QString &root)
{
    // A fatal assertion leaves only this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("a/b/c")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("a/bc")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("outside")));
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/a/b/escape")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a/b/c"), root + QStringLiteral("/alias")));
}

TEST(PathComponent, InsideFolderComparesComponents)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_NO_FATAL_FAILURE(makeFolderTree(root));
    const auto p
        = [&](const char *relative) { return root + QLatin1Char('/') + QString::fromLatin1(relative); };

    // The path comes first, the folder second. Paths that do not exist yet need an answer too, as
    // the next check shows.
    EXPECT_TRUE(isInsideFolder(p("a/b/c"), p("a/b")));
    EXPECT_TRUE(isInsideFolder(p("a/b/not-yet/file"), p("a/b")));
    EXPECT_TRUE(isInsideFolder(p("alias/x"), p("a/b"))); // through a symlink that stays inside
    EXPECT_TRUE(isInsideFolder(p("a/b/c"), p("a/b/")));
    // The text "a/bc" starts with "a/b", so a plain prefix comparison would wrongly accept it.
    EXPECT_FALSE(isInsideFolder(p("a/bc"), p("a/b")));
    EXPECT_FALSE(isInsideFolder(p("a/bc/x"), p("a/b")));
    // A folder does not count as inside itself.
    EXPECT_FALSE(isInsideFolder(p("a/b"), p("a/b")));
    EXPECT_FALSE(isInsideFolder(p("a/b/.."), p("a/b")));
    // Two steps up from a/b/c lead to a, so this is a/x. The next check takes the same way out
    // through a folder that does not exist.
    EXPECT_FALSE(isInsideFolder(p("a/b/c/../../x"), p("a/b")));
    EXPECT_FALSE(isInsideFolder(p("a/b/missing/../../x"), p("a/b")));
    EXPECT_FALSE(isInsideFolder(p("a/b/escape/file"), p("a/b"))); // a symlink leading out
    EXPECT_FALSE(isInsideFolder(p("a"), p("a/b")));
    EXPECT_FALSE(isInsideFolder(QString(), p("a")));
    EXPECT_FALSE(isInsideFolder(p("a/b"), QString()));
}

// A folder resolved once answers every path as isInsideFolder does.
TEST(PathComponent, CanonicalFolderAnswersAsInsideFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_NO_FATAL_FAILURE(makeFolderTree(root));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a/b"), root + QStringLiteral("/folder-alias")));
    const auto p
        = [&](const char *relative) { return root + QLatin1Char('/') + QString::fromLatin1(relative); };
    // Six folders against 17 paths give 102 pairs, including a missing folder, a symlinked one and
    // empty strings on both sides.
    const QString folders[] = { p("a/b"), p("a/b/"), p("folder-alias"), p("a"), p("missing"), QString() };
    const QString paths[] = { p("a/b/c"), p("a/b/not-yet/file"), p("alias/x"), p("a/bc"), p("a/bc/x"), p("a/b"),
        p("a/b/escape"), p("a/b/new-name"), p("folder-alias/c"), p("folder-alias/escape"),
        p("a/b/.."), p("a/b/c/../../x"), p("a/b/missing/../../x"), p("a/b/escape/file"), p("a"),
        p("missing/x"), QString() };
    for (const QString &folder : folders) {
        const CanonicalFolder resolved(folder);
        for (const QString &path : paths) {
            EXPECT_EQ(resolved.contains(path), isInsideFolder(path, folder))
                << path.toStdString() << " in " << folder.toStdString();
            // A path that is already canonical must get the same answer as its original spelling.
            EXPECT_EQ(resolved.contains(CanonicalFolder::canonicalPath(path)), isInsideFolder(path, folder))
                << path.toStdString() << " in " << folder.toStdString();
            // The quick check never admits what the full one refuses.
            if (resolved.holdsDirectly(path))
                EXPECT_TRUE(isInsideFolder(path, folder)) << path.toStdString() << " in " << folder.toStdString();
        }
    }
    struct Direct {
        const char *path;
        bool held;
    };
    // False here means only that the quick check cannot tell: a/b/c/deeper lies inside a/b and is
    // still refused, so callers need contains() for the final answer.
    const Direct direct[] = {
        { "a/b/c", true }, // a folder straight in it
        { "a/b/new-name", true }, // not there yet
        { "a/b/escape", false }, // a symlink leading out: resolved the long way
        { "a/b/..", false },
        { "a/b/.", false },
        { "a/b/c/deeper", false }, // not straight in it: the long way
        { "a/bc", false },
    };
    const CanonicalFolder folder(p("a/b"));
    for (const Direct &d : direct)
        EXPECT_EQ(folder.holdsDirectly(p(d.path)), d.held) << d.path;
    // An empty folder followed by "/" is a prefix of "/x", so an empty folder needs its own
    // refusal.
    EXPECT_FALSE(CanonicalFolder(QString()).holdsDirectly(QStringLiteral("/x")));
    EXPECT_TRUE(CanonicalFolder(p("folder-alias")).contains(p("a/b/c"))) << "the folder through a symlink";
    EXPECT_FALSE(CanonicalFolder(QString()).contains(p("a"))) << "no folder holds nothing";
}
