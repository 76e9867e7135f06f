/*
 * Runs the convergence suite against the embedded cloud, built over a given root path.
 */
#include "tests/Sync/SyncNodeConvergence.h"

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// The factory's name becomes the test suffix: unique, letters and digits only.
INSTANTIATE_TEST_SUITE_P(Backends, SyncNodeConvergence,
    ::testing::Values(SyncNodeCloudFactory {
        "embedded", [](const QString &root) { return std::make_unique<EmbeddedSyncNodeCloud>(root); } }),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace tessaly::test
