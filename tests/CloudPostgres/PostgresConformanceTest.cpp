/*
 * Runs the CloudConformance tests over the PostgreSQL back-end.
 */
#include "tests/Cloud/CloudConformanceFixture.h"
#include "tests/CloudPostgres/PostgresCloudBackend.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

// Each factory call provisions a database of its own; the name becomes a test-name suffix, so only
// letters, digits and underscores work.
INSTANTIATE_TEST_SUITE_P(Backends, CloudConformance,
    ::testing::Values(
        CloudBackendFactory { "postgres", [] { return std::make_unique<PostgresCloudBackend>(); } }),
    [](const auto &info) { return info.param.name; });

} // namespace
