#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "Core/Sha256.h"
#include "Platform/Cloud/CloudAssetStore.h"

#include "tests/support/TaskWait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// What other users can do to alice's rows when they go around the program and talk SQL to the
// server with their own login: the server itself must hold them to what the program would.
//
// Alice's zone holds several screenshots, each with a picture of its own, and a note that hangs
// from the first ("root", refers to it with deleteSelf); she shares the root with a reader and a
// writer. The share holds the root and the note, and nothing else of the zone.
class PostgresRowSecurity : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloudDatabase &alices = backend.as(kAlice).privateDatabase();
        ASSERT_TRUE(wait(alices.saveZone(kZone)).ok());
        for (const char *name : { "root", "other", "third" }) {
            CloudRecord record(
                QStringLiteral("Screenshot"), CloudRecordID { QString::fromLatin1(name), kZone });
            record.setValue(QStringLiteral("width"), int64_t(7));
            record.setValue(QStringLiteral("original"),
                CloudAsset { picture(QString::fromLatin1(name), 3000), QByteArray(), -1 });
            CloudModifyRequest request;
            request.recordsToSave = { record };
            auto saved = wait(alices.modifyRecords(request));
            ASSERT_TRUE(saved.ok() && saved->saveResults.at(0).second.ok());
            digests.insert(QString::fromLatin1(name),
                saved->saveResults.at(0).second->valueAs<CloudAsset>(QStringLiteral("original"))->sha256);
        }
        CloudRecord note(kTestNoteType, CloudRecordID { QStringLiteral("note"), kZone });
        note.setValue(QStringLiteral("title"), QStringLiteral("hangs from the root"));
        note.setValue(QStringLiteral("parent"),
            CloudReference { CloudRecordID { QStringLiteral("root"), kZone }, true });
        CloudModifyRequest request;
        request.recordsToSave = { note };
        auto saved = wait(alices.modifyRecords(request));
        ASSERT_TRUE(saved.ok() && saved->saveResults.at(0).second.ok());
        share = shareWith(backend, kAlice, kZone.zoneName, QStringLiteral("root"),
            { { kReader, CloudSharePermission::readOnly }, { kWriter, CloudSharePermission::readWrite } });
        backend.provisionUser(kStranger);
    }

    // A file of `bytes` bytes of its own, for a record's picture.
    QString picture(const QString &name, int bytes)
    {
        const QString path = files.filePath(name + QStringLiteral(".png"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(QByteArray(bytes, name.at(0).toLatin1()));
        return path;
    }

    std::unique_ptr<PostgresConnection> login(const QString &user) { return backend.login(user); }

    static int64_t count(PostgresConnection &connection, const char *sql)
    {
        PostgresStatement statement(connection, sql);
        return statement.step() ? statement.int64(0) : -1;
    }

    static QStringList texts(PostgresConnection &connection, const char *sql)
    {
        PostgresStatement statement(connection, sql);
        QStringList found;
        while (statement.step())
            found.append(statement.text(0));
        found.sort();
        return found;
    }

    int64_t width(const QString &name)
    {
        auto record = wait(backend.as(kAlice).privateDatabase().fetchRecord(CloudRecordID { name, kZone }));
        return record.ok() ? record->valueAs<int64_t>(QStringLiteral("width")).value_or(-1) : -1;
    }

    int64_t zoneId()
    {
        return count(backend.admin().connection(), "SELECT id FROM tessaly.zones WHERE name = 'Screenshots'");
    }

    const QString kAlice = QStringLiteral("alice");
    const QString kReader = QStringLiteral("reader");
    const QString kWriter = QStringLiteral("writer");
    const QString kStranger = QStringLiteral("stranger");
    const QString kInvitee = QStringLiteral("invitee");
    const CloudZoneID kZone { QStringLiteral("Screenshots") };
    const CloudZoneID kAlicesZone { QStringLiteral("Screenshots"), QStringLiteral("alice") };
    QTemporaryDir files;
    PostgresCloudBackend backend;
    // The digest of each screenshot's picture, by its name.
    QHash<QString, QByteArray> digests;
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
    EXPECT_TRUE(
        wait(theirs.sharedDatabase().fetchRecord(CloudRecordID { QStringLiteral("root"), kAlicesZone }))
            .error()
            .is(CloudErrorCode::permissionFailure));
    EXPECT_TRUE(wait(theirs.assetStore().open(digests.value(QStringLiteral("root"))))
                    .error()
                    .is(CloudErrorCode::assetNotAvailable));
}

// A participant of one shared screenshot reads that record, what hangs from it, its picture and
// their changes, and no other row of alice's: not the other screenshots, their pictures or their
// changes, the zone's own changes, her references, operations or key-value store.
TEST_F(PostgresRowSecurity, AParticipantReadsExactlyWhatTheShareHolds)
{
    const QByteArray rootsPicture = digests.value(QStringLiteral("root"));
    for (const QString &user : { kReader, kWriter }) {
        SCOPED_TRACE(qPrintable(user));
        auto connection = login(user);
        EXPECT_EQ(texts(*connection, "SELECT name FROM records"), (QStringList { "note", "root" }));
        EXPECT_EQ(
            texts(*connection, "SELECT DISTINCT record FROM changes"), (QStringList { "note", "root" }));
        EXPECT_EQ(count(*connection, "SELECT count(*) FROM changes WHERE record IS NULL"), 0);
        PostgresStatement assets(*connection, "SELECT owner, sha256 FROM assets");
        ASSERT_TRUE(assets.step());
        EXPECT_EQ(assets.text(0), kAlice);
        EXPECT_EQ(assets.bytes(1), rootsPicture);
        EXPECT_FALSE(assets.step()) << "another of alice's assets";
        // The picture's one chunk, whole.
        PostgresStatement chunks(*connection, "SELECT sha256, bytes FROM asset_chunks");
        ASSERT_TRUE(chunks.step());
        EXPECT_EQ(chunks.bytes(0), rootsPicture);
        EXPECT_EQ(Sha256::hash(chunks.bytes(1)), rootsPicture);
        EXPECT_FALSE(chunks.step()) << "another of alice's chunks";
        // The writer may change the note's references, and sees those; nobody sees others.
        EXPECT_EQ(count(*connection, "SELECT count(*) FROM cascades WHERE name <> 'note'"), 0);
        for (const char *sql :
            { "SELECT count(*) FROM operations", "SELECT count(*) FROM kv", "SELECT count(*) FROM zone_exits",
                "SELECT count(*) FROM zones WHERE name <> 'Screenshots'" })
            EXPECT_EQ(count(*connection, sql), 0) << sql;
    }

    // Through the program: the zone's changes bring the two records, the root with its picture;
    // the other screenshots are not there, by name either, nor in a query.
    CloudDatabase &readers = backend.as(kReader).sharedDatabase();
    auto changes = wait(readers.fetchZoneChanges(kAlicesZone, std::nullopt));
    ASSERT_TRUE(changes.ok()) << qPrintable(changes.error().description());
    QStringList names;
    for (const CloudRecord &record : changes->changedRecords)
        names.append(record.recordID().recordName);
    names.sort();
    EXPECT_EQ(names, (QStringList { "note", "root" }));
    auto root = wait(readers.fetchRecord(CloudRecordID { QStringLiteral("root"), kAlicesZone }));
    ASSERT_TRUE(root.ok()) << qPrintable(root.error().description());
    const auto original = root->valueAs<CloudAsset>(QStringLiteral("original"));
    ASSERT_TRUE(original && !original->filePath.isEmpty());
    EXPECT_EQ(Sha256::hashFile(original->filePath).valueOr(QByteArray()), rootsPicture);
    for (const char *name : { "other", "third" })
        EXPECT_TRUE(wait(readers.fetchRecord(CloudRecordID { QString::fromLatin1(name), kAlicesZone }))
                        .error()
                        .is(CloudErrorCode::unknownItem))
            << name;
    auto found = wait(readers.performQuery(CloudQuery {
        QStringLiteral("Screenshot"), kAlicesZone, QStringLiteral("createdAt"), false, 10, {} }));
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().recordID().recordName, QStringLiteral("root"));
    EXPECT_TRUE(wait(backend.as(kReader).assetStore().open(digests.value(QStringLiteral("other"))))
                    .error()
                    .is(CloudErrorCode::assetNotAvailable));

    // A change of another screenshot brings nothing; one of the root, the root.
    for (const char *name : { "other", "root" }) {
        auto current = wait(backend.as(kAlice).privateDatabase().fetchRecord(
            CloudRecordID { QString::fromLatin1(name), kZone }));
        ASSERT_TRUE(current.ok());
        CloudRecord changed = current.value();
        changed.setValue(QStringLiteral("width"), int64_t(8));
        CloudModifyRequest request;
        request.recordsToSave = { changed };
        ASSERT_TRUE(wait(backend.as(kAlice).privateDatabase().modifyRecords(request)).ok());
        auto later = wait(readers.fetchZoneChanges(kAlicesZone, changes->token));
        ASSERT_TRUE(later.ok());
        EXPECT_EQ(later->changedRecords.size(), QByteArray(name) == "root" ? 1u : 0u) << name;
    }
}

