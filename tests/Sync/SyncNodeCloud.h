#pragma once

// The cloud two sync nodes share, as the convergence suite sees it: the arguments that point a
// node at it, and whether it holds a live record of a name (read past the nodes, on the cloud's
// own storage).

#include "tests/Sync/SyncNodeProcess.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace tessaly::test {

class SyncNodeCloud {
public:
    virtual ~SyncNodeCloud() = default;
    virtual QStringList nodeArguments() const = 0;
    virtual bool holds(const QString &recordName) const = 0;
    // The names of every live record the cloud holds for the user.
    virtual QSet<QString> liveRecords() const = 0;
    // Writes a row far ahead of the change log's own numbers into the cloud's log, past the
    // nodes (as a damaged or hostile write would), for the user's screenshot zone.
    virtual void plantChangeFarAhead() = 0;
    // Takes that row out again, and with it the log's count back to where it stood before it (as
    // a cloud put back from a copy taken before the row would be).
    virtual void withdrawChangeFarAhead() = 0;
    // The digests (hex) of the user's assets that some record still refers to.
    virtual QSet<QString> referencedAssets() const = 0;
    // The stored bytes of the user's asset of that digest (hex, lower case), read or written past
    // the nodes (as a damaged disk or a hostile write would change them). Assets of the suite fit
    // in one piece of storage.
    virtual QByteArray assetBytes(const QString &digest) const = 0;
    virtual void setAssetBytes(const QString &digest, const QByteArray &bytes) = 0;
};

// The change-log number of the planted row.
inline constexpr int64_t kChangeFarAhead = 7'000'000'000;

struct SyncNodeCloudFactory {
    const char *name;
    // Makes the cloud; root is the test's temporary folder.
    std::function<std::unique_ptr<SyncNodeCloud>(const QString &root)> make;
};

// The test's name shows the back-end, not the factory's bytes.
inline void PrintTo(const SyncNodeCloudFactory &factory, std::ostream *out)
{
    *out << factory.name;
}

// The embedded container: a folder below the test's own.
class EmbeddedSyncNodeCloud final : public SyncNodeCloud {
public:
    explicit EmbeddedSyncNodeCloud(const QString &root)
        : m_folder(root + QStringLiteral("/container"))
    {
    }
    QStringList nodeArguments() const override { return { QStringLiteral("--container"), m_folder }; }
    bool holds(const QString &recordName) const override
    {
        return readContainer(m_folder).present.contains(recordName);
    }
    QSet<QString> liveRecords() const override { return readContainer(m_folder).present; }
    void plantChangeFarAhead() override
    {
        write("INSERT INTO changes(seq, zone, owner, record, writer)"
              " SELECT ?1, id, owner, 'planted', 'planted' FROM zones WHERE owner = 'alice'");
    }
    void withdrawChangeFarAhead() override
    {
        write("DELETE FROM changes WHERE seq = ?1");
        write("UPDATE sqlite_sequence SET seq = (SELECT MAX(seq) FROM changes) WHERE name = 'changes'");
    }
    QSet<QString> referencedAssets() const override { return readContainer(m_folder).referencedAssets; }
    QByteArray assetBytes(const QString &digest) const override
    {
        QFile file(assetPath(digest));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        return file.readAll();
    }
    void setAssetBytes(const QString &digest, const QByteArray &bytes) override
    {
        // In place, as a disk that damages a file would: the file may be another name of a
        // library's own.
        QFile file(assetPath(digest));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << qPrintable(file.fileName());
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

private:
    QString assetPath(const QString &digest) const
    {
        return m_folder + QStringLiteral("/assets/") + digest.left(2) + u'/' + digest;
    }

    // One statement on a connection of the test's own, beside the nodes'; ?1 is kChangeFarAhead.
    void write(const char *sql) const
    {
        sqlite3 *db = nullptr;
        const bool opened = sqlite3_open_v2(qPrintable(m_folder + QStringLiteral("/container.sqlite")), &db,
                                SQLITE_OPEN_READWRITE, nullptr)
            == SQLITE_OK;
        sqlite3_busy_timeout(db, eventDeadlineMs);
        sqlite3_stmt *statement = nullptr;
        const bool done = opened && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
            && (sqlite3_bind_parameter_count(statement) == 0
                || sqlite3_bind_int64(statement, 1, kChangeFarAhead) == SQLITE_OK)
            && sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        EXPECT_TRUE(done) << sql;
    }

    QString m_folder;
};

} // namespace tessaly::test
