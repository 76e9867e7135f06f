#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "Platform/Cloud/CloudAssetStore.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// What other users can do to alice's rows when they go around the program and talk SQL to the
// server with their own login: the server itself must hold them to what the program would.
class PostgresRowSecurity : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloudDatabase &alices = backend.as(kAlice).privateDatabase();
        ASSERT_TRUE(wait(alices.saveZone(kZone)).ok());
        for (const char *name : { "root", "other" }) {
            CloudRecord record(
                QStringLiteral("Screenshot"), CloudRecordID { QString::fromLatin1(name), kZone });
            record.setValue(QStringLiteral("width"), int64_t(7));
            CloudModifyRequest request;
            request.recordsToSave = { record };
            auto saved = wait(alices.modifyRecords(request));
            ASSERT_TRUE(saved.ok() && saved->saveResults.at(0).second.ok());
        }
        QTemporaryDir files;
        QFile file(files.filePath(QStringLiteral("a.png")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'a'));
        file.close();
        auto put = wait(backend.as(kAlice).assetStore().put(file.fileName()));
        ASSERT_TRUE(put.ok());
        digest = put->sha256;
        share = shareWith(backend, kAlice, kZone.zoneName, QStringLiteral("root"),
            { { kReader, CloudSharePermission::readOnly }, { kWriter, CloudSharePermission::readWrite } });
        backend.provisionUser(kStranger);
    }

    std::unique_ptr<PostgresConnection> login(const QString &user) { return backend.login(user); }

    static int64_t count(PostgresConnection &connection, const char *sql)
    {
        PostgresStatement statement(connection, sql);
        return statement.step() ? statement.int64(0) : -1;
    }

    int64_t width(const QString &name)
    {
        auto record = wait(backend.as(kAlice).privateDatabase().fetchRecord(CloudRecordID { name, kZone }));
        return record.ok() ? record->valueAs<int64_t>(QStringLiteral("width")).value_or(-1) : -1;
    }

    const QString kAlice = QStringLiteral("alice");
    const QString kReader = QStringLiteral("reader");
    const QString kWriter = QStringLiteral("writer");
    const QString kStranger = QStringLiteral("stranger");
    const QString kInvitee = QStringLiteral("invitee");
    const CloudZoneID kZone { QStringLiteral("Screenshots") };
    PostgresCloudBackend backend;
    QByteArray digest;
    CloudShare share;
};

TEST_F(PostgresRowSecurity, AStrangerSeesNoRowOfAnotherUser)
{
    auto stranger = login(kStranger);
    for (const char *sql :
        { "SELECT count(*) FROM zones", "SELECT count(*) FROM records", "SELECT count(*) FROM changes",
            "SELECT count(*) FROM shares", "SELECT count(*) FROM participants", "SELECT count(*) FROM assets",
            "SELECT count(*) FROM asset_chunks", "SELECT count(*) FROM cascades",
            "SELECT count(*) FROM operations", "SELECT count(*) FROM zone_exits" })
        EXPECT_EQ(count(*stranger, sql), 0) << sql;
    // And through the program: not the zone, not the record, not the asset by its digest.
    CloudService &theirs = backend.as(kStranger);
    EXPECT_TRUE(wait(theirs.sharedDatabase().fetchAllZones())->empty());
    EXPECT_TRUE(wait(theirs.sharedDatabase().fetchRecord(
                         CloudRecordID { QStringLiteral("root"), CloudZoneID { kZone.zoneName, kAlice } }))
                    .error()
                    .is(CloudErrorCode::permissionFailure));
    EXPECT_TRUE(wait(theirs.assetStore().open(digest)).error().is(CloudErrorCode::assetNotAvailable));
}