// The server reads the digests of a record's pictures from its stored values as the client
// wrote them beside the values; a record written before the server kept them (digests NULL) is
// read from its values, so that a share of it shows its pictures too.
TEST_F(PostgresRowSecurity, TheServerReadsTheSameDigestsFromTheValuesAsTheClientKept)
{
    PostgresConnection &admin = backend.admin().connection();
    EXPECT_EQ(count(admin,
                  "SELECT count(*) FROM tessaly.records WHERE NOT deleted"
                  " AND digests IS DISTINCT FROM tessaly.field_digests(fields)"),
        0);
    EXPECT_EQ(count(admin, "SELECT count(*) FROM tessaly.records WHERE NOT deleted AND digests IS NULL"), 0);
    PostgresStatement root(admin, "SELECT digests FROM tessaly.records WHERE name = 'root'");
    ASSERT_TRUE(root.step());
    EXPECT_EQ(root.bytes(0), digests.value(QStringLiteral("root")));
    // Values it does not recognise give none.
    EXPECT_EQ(count(admin,
                  "SELECT count(*) FROM (SELECT tessaly.field_digests('\\x00ff00ff'::bytea) AS d) x"
                  " WHERE d IS NULL"),
        1);

    ASSERT_TRUE(admin.exec("UPDATE tessaly.records SET digests = NULL").ok());
    auto reader = login(kReader);
    PostgresStatement assets(*reader, "SELECT sha256 FROM assets");
    ASSERT_TRUE(assets.step());
    EXPECT_EQ(assets.bytes(0), digests.value(QStringLiteral("root")));
    EXPECT_FALSE(assets.step());
}

