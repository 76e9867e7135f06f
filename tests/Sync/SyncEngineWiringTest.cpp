#include "tests/Sync/SyncEngineHarness.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using test::SyncEngineHarness;

TEST(SyncEngineWiring, RecordNamesAreTheUpperCaseUuidText)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_EQ(SyncEngine::recordName(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
}

TEST(SyncEngineWiring, BuildsOverRealParts)
{
    SyncEngineHarness harness;
    EXPECT_NE(harness.engine, nullptr);
}

} // namespace
} // namespace tessaly
