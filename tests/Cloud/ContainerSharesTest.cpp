/*
 * Runs ContainerShares' static functions against a real SQLite database in a temporary container
 * and checks both their answers and the rows they leave. The fixture opens the container first,
 * then a second connection on the same database, and seeds zones and records with plain SQL. Tests
 * then create shares as alice, let other users accept them by URL, and compare zone access, error
 * codes and row counts. Row counts of the changes table, taken before and after a call, show
 * whether a refused or repeated call wrote anything. Shares have to be made before they can be
 * accepted, and a change saved on an outdated copy of a share is refused.
 */
#include "Platform/Cloud/ContainerShares.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudStatement.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <latch>
#include <optional>
#include <thread>

namespace tessaly {
namespace {

// Alice owns the seeded zones, so calls made as another user test what a non-owner may do. The
// writer name marks the change log rows that these calls add.
const QString kAlice = QStringLiteral("alice");
const QString kWriter = QStringLiteral("writer-1");
const QString kScreenshots = QStringLiteral("Screenshots");
const QString kPublicZone = QStringLiteral("Public");

// The owner defaults to alice. Passing cloudCurrentUserOwnerName() instead addresses the same zone
// as seen by its signed-in owner.
CloudRecordID recordIn(const QString &zone, const QString &name, const QString &owner = kAlice)
{
    return CloudRecordID { name, CloudZoneID { zone, owner } };
}

// An invitation as the owner would add it: a named private user who has not answered yet. Pending
// alone gives no access; accept() has to follow.
CloudShareParticipant invitee(const QString &name, CloudSharePermission permission)
{
    return CloudShareParticipant { name, CloudParticipantRole::privateUser, permission,
        CloudParticipantAcceptance::pending };
}

// Turns success into nullopt, so one EXPECT_EQ covers both an expected error and an expected
// success. An error without a cloud code would also come out as nullopt, so tests that must know
// success itself look at ok().
template<class T>
std::optional<CloudErrorCode> codeOf(const CloudResult<T> &result)
{
    return result.ok() ? std::nullopt : result.error().cloudCode();
}

// A container opened the way the program opens it, with a second connection of our own on its
// database for the rows the record store would have written.
class ContainerSharesTest : public ::testing::Test {
protected:
    // The order matters: the container is opened before the second connection, because
    // SQLITE_OPEN_READWRITE without the create flag fails when the database file does not exist.
    // Zones go in before records, because addRecord looks up the zone's row.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        auto opened = CloudContainer::open(m_temp.path() + QStringLiteral("/Container"));
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        m_container = std::move(opened.value());
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(m_container->databasePath()).constData(), &m_db,
                      SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        // Wait up to 5 seconds for a lock held by another connection instead of failing at once
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
        for (const QString &zone : { kScreenshots, kPublicZone })
            addZone(kAlice, zone);
        for (const QString &name : { QStringLiteral("A"), QStringLiteral("B") })
            addRecord(kScreenshots, name);
        addRecord(kPublicZone, QStringLiteral("P"));
    }
    // Runs before the fixture's members are destroyed, so this connection is closed while the
    // container and its folder still exist. GoogleTest calls it even after a failed SetUp; closing
    // a null handle does nothing.
    void TearDown() override { sqlite3_close(m_db); }

