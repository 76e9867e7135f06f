// A server's database made by the schema of version 1 takes this schema in place: what its
// clients wrote stays readable, the owner's machines sync on, and from then on a share's
// participant reads only what was shared (its picture too, though its record was written before
// the server kept the digests of a record's pictures) and writes no change log of their own.

#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "Core/Sha256.h"
#include "Platform/Cloud/CloudAssetStore.h"
#include "Platform/Cloud/ContainerFieldsCodec.h"
#include "Platform/Cloud/ContainerShares.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Both constants name the same zone. Alice addresses it without an owner, while bob, who sees it
// through a share, has to name her as the owner.
const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const CloudZoneID kZone { QStringLiteral("Screenshots") };
const CloudZoneID kAlicesZone { QStringLiteral("Screenshots"), QStringLiteral("alice") };

// Gives the first column of the first row, or -1 when the query yields no row. Since the ids and
// counts read here are never negative, -1 fails the comparisons in the callers.
int64_t scalar(PostgresConnection &connection, const char *sql)
{
    PostgresStatement statement(connection, sql);
    return statement.step() ? statement.int64(0) : -1;
}

// What a client of version 1 wrote, on alice's own login: her zone, two screenshots with a
// picture each (their change-log rows numbered by the client itself), and a share of the first
// one that bob accepted.
void writeAsVersionOneDid(
    PostgresConnection &alice, const QByteArray &rootPicture, const QByteArray &otherPicture)
{
    // The whole fixture is one transaction, so the rows become visible to other connections only
    // at the COMMIT below. An assertion that fails on the way returns before it, and nothing is
    // committed.
    ASSERT_TRUE(alice.exec("BEGIN").ok());
    const int64_t zone = scalar(alice,
        "INSERT INTO zones(owner, name, seq, deleted) VALUES('alice', 'Screenshots', 0, false) RETURNING id");
    ASSERT_GT(zone, 0);
    int64_t last = 0;
    // The order matters: root draws its change number before other, so after the loop last holds
    // the number of other, the newest change in the zone.
    for (const auto &[name, bytes] : { std::pair { QStringLiteral("root"), rootPicture },
             std::pair { QStringLiteral("other"), otherPicture } }) {
        const QByteArray digest = Sha256::hash(bytes);
        PostgresStatement asset(
            alice, "INSERT INTO assets(owner, sha256, size, refs) VALUES('alice', $1, $2, 1)");
        asset.bindBytes(1, digest);
        asset.bind(2, int64_t(bytes.size()));
        // The whole picture goes in as the single chunk 0, under the same owner and digest as its
        // asset row.
        PostgresStatement chunk(
            alice, "INSERT INTO asset_chunks(owner, sha256, idx, bytes) VALUES('alice', $1, 0, $2)");
        chunk.bindBytes(1, digest);
        chunk.bindBytes(2, bytes);
        ASSERT_TRUE(asset.run() && chunk.run()) << qPrintable(chunk.error().description());
        // The change row comes before the record because the record needs its number, both as seq
        // and, written in base 36, as the change tag. Number 37, for example, gives the tag "11".
        PostgresStatement change(alice,
            "INSERT INTO changes(seq, zone, owner, record, writer)"
            " SELECT nextval('change_numbers'), $1, 'alice', $2, 'version-1' RETURNING seq");
        change.bind(1, zone);
        change.bind(2, name);
        ASSERT_TRUE(change.step()) << qPrintable(change.error().description());
        last = change.int64(0);
        // The asset carries no file path, only digest and size. The digest is what ties the record
        // to the bytes stored in asset_chunks.
        const CloudFieldMap fields { { QStringLiteral("width"), CloudFieldValue(int64_t(7)) },
            { QStringLiteral("original"), CloudFieldValue(CloudAsset { QString(), digest, bytes.size() }) } };
        const QByteArray encoded = ContainerFieldsCodec::encode(fields);
        PostgresStatement record(alice,
            "INSERT INTO records(zone, name, type, change_tag, fields, created_ms, modified_ms, modified_by, "
            "size, "
            "seq) VALUES($1, $2, 'Screenshot', $3, $4, 0, 0, 'alice', $5, $6)");
        record.bind(1, zone);
        record.bind(2, name);
        record.bind(3, QString::number(last, 36));
        record.bindBytes(4, encoded);
        record.bind(5, int64_t(encoded.size()));
        record.bind(6, last);
        ASSERT_TRUE(record.run()) << qPrintable(record.error().description());
    }
    PostgresStatement share(alice,
        "INSERT INTO shares(zone, name, root, title, public_permission, url_token, change_tag)"
        " VALUES($1, 'share-1', 'root', 'Shared', 1, $2, 'tag-1')");
    share.bind(1, zone);
    share.bind(2, ContainerShares::newUrlToken());
    // Only root joins the share. The other record keeps no share name, which is what the later
    // checks on bob's view depend on.
    PostgresStatement root(
        alice, "UPDATE records SET share_name = 'share-1' WHERE zone = $1 AND name = 'root'");
    root.bind(1, zone);
    PostgresStatement bob(alice,
        "INSERT INTO participants(zone, share, user_name, role, permission, acceptance)"
        " VALUES($1, 'share-1', 'bob', 3, 2, 2)");
    bob.bind(1, zone);
    // The zone was inserted with seq 0 and is now moved up to its newest change, so its position
    // agrees with the change log.
    PostgresStatement position(alice, "UPDATE zones SET seq = $1 WHERE id = $2");
    position.bind(1, last);
    position.bind(2, zone);
    ASSERT_TRUE(share.run() && root.run() && bob.run() && position.run());
    ASSERT_TRUE(alice.exec("COMMIT").ok());
}

