// The listing of screenshot folders, the file facts behind it, the pictures folder of the XDG
// user directories, the folder grant and the backfill cursor.

#include "tests/Ingestion/IngestionTestSupport.h"

#include "Ingestion/FileFacts.h"
#include "Ingestion/FolderGrant.h"
#include "Ingestion/ScreenshotFinder.h"
#include "Ingestion/ScreenshotFolderBackfillCursor.h"
#include "Ingestion/XdgUserDirs.h"

#include <QSettings>
#include <QTemporaryDir>

#include <span>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

using namespace tessaly::test;

// Keeps the order and any repeated names of the listing, so tests can check the sorting with it.
QStringList names(const std::vector<ScreenshotMeta> &metas)
{
    QStringList list;
    for (const auto &meta : metas)
        list << QFileInfo(meta.path).fileName();
    return list;
}

// For checks where the order may differ between file systems. The named list is needed because
// both iterators must come from the same container.
QSet<QString> nameSet(const std::vector<ScreenshotMeta> &metas)
{
    const QStringList list = names(metas);
    return QSet<QString>(list.begin(), list.end());
}

// Puts wanted files next to one example of each kind to be left out, then checks names and order
// separately.
TEST(ScreenshotFinder, ListsOnlyScreenshotFilesOfTheFolderItselfNewestFirst)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QDateTime base(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const QByteArray image = png(4, 4);
    // The content is the same PNG for the .jpg name too: a folder listed without the evidence
    // check goes by the name and kind of file.
    writeFile(dir.path(), QStringLiteral("old.png"), image, base);
    writeFile(dir.path(), QStringLiteral("new.jpg"), image, base.addSecs(60));
    writeFile(dir.path(), QStringLiteral("SHOUT.HEIC"), QByteArray("heic bytes"), base.addSecs(30));
    writeFile(dir.path(), QStringLiteral("anim.gif"), image);
    writeFile(dir.path(), QStringLiteral(".hidden.png"), image);
    // A line break is legal in a Linux file name, so such a file has to be listed like the others.
    writeFile(dir.path(), QStringLiteral("line\nbreak.png"), image, base.addSecs(10));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // A directory with an image's name, to show that the extension alone is not enough. The
    // picture inside "sub" shows that the listing does not descend.
    QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
    writeFile(dir.path() + QStringLiteral("/sub"), QStringLiteral("inner.png"), image);
    // A link out of the folder, a FIFO and a name that is not valid UTF-8 are never listed.
    const QString secret = writeFile(outside.path(), QStringLiteral("secret.png"), image);
    // The target is a real PNG with a fitting name, so being a link is the only reason left to
    // skip it.
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(),
                  QFile::encodeName(dir.filePath("link.png")).constData()),
        0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a listing that simply
    // opened it would hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);
    // Made with the system call from raw bytes, because a QString could not carry this name
    // unchanged to the disk.
    const QByteArray badName = QFile::encodeName(dir.path()) + "/bad\xff\xfe.png";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A file above the import's size limit (sparse: costs no disk).
    const QString huge = writeFile(dir.path(), QStringLiteral("huge.png"), QByteArray());
    // One byte above the limit, the smallest size that must be refused.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), FileFacts::maxImageBytes + 1), 0);

    const auto metas = ScreenshotFinder::list(ScreenshotFinder::Folder { dir.path(), false });
    // Creation is the birth time where the file system keeps it (then all are "now" and in
    // listing order), else the modification time; compare as a set and check the dates' order.
    // HEIC is listed (upper-case extension too) only where an image plugin reads it.
    QSet<QString> expected { "old.png", "new.jpg", "line\nbreak.png" };
    if (ScreenshotFinder::canReadHeif())
        expected.insert(QStringLiteral("SHOUT.HEIC"));
    EXPECT_EQ(nameSet(metas), expected);
    // Equal dates are allowed, since files made in quick succession can share a timestamp.
    for (size_t i = 1; i < metas.size(); ++i)
        EXPECT_GE(metas[i - 1].createdAt, metas[i].createdAt);
    for (const auto &meta : metas)
        EXPECT_TRUE(meta.modifiedAt.isValid());
}

