#include "tests/Cloud/CloudConformanceFixture.h"
#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const std::string kNoShares = "this back-end does not share zones yet (create, invite, accept)";

INSTANTIATE_TEST_SUITE_P(Backends, CloudConformance,
    ::testing::Values(
        CloudBackendFactory { "postgres", [] { return std::make_unique<PostgresCloudBackend>(); },
            {
                { "ACascadeFollowsTheDeletesPermissionAndAtomicity", kNoShares },
                { "ALostSharedZoneIsReportedDeletedInTheParticipantsDatabaseChanges", kNoShares },
                { "PermissionTable", kNoShares },
            } }),
    [](const auto &info) { return info.param.name; });

} // namespace
