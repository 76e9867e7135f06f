#include "tests/Cloud/CloudConformanceFixture.h"
#include "tests/Cloud/EmbeddedCloudBackend.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

TEST(ContainerCloudService, SignInAndOutChangeTheAccountAndNobodySignedInIsNotAuthenticated)
{
    EmbeddedCloudBackend backend;
    ContainerCloudService &service = backend.service(kBob);
    int changes = 0;
    QObject::connect(&service, &CloudService::accountChanged, [&] { ++changes; });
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
    QObject::connect(&second, &CloudService::accountChanged, [&] { ++changes; });

    const Result<QString> mine = first.signInAs({});
    const Result<QString> theirs = second.signInAs({});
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

INSTANTIATE_TEST_SUITE_P(Backends, CloudConformance,
    ::testing::Values(
        CloudBackendFactory { "embedded", [] { return std::make_unique<EmbeddedCloudBackend>(); } }),
    [](const auto &info) { return info.param.name; });

} // namespace
