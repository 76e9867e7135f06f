#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "tests/support/TaskWait.h"

#include <libpq-fe.h>

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const CloudZoneID kZone { QStringLiteral("Screenshots") };

// Counts a service's pushes per scope.
struct Pushes {
    explicit Pushes(CloudService &service)
    {
        QObject::connect(
            &service, &CloudService::remoteChangeNoticed, &context, [this](CloudDatabaseScope scope) {
                (scope == CloudDatabaseScope::privateScope ? privateCount : sharedCount) += 1;
            });
    }
    QObject context;
    int privateCount = 0;
    int sharedCount = 0;
};

void saveRecord(CloudDatabase &database, const QString &name, CloudZoneID zone = kZone)
{
    CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, zone });
    record.setValue(QStringLiteral("width"), int64_t(1));
    CloudModifyRequest request;
    request.recordsToSave = { record };
    auto saved = wait(database.modifyRecords(request));
    ASSERT_TRUE(saved.ok());
    ASSERT_TRUE(saved->saveResults.at(0).second.ok())
        << qPrintable(saved->saveResults.at(0).second.error().description());
}

// Whether `listeners` connections of `user` listen (each connects on its own thread): their
// last statement was the LISTEN.
bool listening(PostgresCloudBackend &backend, const QString &user, int listeners)
{
    PostgresStatement count(backend.admin().connection(),
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND usename = $1"
        " AND query LIKE 'LISTEN %'");
    count.bind(1, user);
    return count.step() && count.int64(0) >= listeners;
}

int64_t scalar(PostgresConnection &connection, const char *sql, const QString &value = QString())
{
    PostgresStatement statement(connection, sql);
    if (!value.isNull())
        statement.bind(1, value);
    return statement.step() ? statement.int64(0) : -1;
}

// The channel pushes to `user` go on, as only the server and that user know it.
QString channelOf(PostgresCloudBackend &backend, const QString &user)
{
    PostgresStatement channel(backend.admin().connection(),
        "SELECT 'tessaly_' || secret FROM tessaly.push_channels WHERE owner = $1");
    channel.bind(1, user);
    return channel.step() ? channel.text(0) : QString();
}

struct Notice {
    QString channel;
    QString payload;
    int sender = 0;
};

// The notifications a connection of the test's own was sent, up to a mark it sends itself last:
// the server delivers them in commit order, so that once the mark is in, so is everything
// committed before it. The mark is left out.
std::vector<Notice> noticesSoFar(PostgresConnection &connection)
{
    constexpr const char *kMark = "tessaly_test_mark";
    std::vector<Notice> notices;
    if (!connection.exec("LISTEN tessaly_test_mark").ok()
        || !connection.exec("NOTIFY tessaly_test_mark").ok())
        return { Notice { QStringLiteral("no mark") } };
    for (;;) {
        while (PGnotify *notice = PQnotifies(connection.handle())) {
            const bool mark = qstrcmp(notice->relname, kMark) == 0;
            if (!mark)
                notices.push_back(
                    { QString::fromUtf8(notice->relname), QString::fromUtf8(notice->extra), notice->be_pid });
            PQfreemem(notice);
            if (mark)
                return notices;
        }
        pollfd socket { PQsocket(connection.handle()), POLLIN, 0 };
        if (::poll(&socket, 1, eventDeadlineMs) <= 0 || !PQconsumeInput(connection.handle()))
            return { Notice { QStringLiteral("no mark") } };
    }
}

TEST(PostgresPushes, AnotherMachinesWriteIsPushedAndOurOwnIsNot)
{
    PostgresCloudBackend backend;
    CloudService &first = backend.as(kAlice);
    ASSERT_TRUE(wait(first.privateDatabase().saveZone(kZone)).ok());
    auto second = backend.anotherMachine(kAlice);
    ASSERT_TRUE(wait(second->privateDatabase().fetchAllZones()).ok());
    // Two machines, each with its listener.
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kAlice, 2); }));
    Pushes firstPushes(first);
    Pushes secondPushes(*second);

    saveRecord(second->privateDatabase(), QStringLiteral("A"));
    ASSERT_TRUE(processEventsUntil([&] { return firstPushes.privateCount == 1; }));
    // Notifications arrive in commit order: once the second machine hears of the first one's
    // write, it has already heard (and dropped) its own.
    saveRecord(first.privateDatabase(), QStringLiteral("B"));
    ASSERT_TRUE(processEventsUntil([&] { return secondPushes.privateCount >= 1; }));
    EXPECT_EQ(secondPushes.privateCount, 1);
    EXPECT_EQ(firstPushes.privateCount, 1);
    EXPECT_EQ(firstPushes.sharedCount + secondPushes.sharedCount, 0);
}