// Sorted, so that a comparison does not depend on the order in which the server returned the
// records.
QStringList names(const std::vector<CloudRecord> &records)
{
    QStringList found;
    for (const CloudRecord &record : records)
        found.append(record.recordID().recordName);
    found.sort();
    return found;
}

// Reads the picture back from the file the fetched asset points to. A missing asset leaves an
// empty path that cannot be opened, so either failure gives an empty array, which never equals the
// 3000-byte pictures of this test.
QByteArray pictureOf(const CloudRecord &record)
{
    const auto asset = record.valueAs<CloudAsset>(QStringLiteral("original"));
    QFile file(asset ? asset->filePath : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The steps build on each other: fill a version 1 database, see it refused, upgrade it, then use
// it as the owner and as the participant, and finally upgrade it again. Later expectations count
// on the rows that earlier steps wrote.
TEST(PostgresSchemaUpgrade, ADatabaseOfVersionOneTakesThisSchemaInPlace)
{
    PostgresCloudBackend backend(
        PrivateServer::fromEnvironment(), QStringLiteral(TESSALY_FIXTURES_DIR "/postgres/schema-1.sql"));
    backend.provisionUser(kAlice);
    backend.provisionUser(kBob);
    // The two pictures have the same size but different bytes, so their digests differ and a
    // mix-up between them shows in the comparison.
    const QByteArray rootPicture(3000, 'r');
    const QByteArray otherPicture(3000, 'o');
    // A fatal assertion inside the helper returns only from the helper. This wrapper ends the test
    // as well, instead of letting it go on with half a fixture.
    ASSERT_NO_FATAL_FAILURE(writeAsVersionOneDid(*backend.login(kAlice), rootPicture, otherPicture));
    PostgresConnection &admin = backend.admin().connection();
    // Without this check the test could pass on a database that had the new schema from the start,
    // and no upgrade would have been tested.
    ASSERT_EQ(scalar(admin, "SELECT version FROM tessaly.schema_version"), 1);
    // This build refuses the server until its administrator runs the schema again.
    {
        auto refused = wait(backend.as(kAlice).privateDatabase().fetchAllZones());
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().is(CloudErrorCode::badContainer))
            << qPrintable(refused.error().description());
    }

    backend.provisionSchema();
    EXPECT_EQ(scalar(admin, "SELECT version FROM tessaly.schema_version"), 2);
    // Two records and two change rows were written above, so these counts show that the upgrade
    // neither drops nor duplicates any.
    EXPECT_EQ(scalar(admin, "SELECT count(*) FROM tessaly.records"), 2);
    EXPECT_EQ(scalar(admin, "SELECT count(*) FROM tessaly.changes"), 2);

    // The owner's machines read what was written and write on.
    auto alices = backend.anotherMachine(kAlice);
    // With no token the fetch starts from the beginning, so it has to return both of the old
    // records.
    auto all = wait(alices->privateDatabase().fetchZoneChanges(kZone, std::nullopt));
    ASSERT_TRUE(all.ok()) << qPrintable(all.error().description());
    EXPECT_EQ(names(all->changedRecords), (QStringList { "other", "root" }));
    for (const CloudRecord &record : all->changedRecords)
        EXPECT_EQ(pictureOf(record),
            record.recordID().recordName == QLatin1String("root") ? rootPicture : otherPicture);
    CloudRecord added(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("added"), kZone });
    added.setValue(QStringLiteral("width"), int64_t(1));
    CloudModifyRequest request;
    request.recordsToSave = { added };
    auto saved = wait(alices->privateDatabase().modifyRecords(request));
    ASSERT_TRUE(saved.ok() && saved->saveResults.at(0).second.ok());
    // The token comes from the fetch before the save. The two old records must therefore stay out,
    // and the new change must be numbered after them to be found at all.
    auto since = wait(alices->privateDatabase().fetchZoneChanges(kZone, all->token));
    ASSERT_TRUE(since.ok()) << qPrintable(since.error().description());
    EXPECT_EQ(names(since->changedRecords), QStringList { "added" });

    // Bob reads the shared screenshot with its picture, and nothing else of the zone.
    CloudDatabase &bobs = backend.as(kBob).sharedDatabase();
    auto zones = wait(bobs.fetchAllZones());
    ASSERT_TRUE(zones.ok());
    EXPECT_EQ(zones.value(), std::vector<CloudZoneID> { kAlicesZone });
    auto shared = wait(bobs.fetchZoneChanges(kAlicesZone, std::nullopt));
    ASSERT_TRUE(shared.ok()) << qPrintable(shared.error().description());
    // This has to be fatal: front() below is undefined on an empty list.
    ASSERT_EQ(names(shared->changedRecords), QStringList { "root" });
    EXPECT_EQ(pictureOf(shared->changedRecords.front()), rootPicture);
    // The record exists, but bob is told that it is unknown, not that he lacks permission.
    EXPECT_TRUE(wait(bobs.fetchRecord(CloudRecordID { QStringLiteral("other"), kAlicesZone }))
                    .error()
                    .is(CloudErrorCode::unknownItem));
    // From here bob talks to the database directly, past the client code, so it is the database
    // itself that must hold the limits. Of alice's two assets he may count only the one that root
    // uses.
    auto bob = backend.login(kBob);
    EXPECT_EQ(scalar(*bob, "SELECT count(*) FROM assets"), 1);
    // Bob tries to add a change to the log under another writer's name, taking the zone id and
    // owner from the zones he can read.
    PostgresStatement planted(*bob,
        "INSERT INTO changes(seq, zone, owner, record, writer)"
        " SELECT 7000000000, id, owner, 'root', 'alice' FROM zones");
    EXPECT_FALSE(planted.run());
    // The kind of error matters: a statement that failed for some other reason, such as a
    // malformed query, would not show that the write is forbidden.
    EXPECT_TRUE(planted.error().is(CloudErrorCode::permissionFailure))
        << qPrintable(planted.error().description());

    // And once more over itself: nothing changes.
    backend.provisionSchema();
    // The version stays at 2, and the bobs database opened before this second run still reads
    // exactly the shared record.
    EXPECT_EQ(scalar(admin, "SELECT version FROM tessaly.schema_version"), 2);
    EXPECT_EQ(names(wait(bobs.fetchZoneChanges(kAlicesZone, std::nullopt))->changedRecords),
        QStringList { "root" });
}

} // namespace
