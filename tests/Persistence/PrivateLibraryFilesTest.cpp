/*
 * Checks the permission bits that opening a library leaves on disk: 0700 for its folders and 0600
 * for its files. The tests set up loose modes with chmod, open the database through
 * AppDatabase::open or TempLibrary, and read the result back with modeOf. The last one also
 * captures the persistence log, to see that tightening is reported once and then stays quiet.
 */
#include "AppDatabaseTestSupport.h"
#include "tests/support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Needs a migrated database, since it inserts into the screenshot table. It waits for the write to
// finish, so the files it touches are on disk before their modes are read.
void writeRow(AppDatabase &db)
{
    wait(db.dbWriter().write([](SqlConnection &c) { ScreenshotRow::insert(c, sampleScreenshot(1)); }));
}

} // namespace

TEST(PrivateLibraryFiles, AFirstOpenMakesEveryFolderAndFileOfTheLibraryPrivate)
{
    QTemporaryDir home;
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    // Neither the data home nor the library folder exists yet.
    const QString data = home.filePath(QStringLiteral("share"));
    const QString folder = data + QStringLiteral("/Tessaly");
    const QString path = folder + QStringLiteral("/tessaly.sqlite");

    auto db = wait(AppDatabase::open(path));
    db->migrate();
    writeRow(*db);

    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(home.path()), 0755); // a folder that existed before is not ours to change
    // SQLite normally removes -wal and -shm when the last connection closes, so db has to stay
    // open while these modes are read.
    for (const char *suffix : { "", "-wal", "-shm" })
        EXPECT_EQ(modeOf(path + QLatin1String(suffix)), 0600) << suffix;
}

TEST(PrivateLibraryFiles, TheCopySavedBeforeAnEraseIsPrivate)
{
    TempLibrary library;
    library.insert(sampleScreenshot(1));
    // The added column makes the stored schema differ from the expected one, which is what leads
    // the next open to save a copy and erase.
    library.write([](SqlConnection &c) { c.executeScript(QStringLiteral("ALTER TABLE screenshot ADD COLUMN extra TEXT")); });
    library.close();
    ::chmod(QFile::encodeName(library.folder()).constData(), 0755); // to see the copy's own mode

    library.open();

    const QStringList copies = QDir(library.folder()).entryList({ QStringLiteral("*-before-erase-*") }, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(modeOf(library.folder() + QLatin1Char('/') + copies[0]), 0600);
}

TEST(PrivateLibraryFiles, AnExistingLibraryOpenToOthersIsTightenedAtOpenAndLoggedOnce)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Tessaly"));
    const QString path = folder + QStringLiteral("/tessaly.sqlite");
    {
        // The inner scope closes this connection before the modes are loosened.
        auto db = wait(AppDatabase::open(path));
        db->migrate();
        writeRow(*db);
    }
    const QString copy = folder + QStringLiteral("/tessaly-before-erase-20250101-000000.sqlite");
    QFile(copy).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const QString &file : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), copy })
        ::chmod(QFile::encodeName(file).constData(), 0644);

    // Capturing starts after the setup, so messages of the first open are not counted.
    PersistenceLogCapture log;
    auto db = wait(AppDatabase::open(path));

    EXPECT_EQ(modeOf(folder), 0700);
    for (const QString &file : { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), copy })
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    const auto messages = log.taken();
    // The folder and several files were open to others, yet the whole open gives a single message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("readable by other users")));

    // Once private, a further open has nothing to say.
    db.reset();
    PersistenceLogCapture quiet;
    db = wait(AppDatabase::open(path));
    EXPECT_TRUE(quiet.taken().empty());
}
