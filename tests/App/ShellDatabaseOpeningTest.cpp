// Opening the library database at launch: migration before any service, a damaged file set
// aside (never deleted), a locked file left alone with the library held in memory, and a stop
// that closes the database.

#include "ShellTestSupport.h"

#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudKeyValueStore.h"
#include "Telemetry/TelemetryConsent.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// A file that cannot be opened reads as empty, just like an empty one. The checks on the -wal and
// -shm files rely on this: they pass both when the file is gone and when it has new content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a bare return. A failure ends this
// helper only; the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Sorting by name puts a plain name before the same name with a longer ending, so first() is the
// database rather than one of its companions.
QStringList setAsideFiles(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral("tessaly.sqlite.damaged-*") }, QDir::Files, QDir::Name);
}

// Gives 1 once the migration has created the table and 0 before. The query runs through the
// database's own writer, so it also shows that the connection works.
int64_t screenshotTableCount(AppDatabase &database)
{
    return wait(database.dbWriter().read([](SqlConnection &db) {
        return db
            .fetchOne<int64_t>(
                QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'screenshot'"))
            .value_or(0);
    }));
}

} // namespace

TEST(ShellDatabaseOpening, AFreshFolderGetsAMigratedFileDatabaseBeforeAnyServiceAndStopClosesIt)
{
    ShellFixture f;
    AppServices &services = f.start(false);

    ASSERT_TRUE(services.isReady());
    EXPECT_EQ(services.databaseOrigin(), AppServices::DatabaseOrigin::file);
    EXPECT_TRUE(QFile::exists(f.databasePath()));
    // The schema exists before the store (or anything else) could touch the library.
    EXPECT_EQ(screenshotTableCount(*services.database()), 1);
    ASSERT_NE(services.store(), nullptr);
    EXPECT_TRUE(f.told.isEmpty());

    // A weak pointer, since a shared one held here would itself keep the database alive and
    // expired() could not become true.
    std::weak_ptr<AppDatabase> database = services.database();
    services.stop();
    // Work still queued at the stop may hold the database; it has to finish before the check.
    drainEvents();
    EXPECT_TRUE(database.expired()) << "stop() leaves the database open";
    EXPECT_EQ(services.store(), nullptr);
}

TEST(ShellDatabaseOpening, ACorruptFileIsSetAsideWithItsCompanionsAndTheUserIsTold)
{
    ShellFixture f;
    QDir().mkpath(f.libraryFolder());
    // 50 bytes repeated 200 times make 10,000 bytes without the SQLite file header, so SQLite
    // answers SQLITE_NOTADB, one of the two codes that set a file aside.
    const QByteArray garbage = QByteArray("this is not a database, but it is the user's data ").repeated(200);
    writeFile(f.databasePath(), garbage);
    writeFile(f.databasePath() + QStringLiteral("-wal"), QByteArray("wal bytes"));
    writeFile(f.databasePath() + QStringLiteral("-shm"), QByteArray("shm bytes"));

    AppServices &services = f.start(false);

    ASSERT_TRUE(services.isReady());
    EXPECT_EQ(services.databaseOrigin(), AppServices::DatabaseOrigin::fileAfterSettingAside);
    const QStringList aside = setAsideFiles(f.libraryFolder());
    ASSERT_FALSE(aside.isEmpty());
    const QString base = QDir(f.libraryFolder()).filePath(aside.first());
    EXPECT_EQ(readAll(base), garbage) << "the damaged file must be kept byte for byte";
    // Companions that SQLite left in place travel with it; none of the old ones stays beside the
    // new library.
    EXPECT_NE(readAll(f.databasePath() + QStringLiteral("-wal")), QByteArray("wal bytes"));
    EXPECT_NE(readAll(f.databasePath() + QStringLiteral("-shm")), QByteArray("shm bytes"));
    // A new, migrated library took its place.
    EXPECT_EQ(screenshotTableCount(*services.database()), 1);
    ASSERT_EQ(f.told, QStringList { QStringLiteral("Library set aside") });
    // The message must name the file, as that is how the user finds the old data again.
    EXPECT_TRUE(f.toldText.first().contains(aside.first()));
    EXPECT_TRUE(f.fatal.isEmpty());
}

TEST(ShellDatabaseOpening, ALockedDatabaseIsLeftUntouchedAndTheLibraryIsHeldInMemoryWithTheUserTold)
{
    ShellFixture f;
    QDir().mkpath(f.libraryFolder());
    // Another program holds the database in an exclusive transaction.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(f.databasePath().toUtf8().constData(), &other), SQLITE_OK);
    // Committed first, so the file has real content to compare before it gets locked.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE mine(x); INSERT INTO mine VALUES (42);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // In SQLite's default journal mode an exclusive transaction keeps out readers as well as
    // writers, so the library cannot even be read at launch.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO mine VALUES (43);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Taken after the transaction has begun, so files that the other connection makes for it are
    // in the list and do not look like something the launch left behind.
    const QByteArray before = readAll(f.databasePath());
    const QStringList filesBefore = QDir(f.libraryFolder()).entryList(QDir::Files, QDir::Name);

    AppServices &services = f.start(false);

    ASSERT_TRUE(services.isReady());
    EXPECT_EQ(services.databaseOrigin(), AppServices::DatabaseOrigin::inMemory);
    EXPECT_EQ(readAll(f.databasePath()), before);
    EXPECT_EQ(QDir(f.libraryFolder()).entryList(QDir::Files, QDir::Name), filesBefore);
    EXPECT_TRUE(setAsideFiles(f.libraryFolder()).isEmpty());
    ASSERT_EQ(f.told, QStringList { QStringLiteral("Library unavailable") });
    EXPECT_TRUE(f.toldText.first().contains(QStringLiteral("left untouched")));
    // The in-memory library works.
    EXPECT_EQ(screenshotTableCount(*services.database()), 1);

    // Must stay below the comparisons: the commit writes the row 43 into the file, and ending the
    // transaction lifts the lock under test.
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST(ShellDatabaseOpening, OnlyCorruptAndNotADatabaseAnswersSetAFileAside)
{
    EXPECT_TRUE(AppServices::isCorruptDatabaseError(SQLITE_CORRUPT));
    EXPECT_TRUE(AppServices::isCorruptDatabaseError(SQLITE_NOTADB));
    // These codes tell of a lock, a missing right, a full disk or a failed read, not of damaged
    // content. Setting the file aside for one of them would take a good library away from the
    // user.
    for (int code : { SQLITE_BUSY, SQLITE_LOCKED, SQLITE_CANTOPEN, SQLITE_IOERR, SQLITE_PERM, SQLITE_FULL, SQLITE_READONLY })
        EXPECT_FALSE(AppServices::isCorruptDatabaseError(code)) << code;
}

TEST(ShellDatabaseOpening, OutsideATestHostTheCloudKeyValueStoreIsWiredAndUnwiredAtStop)
{
    ShellFixture f;
    // Has to be set before start(), which is where the store gets wired.
    f.isTestHost = false;
    // The store is reached through a static call and so outlives the fixture. Unless stop()
    // unwires it, later tests in the same process would still find this one.
    const auto before = TelemetryConsent::keyValueStore();
    AppServices &services = f.start(false);
    ASSERT_NE(services.cloudContainer(), nullptr);
    const auto wired = TelemetryConsent::keyValueStore();
    EXPECT_NE(wired, before);

    services.stop();
    EXPECT_NE(TelemetryConsent::keyValueStore(), wired);
    EXPECT_EQ(services.cloudContainer(), nullptr);
}
