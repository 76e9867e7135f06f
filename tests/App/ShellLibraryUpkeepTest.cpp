// What the composition root does for the library's files and settings: crash leftovers are tidied
// once the library's own database is open (deleted only against the database the files were
// written with, moved aside otherwise, and left alone beside a set-aside one), and the library
// wipe reaches the real settings file and the cloud key-value store.

#include "FileStoreTestSupport.h"
#include "ShellTestSupport.h"

#include "Core/Logging.h"
#include "Persistence/Sql/SqlConnection.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <map>

#include <sys/stat.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// What the file store says at open, with its level.
class FileStoreLog {
public:
    FileStoreLog() { s_previous = qInstallMessageHandler(&FileStoreLog::handle); }
    ~FileStoreLog()
    {
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    QStringList warnings() const
    {
        QMutexLocker lock(&s_mutex);
        QStringList texts;
        for (const auto &[type, text] : s_lines)
            if (type == QtWarningMsg)
                texts << text;
        return texts;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && QLatin1String(context.category) == QLatin1String("halvrn7.tessaly.FileStore")) {
            QMutexLocker lock(&s_mutex);
            s_lines.emplace_back(type, PrivateArg::reveal(text));
        }
    }
    static inline QMutex s_mutex;
    static inline std::vector<std::pair<QtMsgType, QString>> s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The launches of the program over one library folder, with real captures in its file folders.
class LibraryLaunches {
public:
    LibraryLaunches() { f.clock.setNow(start); }

