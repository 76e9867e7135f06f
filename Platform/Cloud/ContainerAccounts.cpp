/*
 * Keeps the container's accounts in two tables: users holds the names, and one meta row says which
 * is the default. Creating the default writes both in one transaction, while signing in only adds
 * a user.
 */
#include "Platform/Cloud/ContainerAccounts.h"

#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudStatement.h"
#include "Platform/Cloud/ContainerTransaction.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <array>
#include <cerrno>

namespace tessaly::ContainerAccounts {

namespace {

// Counted in UTF-8 bytes, not characters: 128 letters "é" take 256 bytes and are refused.
constexpr qsizetype kMaxNameBytes = 255;

// A missing row and a NULL value both come back as nullopt.
std::optional<QString> storedDefaultAccount(sqlite3 *db)
{
    CloudStatement read(db, "SELECT value FROM meta WHERE key = 'defaultAccount'");
    if (read.step() && !read.isNull(0))
        return read.text(0);
    return std::nullopt;
}

// "_" and 32 hex digits of system randomness, in the style of the cloud's own user names.
QString randomAccountName()
{
    // Each word is padded to eight digits, so 0x2a becomes "0000002a" and the name's length never
    // varies.
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString name = QStringLiteral("_");
    for (const quint32 word : words)
        name += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return name;
}

bool insertUser(sqlite3 *db, const QString &name)
{
    // A name already present keeps its row and its created_ms.
    CloudStatement insert(db, "INSERT OR IGNORE INTO users(name, created_ms) VALUES(?1, ?2)");
    insert.bind(1, name);
    insert.bind(2, int64_t(QDateTime::currentMSecsSinceEpoch()));
    return insert.run();
}

Error storageError(sqlite3 *db, const char *what)
{
    // The code is the connection's latest, so call this before anything else uses the connection.
    return makeError(containerStorageError(db, what).message, sqlite3_errcode(db));
}

} // namespace

bool isValidUserName(const QString &name)
{
    // Unpaired surrogates are refused because the conversion to UTF-8 would replace them, and
    // different names could then be stored as one.
    if (name.isEmpty() || name == cloudCurrentUserOwnerName() || !name.isValidUtf16())
        return false;
    for (const QChar ch : name) {
        if (ch.category() == QChar::Other_Control)
            return false;
    }
    return name.toUtf8().size() <= kMaxNameBytes;
}

Result<QString> defaultAccount(sqlite3 *db)
{
    // Once the account exists, this read answers without opening a transaction.
    if (auto stored = storedDefaultAccount(db))
        return *stored;
    ContainerTransaction transaction(db);
    if (!transaction.isOpen())
        return storageError(db, "defaultAccount");
    // Another connection may have made it while we waited for the write lock.
    if (auto stored = storedDefaultAccount(db))
        return *stored;
    const QString name = randomAccountName();
    CloudStatement remember(db, "INSERT INTO meta(key, value) VALUES('defaultAccount', ?1)");
    remember.bind(1, name);
    // The commit is reached only after both inserts succeed, so meta never names a default that
    // users lacks.
    if (!insertUser(db, name) || !remember.run() || !transaction.commit())
        return storageError(db, "defaultAccount");
    return name;
}

Result<void> ensureUser(sqlite3 *db, const QString &name)
{
    if (!isValidUserName(name))
        return makeError(QStringLiteral("ensureUser: not a valid account name"), EINVAL);
    if (!insertUser(db, name))
        return storageError(db, "ensureUser");
    return {};
}

} // namespace tessaly::ContainerAccounts