TEST_F(PostgresRowSecurity, AReadOnlyParticipantReadsButChangesNothing)
{
    auto reader = login(kReader);
    EXPECT_EQ(count(*reader, "SELECT count(*) FROM records WHERE NOT deleted"), 2);
    EXPECT_EQ(count(*reader, "SELECT count(*) FROM assets"), 0) << "assets are their owner's alone";
    // A policy hides the rows from the write instead of failing it: nothing changes.
    PostgresStatement update(*reader, "UPDATE records SET fields = '\\x00'::bytea, change_tag = 'mine'");
    ASSERT_TRUE(update.run());
    EXPECT_EQ(update.affectedRows(), 0);
    PostgresStatement remove(*reader, "DELETE FROM records");
    ASSERT_TRUE(remove.run());
    EXPECT_EQ(remove.affectedRows(), 0);
    PostgresStatement insert(*reader,
        "INSERT INTO records(zone, name, type, change_tag, fields, created_ms, modified_ms, modified_by, seq)"
        " SELECT id, 'planted', 'Screenshot', 'x', ''::bytea, 0, 0, 'reader', 0 FROM zones");
    EXPECT_FALSE(insert.run());
    EXPECT_TRUE(insert.error().is(CloudErrorCode::permissionFailure))
        << qPrintable(insert.error().description());
    PostgresStatement raise(*reader, "UPDATE participants SET permission = 3 WHERE user_name = 'reader'");
    EXPECT_FALSE(raise.run());
    EXPECT_TRUE(raise.error().is(CloudErrorCode::permissionFailure))
        << qPrintable(raise.error().description());
    EXPECT_EQ(width(QStringLiteral("root")), 7);

    // The program's own save answers permissionFailure, and the row stays as it was.
    auto current = wait(backend.as(kReader).sharedDatabase().fetchRecord(
        CloudRecordID { QStringLiteral("other"), CloudZoneID { kZone.zoneName, kAlice } }));
    ASSERT_TRUE(current.ok());
    CloudRecord changed = current.value();
    changed.setValue(QStringLiteral("width"), int64_t(99));
    CloudModifyRequest request;
    request.recordsToSave = { changed };
    auto saved = wait(backend.as(kReader).sharedDatabase().modifyRecords(request));
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->saveResults.at(0).second.error().is(CloudErrorCode::permissionFailure));
    EXPECT_EQ(width(QStringLiteral("other")), 7);
}

TEST_F(PostgresRowSecurity, AReadWriteParticipantWritesValuesButNeitherDeletesNorMovesARecord)
{
    auto writer = login(kWriter);
    struct Case {
        const char *what;
        const char *sql;
    };
    const Case refused[] = {
        { "tombstone", "UPDATE records SET deleted = true WHERE name = 'other'" },
        { "take the share reference", "UPDATE records SET share_name = 'mine' WHERE name = 'other'" },
        { "rename", "UPDATE records SET name = 'moved' WHERE name = 'other'" },
        { "rename the zone", "UPDATE zones SET name = 'Mine'" },
        { "delete the zone", "UPDATE zones SET deleted = true" },
        { "change the share", "UPDATE shares SET public_permission = 3" },
        { "change their own permission",
            "UPDATE participants SET permission = 2 WHERE user_name = 'writer'" },
    };
    for (const Case &c : refused) {
        PostgresStatement statement(*writer, c.sql);
        EXPECT_FALSE(statement.run()) << c.what;
        EXPECT_TRUE(statement.error().is(CloudErrorCode::permissionFailure))
            << c.what << ": " << qPrintable(statement.error().description());
    }
    PostgresStatement remove(*writer, "DELETE FROM records");
    ASSERT_TRUE(remove.run());
    EXPECT_EQ(remove.affectedRows(), 0);
    EXPECT_EQ(width(QStringLiteral("other")), 7);
    EXPECT_TRUE(wait(
        backend.as(kAlice).privateDatabase().fetchRecord(CloudRecordID { QStringLiteral("other"), kZone }))
                    .ok());
}

TEST_F(PostgresRowSecurity, TheChangeLogTakesRowsOfAZoneOnlyFromThoseWhoMayWriteIt)
{
    auto owner = login(kAlice);
    const int64_t zone = count(*owner, "SELECT id FROM zones WHERE name = 'Screenshots'");
    ASSERT_GT(zone, 0);
    struct Case {
        QString user;
        bool accepted;
    };
    // The owner and a read-write participant write it; a read-only participant and a stranger
    // are refused, however they name the owner.
    for (const Case &c :
        { Case { kAlice, true }, Case { kWriter, true }, Case { kReader, false }, Case { kStranger, false } }) {
        auto connection = login(c.user);
        PostgresStatement insert(*connection,
            "INSERT INTO changes(seq, zone, owner, record, writer)"
            " VALUES(nextval('change_numbers'), $1, 'alice', 'planted', 'someone')");
        insert.bind(1, zone);
        EXPECT_EQ(insert.run(), c.accepted) << qPrintable(c.user);
        if (!c.accepted) {
            EXPECT_TRUE(insert.error().is(CloudErrorCode::permissionFailure))
                << qPrintable(c.user) << ": " << qPrintable(insert.error().description());
        }
    }
}