    AppServices &launch(std::chrono::hours later)
    {
        quit();
        f.told.clear();
        f.toldText.clear();
        f.clock.setNow(start.addSecs(std::chrono::duration_cast<std::chrono::seconds>(later).count()));
        return f.start(false);
    }
    void quit()
    {
        if (!f.services)
            return;
        f.services->stop();
        f.services.reset();
        drainEvents();
    }
    // A capture through the file store the program uses; the names of its files.
    QStringList capture(int seed)
    {
        const QStringList before = files();
        IngestedScreenshot input;
        input.localId = QStringLiteral("capture-%1").arg(seed);
        input.createdAt = f.clock.now();
        input.imageData = pngBytes(320, 200, seed);
        input.width = 320;
        input.height = 200;
        EXPECT_EQ(wait(f.fileStore.ingest(input, Screenshot::Source::macos, *f.services->store())),
            FileStore::IngestOutcome::inserted);
        wait(f.fileStore.waitForBackgroundWork());
        QStringList added = files();
        added.removeIf([&](const QString &name) { return before.contains(name); });
        EXPECT_EQ(added.size(), 3) << added.join(u' ').toStdString(); // original and two thumbnails
        return added;
    }
    // "originals/<name>" and "thumbs/<name>" of every file in the two folders, hidden ones
    // included, the identity marker left out.
    QStringList files(const QString &base = {}) const
    {
        QStringList names;
        for (const QString &folder : { QStringLiteral("originals"), QStringLiteral("thumbs") }) {
            const QString path = (base.isEmpty() ? f.dir.path() : base) + u'/' + folder;
            for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name))
                if (!FileStore::isMarkerName(name))
                    names << folder + u'/' + name;
        }
        return names;
    }
    QByteArray bytes(const QString &name, const QString &base = {}) const
    {
        QFile file((base.isEmpty() ? f.dir.path() : base) + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString setAsideRoot() const { return f.dir.filePath(QLatin1String(FileStore::setAsideFolderName)); }
    QStringList setAsideFolders() const
    {
        return QDir(setAsideRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The database file and its companions, as a backup tool would copy them.
    void copyDatabase(const QString &to)
    {
        for (const char *suffix : { "", "-wal", "-shm" }) {
            const QString path = f.databasePath() + QLatin1String(suffix);
            if (QFile::exists(path)) {
                ASSERT_TRUE(QFile::copy(path, to + QLatin1String(suffix)));
            }
        }
    }
    void removeDatabase()
    {
        for (const char *suffix : { "", "-wal", "-shm" })
            QFile::remove(f.databasePath() + QLatin1String(suffix));
    }
    void restoreDatabase(const QString &copy)
    {
        removeDatabase();
        for (const char *suffix : { "", "-wal", "-shm" }) {
            if (QFile::exists(copy + QLatin1String(suffix))) {
                ASSERT_TRUE(QFile::copy(copy + QLatin1String(suffix), f.databasePath() + QLatin1String(suffix)));
            }
        }
    }

    const QDateTime start = QDateTime::currentDateTimeUtc();
    ShellFixture f;
};

int modeOf(const QString &path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The library's files are deleted at open only when the database has been theirs since they were
// written; after an erase, with a new or emptied database, or with an older copy restored, the
// files no row names are moved into a private dated folder, and the user is told where.
TEST(ShellLibraryUpkeep, FilesNoRowNamesAreDeletedOnlyAgainstTheDatabaseTheyWereWrittenWith)
{
    enum class Change { none, newerMigration, databaseRemoved, databaseEmptied, olderCopyRestored };
    const struct {
        const char *what;
        Change change;
    } cases[] = {
        { "the same database", Change::none },
        { "erased by its migration", Change::newerMigration },
        { "a new database", Change::databaseRemoved },
        { "a zero-byte database file", Change::databaseEmptied },
        { "a copy restored from before the last launch", Change::olderCopyRestored },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LibraryLaunches library;
        const QString copy = library.f.dir.filePath(QStringLiteral("copy.sqlite"));
        library.launch(std::chrono::hours(0));
        const QStringList first = library.capture(1);
        library.quit();
        if (c.change == Change::olderCopyRestored)
            library.copyDatabase(copy);

        library.launch(std::chrono::hours(0));
        const QStringList second = library.capture(2);
        // What a crash between an ingest's file writes and its row leaves behind.
        const QString leftover = QStringLiteral("originals/Tessaly_20250101_000000_LEFTOVER.png");
        writeFile(library.f.dir.filePath(leftover), pngBytes(64, 64, 3));
        library.quit();
        std::map<QString, QByteArray> before;
        for (const QString &name : library.files())
            before[name] = library.bytes(name);
        ASSERT_EQ(before.size(), 7u);

        switch (c.change) {
        case Change::none:
            break;
        case Change::newerMigration: {
            auto db = SqlConnection::open(library.f.databasePath(), {});
            db->execute(QStringLiteral("INSERT INTO tessaly_migrations (identifier) VALUES ('v99-of-a-newer-build')"));
            break;
        }
        case Change::databaseRemoved:
            library.removeDatabase();
            break;
        case Change::databaseEmptied:
            library.removeDatabase();
            writeFile(library.f.databasePath(), QByteArray());
            break;
        case Change::olderCopyRestored:
            library.restoreDatabase(copy);
            break;
        }

        FileStoreLog log;
        // Every file is now older than the clean-up's age limit.
        AppServices &services = library.launch(std::chrono::hours(3));
        ASSERT_TRUE(services.isReady());
        ASSERT_EQ(services.databaseOrigin(), AppServices::DatabaseOrigin::file);

        if (c.change == Change::none) {
            QStringList expected = first + second;
            expected.sort();
            EXPECT_EQ(library.files(), expected);
            EXPECT_FALSE(QFile::exists(library.f.dir.filePath(leftover)));
            EXPECT_TRUE(library.setAsideFolders().isEmpty());
            EXPECT_TRUE(library.f.told.isEmpty());
            continue;
        }
        if (c.change == Change::newerMigration) {
            EXPECT_EQ(QDir(library.f.libraryFolder()).entryList({ QStringLiteral("*-before-erase-*") }, QDir::Files).size(), 1);
        }
        // The rows of the restored copy still name the first capture's files, which stay.
        const QStringList kept = c.change == Change::olderCopyRestored ? first : QStringList();
        QStringList expectedKept = kept;
        expectedKept.sort();
        EXPECT_EQ(library.files(), expectedKept);
        const QStringList folders = library.setAsideFolders();
        ASSERT_EQ(folders.size(), 1);
        const QString aside = library.setAsideRoot() + u'/' + folders.front();
        for (const auto &[name, content] : before) {
            if (kept.contains(name))
                continue;
            EXPECT_EQ(library.bytes(name, aside), content) << name.toStdString();
        }
        EXPECT_EQ(library.files(aside).size(), qsizetype(before.size()) - kept.size());
        for (const QString &folder : { library.setAsideRoot(), aside, aside + QStringLiteral("/originals"), aside + QStringLiteral("/thumbs") })
            EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
        ASSERT_EQ(library.f.told, QStringList { QStringLiteral("Files set aside") });
        EXPECT_TRUE(library.f.toldText.front().contains(aside)) << library.f.toldText.front().toStdString();
        const QStringList warnings = log.warnings();
        ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
        EXPECT_TRUE(warnings.front().contains(aside)) << warnings.front().toStdString();
        EXPECT_TRUE(warnings.front().contains(QStringLiteral("Recovered/") + folders.front()));

        // From now on the database and the files agree: the next launch moves and deletes nothing.
        const QStringList keptNow = library.files();
        library.launch(std::chrono::hours(6));
        EXPECT_EQ(library.files(), keptNow);
        EXPECT_EQ(library.setAsideFolders(), folders);
        EXPECT_EQ(library.files(aside).size(), qsizetype(before.size()) - kept.size());
        EXPECT_TRUE(library.f.told.isEmpty());
    }
}

} // namespace

TEST(ShellLibraryUpkeep, NothingIsSweptOrMovedOverADatabaseThatReplacedADamagedOne)
{
    ShellFixture f;
    // Files written now are older than the sweep's age limit by this clock.
    f.clock.setNow(QDateTime::currentDateTimeUtc().addSecs(3 * 3600));
    const QString stray = f.fileStore.originalsURL() + QStringLiteral("/Tessaly_stray.png");
    writeFile(stray, QByteArray("named by the damaged database"));
    QDir().mkpath(f.libraryFolder());
    writeFile(f.databasePath(), QByteArray("not a database at all ").repeated(100));

    AppServices &services = f.start(false);

    ASSERT_TRUE(services.isReady());
    EXPECT_EQ(services.databaseOrigin(), AppServices::DatabaseOrigin::fileAfterSettingAside);
    EXPECT_TRUE(QFile::exists(stray));
    EXPECT_FALSE(QFile::exists(f.dir.filePath(QLatin1String(FileStore::setAsideFolderName))));
}

TEST(ShellLibraryUpkeep, TheWipeClearsTheRealSettingsFileAndTheCloudKeys)
{
    ShellFixture f;
    f.isTestHost = false; // opens the cloud container in the temporary folder
    f.settingsFile.file.setValue(QStringLiteral("someSetting"), 7);
    f.settingsFile.file.sync();
    AppServices &services = f.start(false);
    ASSERT_NE(services.cloudContainer(), nullptr);
    CloudKeyValueStore &keys = services.cloudContainer()->keyValueStore();
    ASSERT_TRUE(keys.setLongLong(QStringLiteral("import.screenshotCount"), 300).ok());

    const LibraryWipeServices &wipe = services.store()->wipeServices();
    ASSERT_NE(wipe.settingsDomain, nullptr);
    ASSERT_NE(wipe.cloudKeys, nullptr);
    wipe.settingsDomain->removePersistentDomain();
    wipe.cloudKeys->removeObject(QStringLiteral("import.screenshotCount"));
    wipe.cloudKeys->synchronize();

    QSettings reread(f.settingsFile.file.fileName(), QSettings::IniFormat);
    EXPECT_TRUE(reread.allKeys().isEmpty());
    EXPECT_FALSE(keys.keys().contains(QStringLiteral("import.screenshotCount")));
}

TEST(ShellLibraryUpkeep, WipeStepsHandedInAreKeptAndNoCloudStepExistsWithoutAContainer)
{
    struct RecordingSettings : LibraryWipeServices::SettingsDomain {
        void removePersistentDomain() override { }
    } handedIn;
    ShellFixture f; // a test host: no cloud container
    auto dependencies = f.dependencies();
    dependencies.wipeServices.settingsDomain = &handedIn;
    f.services = std::make_unique<AppServices>(std::move(dependencies));
    wait(f.services->start(nullptr));

    const LibraryWipeServices &wipe = f.services->store()->wipeServices();
    EXPECT_EQ(wipe.settingsDomain, &handedIn);
    EXPECT_EQ(wipe.cloudKeys, nullptr);
}
