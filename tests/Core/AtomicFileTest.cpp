/*
 * Puts content on disk through AtomicFile's write and writeThenFlush, each test in a temporary
 * folder of its own, and then inspects the disk as well as the returned result. Content is read
 * back, permission bits are taken from stat, and the folder listing shows whether a temporary file
 * was left beside the target. Failures are provoked by a callback that returns an error, a missing
 * parent, a read-only folder and a folder standing at the target path.
 */
#include "Core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tessaly::AtomicFile;

namespace {

// A file that cannot be opened yields a marker rather than empty bytes, so it cannot pass for an
// empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString &path)
{
    // The result of stat is ignored: if it fails, the zeroed struct gives mode 0, which matches
    // none of the modes expected below.
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    // The mask drops the file type bits, so a regular file's 0100600 compares as 0600.
    return info.st_mode & 07777;
}

QStringList entries(const QString &folder)
{
    // Hidden entries are included because a leftover temporary file may have a name that starts
    // with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFile, WritesAndReplacesWithPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(AtomicFile::write(path, "first").ok());
    EXPECT_EQ(readAll(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);
    // The file being replaced has mode 0600, so 0644 afterwards shows that the mode comes from the
    // call and not from the old file.
    ASSERT_TRUE(AtomicFile::write(path, "second, longer", 0644).ok());
    EXPECT_EQ(readAll(path), "second, longer");
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("state.json") });
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    ASSERT_TRUE(AtomicFile::write(path, "old").ok());
    // The callback writes before it fails, so there is partial content that must not reach the
    // target.
    const auto failing = AtomicFile::write(path, [](QIODevice &device) -> tessaly::Result<void> {
        device.write("partial new content");
        return tessaly::makeError(QStringLiteral("encoder failed"));
    });
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error().message, QStringLiteral("encoder failed"));
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("state.json") });
}

TEST(AtomicFile, MissingOrReadOnlyFolderFails)
{
    QTemporaryDir dir;
    EXPECT_FALSE(AtomicFile::write(dir.filePath(QStringLiteral("missing/file")), "x").ok());
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    // The old file has to be created before the folder loses its write permission.
    ASSERT_TRUE(AtomicFile::write(locked + QStringLiteral("/file"), "old").ok());
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    if (::geteuid() != 0) { // root ignores folder permissions
        EXPECT_FALSE(AtomicFile::write(locked + QStringLiteral("/file"), "new").ok());
        EXPECT_EQ(readAll(locked + QStringLiteral("/file")), "old");
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    // Write permission is restored by now, which also lets QTemporaryDir delete the folder.
    EXPECT_EQ(entries(locked), QStringList { QStringLiteral("file") });
    // The target is a folder: rename refuses, the temporary file goes.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
    EXPECT_FALSE(AtomicFile::write(dir.filePath(QStringLiteral("folder")), "x").ok());
    EXPECT_EQ(entries(dir.path()), (QStringList { QStringLiteral("folder"), QStringLiteral("locked") }));
}

// The file named before it is flushed: whole when the call returns, with its permissions, and
// nothing left behind when it cannot be written or named.
TEST(AtomicFile, WriteThenFlushLeavesTheWholeFileOrNothing)
{
    QTemporaryDir dir;
    const QByteArray content(300'000, 'p');
    const QString path = dir.filePath(QStringLiteral("original.png"));
    ASSERT_TRUE(AtomicFile::writeThenFlush(path, content, 0644).ok());
    EXPECT_EQ(readAll(path), content);
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entries(dir.path()), QStringList { QStringLiteral("original.png") });

    EXPECT_FALSE(AtomicFile::writeThenFlush(dir.filePath(QStringLiteral("missing/file.png")), "x").ok());
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
    EXPECT_FALSE(AtomicFile::writeThenFlush(dir.filePath(QStringLiteral("folder")), "x").ok());
    EXPECT_EQ(
        entries(dir.path()), (QStringList { QStringLiteral("folder"), QStringLiteral("original.png") }));
}
