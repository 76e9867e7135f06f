// The two-machine suite of the sync nodes on the private PostgreSQL server: both nodes log in as
// the same user's role, and what the server holds is read past them as its administrator.

#include "tests/CloudPostgres/PostgresCloudBackend.h"
#include "tests/Sync/SyncNodeConvergence.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// Answers the convergence suite's questions about the cloud with plain SQL. The nodes get their
// server and database from nodeArguments, while the other overrides each open a fresh statement on
// the administrator's connection. Nothing is cached here, so an answer reflects the tables at the
// moment of the call. The owner is the literal alice throughout, and it has to match the user
// provisioned in the constructor.
class ServerSyncNodeCloud final : public SyncNodeCloud {
public:
    ServerSyncNodeCloud() { m_server.provisionUser(QStringLiteral("alice")); }

    QStringList nodeArguments() const override
    {
        return { QStringLiteral("--server"),
            QStringLiteral("%1:%2").arg(m_server.server().host).arg(m_server.server().port),
            QStringLiteral("--database"), m_server.database() };
    }
    bool holds(const QString &recordName) const override
    {
        // The owner stands on the zone, hence the join, and a deleted record keeps its row with a
        // flag. The same name in two zones counts 2, so the test is above zero.
        PostgresStatement live(m_server.admin().connection(),
            "SELECT count(*) FROM tessaly.records r JOIN tessaly.zones z ON z.id = r.zone"
            " WHERE z.owner = $1 AND r.name = $2 AND NOT r.deleted");
        live.bind(1, QStringLiteral("alice"));
        live.bind(2, recordName);
        return live.step() && live.int64(0) > 0;
    }
    QSet<QString> liveRecords() const override
    {
        PostgresStatement live(m_server.admin().connection(),
            "SELECT r.name FROM tessaly.records r JOIN tessaly.zones z ON z.id = r.zone"
            " WHERE z.owner = $1 AND NOT r.deleted");
        live.bind(1, QStringLiteral("alice"));
        QSet<QString> names;
        while (live.step())
            names.insert(live.text(0));
        return names;
    }

    void plantChangeFarAhead() override
    {
        // As the server's administrator could, or a role holding more than the users' group.
        PostgresStatement plant(m_server.admin().connection(),
            "INSERT INTO tessaly.changes(seq, zone, owner, record, writer)"
            " SELECT $1, id, owner, 'planted', 'planted' FROM tessaly.zones WHERE owner = 'alice'");
        plant.bind(1, int64_t(kChangeFarAhead));
        EXPECT_TRUE(plant.run() && plant.affectedRows() == 1) << qPrintable(plant.error().description());
    }
    void withdrawChangeFarAhead() override
    {
        // Matches on seq alone and passes with nothing planted, since the affected rows are not
        // checked.
        PostgresStatement withdraw(
            m_server.admin().connection(), "DELETE FROM tessaly.changes WHERE seq = $1");
        withdraw.bind(1, int64_t(kChangeFarAhead));
        EXPECT_TRUE(withdraw.run()) << qPrintable(withdraw.error().description());
    }
    QSet<QString> referencedAssets() const override
    {
        // Assets stored but referenced by no record are left out. The hex text is the form
        // assetBytes and setAssetBytes decode again.
        PostgresStatement held(m_server.admin().connection(),
            "SELECT encode(sha256, 'hex') FROM tessaly.assets WHERE owner = $1 AND refs > 0");
        held.bind(1, QStringLiteral("alice"));
        QSet<QString> digests;
        while (held.step())
            digests.insert(held.text(0));
        return digests;
    }
    QByteArray assetBytes(const QString &digest) const override
    {
        // Reads chunk 0 only, which is the whole asset just when it fits in one chunk.
        PostgresStatement chunk(m_server.admin().connection(),
            "SELECT bytes FROM tessaly.asset_chunks WHERE owner = $1 AND sha256 = decode($2, 'hex') AND idx "
            "= 0");
        chunk.bind(1, QStringLiteral("alice"));
        chunk.bind(2, digest);
        EXPECT_TRUE(chunk.step()) << qPrintable(chunk.error().description());
        return chunk.bytes(0);
    }
    void setAssetBytes(const QString &digest, const QByteArray &bytes) override
    {
        // The sha256 key stays as it was, so different bytes no longer hash to the digest they are
        // found under.
        PostgresStatement chunk(m_server.admin().connection(),
            "UPDATE tessaly.asset_chunks SET bytes = $3 WHERE owner = $1 AND sha256 = decode($2, 'hex') AND "
            "idx = 0");
        chunk.bind(1, QStringLiteral("alice"));
        chunk.bind(2, digest);
        chunk.bindBytes(3, bytes);
        EXPECT_TRUE(chunk.run() && chunk.affectedRows() == 1) << qPrintable(chunk.error().description());
    }

private:
    mutable PostgresCloudBackend m_server;
};

// Each call of the factory builds its own backend; the last lambda makes the test names end in
// /postgres.
INSTANTIATE_TEST_SUITE_P(Backends, SyncNodeConvergence,
    ::testing::Values(SyncNodeCloudFactory {
        "postgres", [](const QString &) { return std::make_unique<ServerSyncNodeCloud>(); } }),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace tessaly::test