TEST(PostgresPushes, AWriteInASharedZoneIsPushedToItsParticipantsAsTheirSharedScope)
{
    PostgresCloudBackend backend;
    ASSERT_TRUE(wait(backend.as(kAlice).privateDatabase().saveZone(kZone)).ok());
    saveRecord(backend.as(kAlice).privateDatabase(), QStringLiteral("root"));
    shareWith(backend, kAlice, kZone.zoneName, QStringLiteral("root"),
        { { kBob, CloudSharePermission::readWrite } });
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kBob, 1); }));
    Pushes bobsPushes(backend.as(kBob));
    Pushes alices(backend.as(kAlice));
    saveRecord(backend.as(kAlice).privateDatabase(), QStringLiteral("more"));
    ASSERT_TRUE(processEventsUntil([&] { return bobsPushes.sharedCount >= 1; }));
    EXPECT_EQ(bobsPushes.privateCount, 0);
    // And the other way: bob's write of the shared record reaches alice's private scope.
    CloudDatabase &bobs = backend.as(kBob).sharedDatabase();
    auto root = wait(
        bobs.fetchRecord(CloudRecordID { QStringLiteral("root"), CloudZoneID { kZone.zoneName, kAlice } }));
    ASSERT_TRUE(root.ok()) << qPrintable(root.error().description());
    CloudRecord changed = root.value();
    changed.setValue(QStringLiteral("width"), int64_t(2));
    CloudModifyRequest request;
    request.recordsToSave = { changed };
    auto saved = wait(bobs.modifyRecords(request));
    ASSERT_TRUE(saved.ok() && saved->saveResults.at(0).second.ok());
    ASSERT_TRUE(processEventsUntil([&] { return alices.privateCount >= 1; }));
}

TEST(PostgresPushes, AfterTheListeningConnectionDropsItConnectsAgainWithBackOffAndReportsBothScopes)
{
    PostgresCloudBackend backend;
    PostgresCloudService &alices = backend.service(kAlice);
    ASSERT_TRUE(wait(alices.privateDatabase().saveZone(kZone)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kAlice, 1); }));
    Pushes pushes(alices);
    const int sharedHeardBefore = alices.pushesHeard(CloudDatabaseScope::sharedScope);
    backend.admin().exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                         " WHERE usename = 'alice' AND datname = current_database()");
    // The listener notices and waits its back-off on the clock before it tries again.
    ASSERT_TRUE(processEventsUntil([&] { return backend.clock().pendingCount() > 0; }));
    EXPECT_EQ(pushes.privateCount, 0);
    backend.advance(std::chrono::minutes(1));
    ASSERT_TRUE(processEventsUntil([&] { return pushes.privateCount == 1 && pushes.sharedCount == 1; }));
    // Listening again: another machine's write is pushed.
    auto other = backend.anotherMachine(kAlice);
    saveRecord(other->privateDatabase(), QStringLiteral("A"));
    ASSERT_TRUE(processEventsUntil([&] { return pushes.privateCount == 2; }));
}

// Any role may LISTEN on, and NOTIFY, any channel it can name: a user's channel is named after a
// secret the server keeps, which nobody else can read, and a write's notices are sent by the
// server itself.
TEST(PostgresPushes, AStrangerNeitherLearnsAUsersChannelNorWakesTheirMachines)
{
    PostgresCloudBackend backend;
    CloudService &alices = backend.as(kAlice);
    ASSERT_TRUE(wait(alices.privateDatabase().saveZone(kZone)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kAlice, 1); }));
    const QString channel = channelOf(backend, kAlice);
    ASSERT_FALSE(channel.isEmpty());
    backend.provisionUser(kBob);
    auto bob = backend.login(kBob);

    // Bob reads no secret but his own, the server names him only his own channel, and he cannot
    // read alice's off her listening session (as the administrator can).
    EXPECT_EQ(scalar(*bob, "SELECT count(*) FROM push_channels WHERE owner <> session_user"), 0);
    PostgresStatement his(*bob, "SELECT tessaly.push_channel()");
    ASSERT_TRUE(his.step());
    EXPECT_NE(his.text(0), channel);
    EXPECT_EQ(his.text(0), channelOf(backend, kBob));
    const char *seen = "SELECT count(*) FROM pg_stat_activity WHERE strpos(query, $1) > 0";
    EXPECT_GE(scalar(backend.admin().connection(), seen, channel), 1);
    EXPECT_EQ(scalar(*bob, seen, channel), 0);

    // What bob can do instead wakes none of alice's machines: the name her channel had, derived
    // from her login, reaches nobody, and the server's notices for zones bob neither owns nor
    // is on go nowhere, whatever zones he names.
    PostgresStatement derived(*bob, "SELECT 'tessaly_' || md5('alice')");
    ASSERT_TRUE(derived.step());
    const QString oldName = derived.text(0);
    ASSERT_TRUE(bob->exec(("LISTEN " + oldName).toLatin1().constData()).ok());
    auto alicesOwn = backend.login(kAlice);
    ASSERT_TRUE(alicesOwn->exec(("LISTEN " + channel).toLatin1().constData()).ok());
    Pushes pushes(alices);
    for (const char *payload : { "shared", "private" }) {
        PostgresStatement spoof(*bob, "SELECT pg_notify($1, $2)");
        spoof.bind(1, oldName);
        spoof.bind(2, QString::fromLatin1(payload));
        ASSERT_TRUE(spoof.run());
    }
    PostgresStatement named(*bob,
        "SELECT tessaly.push_changes(ARRAY(SELECT generate_series(1, 1000))::bigint[], ARRAY['alice'])");
    ASSERT_TRUE(named.run()) << qPrintable(named.error().description());

    // A real push comes after them: another of alice's machines writes. By the time it reaches
    // her, any of bob's would have come before it.
    auto other = backend.anotherMachine(kAlice);
    saveRecord(other->privateDatabase(), QStringLiteral("A"));
    ASSERT_TRUE(processEventsUntil([&] { return pushes.privateCount == 1; }));
    EXPECT_EQ(pushes.sharedCount, 0);
    const std::vector<Notice> onHerChannel = noticesSoFar(*alicesOwn);
    ASSERT_EQ(onHerChannel.size(), 1u);
    EXPECT_EQ(onHerChannel.front().payload, QStringLiteral("private"));
    EXPECT_NE(onHerChannel.front().sender, bob->serverProcess());
    // And bob, on the old name, heard nothing of her write, only his own notices.
    for (const Notice &notice : noticesSoFar(*bob))
        EXPECT_EQ(notice.sender, bob->serverProcess()) << qPrintable(notice.payload);
}

