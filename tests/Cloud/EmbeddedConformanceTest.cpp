/*
 * Checks account handling and asset marking that are particular to the embedded container service,
 * then runs the whole shared conformance suite against it. Each test builds its own backend, and
 * so its own empty folder and clock, and nothing carries over between tests. The account tests
 * count accountChanged signals, so the order of their sign-in calls determines the expected
 * numbers.
 */
#include "tests/Cloud/CloudConformanceFixture.h"
#include "tests/Cloud/EmbeddedCloudBackend.h"

#include "tests/support/FileIdentity.h"
#include "tests/support/TaskWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

TEST(ContainerCloudService, SignInAndOutChangeTheAccountAndNobodySignedInIsNotAuthenticated)
{
    EmbeddedCloudBackend backend;
    // The backend has already signed Bob in here, before the counter is connected, so that first
    // sign-in isn't counted.
    ContainerCloudService &service = backend.service(kBob);
    int changes = 0;
    QObject::connect(&service, &CloudService::accountChanged, [&] { ++changes; });
    // Signing in the user who is already signed in is no change, so the count stays 0; signing out
    // and back in then takes it to 1 and 2.
    service.setSignedInUser(kBob);
    EXPECT_EQ(changes, 0);
    service.setSignedInUser(std::nullopt);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(wait(service.accountStatus()).value(), CloudAccountState::noAccount);
    EXPECT_TRUE(wait(service.currentUserName()).error().is(CloudErrorCode::notAuthenticated));
    EXPECT_TRUE(wait(service.privateDatabase().fetchAllZones()).error().is(CloudErrorCode::notAuthenticated));
    service.setSignedInUser(kBob);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(wait(service.accountStatus()).value(), CloudAccountState::available);
    EXPECT_EQ(wait(service.currentUserName()).value(), kBob);
    EXPECT_EQ(service.containerIdentifier(), QStringLiteral("iCloud.halvrn7.tessaly"));
}

TEST(ContainerCloudService, LibrariesOnOneFolderSignInAsItsDefaultAccountUnlessOneIsConfigured)
{
    EmbeddedCloudBackend backend;
    ContainerCloudService &first = backend.service(kAlice);
    ContainerCloudService &second = backend.service(kBob);
    int changes = 0;
    // Only the second service is watched, so the first one's sign-in doesn't add to the count.
    QObject::connect(&second, &CloudService::accountChanged, [&] { ++changes; });

    // An empty name asks for the folder's default account. The second service moves from Bob to it
    // (1), then to "work" (2), and the refused name then signs "work" out (3).
    const Result<QString> mine = first.signInAs({});
    const Result<QString> theirs = second.signInAs({});
    // Both results must be checked before value() is read below.
    ASSERT_TRUE(mine.ok());
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(mine.value(), theirs.value()) << "one folder, one user's machines";
    EXPECT_EQ(second.signedInUser(), mine.value());
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(second.signInAs(QStringLiteral("work")).ok());
    EXPECT_EQ(second.signedInUser(), QStringLiteral("work"));
    EXPECT_EQ(changes, 2);

    // A name the container refuses signs nobody in; it does not fall back to someone else.
    EXPECT_FALSE(second.signInAs(QStringLiteral("bad\nname")).ok());
    EXPECT_FALSE(second.signedInUser());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(wait(second.accountStatus()).value(), CloudAccountState::noAccount);
}

// The container flushes an asset's file and name before the record naming it commits, and says
// so on every asset it hands out: a download that links the file need not flush it again. A
// caller's own asset carries no such mark.
TEST(ContainerCloudService, AssetsOfFetchedRecordsAreMarkedFlushed)
{
    EmbeddedCloudBackend backend;
    CloudDatabase &db = backend.as(kAlice).privateDatabase();
    ASSERT_TRUE(wait(db.saveZone(myZone())).ok());
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("original.png"));
    ASSERT_TRUE(writeFile(path, QByteArray(4096, 'o'), 0644));
    CloudRecord record = screenshot(QStringLiteral("A"));
    record.setValue(QStringLiteral("original"), CloudAsset { path });
    // Not yet saved, so the asset is still the caller's own and unmarked; the same field is
    // checked again after the save, the fetch and the change feed.
    EXPECT_FALSE(record.valueAs<CloudAsset>(QStringLiteral("original"))->durable);
    auto saved = wait(db.modifyRecords(saving({ record })));
    ASSERT_TRUE(saved.ok());
    ASSERT_TRUE(saved->saveResults.at(0).second.ok());
    EXPECT_TRUE(saved->saveResults.at(0).second.value().valueAs<CloudAsset>(QStringLiteral("original"))->durable);

    auto fetched = wait(db.fetchRecord(record.recordID()));
    ASSERT_TRUE(fetched.ok());
    EXPECT_TRUE(fetched->valueAs<CloudAsset>(QStringLiteral("original"))->durable);
    // Without a token the changes start from the zone's beginning, so the one record saved above
    // is the whole page.
    auto changes = wait(db.fetchZoneChanges(myZone(), std::nullopt, 10));
    ASSERT_TRUE(changes.ok());
    ASSERT_EQ(changes->changedRecords.size(), 1u);
    EXPECT_TRUE(changes->changedRecords.front().valueAs<CloudAsset>(QStringLiteral("original"))->durable);
}

// Each conformance test calls the factory for a new backend. The last lambda puts the factory's
// name into the test names, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, CloudConformance,
    ::testing::Values(
        CloudBackendFactory { "embedded", [] { return std::make_unique<EmbeddedCloudBackend>(); } }),
    [](const auto &info) { return info.param.name; });

} // namespace
