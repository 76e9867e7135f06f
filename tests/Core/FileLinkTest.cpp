/*
 * Tests when FileLink may give a file a second name and what is left on disk when it refuses.
 * Outcomes are judged by file identity as well as by the returned flag, because a copy with equal
 * bytes is not a link. The later tests cover a path whose file was swapped after it was opened,
 * and renaming over a name that may already belong to the same file.
 */
#include "Core/FileLink.h"

#include "tests/support/FileIdentity.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using tessaly::FileLink;
using namespace tessaly::test;

namespace {

// The marker keeps an unreadable file from comparing equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(FileLink, LinksOnlyAPrivateRegularFileOfOursOnTheSameFileSystem)
{
    QTemporaryDir dir;
    // May hold nothing, in which case the case that needs a second file system is left out below.
    const auto other = folderOnAnotherFileSystem(dir.path());
    const QString privateFile = dir.filePath(QStringLiteral("private.png"));
    const QString readable = dir.filePath(QStringLiteral("readable.png"));
    const QString executable = dir.filePath(QStringLiteral("executable.png"));
    const QString symbolic = dir.filePath(QStringLiteral("symbolic.png"));
    ASSERT_TRUE(writeFile(privateFile, "pixels"));
    ASSERT_TRUE(writeFile(readable, "pixels", 0644));
    ASSERT_TRUE(writeFile(executable, "pixels", 0700));
    // On Unix QFile::link makes a symbolic link, with the second argument as its name.
    ASSERT_TRUE(QFile::link(privateFile, symbolic));
    struct Case {
        const char *what;
        QString source;
        QString destination;
        bool linked;
    };
    std::vector<Case> cases {
        { "a private file", privateFile, dir.filePath(QStringLiteral("a")), true },
        { "a file others may read", readable, dir.filePath(QStringLiteral("b")), false },
        { "a file with other bits", executable, dir.filePath(QStringLiteral("c")), false },
        { "a symbolic link to a private file", symbolic, dir.filePath(QStringLiteral("d")), false },
        { "a missing file", dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("e")), false },
        { "onto an existing name", privateFile, readable, false },
    };
    if (other)
        cases.push_back({ "to another file system", privateFile, other->filePath(QStringLiteral("f")), false });
    for (const Case &c : cases) {
        // Noted before the attempt: "onto an existing name" has a destination that was there
        // already, so the check for leftovers must not apply to it.
        const bool existed = QFile::exists(c.destination);
        EXPECT_EQ(FileLink::link(QFile::encodeName(c.source), QFile::encodeName(c.destination)), c.linked)
            << c.what;
        // Private and readable files hold the same bytes, so comparing content could not tell a
        // refused link from a made one.
        EXPECT_EQ(sameFile(c.source, c.destination), c.linked) << c.what;
        if (!c.linked && !existed) {
            EXPECT_FALSE(fileIdentity(c.destination)) << c.what << ": a refusal leaves nothing behind";
        }
    }
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("a"))), "pixels");
}

TEST(FileLink, ALinkOfAFileReplacedSinceItWasOpenedIsTakenBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(writeFile(path, "first"));
    // The open descriptor stays with the first file after the rename below, while the path then
    // names the second.
    QFile opened(path);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // Replaced by a rename, as every writer of ours replaces a file.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("next")), "second"));
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("next"))).constData(),
                  QFile::encodeName(path).constData()),
        0);
    const QString name = dir.filePath(QStringLiteral("linked"));
    // Descriptor and path now stand for different files, so the call must fail and leave no new
    // name.
    EXPECT_FALSE(FileLink::linkOpened(opened.handle(), QFile::encodeName(path), QFile::encodeName(name)));
    EXPECT_FALSE(fileIdentity(name));
}

TEST(FileLink, RenamingOneNameOfAFileOverAnotherLeavesOneName)
{
    QTemporaryDir dir;
    const QString placed = dir.filePath(QStringLiteral("placed"));
    const QString staged = dir.filePath(QStringLiteral(".staged"));
    const QString fresh = dir.filePath(QStringLiteral(".fresh"));
    ASSERT_TRUE(writeFile(placed, "pixels"));
    // From here "placed" and ".staged" are two names of one file.
    ASSERT_TRUE(FileLink::link(QFile::encodeName(placed), QFile::encodeName(staged)));
    ASSERT_TRUE(writeFile(fresh, "other"));

    // POSIX rename does nothing and reports success when both names belong to the same file, which
    // would leave ".staged" behind; renameOver has to remove it all the same.
    EXPECT_TRUE(FileLink::renameOver(QFile::encodeName(staged), QFile::encodeName(placed)));
    EXPECT_FALSE(fileIdentity(staged));
    EXPECT_EQ(readAll(placed), "pixels");
    // These are two different files, so this is an ordinary replacement and the content changes.
    EXPECT_TRUE(FileLink::renameOver(QFile::encodeName(fresh), QFile::encodeName(placed)));
    EXPECT_FALSE(fileIdentity(fresh));
    EXPECT_EQ(readAll(placed), "other");
    // The source name went away with the previous rename, so a missing source is reported as
    // failure.
    EXPECT_FALSE(FileLink::renameOver(QFile::encodeName(fresh), QFile::encodeName(placed)));
}