TEST_F(PostgresRowSecurity, RecordsAndTheirChangesAreReadByTheOwnerAndAcceptedParticipantsOnly)
{
    // One more person invited who never accepts.
    CloudDatabase &alices = backend.as(kAlice).privateDatabase();
    auto current = wait(alices.fetchShare(share.shareID));
    ASSERT_TRUE(current.ok()) << qPrintable(current.error().description());
    CloudShare invited = current.value();
    invited.participants.push_back({ kInvitee, CloudParticipantRole::privateUser,
        CloudSharePermission::readOnly, CloudParticipantAcceptance::pending });
    backend.provisionUser(kInvitee);
    ASSERT_TRUE(wait(alices.saveShare(invited)).ok());
    struct Case {
        QString user;
        int64_t records;
    };
    const Case cases[] = {
        { kAlice, 2 },
        { kReader, 2 },
        { kWriter, 2 },
        { kInvitee, 0 },
        { kStranger, 0 },
    };
    for (const Case &c : cases) {
        auto connection = login(c.user);
        // A page of changes as the program reads it, and the same records one by one.
        PostgresStatement page(*connection,
            "SELECT count(*) FROM records r JOIN zones z ON z.id = r.zone"
            " WHERE z.owner = 'alice' AND r.seq > 0 AND NOT r.deleted");
        ASSERT_TRUE(page.step()) << qPrintable(c.user);
        EXPECT_EQ(page.int64(0), c.records) << qPrintable(c.user);
        for (const char *name : { "root", "other" }) {
            PostgresStatement one(*connection,
                "SELECT count(*) FROM records r JOIN zones z ON z.id = r.zone"
                " WHERE z.owner = 'alice' AND r.name = $1");
            one.bind(1, QString::fromLatin1(name));
            ASSERT_TRUE(one.step()) << qPrintable(c.user);
            EXPECT_EQ(one.int64(0), c.records > 0 ? 1 : 0) << qPrintable(c.user) << " " << name;
        }
        // The log of the records' writes, which only those who read the zone see.
        PostgresStatement log(*connection,
            "SELECT count(*) FROM changes WHERE owner = 'alice' AND record IN ('root', 'other')");
        ASSERT_TRUE(log.step()) << qPrintable(c.user);
        EXPECT_EQ(log.int64(0) > 0, c.records > 0) << qPrintable(c.user);
    }
}

TEST_F(PostgresRowSecurity, NobodyAcceptsAShareTheyWereNotInvitedTo)
{
    auto stranger = login(kStranger);
    // Joining as an invited participant, or through a public link the share does not have.
    for (const char *sql : {
             "INSERT INTO participants(zone, share, user_name, role, permission, acceptance)"
             " SELECT zone, name, 'stranger', 3, 3, 2 FROM share_by_token($1)",
             "INSERT INTO participants(zone, share, user_name, role, permission, acceptance)"
             " SELECT zone, name, 'stranger', 4, 2, 2 FROM share_by_token($1)",
         }) {
        PostgresStatement join(*stranger, sql);
        join.bind(1, share.url.path().section(QLatin1Char('/'), 2));
        EXPECT_FALSE(join.run()) << sql;
        EXPECT_TRUE(join.error().is(CloudErrorCode::permissionFailure))
            << qPrintable(join.error().description());
    }
    // Nor takes over someone else's invitation.
    PostgresStatement takeOver(*stranger, "UPDATE participants SET user_name = 'stranger'");
    ASSERT_TRUE(takeOver.run());
    EXPECT_EQ(takeOver.affectedRows(), 0);
    EXPECT_TRUE(wait(backend.as(kStranger).sharedDatabase().fetchAllZones())->empty());
}

} // namespace