// HEIC files must be left out where nothing can decode them, and repeated listings must not repeat
// the log line.
TEST(ScreenshotFinder, WithoutAHeifPluginHeicFilesAreSkippedWithOneLogLine)
{
    if (ScreenshotFinder::canReadHeif())
        GTEST_SKIP() << "an image plugin reads HEIF here";
    QTemporaryDir dir;
    writeFile(
        dir.path(), QStringLiteral("Screenshot from 2024-05-01 10-00-00.heic"), QByteArray("heic bytes"));
    writeFile(
        dir.path(), QStringLiteral("Screenshot from 2024-05-01 10-00-01.HEIF"), QByteArray("heif bytes"));
    writeFile(dir.path(), QStringLiteral("Screenshot from 2024-05-01 10-00-02.png"), png(4, 4));
    QStringList lines;
    // Qt's message handler is a plain function pointer, so the lambda can't capture anything; a
    // static pointer is its way to reach the local list.
    static QStringList *capture = nullptr;
    capture = &lines;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
              if (capture && text.contains(QStringLiteral("HEIC")))
                  capture->append(text);
          });
    // The second pass would log again if the message were tied to a listing and not to the
    // process. The check is an EXPECT so that a failure still reaches the lines that restore the
    // handler.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(names(ScreenshotFinder::list(ScreenshotFinder::Folder { dir.path(), false })),
            QStringList { QStringLiteral("Screenshot from 2024-05-01 10-00-02.png") });
    // The old handler has to be back, and the pointer cleared, before the local list goes out of
    // scope; a later message would otherwise write to a dead object.
    qInstallMessageHandler(previous);
    capture = nullptr;
    // Once per process: an earlier test may already have said it.
    EXPECT_LE(lines.size(), 1);
}

// One file for each case: evidence in the name, evidence in the Software text, camera fields, and
// a Software text that names a drawing program. Only the first two count as screenshots.
TEST(ScreenshotFinder, APicturesFolderYieldsOnlyFilesWithScreenshotEvidence)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("Screenshot from 2024-05-01 10-11-12.png"), png(4, 4));
    writeFile(dir.path(), QStringLiteral("export.png"), png(4, 4, 1, { { "Software", "gnome-screenshot" } }));
    writeFile(dir.path(), QStringLiteral("holiday.jpg"),
        jpegWithExif(4, 4, QByteArray("Canon"), QByteArray("EOS R6")));
    writeFile(dir.path(), QStringLiteral("drawing.png"), png(4, 4, 2, { { "Software", "Krita" } }));
    // The second field is true here, which turns on the evidence check; the other tests pass false
    // and get files with plain names as well.
    const auto metas = ScreenshotFinder::list(ScreenshotFinder::Folder { dir.path(), true });
    EXPECT_EQ(nameSet(metas), (QSet<QString> { "Screenshot from 2024-05-01 10-11-12.png", "export.png" }));
}

// A folder that has gone is an ordinary case for the caller: the result is an empty list, not an
// error.
TEST(ScreenshotFinder, AMissingFolderListsAsEmpty)
{
    EXPECT_TRUE(
        ScreenshotFinder::list(ScreenshotFinder::Folder { QStringLiteral("/nonexistent/folder"), false })
            .empty());
}

// A refused file gives nullopt, which differs from an empty byte array, so callers can tell a
// refusal from an empty file.
TEST(FileFacts, ReadsOnlyRegularFilesWithinTheLimitAndNeverThroughALink)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir.path(), QStringLiteral("a.png"), QByteArray("12345"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath("l.png")).constData()),
        0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("p.png")).constData(), 0600), 0);
    EXPECT_EQ(FileFacts::readRegularFile(file), QByteArray("12345"));
    // The file has five bytes, so a limit of four refuses it whole and does not return a shortened
    // content. readHead below is the call that cuts: two bytes asked, "12" returned.
    EXPECT_EQ(FileFacts::readRegularFile(file, 4), std::nullopt);
    EXPECT_EQ(FileFacts::readRegularFile(dir.filePath("l.png")), std::nullopt);
    // The last argument allows following a link; without it the same path gives nothing, as the
    // line before shows.
    EXPECT_EQ(FileFacts::readRegularFile(dir.filePath("l.png"), FileFacts::maxImageBytes, true),
        QByteArray("12345"));
    EXPECT_EQ(FileFacts::readRegularFile(dir.filePath("p.png")), std::nullopt);
    EXPECT_EQ(FileFacts::readRegularFile(dir.path()), std::nullopt);
    EXPECT_EQ(FileFacts::readHead(file, 2), QByteArray("12"));
}

