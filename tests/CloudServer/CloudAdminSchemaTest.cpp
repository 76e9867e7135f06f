// scripts/cloud-admin as an administrator runs it on a real server: the roles and the schema of
// a new database (and again over it, as often as it is run), and one login per user. The users
// then sync and share through it as the program does, and the server holds a share's participant
// to what was shared.

#include "tests/CloudServer/ServerScripts.h"

#include "Core/ManualClock.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// One test runs the provisioning script and then drives two cloud clients against the same
// throwaway database. Alice saves a zone with two records and shares one; Bob's client starts from
// the share's url, accepts, and tries to write both records through his shared database. Alice's
// own reads at the end decide which write took effect. Each step builds on what the previous one
// left on the server, so a failed setup step ends the test at once.
const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const CloudZoneID kZone { QStringLiteral("Screenshots") };

// A database of the test's own on the run's private server, dropped at the end.
class OwnDatabase {
public:
    // The number is padded to 16 lower-case hex digits, so 255 gives t_00000000000000ff. The
    // leading letter and plain characters let the name stand unquoted in the SQL below.
    explicit OwnDatabase(const PrivateServer &server)
        : m_server(server)
        , m_name(
              QStringLiteral("t_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')))
    {
        ServerAdmin(m_server, QStringLiteral("postgres")).exec("CREATE DATABASE " + m_name.toLatin1());
    }
    ~OwnDatabase()
    {
        // A session cannot drop the database it is connected to, hence the one on "postgres".
        // FORCE ends sessions still open there, which would otherwise make the drop fail.
        ServerAdmin(m_server, QStringLiteral("postgres"))
            .exec("DROP DATABASE IF EXISTS " + m_name.toLatin1() + " WITH (FORCE)");
    }
    const QString &name() const { return m_name; }

private:
    // A copy, so the destructor can still connect whatever became of the caller's object.
    PrivateServer m_server;
    QString m_name;
};

TEST(CloudAdmin, ProvisionsASchemaAndUsersThatShareOnlyWhatIsShared)
{
    const std::optional<PrivateServer> server = PrivateServer::fromEnvironment();
    ASSERT_TRUE(server);
    // Declared before the two services, so it is destroyed after them, also when an ASSERT returns
    // early.
    OwnDatabase database(*server);
    for (int run = 0; run < 2; ++run) {
        const ScriptRun schema = cloudAdmin(*server, { QStringLiteral("schema"), database.name() });
        ASSERT_TRUE(schema.ok()) << qPrintable(schema.errors);
    }
    // Alice comes twice: adding a user who already exists must succeed too.
    for (const QString &user : { kAlice, kBob, kAlice }) {
        const ScriptRun made = cloudAdmin(*server, { QStringLiteral("user"), database.name(), user });
        ASSERT_TRUE(made.ok()) << qPrintable(made.errors);
    }

    QTemporaryDir caches;
    ManualClock clock;
    PostgresCloudService alice(server->as(kAlice, database.name()), clock, caches.filePath(kAlice));
    PostgresCloudService bob(server->as(kBob, database.name()), clock, caches.filePath(kBob));
    CloudDatabase &alices = alice.privateDatabase();
    ASSERT_TRUE(wait(alices.saveZone(kZone)).ok());
    CloudModifyRequest request;
    // Both records start with width 3 in the same zone; "private" is never shared and serves as
    // the control.
    for (const char *name : { "shared", "private" }) {
        CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { QString::fromLatin1(name), kZone });
        record.setValue(QStringLiteral("width"), int64_t(3));
        request.recordsToSave.push_back(record);
    }
    auto saved = wait(alices.modifyRecords(request));
    ASSERT_TRUE(saved.ok()) << qPrintable(saved.error().description());
    auto created = wait(alices.createShare(CloudRecordID { QStringLiteral("shared"), kZone },
        QStringLiteral("Shared"), CloudSharePermission::none));
    ASSERT_TRUE(created.ok()) << qPrintable(created.error().description());
    CloudShare share = created.value();
    // This changes only the local copy until saveShare sends it. Bob's readWrite stands in this
    // entry alone, as the share was created with none.
    share.participants.push_back({ kBob, CloudParticipantRole::privateUser, CloudSharePermission::readWrite,
        CloudParticipantAcceptance::pending });
    auto invited = wait(alices.saveShare(share));
    ASSERT_TRUE(invited.ok()) << qPrintable(invited.error().description());
    auto metadata = wait(bob.fetchShareMetadata(invited->url));
    ASSERT_TRUE(metadata.ok()) << qPrintable(metadata.error().description());
    ASSERT_TRUE(wait(bob.acceptShare(metadata.value())).ok());

    // Bob has to name the zone's owner; Alice's own calls use kZone without one.
    const CloudZoneID alicesZone { kZone.zoneName, kAlice };
    auto changes = wait(bob.sharedDatabase().fetchZoneChanges(alicesZone, std::nullopt));
    ASSERT_TRUE(changes.ok()) << qPrintable(changes.error().description());
    // Exactly one record: the unshared one must not even be visible to Bob.
    ASSERT_EQ(changes->changedRecords.size(), 1u);
    EXPECT_EQ(changes->changedRecords.front().recordID().recordName, QStringLiteral("shared"));
    // Bob's edit of the shared screenshot reaches alice; the other one is not his to write.
    CloudRecord edited = changes->changedRecords.front();
    edited.setValue(QStringLiteral("width"), int64_t(9));
    CloudRecord other(QStringLiteral("Screenshot"), CloudRecordID { QStringLiteral("private"), alicesZone });
    other.setValue(QStringLiteral("width"), int64_t(9));
    CloudModifyRequest bobs;
    bobs.recordsToSave = { edited, other };
    bobs.savePolicy = CloudSavePolicy::changedKeys;
    // Not atomic, so the refused record does not take the permitted edit down with it; each gets
    // its own result, in the order of recordsToSave.
    bobs.atomic = false;
    auto written = wait(bob.sharedDatabase().modifyRecords(bobs));
    ASSERT_TRUE(written.ok()) << qPrintable(written.error().description());
    EXPECT_TRUE(written->saveResults.at(0).second.ok());
    EXPECT_TRUE(written->saveResults.at(1).second.error().is(CloudErrorCode::permissionFailure));
    // The stored values count, not just the replies: "shared" went from 3 to 9, "private" kept its
    // 3.
    for (const auto &[name, width] : { std::pair { "shared", 9 }, std::pair { "private", 3 } }) {
        auto record = wait(alices.fetchRecord(CloudRecordID { QString::fromLatin1(name), kZone }));
        ASSERT_TRUE(record.ok());
        EXPECT_EQ(record->valueAs<int64_t>(QStringLiteral("width")), width) << name;
    }
}

} // namespace
} // namespace tessaly::test