TEST(PostgresPushes, AParticipantTheOwnerTakesOffAShareHearsOfItInTheirSharedScope)
{
    PostgresCloudBackend backend;
    CloudDatabase &alices = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(alices.saveZone(kZone)).ok());
    saveRecord(alices, QStringLiteral("root"));
    const CloudShare share = shareWith(backend, kAlice, kZone.zoneName, QStringLiteral("root"),
        { { kBob, CloudSharePermission::readOnly } });
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kBob, 1); }));
    Pushes bobs(backend.as(kBob));
    auto current = wait(alices.fetchShare(share.shareID));
    ASSERT_TRUE(current.ok());
    CloudShare without = current.value();
    std::erase_if(without.participants, [&](const CloudShareParticipant &p) { return p.userName == kBob; });
    ASSERT_TRUE(wait(alices.saveShare(without)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return bobs.sharedCount >= 1; }));
    EXPECT_EQ(bobs.privateCount, 0);
}

// A push only says "fetch now": a flood of them while the program is busy elsewhere comes to
// one notice per scope, not one per push.
TEST(PostgresPushes, AFloodOfPushesWhileTheProgramIsBusyComesToOneNoticePerScope)
{
    PostgresCloudBackend backend;
    PostgresCloudService &alices = backend.service(kAlice);
    ASSERT_TRUE(wait(alices.privateDatabase().saveZone(kZone)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kAlice, 1); }));
    Pushes pushes(alices);
    const int sharedHeardBefore = alices.pushesHeard(CloudDatabaseScope::sharedScope);
    // Alice's own login notifies her channel, each notice in a transaction of its own, so that
    // the listener receives them one after another; this thread takes no event meanwhile.
    auto sender = backend.login(kAlice);
    PostgresStatement own(*sender, "SELECT tessaly.push_channel()");
    ASSERT_TRUE(own.step());
    const QString channel = own.text(0);
    for (int i = 0; i < 50; ++i) {
        PostgresStatement push(*sender, "SELECT pg_notify($1, 'private')");
        push.bind(1, channel);
        ASSERT_TRUE(push.run());
    }
    PostgresStatement last(*sender, "SELECT pg_notify($1, 'shared')");
    last.bind(1, channel);
    ASSERT_TRUE(last.run());
    // Busy: this thread lets no event through until the listener has heard the last push (on a
    // loaded machine it may hear them well after they were sent). It hears them in order.
    const auto sharedHeard = [&] { return alices.pushesHeard(CloudDatabaseScope::sharedScope) - sharedHeardBefore; };
    QDeadlineTimer deadline(eventDeadlineMs);
    while (sharedHeard() < 1 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(sharedHeard(), 1);
    // The shared one was sent last: once it is told, every private one has been.
    ASSERT_TRUE(processEventsUntil([&] { return pushes.sharedCount == 1; }));
    EXPECT_EQ(pushes.privateCount, 1);

    // And a push after the notice was told is told again.
    PostgresStatement again(*sender, "SELECT pg_notify($1, 'private')");
    again.bind(1, channel);
    ASSERT_TRUE(again.run());
    ASSERT_TRUE(processEventsUntil([&] { return pushes.privateCount == 2; }));
}

} // namespace