// The sources are added from the weakest to the strongest, and each one must win over those
// already there.
TEST(XdgUserDirs, ThePicturesFolderFollowsTheVariableThenTheFileThenHome)
{
    QTemporaryDir home;
    // An environment built by hand keeps the result independent of the account that runs the
    // tests.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    EXPECT_EQ(XdgUserDirs::picturesDirectory(env), home.path() + "/Pictures");

    QDir(home.path()).mkpath(QStringLiteral(".config"));
    // The comment and the desktop entry must be passed over, and $HOME in the value must be
    // replaced by the home folder from the environment.
    writeFile(home.path() + "/.config", QStringLiteral("user-dirs.dirs"),
        QByteArray(
            "# written by "
            "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"));
    EXPECT_EQ(XdgUserDirs::picturesDirectory(env), home.path() + "/Bilder");
    EXPECT_EQ(XdgUserDirs::screenshotsDirectory(env), home.path() + "/Bilder/Screenshots");

    // The file still names Bilder at this point, so the result shows that the variable goes first.
    env.insert(QStringLiteral("XDG_PICTURES_DIR"), QStringLiteral("/srv/pics"));
    EXPECT_EQ(XdgUserDirs::picturesDirectory(env), QStringLiteral("/srv/pics"));

    // A value that is neither absolute nor based on $HOME is refused with a null string.
    EXPECT_EQ(XdgUserDirs::parseUserDirsValue(QStringLiteral("XDG_PICTURES_DIR=\"relative/x\""),
                  QStringLiteral("XDG_PICTURES_DIR"), home.path()),
        QString());
    // The path is normalised after $HOME is replaced: /home/u/../../etc becomes /etc. The result
    // may therefore lie outside the home folder.
    EXPECT_EQ(XdgUserDirs::parseUserDirsValue(QStringLiteral("XDG_PICTURES_DIR=\"$HOME/../../etc\""),
                  QStringLiteral("XDG_PICTURES_DIR"), QStringLiteral("/home/u")),
        QStringLiteral("/etc"));
}

// Follows one grant through three states of its path: unchanged, gone, and taken by another
// folder.
TEST(FolderGrant, AReplacedOrMovedFolderNoLongerMatches)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("Shots"));
    ASSERT_TRUE(QDir().mkdir(path));
    const auto grant = FolderGrant::make(path);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->check(), FolderGrant::Check::same);
    // Encoding and decoding must give an equal grant. A relative path is refused even with device
    // and inode present, and bytes that are no JSON give nothing.
    EXPECT_EQ(FolderGrant::decode(grant->encode()), grant);
    EXPECT_EQ(FolderGrant::decode(QByteArray("{\"path\":\"relative\",\"device\":\"1\",\"inode\":\"2\"}")),
        std::nullopt);
    EXPECT_EQ(FolderGrant::decode(QByteArray("garbage")), std::nullopt);

    // The folder still exists under its new name, but the grant is checked at its stored path, so
    // it counts as missing.
    ASSERT_TRUE(QDir().rename(path, root.filePath(QStringLiteral("Moved"))));
    EXPECT_EQ(grant->check(), FolderGrant::Check::missing);
    // The moved folder still holds its inode, so the new one at the old path is certain to get a
    // different number. Deleting the first folder instead could let the file system hand the same
    // number out again.
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_EQ(grant->check(), FolderGrant::Check::replaced);
}

// Covers the stored form, the limit on entries, and damaged or cleared settings.
TEST(ScreenshotFolderBackfillCursor, StoresSecondsSince2001AndKeepsTheLatest5000)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    ScreenshotFolderBackfillCursor cursor(settings);
    EXPECT_TRUE(cursor.load().isEmpty());

    // Stored times count from the start of 2001 in UTC, not from 1970: ten seconds later is
    // written as 10.
    const QDateTime origin(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(ScreenshotFolderBackfillCursor::encode({ { QStringLiteral("/a.png"), origin.addSecs(10) } }),
        QByteArray("{\"/a.png\":10}"));

    ScreenshotFolderBackfillCursor::Map map;
    // One entry more than the limit, dated 0 to 5000 seconds after the origin. Only the oldest,
    // /s/0.png, may be dropped on saving.
    for (int i = 0; i < 5001; ++i)
        map.insert(QStringLiteral("/s/%1.png").arg(i), origin.addSecs(i));
    cursor.save(map);
    const auto loaded = cursor.load();
    EXPECT_EQ(loaded.size(), 5000);
    EXPECT_FALSE(loaded.contains(QStringLiteral("/s/0.png")));
    EXPECT_EQ(loaded.value(QStringLiteral("/s/5000.png")), origin.addSecs(5000));

    // Unreadable content loads as an empty map, the same as a cursor that was never saved.
    settings.setValue(QLatin1String(ScreenshotFolderBackfillCursor::key), QByteArray("not json"));
    EXPECT_TRUE(cursor.load().isEmpty());
    // reset removes the key itself and does not store an empty map.
    cursor.reset();
    EXPECT_FALSE(settings.contains(QLatin1String(ScreenshotFolderBackfillCursor::key)));
}