TEST_F(PostgresRowSecurity, AReadOnlyParticipantReadsButChangesNothing)
{
    auto reader = login(kReader);
    EXPECT_EQ(count(*reader, "SELECT count(*) FROM records WHERE NOT deleted"), 2);
    EXPECT_EQ(count(*reader, "SELECT count(*) FROM assets"), 1) << "the shared record's picture only";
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
        CloudRecordID { QStringLiteral("root"), kAlicesZone }));
    ASSERT_TRUE(current.ok());
    CloudRecord changed = current.value();
    changed.setValue(QStringLiteral("width"), int64_t(99));
    CloudModifyRequest request;
    request.recordsToSave = { changed };
    auto saved = wait(backend.as(kReader).sharedDatabase().modifyRecords(request));
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->saveResults.at(0).second.error().is(CloudErrorCode::permissionFailure));
    EXPECT_EQ(width(QStringLiteral("root")), 7);
}

TEST_F(PostgresRowSecurity, AReadWriteParticipantWritesValuesButNeitherDeletesNorMovesARecord)
{
    auto writer = login(kWriter);
    struct Case {
        const char *what;
        const char *sql;
    };
    const Case refused[] = {
        { "tombstone", "UPDATE records SET deleted = true WHERE name = 'root'" },
        { "take the share reference", "UPDATE records SET share_name = 'mine' WHERE name = 'root'" },
        { "rename", "UPDATE records SET name = 'moved' WHERE name = 'root'" },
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
    // The records the share does not hold are not there for them at all.
    for (const char *sql : { "DELETE FROM records", "UPDATE records SET deleted = true WHERE name = 'other'",
             "UPDATE records SET fields = '\\x00'::bytea WHERE name = 'other'" }) {
        PostgresStatement statement(*writer, sql);
        ASSERT_TRUE(statement.run()) << sql;
        EXPECT_EQ(statement.affectedRows(), 0) << sql;
    }
    EXPECT_EQ(width(QStringLiteral("other")), 7);
    EXPECT_TRUE(wait(
        backend.as(kAlice).privateDatabase().fetchRecord(CloudRecordID { QStringLiteral("other"), kZone }))
                    .ok());

    // Through the program the writer's save of the shared record goes in, and the change log
    // names the writer as its writer.
    CloudDatabase &writers = backend.as(kWriter).sharedDatabase();
    auto current = wait(writers.fetchRecord(CloudRecordID { QStringLiteral("root"), kAlicesZone }));
    ASSERT_TRUE(current.ok());
    CloudRecord changed = current.value();
    changed.setValue(QStringLiteral("width"), int64_t(42));
    CloudModifyRequest request;
    request.recordsToSave = { changed };
    auto saved = wait(writers.modifyRecords(request));
    ASSERT_TRUE(saved.ok());
    ASSERT_TRUE(saved->saveResults.at(0).second.ok())
        << qPrintable(saved->saveResults.at(0).second.error().description());
    EXPECT_EQ(width(QStringLiteral("root")), 42);
    PostgresStatement last(backend.admin().connection(),
        "SELECT c.writer, c.owner FROM tessaly.changes c JOIN tessaly.records r ON r.seq = c.seq"
        " WHERE r.name = 'root'");
    ASSERT_TRUE(last.step());
    EXPECT_TRUE(last.text(0).startsWith(QStringLiteral("writer:"))) << qPrintable(last.text(0));
    EXPECT_EQ(last.text(1), kAlice);
}

// The change log, its numbers, a zone's change position and a share's change tag are the
// server's: nobody writes them directly, not even the owner, and a participant's writes through
// the server's functions are refused outside what the share lets them change. A writer's row
// always names the writer's own login.
TEST_F(PostgresRowSecurity, NobodyButTheServerWritesTheChangeLogOrAShareItsParticipantsAreOn)
{
    const int64_t zone = zoneId();
    ASSERT_GT(zone, 0);
    const int64_t zoneSeq
        = count(backend.admin().connection(), "SELECT seq FROM tessaly.zones WHERE name = 'Screenshots'");
    const int64_t newest = count(backend.admin().connection(), "SELECT max(seq) FROM tessaly.changes");
    const QByteArray tag = [&] {
        PostgresStatement shareTag(backend.admin().connection(), "SELECT change_tag FROM tessaly.shares");
        return shareTag.step() ? shareTag.text(0).toUtf8() : QByteArray();
    }();
    struct Case {
        const char *what;
        const char *sql;
    };
    const Case refused[] = {
        { "a row far ahead",
            "INSERT INTO changes(seq, zone, owner, record, writer)"
            " VALUES(7000000000, $1, 'alice', 'root', 'alice')" },
        { "a row numbered by the sequence",
            "INSERT INTO changes(seq, zone, owner, record, writer)"
            " VALUES(nextval('change_numbers'), $1, 'alice', 'root', 'x')" },
        { "a number of the log", "SELECT nextval('change_numbers') WHERE $1::bigint > 0" },
        { "renumber the log", "UPDATE changes SET seq = seq + 7000000000 WHERE zone = $1" },
        { "drop the log", "DELETE FROM changes WHERE zone = $1" },
        { "the zone's position", "UPDATE zones SET seq = 7000000000 WHERE id = $1" },
        { "the share's change tag", "UPDATE shares SET change_tag = 'mine' WHERE zone = $1" },
        { "the server's own numbering", "SELECT * FROM log_changes(ARRAY[$1::bigint], ARRAY['root'], 'x')" },
    };
    for (const QString &user : { kAlice, kWriter, kReader, kStranger }) {
        auto connection = login(user);
        for (const Case &c : refused) {
            PostgresStatement statement(*connection, c.sql);
            statement.bind(1, zone);
            EXPECT_FALSE(statement.run()) << qPrintable(user) << ": " << c.what;
            EXPECT_TRUE(statement.error().is(CloudErrorCode::permissionFailure))
                << qPrintable(user) << ": " << c.what << ": " << qPrintable(statement.error().description());
        }
    }
    // Through the server's functions: a participant only for a record the share lets them change.
    struct Call {
        QString user;
        const char *record; // null: the zone itself
        bool accepted;
    };
    const Call calls[] = {
        { kWriter, "root", true },
        { kWriter, "note", true },
        { kWriter, "other", false },
        { kWriter, nullptr, false },
        { kReader, "root", false },
        { kStranger, "root", false },
    };
    for (const Call &c : calls) {
        auto connection = login(c.user);
        PostgresStatement append(*connection,
            "SELECT seq, record FROM append_changes(ARRAY[$1::bigint], ARRAY[$2::text], 'instance-1')");
        append.bind(1, zone);
        if (c.record)
            append.bind(2, QString::fromLatin1(c.record));
        else
            append.bindNull(2);
        EXPECT_EQ(append.run(), c.accepted) << qPrintable(c.user) << " " << (c.record ? c.record : "zone");
        if (!c.accepted) {
            EXPECT_TRUE(append.error().is(CloudErrorCode::permissionFailure))
                << qPrintable(c.user) << ": " << qPrintable(append.error().description());
        }
    }
    // However the instance is named, the row names the caller's own login.
    {
        auto writer = login(kWriter);
        PostgresStatement named(
            *writer, "SELECT seq FROM append_changes(ARRAY[$1::bigint], ARRAY['root'], 'alice')");
        named.bind(1, zone);
        ASSERT_TRUE(named.step()) << qPrintable(named.error().description());
        const int64_t seq = named.int64(0);
        EXPECT_GT(seq, newest);
        EXPECT_LT(seq, newest + 100);
        PostgresStatement row(
            backend.admin().connection(), "SELECT writer, owner FROM tessaly.changes WHERE seq = $1");
        row.bind(1, seq);
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.text(0), QStringLiteral("writer:alice"));
        EXPECT_EQ(row.text(1), kAlice);
        PostgresStatement disguised(
            *writer, "SELECT seq FROM append_changes(ARRAY[$1::bigint], ARRAY['root'], 'x:alice')");
        disguised.bind(1, zone);
        EXPECT_FALSE(disguised.run());
        // A zone moves forward only to a number of its own log: not far ahead, not back.
        for (const int64_t to : { int64_t(7000000000), int64_t(1) }) {
            PostgresStatement move(*writer, "SELECT advance_zones(ARRAY[$1::bigint], ARRAY[$2::bigint])");
            move.bind(1, zone);
            move.bind(2, to);
            EXPECT_TRUE(move.run()) << qPrintable(move.error().description());
        }
        EXPECT_EQ(
            count(backend.admin().connection(), "SELECT seq FROM tessaly.zones WHERE name = 'Screenshots'"),
            zoneSeq);
        // A record's own number and digests are the server's too.
        for (const char *sql : { "UPDATE records SET seq = 7000000000 WHERE name = 'root'",
                 "UPDATE records SET digests = digests || digests WHERE name = 'root'" }) {
            PostgresStatement statement(*writer, sql);
            EXPECT_FALSE(statement.run()) << sql;
            EXPECT_TRUE(statement.error().is(CloudErrorCode::permissionFailure))
                << sql << ": " << qPrintable(statement.error().description());
        }
    }
    // A share's tag moves through the server for its owner and a participant who accepted it
    // (the program's own calls), and for nobody else.
    PostgresStatement shareName(backend.admin().connection(), "SELECT name FROM tessaly.shares");
    ASSERT_TRUE(shareName.step());
    {
        auto stranger = login(kStranger);
        PostgresStatement touch(*stranger, "SELECT touch_share($1, $2, 'instance-1')");
        touch.bind(1, zone);
        touch.bind(2, shareName.text(0));
        EXPECT_FALSE(touch.run());
        EXPECT_TRUE(touch.error().is(CloudErrorCode::permissionFailure))
            << qPrintable(touch.error().description());
    }
    PostgresStatement unchanged(backend.admin().connection(), "SELECT change_tag FROM tessaly.shares");
    ASSERT_TRUE(unchanged.step());
    EXPECT_EQ(unchanged.text(0).toUtf8(), tag);
    EXPECT_EQ(
        count(backend.admin().connection(), "SELECT count(*) FROM tessaly.changes WHERE seq > 1000000"), 0);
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
        QStringList records;
    };
    const QStringList all { "note", "other", "root", "third" };
    const QStringList shared { "note", "root" };
    const Case cases[] = {
        { kAlice, all },
        { kReader, shared },
        { kWriter, shared },
        { kInvitee, {} },
        { kStranger, {} },
    };
    for (const Case &c : cases) {
        auto connection = login(c.user);
        // A page of changes as the program reads it, and the same records one by one.
        EXPECT_EQ(texts(*connection,
                      "SELECT r.name FROM records r JOIN zones z ON z.id = r.zone"
                      " WHERE z.owner = 'alice' AND r.seq > 0 AND NOT r.deleted"),
            c.records)
            << qPrintable(c.user);
        for (const QString &name : all) {
            PostgresStatement one(*connection,
                "SELECT count(*) FROM records r JOIN zones z ON z.id = r.zone"
                " WHERE z.owner = 'alice' AND r.name = $1");
            one.bind(1, name);
            ASSERT_TRUE(one.step()) << qPrintable(c.user);
            EXPECT_EQ(one.int64(0), c.records.contains(name) ? 1 : 0)
                << qPrintable(c.user) << " " << qPrintable(name);
        }
        // The log of the records' writes, of which each sees the rows of the records they read.
        EXPECT_EQ(texts(*connection,
                      "SELECT DISTINCT record FROM changes WHERE owner = 'alice'"
                      " AND record IN ('root', 'other', 'third', 'note')"),
            c.records)
            << qPrintable(c.user);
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
