/*
 * Checks, on real SQLite files in temporary folders, that a new container ends up with one default
 * user, that simultaneous first use does not break this, and that only acceptable names become
 * users. Where rows matter, a test opens its own raw connection beside the library's and reads the
 * users table through count(), so the result does not rest on the tested code's own answer. The
 * two racing tests line their threads up on a latch, let each write to its own array slot, and
 * read the slots only after joining.
 */
#include "Platform/Cloud/ContainerAccounts.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudContainerSchema.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudStatement.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <latch>
#include <thread>

namespace tessaly {
namespace {

// Creates the database file if it is missing. The caller owns the handle and must close it. The
// check inside is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
// value.
sqlite3 *openConnection(const QString &path)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    EXPECT_EQ(rc, SQLITE_OK);
    // A statement that meets another connection's lock retries for up to five seconds instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// Gives -1 when no row comes back, a value no COUNT(*) can have, so a failed query cannot pass for
// an empty table.
int64_t count(sqlite3 *db, const char *sql)
{
    CloudStatement statement(db, sql);
    return statement.step() ? statement.int64(0) : -1;
}

TEST(ContainerAccounts, TheDefaultAccountIsMadeAtTheFirstOpenAndKept)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/Container");
    QString path;
    {
        auto container = CloudContainer::open(folder);
        ASSERT_TRUE(container.ok()) << container.error().message.toStdString();
        // The path is copied out because the container is destroyed at the end of this block; what
        // is read afterwards must come from the file.
        path = container.value()->databasePath();
    }
    sqlite3 *db = openConnection(path);
    CloudStatement stored(db, "SELECT value FROM meta WHERE key = 'defaultAccount'");
    ASSERT_TRUE(stored.step());
    const QString name = stored.text(0);
    EXPECT_TRUE(ContainerAccounts::isValidUserName(name));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM users"), 1);

    // A second library on the folder is the same user.
    auto again = CloudContainer::open(folder);
    ASSERT_TRUE(again.ok());
    const auto account = ContainerAccounts::defaultAccount(db);
    ASSERT_TRUE(account.ok()) << account.error().message.toStdString();
    EXPECT_EQ(*account, name);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM users"), 1);
    sqlite3_close(db);
}

TEST(ContainerAccounts, ConnectionsRacingAtTheFirstOpenAgreeOnOneAccount)
{
    QTemporaryDir temp;
    // Several fresh containers, so that the two connections meet at different points.
    for (int round = 0; round < 12; ++round) {
        const QString path = temp.filePath(QStringLiteral("race-%1.sqlite").arg(round));
        sqlite3 *setup = openConnection(path);
        // Write-ahead logging is stored in the database file, so the two connections opened below
        // use it as well.
        sqlite3_exec(setup, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        // The schema is in place before the threads start, which leaves only the creation of the
        // account to race.
        ASSERT_TRUE(migrateCloudContainer(setup));

        std::array<sqlite3 *, 2> connections { openConnection(path), openConnection(path) };
        std::array<QString, 2> names;
        std::latch start(2);
        std::array<std::thread, 2> threads;
        for (size_t i = 0; i < threads.size(); ++i) {
            // The index is captured by value because the loop goes on changing it; the rest is
            // captured by reference and outlives the threads, which are joined within the round.
            threads[i] = std::thread([&, i] {
                start.arrive_and_wait();
                const auto account = ContainerAccounts::defaultAccount(connections[i]);
                if (account.ok())
                    names[i] = *account;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // A failed call leaves its name empty, and two failures would compare equal below, so this
        // has to be checked too.
        EXPECT_FALSE(names[0].isEmpty());
        EXPECT_EQ(names[0], names[1]) << "round " << round;
        EXPECT_EQ(count(setup, "SELECT COUNT(*) FROM users"), 1);
        for (sqlite3 *db : connections)
            sqlite3_close(db);
        sqlite3_close(setup);
    }
}

// Two machines' programs started together on a folder no one used yet: each open must succeed,
// although one of them switches the new database to write-ahead logging while the other writes.
TEST(ContainerAccounts, LibrariesOpeningOneNewContainerTogetherBothGetIt)
{
    QTemporaryDir temp;
    for (int round = 0; round < 12; ++round) {
        const QString folder = temp.filePath(QStringLiteral("together-%1").arg(round));
        constexpr size_t kOpeners = 3;
        std::array<QString, kOpeners> errors;
        std::array<bool, kOpeners> opened {};
        std::latch start(kOpeners);
        std::array<std::thread, kOpeners> threads;
        for (size_t i = 0; i < kOpeners; ++i) {
            threads[i] = std::thread([&, i] {
                start.arrive_and_wait();
                // The container belongs to the thread's lambda, so one opener may already be
                // closing while another is still opening.
                auto container = CloudContainer::open(folder);
                opened[i] = container.ok();
                if (!container.ok())
                    errors[i] = container.error().message;
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (size_t i = 0; i < kOpeners; ++i)
            EXPECT_TRUE(opened[i]) << "round " << round << ": " << errors[i].toStdString();
    }
}

TEST(ContainerAccounts, OnlyValidNamesBecomeUsers)
{
    QTemporaryDir temp;
    auto container = CloudContainer::open(temp.path() + QStringLiteral("/Container"));
    ASSERT_TRUE(container.ok());
    sqlite3 *db = openConnection(container.value()->databasePath());
    // Counted first because opening the container has already added its default user.
    const qint64 usersBefore = count(db, "SELECT COUNT(*) FROM users");

    struct Case {
        const char *label;
        QString name;
        bool valid;
    };
    // The length limit counts UTF-8 bytes, not characters: 127 two-byte letters plus one x make
    // 255 and pass, while 128 such letters make 256 and fail. The NUL case passes its length of 3
    // explicitly, or the string would end after the a and be valid.
    const Case cases[] = {
        { "plain", QStringLiteral("alice"), true },
        { "accents and spaces", QStringLiteral("Zoë Ångström"), true },
        { "emoji", QString::fromUtf8("\xF0\x9F\x93\xB7 camera"), true },
        { "255 bytes", QStringLiteral("a").repeated(255), true },
        { "255 bytes of two-byte letters", QStringLiteral("\u00e9").repeated(127) + QStringLiteral("x"),
            true },
        { "empty", QString(), false },
        { "256 bytes", QStringLiteral("a").repeated(256), false },
        { "256 bytes of two-byte letters", QStringLiteral("\u00e9").repeated(128), false },
        { "NUL", QString::fromUtf8("a\0b", 3), false },
        { "newline", QStringLiteral("a\nb"), false },
        { "tab", QStringLiteral("a\tb"), false },
        { "DEL", QStringLiteral("a\u007fb"), false },
        { "C1 control", QStringLiteral("a\u0085b"), false },
        { "lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x"), false },
        { "the signed-in placeholder", cloudCurrentUserOwnerName(), false },
    };
    int64_t valid = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ContainerAccounts::isValidUserName(c.name), c.valid);
        EXPECT_EQ(ContainerAccounts::ensureUser(db, c.name).ok(), c.valid);
        // Signing in again is harmless.
        EXPECT_EQ(ContainerAccounts::ensureUser(db, c.name).ok(), c.valid);
        valid += c.valid ? 1 : 0;
    }
    // The five valid names were each passed to ensureUser twice, yet the table may grow by five
    // only; a repeated call or a refused name that left a row would show here.
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM users"), usersBefore + valid);
    sqlite3_close(db);
}

} // namespace
} // namespace tessaly