// A folder of many files is listed as dates and serial numbers, and names are found again a
// slice at a time: the same files in the same order as the full listing, and a file renamed,
// removed or replaced in between is judged as it is now.
TEST(ScreenshotFinder, AListingWithoutNamesResolvesSliceBySliceAsTheFullListingDoes)
{
    QTemporaryDir dir;
    const ScreenshotFinder::Folder folder { dir.path(), false };
    const QDateTime base(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < 12; ++i)
        writeFile(dir.path(), QStringLiteral("shot-%1.png").arg(i), png(4, 4, i), base.addSecs(60 * i));
    // Neither listing may contain this file, so the counts below are about the pictures alone.
    writeFile(dir.path(), QStringLiteral("notes.txt"), QByteArray("text"), base);
    // A second name of one file is the same screenshot, listed once.
    ASSERT_EQ(::link(QFile::encodeName(dir.filePath("shot-3.png")).constData(),
                  QFile::encodeName(dir.filePath("shot-3 copy.png")).constData()),
        0);

    const auto full = ScreenshotFinder::list(folder);
    const auto listed = ScreenshotFinder::listWithoutNames({ folder });
    // Twelve pictures and the second name make 13 in the full listing. The listing without names
    // counts files and not names, so it has 12.
    ASSERT_EQ(full.size(), 13u);
    ASSERT_EQ(listed.size(), 12u);
    std::vector<ScreenshotMeta> resolved;
    // Slices of five split the twelve entries into 5, 5 and 2; the minimum keeps the last span
    // inside the vector.
    for (size_t at = 0; at < listed.size(); at += 5) {
        const std::span<const ScreenshotFinder::Listed> slice(
            listed.data() + at, std::min<size_t>(5, listed.size() - at));
        for (ScreenshotMeta &meta : ScreenshotFinder::resolve({ folder }, slice))
            resolved.push_back(std::move(meta));
    }
    QStringList fullNames = names(full);
    // Either name of the doubly linked file may be the one found again. The copy is removed from
    // one list and renamed in the other, so that both hold shot-3.png once.
    fullNames.removeAll(QStringLiteral("shot-3 copy.png"));
    QStringList resolvedNames = names(resolved);
    resolvedNames.replaceInStrings(QStringLiteral("shot-3 copy.png"), QStringLiteral("shot-3.png"));
    EXPECT_EQ(resolvedNames, fullNames) << "newest first, as the full listing";

    // Between the listing and the slices: one renamed to another screenshot name, one renamed
    // away from any, one removed, one replaced by another file under its name.
    ASSERT_TRUE(QFile::rename(dir.filePath("shot-11.png"), dir.filePath("renamed.png")));
    ASSERT_TRUE(QFile::rename(dir.filePath("shot-10.png"), dir.filePath("shot-10.txt")));
    // The new file is created while the old shot-8.png still exists, so it can't be given the old
    // one's inode number and be taken for the same file.
    writeFile(dir.path(), QStringLiteral("new.tmp"), png(4, 4, 99), base);
    ASSERT_TRUE(QFile::remove(dir.filePath("shot-8.png")));
    ASSERT_TRUE(QFile::rename(dir.filePath("new.tmp"), dir.filePath("shot-8.png")));
    ASSERT_TRUE(QFile::remove(dir.filePath("shot-9.png")));
    QSet<QString> expected = nameSet(full);
    expected.remove(QStringLiteral("shot-3 copy.png"));
    // These four names must be gone: two were renamed, one was removed, and one now belongs to a
    // different file. The first file comes back below under its new name, while the one renamed to
    // .txt does not.
    for (const char *gone : { "shot-11.png", "shot-10.png", "shot-9.png", "shot-8.png" })
        expected.remove(QString::fromLatin1(gone));
    expected.insert(QStringLiteral("renamed.png"));
    // Resolves the listing taken before the changes, this time in one piece; that old listing is
    // what makes the changes visible.
    QSet<QString> now = nameSet(ScreenshotFinder::resolve({ folder }, listed));
    now.remove(QStringLiteral("shot-3 copy.png"));
    EXPECT_EQ(now, expected) << "the file now under shot-8.png is another file: the next listing finds it";
}

} // namespace
} // namespace tessaly
