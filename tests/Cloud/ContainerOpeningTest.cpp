/*
 * Checks what opening a container folder refuses, and what the asset sweep removes. The opening
 * tests first let CloudContainer::open() create a real container, then change its database file
 * from outside and open it again, once directly and once through ContainerCloudService, because
 * each level reports the failure with a code of its own. The sweep test plants leftover files in
 * the assets folder and tells old from fresh by their modification time.
 */
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Gives an empty array when the file cannot be opened, so a database that was deleted or moved
// away also fails the comparison with the garbage.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ContainerOpening, ADamagedDatabaseIsRefusedAndLeftAsItIs)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("container"));
    ASSERT_TRUE(CloudContainer::open(folder).ok());
    const QString database = folder + QStringLiteral("/container.sqlite");
    // The container opened above was a temporary and is already gone. Without its write-ahead log
    // SQLite has only the main file to go by, and that is the one overwritten here.
    QFile::remove(database + QStringLiteral("-wal"));
    QFile::remove(database + QStringLiteral("-shm"));
    QByteArray garbage(8192, '\0');
    // Gives 0, 131, 11, 142 and so on, repeating after 251 bytes. SQLite expects its own header
    // text at the start of the file and finds none.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131) % 251);
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(garbage);
    }
    auto opened = CloudContainer::open(folder);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, CloudContainer::kDamagedDatabaseError);
    EXPECT_TRUE(opened.error().message.contains(QStringLiteral("damaged")));
    EXPECT_EQ(readAll(database), garbage);

    auto service = ContainerCloudService::openContainer(folder);
    ASSERT_FALSE(service.ok());
    EXPECT_TRUE(service.error().is(CloudErrorCode::badDatabase));
    EXPECT_EQ(readAll(database), garbage);
}

TEST(ContainerOpening, AContainerOfANewerVersionAnswersIncompatibleVersion)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("container"));
    ASSERT_TRUE(CloudContainer::open(folder).ok());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder + QStringLiteral("/container.sqlite")).constData(), &db),
        SQLITE_OK);
    // SQLite stores user_version in the database header and gives it no meaning itself, so the
    // tables stay as they were and only the version number differs.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto opened = CloudContainer::open(folder);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, CloudContainer::kNewerVersionError);
    auto service = ContainerCloudService::openContainer(folder);
    ASSERT_FALSE(service.ok());
    EXPECT_TRUE(service.error().is(CloudErrorCode::incompatibleVersion));
    EXPECT_EQ(service.error().code, 18);
}

TEST(ContainerOpening, NetworkAndFuseFileSystemsAreRefusedLocalOnesAreNot)
{
    // Pairs a file system type, as Linux statfs() reports it, with the name expected for it. An
    // empty name means that the type is accepted.
    const std::vector<std::pair<unsigned long, QString>> table {
        { 0x6969, QStringLiteral("NFS") }, { 0x517b, QStringLiteral("SMB") },
        { 0xff534d42, QStringLiteral("CIFS") }, { 0xfe534d42, QStringLiteral("SMB2") },
        { 0x65735546, QStringLiteral("FUSE") }, { 0xef53, QString() }, // ext4
        { 0x9123683e, QString() }, // btrfs
        { 0x58465342, QString() }, // xfs
        { 0x01021994, QString() }, // tmpfs
        { 0x794c7630, QString() }, // overlayfs
    };
    for (const auto &[type, name] : table)
        EXPECT_EQ(CloudContainer::unsafeFileSystemName(long(type)), name) << std::hex << type;

    QTemporaryDir dir;
    auto service = ContainerCloudService::openContainer(dir.filePath(QStringLiteral("container")));
    EXPECT_TRUE(service.ok());
}

} // namespace

#include "tests/Cloud/EmbeddedCloudBackend.h"

namespace {

// A copy waits in assets/ itself, a link in its digest's shard folder: a dead writer's leftovers
// go from both.
TEST(ContainerAssets, HalfCopiedFilesOfADeadWriterGoWithTheSweepOnceOld)
{
    tessaly::test::EmbeddedCloudBackend backend;
    backend.service(QStringLiteral("alice"));
    const QString assets = backend.folder() + QStringLiteral("/assets");
    for (const QString &folder : { assets, assets + QStringLiteral("/ab") }) {
        SCOPED_TRACE(qPrintable(folder));
        QDir().mkpath(folder);
        const QString dead = folder + QStringLiteral("/.incoming-dead");
        const QString fresh = folder + QStringLiteral("/.incoming-fresh");
        for (const QString &path : { dead, fresh }) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("half");
        }
        {
            // setFileTime() needs an open file, and ReadWrite keeps the content that WriteOnly
            // would truncate. The time is set after the last write, which would otherwise move it
            // back to now.
            QFile file(dead);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(
                QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime));
        }
        // One sweep is enough here, since the file's own modification time shows its age.
        backend.sweepAssets();
        EXPECT_FALSE(QFile::exists(dead));
        // Written within the grace period: another writer may be copying it right now.
        EXPECT_TRUE(QFile::exists(fresh));
    }
}

} // namespace
