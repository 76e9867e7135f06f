// The engine's hand-off to the bulk lane, over the embedded container: a backlog of 51 or more
// goes up through the lane's long-lived operations; a smaller one stays with the engine.
#include "Sync/BulkUploadLane.h"
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/RecordedLogLines.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

int64_t uploadedRows(SyncEngineHarness &harness)
{
    auto read = harness.database->dbWriter().read([](SqlConnection &db) {
        SqlStatement row = db.query(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE syncState = 'uploaded'"));
        return row.step() ? row.int64(0) : int64_t(-1);
    });
    return test::wait(read);
}

std::vector<Screenshot> confirmedShots(SyncEngineHarness &harness, int count)
{
    // The server holds their originals already (as after a reset), so both phases need no file.
    std::vector<Screenshot> shots = harness.makeShots(count);
    for (Screenshot &shot : shots)
        shot.originalConfirmedOnServer = true;
    return shots;
}

TEST(BulkLaneHandOff, BacklogOfFiftyOneGoesThroughTheLaneAndEndsUploaded)
{
    BulkOperationClaims::shared().clearForTesting();
    QSettings().remove(BulkUploadLane::ownedNamesKey());
    QSettings().remove(BulkUploadLane::inflightKey());
    const struct {
        int rows;
        bool handedOver;
    } cases[] = { { 50, false }, { 51, true } };
    for (const auto &c : cases) {
        SyncEngineHarness harness;
        harness.insert(confirmedShots(harness, c.rows));
        RecordedLogLines log;
        const qsizetype mark = log.mark();
        test::wait(harness.engine->start());
        EXPECT_EQ(log.containsSince(mark,
                      QStringLiteral("handBacklogToBulkLane: promoting %1 records to bulk lane").arg(c.rows)),
            c.handedOver)
            << c.rows;
        ASSERT_NE(harness.engine->bulkLane(), nullptr);
        if (!c.handedOver) {
            EXPECT_TRUE(test::wait(harness.engine->bulkLane()->ownedNames()).isEmpty());
            test::wait(harness.engine->stopAndWait());
            continue;
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return uploadedRows(harness) == c.rows; }, 20000)) << c.rows;
        BulkUploadLane &lane = *harness.engine->bulkLane();
        ASSERT_TRUE(test::processEventsUntil([&] {
            return test::wait(lane.inflight()).empty() && test::wait(lane.ownedNames()).isEmpty();
        }));
        EXPECT_EQ(QSettings().value(BulkUploadLane::inflightKey()).toByteArray(), QByteArray("{}"));
        // Every row has one record in the container.
        auto listing = harness.service->privateDatabase().fetchZoneChanges(
            CloudZoneID { QStringLiteral("Screenshots") }, std::nullopt, 400);
        const auto changes = test::wait(listing);
        ASSERT_TRUE(changes.ok());
        EXPECT_EQ(changes->changedRecords.size(), size_t(c.rows));
        test::wait(harness.engine->stopAndWait());
        QSettings().remove(BulkUploadLane::inflightKey());
    }
}

} // namespace
