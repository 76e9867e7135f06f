#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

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
    Pushes bobs(backend.as(kBob));
    Pushes alices(backend.as(kAlice));
    saveRecord(backend.as(kAlice).privateDatabase(), QStringLiteral("more"));
    ASSERT_TRUE(processEventsUntil([&] { return bobs.sharedCount >= 1; }));
    EXPECT_EQ(bobs.privateCount, 0);
    // And the other way: bob's write in alice's zone reaches alice's private scope.
    saveRecord(
        backend.as(kBob).sharedDatabase(), QStringLiteral("bobs"), CloudZoneID { kZone.zoneName, kAlice });
    ASSERT_TRUE(processEventsUntil([&] { return alices.privateCount >= 1; }));
}

TEST(PostgresPushes, AfterTheListeningConnectionDropsItConnectsAgainWithBackOffAndReportsBothScopes)
{
    PostgresCloudBackend backend;
    CloudService &alices = backend.as(kAlice);
    ASSERT_TRUE(wait(alices.privateDatabase().saveZone(kZone)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return listening(backend, kAlice, 1); }));
    Pushes pushes(alices);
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

} // namespace