    // Writes the zone row alone, with sequence 0 and no row in the change log, so the seeding does
    // not show up in the counts of changes.
    int64_t addZone(const QString &owner, const QString &name)
    {
        CloudStatement insert(m_db, "INSERT INTO zones(owner, name, seq) VALUES(?1, ?2, 0)");
        insert.bind(1, owner);
        insert.bind(2, name);
        EXPECT_TRUE(insert.run());
        return int64_t(sqlite3_last_insert_rowid(m_db));
    }
    void addRecord(const QString &zone, const QString &name, bool deleted = false)
    {
        // The SELECT finds the zone's id from its name and alice as owner; ?3 serves both as that
        // owner and as modified_by. If the zone is not there, the SELECT yields no row and nothing
        // is inserted. A deleted record keeps its row with deleted = 1, as a tombstone.
        CloudStatement insert(m_db,
            "INSERT INTO records(zone, name, type, change_tag, fields, created_ms, modified_ms, modified_by, "
            "seq, deleted) SELECT id, ?2, 'Screenshot', 'tag-0', x'', 1, 1, ?3, 0, ?4 FROM zones "
            "WHERE owner = ?3 AND name = ?1");
        insert.bind(1, zone);
        insert.bind(2, name);
        insert.bind(3, kAlice);
        insert.bind(4, int64_t(deleted ? 1 : 0));
        EXPECT_TRUE(insert.run());
    }
    // Reads the first column of the first row. The -1 for a statement without a row cannot be
    // mistaken for a real COUNT(*).
    int64_t count(const char *sql)
    {
        CloudStatement statement(m_db, sql);
        return statement.step() ? statement.int64(0) : -1;
    }
    // The root's share name and change tag.
    std::pair<std::optional<QString>, QString> rootState(const QString &zone, const QString &name)
    {
        CloudStatement read(m_db,
            "SELECT r.share_name, r.change_tag FROM records r JOIN zones z ON z.id = r.zone "
            "WHERE z.owner = ?1 AND z.name = ?2 AND r.name = ?3");
        read.bind(1, kAlice);
        read.bind(2, zone);
        read.bind(3, name);
        // A record that does not exist gives no share name and an empty tag. The missing name
        // alone therefore does not tell it from an unshared record.
        if (!read.step())
            return {};
        // A NULL share_name is how an unshared record is stored.
        return { read.isNull(0) ? std::nullopt : std::optional<QString>(read.text(0)), read.text(1) };
    }

    // Shares as alice in two steps, because createShare takes no invitees: it creates the share,
    // then saves it again with them added. Failures are reported through EXPECT and give an empty
    // CloudShare, so the calling test goes on.
    CloudShare share(const QString &zone, const QString &root, CloudSharePermission publicPermission,
        std::vector<CloudShareParticipant> invited = {})
    {
        auto created = ContainerShares::createShare(m_db, kWriter, kAlice, recordIn(zone, root),
            QStringLiteral("Tessaly Screenshot"), publicPermission);
        EXPECT_TRUE(created.ok()) << created.error().description().toStdString();
        if (invited.empty() || !created.ok())
            return created.ok() ? created.value() : CloudShare {};
        // Start from the created share, not from an empty one, so that the save carries its
        // identifier, its change tag and the owner's entry. The owner is first in the list, so the
        // first invitee lands at index 1.
        CloudShare changed = created.value();
        changed.participants.insert(changed.participants.end(), invited.begin(), invited.end());
        auto saved = ContainerShares::saveShare(m_db, kWriter, kAlice, changed);
        EXPECT_TRUE(saved.ok()) << saved.error().description().toStdString();
        return saved.ok() ? saved.value() : CloudShare {};
    }
    // Takes the route of a user who opens a link: look the share up by its URL, then accept the
    // metadata that came back. The error may come from either step, so a caller cannot tell from
    // it which one refused.
    CloudResult<CloudShare> accept(const QString &user, const CloudShare &shared)
    {
        auto metadata = ContainerShares::fetchShareMetadata(m_db, user, shared.url);
        if (!metadata)
            return metadata.error();
        return ContainerShares::acceptShare(m_db, kWriter, user, metadata.value());
    }
    // The zone's owner is fixed to alice; user is the one whose rights are asked for.
    ZoneAccess access(const QString &user, const QString &zone = kScreenshots)
    {
        return ContainerShares::zoneAccess(m_db, kAlice, zone, user);
    }

    // Declared before the container so that it is destroyed after it: members go in reverse order,
    // and the folder must outlast the container opened inside it.
    QTemporaryDir m_temp;
    std::unique_ptr<CloudContainer> m_container;
    sqlite3 *m_db = nullptr;
};

// Who may do what: the owner, invited read-only and read-write participants, a stranger and
// someone who came through a public link.
struct PermissionCase {
    const char *label;
    const char *user;
    // Accepts the public-link share (zone "Public") instead of the private one ("Screenshots").
    bool throughPublicLink;
    // Access before accepting is none for everyone but the owner, including those already invited.
    ZoneAccess accessBeforeAccepting;
    // nullopt means that accepting must succeed.
    std::optional<CloudErrorCode> acceptError;
    ZoneAccess accessAfterAccepting;
    // createShare, saveShare and deleteShare of the zone's shares.
    std::optional<CloudErrorCode> manageError;
};

// Combines the seeded database with a parameter, so each row of the table runs on a fresh
// container of its own.
class ContainerSharePermissions : public ContainerSharesTest,
                                  public ::testing::WithParamInterface<PermissionCase> { };

TEST_P(ContainerSharePermissions, FollowTheParticipantTable)
{
    const PermissionCase &row = GetParam();
    const QString user = QString::fromLatin1(row.user);
    // Both shares exist in every row, whichever one the user accepts. The later create, save and
    // delete calls can thus aim at the private zone for all users, also for the one who came
    // through the public link.
    const CloudShare privateShare = share(kScreenshots, QStringLiteral("A"), CloudSharePermission::none,
        { invitee(QStringLiteral("bob"), CloudSharePermission::readOnly),
            invitee(QStringLiteral("carol"), CloudSharePermission::readWrite) });
    const CloudShare publicShare = share(kPublicZone, QStringLiteral("P"), CloudSharePermission::readOnly);
    const CloudShare &target = row.throughPublicLink ? publicShare : privateShare;
    const QString zone = row.throughPublicLink ? kPublicZone : kScreenshots;

    EXPECT_EQ(access(user, zone), row.accessBeforeAccepting);
    EXPECT_EQ(codeOf(accept(user, target)), row.acceptError);
    // Metadata made up by the caller lets no one in the URL did not let in.
    const CloudShareMetadata forged { target, ContainerShares::containerIdentifier(),
        invitee(user, CloudSharePermission::readWrite) };
    // The forged metadata claims readWrite for the user. For bob, who was invited as readOnly, the
    // call succeeds, but the next line still expects readOnly: the stored invitation decides, not
    // the claim. For mallory it is refused just like the real attempt.
    EXPECT_EQ(codeOf(ContainerShares::acceptShare(m_db, kWriter, user, forged)), row.acceptError);
    EXPECT_EQ(access(user, zone), row.accessAfterAccepting);

    // Accepting again changes nothing, not even the change log.
    const int64_t changes = count("SELECT COUNT(*) FROM changes");
    EXPECT_EQ(codeOf(accept(user, target)), row.acceptError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM changes"), changes);

    // B is used because it exists and has no share yet. With A as the root, the owner would get
    // alreadyShared and the row could not expect success.
    EXPECT_EQ(codeOf(ContainerShares::createShare(m_db, kWriter, user,
                  recordIn(kScreenshots, QStringLiteral("B")), QString(), CloudSharePermission::none)),
        row.manageError);
    CloudShare renamed = privateShare;
    renamed.title = QStringLiteral("Renamed");
    // The save goes out without a change tag, and the owner's row expects it to succeed, so what
    // the other rows see is the refusal for lack of rights.
    renamed.recordChangeTag.clear();
    EXPECT_EQ(codeOf(ContainerShares::saveShare(m_db, kWriter, user, renamed)), row.manageError);
    // Deleting comes last, since the save before it needs the share to be there.
    EXPECT_EQ(
        codeOf(ContainerShares::deleteShare(m_db, kWriter, user, privateShare.shareID)), row.manageError);
    // A refused change leaves the share as it was.
    const auto afterwards = ContainerShares::fetchShare(m_db, kAlice, privateShare.shareID);
    // Read back as alice, who may see the share in every row. If managing was refused, the old
    // title must still be there; in the owner's row the delete went through, so the share must be
    // gone.
    if (row.manageError) {
        ASSERT_TRUE(afterwards.ok());
        EXPECT_EQ(afterwards->title, QStringLiteral("Tessaly Screenshot"));
    } else {
        EXPECT_EQ(codeOf(afterwards), CloudErrorCode::unknownItem);
    }
}

// Bob and carol are on the private share's list, mallory is on none, and pat is not invited but
// uses the public link. The label becomes part of the test's name, so each must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Users, ContainerSharePermissions,
    ::testing::Values(PermissionCase { "owner", "alice", false, ZoneAccess::owner, std::nullopt,
                          ZoneAccess::owner, std::nullopt },
        PermissionCase { "readOnly", "bob", false, ZoneAccess::none, std::nullopt, ZoneAccess::readOnly,
            CloudErrorCode::permissionFailure },
        PermissionCase { "readWrite", "carol", false, ZoneAccess::none, std::nullopt, ZoneAccess::readWrite,
            CloudErrorCode::permissionFailure },
        PermissionCase { "stranger", "mallory", false, ZoneAccess::none, CloudErrorCode::permissionFailure,
            ZoneAccess::none, CloudErrorCode::permissionFailure },
        PermissionCase { "publicLink", "pat", true, ZoneAccess::none, std::nullopt, ZoneAccess::readOnly,
            CloudErrorCode::permissionFailure }),
    [](const auto &info) { return std::string(info.param.label); });

// Follows root A through unshared, shared and unshared again. Both steps must give the root a new
// change tag, since its share_name changes and other instances have to notice it.
TEST_F(ContainerSharesTest, CreatingAndDeletingMarksTheRootInTheChangeLog)
{
    const auto [noShare, tagBefore] = rootState(kScreenshots, QStringLiteral("A"));
    EXPECT_FALSE(noShare);
    const CloudShare created = share(kScreenshots, QStringLiteral("A"), CloudSharePermission::none);
    EXPECT_TRUE(created.shareID.recordName.startsWith(QStringLiteral("share-")));
    EXPECT_EQ(created.shareID.zoneID, (CloudZoneID { kScreenshots, kAlice }));
    EXPECT_EQ(created.rootRecordID, recordIn(kScreenshots, QStringLiteral("A")));
    EXPECT_EQ(created.ownerName, kAlice);
    EXPECT_EQ(created.participants.size(), 1u);
    EXPECT_EQ(created.participants.front().role, CloudParticipantRole::owner);

    const auto [shareName, tagShared] = rootState(kScreenshots, QStringLiteral("A"));
    EXPECT_EQ(shareName, created.shareID.recordName);
    EXPECT_NE(tagShared, tagBefore);
    // The share and its root, each with a row of this writer; the root's sequence is its row's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM changes WHERE writer = 'writer-1'"), 2);
    // The root's change is the last one logged: its seq equals the highest in the log. The seeded
    // value was 0, so this also shows that the record row itself was updated.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM records WHERE name = 'A' AND seq = (SELECT MAX(seq) FROM changes)"), 1);

    ASSERT_TRUE(ContainerShares::deleteShare(m_db, kWriter, kAlice, created.shareID).ok());
    const auto [cleared, tagCleared] = rootState(kScreenshots, QStringLiteral("A"));
    EXPECT_FALSE(cleared);
    EXPECT_NE(tagCleared, tagShared);
    // Creating logged two rows, for the share and for its root, and deleting logs the same two
    // again: 2 + 2 = 4.
    EXPECT_EQ(count("SELECT COUNT(*) FROM changes WHERE writer = 'writer-1'"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shares"), 0);
    EXPECT_EQ(codeOf(ContainerShares::deleteShare(m_db, kWriter, kAlice, created.shareID)),
        CloudErrorCode::unknownItem);
    // Unshared, the root can be shared again.
    share(kScreenshots, QStringLiteral("A"), CloudSharePermission::none);
}

// The root is turned into a tombstone by hand, with 99 as a sequence that is easy to recognise. If
// deleteShare touched the root, 99 would be replaced and the log would grow by two rows instead of
// one.
TEST_F(ContainerSharesTest, DeletingTheShareOfADeletedRootLeavesTheTombstone)
{
    const CloudShare created = share(kScreenshots, QStringLiteral("A"), CloudSharePermission::none);
    ASSERT_EQ(sqlite3_exec(m_db, "UPDATE records SET deleted = 1, seq = 99 WHERE name = 'A'", nullptr,
                  nullptr, nullptr),
        SQLITE_OK);
    const int64_t changes = count("SELECT COUNT(*) FROM changes");
    ASSERT_TRUE(ContainerShares::deleteShare(m_db, kWriter, kAlice, created.shareID).ok());
    // Only the share's own change: the tombstone is not written again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM changes"), changes + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM records WHERE name = 'A' AND deleted = 1 AND seq = 99"), 1);
}

// Covers callers that already hold a transaction. SQLite does not allow a BEGIN inside another, so
// the functions must work within the open one and leave commit or rollback to the caller.
TEST_F(ContainerSharesTest, InsideTheCallersTransactionAWriteIsAPartOfIt)
{
    ASSERT_EQ(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    addRecord(kScreenshots, QStringLiteral("C"));
    share(kScreenshots, QStringLiteral("C"), CloudSharePermission::none);
    // A refused write undoes only itself: the caller's transaction and its rows stay.
    EXPECT_EQ(codeOf(ContainerShares::createShare(m_db, kWriter, kAlice,
                  recordIn(kScreenshots, QStringLiteral("C")), QString(), CloudSharePermission::none)),
        CloudErrorCode::alreadyShared);
    // 0 means that a transaction is still open: the refused create did not end it. The first
    // share, made in the same transaction, is still counted below.
    EXPECT_EQ(sqlite3_get_autocommit(m_db), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shares"), 1);
    // The caller rolls back, and the share goes with it.
    ASSERT_EQ(sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shares"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM records WHERE name = 'C'"), 0);
}

// Two connections try to share the same unshared root at the same moment. One must win and the
// other must get alreadyShared, not a second share or a lock error. Eight rounds with a new root
// each give the race several chances to fall either way.
TEST_F(ContainerSharesTest, TwoInstancesSharingOneRootAtOnceMakeOneShare)
{
    const QByteArray path = QFile::encodeName(m_container->databasePath());
    for (int round = 0; round < 8; ++round) {
        const QString root = QStringLiteral("R%1").arg(round);
        addRecord(kScreenshots, root);
        std::array<sqlite3 *, 2> connections {};
        for (sqlite3 *&db : connections) {
            ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            // With this timeout the slower connection waits for the other's write lock and then
            // sees the finished share.
            sqlite3_busy_timeout(db, 5000);
        }
        std::array<std::optional<CloudErrorCode>, 2> outcomes;
        // Kept beside the codes so that success is recorded as such. Each thread writes only its
        // own element, and the results are read after join, so no lock is needed.
        std::array<bool, 2> succeeded {};
        // Holds each thread until both have arrived, so that neither finishes before the other has
        // started.
        std::latch start(2);
        std::array<std::thread, 2> threads;
        for (size_t i = 0; i < threads.size(); ++i) {
            // i is captured by value because the loop moves on while the thread runs. The rest is
            // captured by reference and outlives the threads, which are joined within the same
            // round.
            threads[i] = std::thread([&, i] {
                start.arrive_and_wait();
                const auto created
                    = ContainerShares::createShare(connections[i], QStringLiteral("writer-%1").arg(i), kAlice,
                        recordIn(kScreenshots, root), QString(), CloudSharePermission::none);
                succeeded[i] = created.ok();
                outcomes[i] = codeOf(created);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (sqlite3 *db : connections)
            sqlite3_close(db);
        SCOPED_TRACE(round);
        EXPECT_NE(succeeded[0], succeeded[1]);
        // Picks the loser's outcome: if connection 0 succeeded, outcomes[1] is checked, otherwise
        // outcomes[0].
        EXPECT_EQ(outcomes[succeeded[0] ? 1 : 0], CloudErrorCode::alreadyShared);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM shares"), 8);
}

// A root that cannot be shared is refused with a code for its own reason, and the refusal writes
// nothing. The changes are counted after A is shared, so only the refused calls could raise the
// number.
TEST_F(ContainerSharesTest, CreateAnswersTheRootsProblem)
{
    addRecord(kScreenshots, QStringLiteral("Gone"), true);
    share(kScreenshots, QStringLiteral("A"), CloudSharePermission::none);
    const int64_t changes = count("SELECT COUNT(*) FROM changes");
    struct Case {
        CloudRecordID root;
        CloudSharePermission permission;
        CloudErrorCode expected;
    };
    // The tombstone "Gone" answers like a record that was never there. The bad permission is tried
    // on B, which could otherwise be shared, so the permission alone is to blame. The name of 256
    // characters is refused as an argument before it matters that no such record exists.
    const Case cases[] = {
        { recordIn(kScreenshots, QStringLiteral("A")), CloudSharePermission::readOnly,
            CloudErrorCode::alreadyShared },
        // The owner written as "whoever is signed in" is the same zone.
        { recordIn(kScreenshots, QStringLiteral("A"), cloudCurrentUserOwnerName()),
            CloudSharePermission::none, CloudErrorCode::alreadyShared },
        { recordIn(kScreenshots, QStringLiteral("Missing")), CloudSharePermission::none,
            CloudErrorCode::unknownItem },
        { recordIn(kScreenshots, QStringLiteral("Gone")), CloudSharePermission::none,
            CloudErrorCode::unknownItem },
        { recordIn(QStringLiteral("Nowhere"), QStringLiteral("A")), CloudSharePermission::none,
            CloudErrorCode::zoneNotFound },
        { recordIn(kScreenshots, QString()), CloudSharePermission::none, CloudErrorCode::invalidArguments },
        { recordIn(kScreenshots, QStringLiteral("a").repeated(256)), CloudSharePermission::none,
            CloudErrorCode::invalidArguments },
        { recordIn(kScreenshots, QStringLiteral("B")), CloudSharePermission(7),
            CloudErrorCode::invalidArguments },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(
            c.root.recordName.left(20).toStdString() + " in " + c.root.zoneID.zoneName.toStdString());
        EXPECT_EQ(
            codeOf(ContainerShares::createShare(m_db, kWriter, kAlice, c.root, QString(), c.permission)),
            c.expected);
    }
    // Root and permission are fine here; only the user name is empty.
    EXPECT_EQ(codeOf(ContainerShares::createShare(m_db, kWriter, QString(),
                  recordIn(kScreenshots, QStringLiteral("B")), QString(), CloudSharePermission::none)),
        CloudErrorCode::notAuthenticated);
    // Nothing was half-written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM changes"), changes);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shares"), 1);
}

TEST_F(ContainerSharesTest, ShareUrlsOfOtherContainersOrUnknownSharesAreRefused)
{
    const CloudShare shared = share(kScreenshots, QStringLiteral("A"), CloudSharePermission::readOnly);
    // The token is the last part of the URL's path. The cases below reuse it in altered URLs, so
    // that a real share stands behind them and only the altered part can cause the refusal.
    const QString token = shared.url.path().section(QLatin1Char('/'), -1);
    ASSERT_EQ(token.size(), 22);
    // The URL survives being written out and read back (hosts are case-insensitive).
    const auto roundTrip
        = ContainerShares::fetchShareMetadata(m_db, QStringLiteral("pat"), QUrl(shared.url.toString()));
    ASSERT_TRUE(roundTrip.ok()) << roundTrip.error().description().toStdString();
    EXPECT_EQ(roundTrip->share.shareID, shared.shareID);
    EXPECT_EQ(roundTrip->containerIdentifier, ContainerShares::containerIdentifier());
    // Pat was not invited, so the metadata describes a public user who has yet to accept. Fetching
    // it writes nothing.
    EXPECT_EQ(roundTrip->participant.role, CloudParticipantRole::publicUser);
    EXPECT_EQ(roundTrip->participant.acceptance, CloudParticipantAcceptance::pending);

    const int64_t changes = count("SELECT COUNT(*) FROM changes");
    struct Case {
        QString url;
        CloudErrorCode expected;
    };
    // Another container in the host gives badContainer, and a well-formed token with no share
    // gives unknownItem. A different scheme, path word or token length, an added query or escaped
    // characters make the URL malformed and give invalidArguments.
    const Case cases[] = {
        { QStringLiteral("tessaly-cloud://iCloud.other.app/share/") + token, CloudErrorCode::badContainer },
        { QStringLiteral("tessaly-cloud://iCloud.halvrn7.tessaly/share/AAAAAAAAAAAAAAAAAAAAAA"),
            CloudErrorCode::unknownItem },
        { QStringLiteral("https://iCloud.halvrn7.tessaly/share/") + token, CloudErrorCode::invalidArguments },
        { QStringLiteral("tessaly-cloud://iCloud.halvrn7.tessaly/shares/") + token,
            CloudErrorCode::invalidArguments },
        { QStringLiteral("tessaly-cloud://iCloud.halvrn7.tessaly/share/") + token.left(10),
            CloudErrorCode::invalidArguments },
        { QStringLiteral("tessaly-cloud://iCloud.halvrn7.tessaly/share/") + token + QStringLiteral("?x=1"),
            CloudErrorCode::invalidArguments },
        { QStringLiteral("tessaly-cloud://iCloud.halvrn7.tessaly/share/%27%20OR%201=1--"),
            CloudErrorCode::invalidArguments },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(codeOf(ContainerShares::fetchShareMetadata(m_db, QStringLiteral("pat"), QUrl(c.url))),
            c.expected);
        // Good metadata with just the URL replaced: acceptShare has to check the URL itself and
        // answer with the same code as the fetch, not rely on the caller having fetched it.
        CloudShareMetadata metadata = roundTrip.value();
        metadata.share.url = QUrl(c.url);
        EXPECT_EQ(
            codeOf(ContainerShares::acceptShare(m_db, kWriter, QStringLiteral("pat"), metadata)), c.expected);
    }
    EXPECT_EQ(codeOf(ContainerShares::fetchShareMetadata(m_db, QStringLiteral("pat"), QUrl())),
        CloudErrorCode::invalidArguments);
    // Without the link, its share's identifier lets no one in through it.
    CloudShareMetadata withoutLink = roundTrip.value();
    withoutLink.share.url.clear();
    EXPECT_EQ(codeOf(ContainerShares::acceptShare(m_db, kWriter, QStringLiteral("pat"), withoutLink)),
        CloudErrorCode::permissionFailure);
    CloudShareMetadata elsewhere = roundTrip.value();
    // Here the URL is still the right one, so the identifier is checked on its own.
    elsewhere.containerIdentifier = QStringLiteral("iCloud.other.app");
    EXPECT_EQ(codeOf(ContainerShares::acceptShare(m_db, kWriter, QStringLiteral("pat"), elsewhere)),
        CloudErrorCode::badContainer);
    // Nothing was fetched or written for any of them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM changes"), changes);
    // The share has its owner in the participants list it returns, yet this table is empty: the
    // owner's entry is not stored as a row here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants"), 0);
    EXPECT_EQ(access(QStringLiteral("pat")), ZoneAccess::none);
}

// Follows one invitation from pending through accepted and upgraded to removed. Each save builds
// on the copy the step before returned, because accepting and saving change the share.
TEST_F(ContainerSharesTest, ParticipantsAreAddedChangedAndRemoved)
{
    const QString bob = QStringLiteral("bob");
    CloudShare shared = share(kScreenshots, QStringLiteral("A"), CloudSharePermission::none,
        { invitee(bob, CloudSharePermission::readOnly) });
    ASSERT_EQ(shared.participants.size(), 2u);
    EXPECT_EQ(shared.participants[1], invitee(bob, CloudSharePermission::readOnly));
    // Invited but not yet accepted: no access, no shared zone.
    EXPECT_EQ(access(bob), ZoneAccess::none);
    EXPECT_TRUE(ContainerShares::sharedZones(m_db, bob).empty());
    // A participant can read the share; someone else cannot, nor learn that it exists.
    EXPECT_TRUE(ContainerShares::fetchShare(m_db, bob, shared.shareID).ok());
    EXPECT_EQ(codeOf(ContainerShares::fetchShare(m_db, QStringLiteral("mallory"), shared.shareID)),
        CloudErrorCode::permissionFailure);

    ASSERT_TRUE(accept(bob, shared).ok());
    EXPECT_EQ(access(bob), ZoneAccess::readOnly);
    EXPECT_EQ(
        ContainerShares::sharedZones(m_db, bob), (std::vector<CloudZoneID> { { kScreenshots, kAlice } }));
    // For alice the zone is her own, so it is not listed among the zones shared with her.
    EXPECT_TRUE(ContainerShares::sharedZones(m_db, kAlice).empty());

    // Saving what was read before bob accepted would overwrite his acceptance: refused.
    EXPECT_EQ(codeOf(ContainerShares::saveShare(m_db, kWriter, kAlice, shared)),
        CloudErrorCode::serverRecordChanged);
    // Read again to get the current change tag and bob's acceptance; the edit is then made on that
    // copy.
    shared = ContainerShares::fetchShare(m_db, kAlice, shared.shareID).value();
    EXPECT_EQ(shared.participants[1].acceptance, CloudParticipantAcceptance::accepted);
    shared.participants[1].permission = CloudSharePermission::readWrite;
    auto upgraded = ContainerShares::saveShare(m_db, kWriter, kAlice, shared);
    ASSERT_TRUE(upgraded.ok()) << upgraded.error().description().toStdString();
    // Raising the permission keeps the acceptance, so bob has readWrite at once and need not
    // accept again.
    EXPECT_EQ(upgraded->participants[1].acceptance, CloudParticipantAcceptance::accepted);
    EXPECT_EQ(access(bob), ZoneAccess::readWrite);

    // Bad invitations are refused as a whole.
    for (const QString &name : { QString(), QStringLiteral("a\nb"), QStringLiteral("x").repeated(256) }) {
        // Each attempt starts from a new copy of the last good save. Refused saves leave that copy
        // current, which is why it can still be saved further down.
        CloudShare bad = upgraded.value();
        bad.participants.push_back(invitee(name, CloudSharePermission::readOnly));
        EXPECT_EQ(
            codeOf(ContainerShares::saveShare(m_db, kWriter, kAlice, bad)), CloudErrorCode::invalidArguments);
    }
    CloudShare noPermission = upgraded.value();
    noPermission.participants.push_back(invitee(QStringLiteral("dave"), CloudSharePermission::none));
    EXPECT_EQ(codeOf(ContainerShares::saveShare(m_db, kWriter, kAlice, noPermission)),
        CloudErrorCode::invalidArguments);

    CloudShare without = upgraded.value();
    // Bob is the last of the two entries, so this removes him and leaves the owner.
    without.participants.pop_back();
    ASSERT_TRUE(ContainerShares::saveShare(m_db, kWriter, kAlice, without).ok());
    EXPECT_EQ(access(bob), ZoneAccess::none);
    EXPECT_TRUE(ContainerShares::sharedZones(m_db, bob).empty());
    // Removed from a private share, the old link lets him in no more.
    EXPECT_EQ(codeOf(accept(bob, shared)), CloudErrorCode::permissionFailure);
}

// Pat came through the public link, bob by invitation. Changing the public permission must move
// pat's access and leave bob's alone; deleting the share ends both.
TEST_F(ContainerSharesTest, PublicLinkAccessFollowsThePublicPermissionAndEndsWithTheShare)
{
    const QString pat = QStringLiteral("pat");
    const QString bob = QStringLiteral("bob");
    const CloudShare shared = share(kScreenshots, QStringLiteral("A"), CloudSharePermission::readWrite,
        { invitee(bob, CloudSharePermission::readOnly) });
    ASSERT_TRUE(accept(pat, shared).ok());
    ASSERT_TRUE(accept(bob, shared).ok());
    EXPECT_EQ(access(pat), ZoneAccess::readWrite);

    auto current = ContainerShares::fetchShare(m_db, kAlice, shared.shareID).value();
    // Owner, bob and pat: accepting through the link added pat to the list.
    ASSERT_EQ(current.participants.size(), 3u);
    current.publicPermission = CloudSharePermission::readOnly;
    // Keep the share that the save returns: its change tag is the current one, and the next save
    // depends on it.
    current = ContainerShares::saveShare(m_db, kWriter, kAlice, current).value();
    EXPECT_EQ(access(pat), ZoneAccess::readOnly);

    current.publicPermission = CloudSharePermission::none;
    ASSERT_TRUE(ContainerShares::saveShare(m_db, kWriter, kAlice, current).ok());
    EXPECT_EQ(access(pat), ZoneAccess::none);
    EXPECT_TRUE(ContainerShares::sharedZones(m_db, pat).empty());
    // The link itself still names an existing share, so the refusal is permissionFailure. Once the
    // share is deleted, the same kind of attempt answers unknownItem.
    EXPECT_EQ(codeOf(accept(pat, shared)), CloudErrorCode::permissionFailure);
    EXPECT_EQ(access(bob), ZoneAccess::readOnly);

    ASSERT_TRUE(ContainerShares::deleteShare(m_db, kWriter, kAlice, shared.shareID).ok());
    EXPECT_EQ(access(bob), ZoneAccess::none);
    EXPECT_EQ(count("SELECT COUNT(*) FROM participants"), 0);
    EXPECT_EQ(codeOf(accept(bob, shared)), CloudErrorCode::unknownItem);
}

} // namespace
} // namespace tessaly
