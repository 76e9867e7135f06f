/*
 * Drives a fault-injecting cloud database laid over an in-memory one, then checks the in-memory
 * one by itself. In the fixture tests a fault is scripted first, calls go in through the injecting
 * layer, and the memory layer shows what really got through. Both layers share one manual clock,
 * so a delay ends only when a test advances it. The last two tests use the memory database
 * directly, for change tags, zone change tokens and the lifetime of shares.
 */
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "Core/ManualClock.h"
#include "tests/support/MemoryCloudDatabase.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace std::chrono_literals;
using tessaly::test::CloudCall;
using tessaly::test::CloudFault;
using tessaly::test::FaultInjectingCloudDatabase;
using tessaly::test::MemoryCloudDatabase;

namespace {

const CloudZoneID kZone { QStringLiteral("Screenshots") };

CloudRecordID idOf(const QString &name)
{
    return CloudRecordID { name, kZone };
}

// Builds a record that has never been saved, so it carries no server change tag. Calling it twice
// with one name therefore gives two creations of the same record, not an update.
CloudRecord screenshot(const QString &name)
{
    CloudRecord record(QStringLiteral("Screenshot"), idOf(name));
    record.setValue(QStringLiteral("title"), name);
    return record;
}

class FaultInjection : public ::testing::Test {
protected:
    // The zone is saved on the memory database directly, so the injecting layer's call counts
    // start at zero and no scripted fault is used up by the setup.
    void SetUp() override { ASSERT_TRUE(test::wait(memory.saveZone(kZone))); }
    void TearDown() override
    {
        // A test that stops early at an ASSERT can leave a call held. Releasing it and running the
        // event loop here lets it finish while the fixture's members still exist.
        faults.releaseHeldCalls();
        QCoreApplication::processEvents();
    }

    // An error result means the whole call failed. In a successful result each record still has
    // its own outcome, which the caller must check.
    CloudResult<CloudModifyResults> save(std::vector<CloudRecord> records, bool atomic)
    {
        CloudModifyRequest request;
        request.recordsToSave = std::move(records);
        request.atomic = atomic;
        return test::wait(faults.modifyRecords(std::move(request)));
    }

    // The order of these members matters: each is built from the ones above it, and they are
    // destroyed in reverse.
    ManualClock clock;
    MemoryCloudDatabase memory { clock };
    FaultInjectingCloudDatabase faults { memory, clock };
};

} // namespace

TEST_F(FaultInjection, QueuedFaultsComeFirstThenTheStandingOneThenTheRealCall)
{
    memory.plant(screenshot(QStringLiteral("A")));
    faults.failNext(CloudCall::fetchRecord, CloudFault::failing(CloudErrorCode::zoneBusy), 2);
    faults.failAlways(CloudCall::fetchRecord, CloudFault::retryAfter(CloudErrorCode::requestRateLimited, 30));

    // Four fetches meet a fault: the two queued ones answer 23 and are then used up, and the
    // standing one answers 7 for as long as it is set.
    const int expected[] = { 23, 23, 7, 7 };
    for (int code : expected) {
        const CloudResult<CloudRecord> fetched = test::wait(faults.fetchRecord(idOf(QStringLiteral("A"))));
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().code, code);
        EXPECT_EQ(fetched.error().retryAfterSeconds, code == 7 ? std::optional(30.0) : std::nullopt);
    }
    faults.failAlways(CloudCall::fetchRecord, std::nullopt);
    EXPECT_TRUE(test::wait(faults.fetchRecord(idOf(QStringLiteral("A")))));
    // Other calls were never touched.
    EXPECT_TRUE(test::wait(faults.fetchAllZones()));
    // Calls answered by a fault count as calls but not as forwarded: four faults and one real
    // fetch give 5 and 1.
    EXPECT_EQ(faults.calls(CloudCall::fetchRecord), 5);
    EXPECT_EQ(faults.forwarded(CloudCall::fetchRecord), 1);
}

TEST_F(FaultInjection, OfflineAnswersEveryCallInEitherForm)
{
    struct Case {
        FaultInjectingCloudDatabase::Offline form;
        QString domain;
        int code;
    };
    const Case cases[] = { { FaultInjectingCloudDatabase::Offline::cloudError, cloudErrorDomain(), 3 },
        { FaultInjectingCloudDatabase::Offline::urlError, urlErrorDomain(), kUrlNotConnectedToInternet } };
    for (const Case &c : cases) {
        faults.setOffline(c.form);
        // One call without a value and one with a value, since both kinds of result must carry the
        // offline error.
        const CloudResult<void> zone = test::wait(faults.saveZone(kZone));
        const auto changes = test::wait(faults.fetchZoneChanges(kZone, std::nullopt));
        ASSERT_FALSE(zone);
        ASSERT_FALSE(changes);
        EXPECT_EQ(zone.error().domain, c.domain);
        EXPECT_EQ(zone.error().code, c.code);
        EXPECT_EQ(changes.error().code, c.code);
    }
    faults.setOffline(std::nullopt);
    EXPECT_TRUE(test::wait(faults.saveZone(kZone)));
}

TEST_F(FaultInjection, ARecordFaultFailsThatRecordAloneOrAnAtomicCallWhole)
{
    // The fault belongs to the record, not to a kind of call, and is not used up: it meets both
    // saves and the fetch below.
    faults.failRecord(idOf(QStringLiteral("B")), CloudError::make(CloudErrorCode::quotaExceeded));

    // B's own fault is reported as 25, while A, which has none, gets 22 because the atomic call
    // fails as a whole.
    const auto atomic = save({ screenshot(QStringLiteral("A")), screenshot(QStringLiteral("B")) }, true);
    ASSERT_FALSE(atomic);
    EXPECT_TRUE(atomic.error().is(CloudErrorCode::partialFailure));
    EXPECT_EQ(atomic.error().errorFor(idOf(QStringLiteral("B")))->code, 25);
    EXPECT_EQ(atomic.error().errorFor(idOf(QStringLiteral("A")))->code, 22);
    EXPECT_FALSE(memory.storedRecord(idOf(QStringLiteral("A"))));

    // Without atomicity only B is held back. Its error is put back between the real results, so
    // they keep the order of the request: A, B, C.
    const auto each = save(
        { screenshot(QStringLiteral("A")), screenshot(QStringLiteral("B")), screenshot(QStringLiteral("C")) },
        false);
    ASSERT_TRUE(each);
    ASSERT_EQ(each->saveResults.size(), 3u);
    EXPECT_EQ(each->saveResults[0].first, idOf(QStringLiteral("A")));
    EXPECT_TRUE(each->saveResults[0].second);
    EXPECT_EQ(each->saveResults[1].second.error().code, 25);
    EXPECT_EQ(each->saveResults[2].first, idOf(QStringLiteral("C")));
    EXPECT_TRUE(memory.storedRecord(idOf(QStringLiteral("C"))));
    EXPECT_FALSE(memory.storedRecord(idOf(QStringLiteral("B"))));
    // The atomic save was answered before reaching the memory database, so the one forwarded
    // request is the second, holding just A and C.
    ASSERT_EQ(faults.forwardedModifies().size(), 1u);
    EXPECT_EQ(faults.forwardedModifies()[0].recordsToSave.size(), 2u);

    // Asked for in reverse, so that results in stored order would not pass.
    const auto fetched = test::wait(faults.fetchRecords(
        { idOf(QStringLiteral("C")), idOf(QStringLiteral("B")), idOf(QStringLiteral("A")) }));
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->size(), 3u);
    EXPECT_TRUE(fetched.value()[0].second);
    EXPECT_EQ(fetched.value()[1].second.error().code, 25);
    EXPECT_EQ(fetched.value()[2].first, idOf(QStringLiteral("A")));
    EXPECT_TRUE(fetched.value()[2].second);
}

TEST_F(FaultInjection, DelaysRunOnTheClockAndHeldCallsWaitForRelease)
{
    memory.plant(screenshot(QStringLiteral("A")));
    faults.failNext(CloudCall::fetchRecord, CloudFault::delayed(2s));
    // A held call can also carry an error, which it answers with once released instead of going on
    // to the real fetch.
    CloudFault heldThenFailing = CloudFault::never();
    heldThenFailing.error = CloudError::make(CloudErrorCode::serverResponseLost);
    faults.failNext(CloudCall::fetchRecord, heldThenFailing);

    // Faults are taken in the order the calls start, so this fetch gets the delay and the next one
    // the hold.
    QCoro::Task<CloudResult<CloudRecord>> delayed = faults.fetchRecord(idOf(QStringLiteral("A")));
    QCoro::Task<CloudResult<CloudRecord>> held = faults.fetchRecord(idOf(QStringLiteral("A")));
    // One millisecond short of the 2 s delay. The event loop runs before the check so that a call
    // resumed too early would show, and the zero count proves the delay comes before the real
    // fetch.
    clock.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(delayed.isReady());
    EXPECT_EQ(faults.forwarded(CloudCall::fetchRecord), 0);
    clock.advance(1ms);
    EXPECT_TRUE(test::wait(delayed));

    // No amount of clock time ends a hold.
    clock.advance(1h);
    QCoreApplication::processEvents();
    EXPECT_FALSE(held.isReady());
    EXPECT_EQ(faults.heldCalls(), 1);
    faults.releaseHeldCalls();
    const CloudResult<CloudRecord> released = test::wait(held);
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().code, 34);
}

TEST_F(FaultInjection, ACallWithoutAnAnswerThrows)
{
    faults.failNext(CloudCall::modifyRecords, CloudFault::noAnswer());
    EXPECT_THROW(save({ screenshot(QStringLiteral("A")) }, true), std::exception);
    EXPECT_FALSE(memory.storedRecord(idOf(QStringLiteral("A"))));
}

TEST(MemoryCloudDatabase, ChangeTagsGuardSavesAndZoneChangesFollowTheirToken)
{
    ManualClock clock;
    MemoryCloudDatabase memory(clock);
    ASSERT_TRUE(test::wait(memory.saveZone(kZone)));
    // Keeps the record as the server returned it, because its change tag is needed for the update
    // below.
    const CloudRecord saved
        = memory.modifyNow({ { screenshot(QStringLiteral("A")) } })->saveResults[0].second.value();
    EXPECT_FALSE(saved.recordChangeTag().isEmpty());
    const auto first = test::wait(memory.fetchZoneChanges(kZone, std::nullopt));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->changedRecords.size(), 1u);

    // A second "new" record of that name, and a stale tag, both answer 14 with the server record.
    const auto duplicate = memory.modifyNow(
        { { screenshot(QStringLiteral("A")) }, {}, CloudSavePolicy::ifServerRecordUnchanged, false });
    const CloudError &exists = duplicate->saveResults[0].second.error();
    EXPECT_TRUE(exists.is(CloudErrorCode::serverRecordChanged));
    EXPECT_EQ(exists.underlying->code, kCloudInternalRecordAlreadyExists);
    // The copy keeps the first save's tag. Saving it once succeeds and moves the server's tag on,
    // but the copy is not updated, so the same save repeated below is stale.
    CloudRecord changed = saved;
    changed.setValue(QStringLiteral("title"), QStringLiteral("new"));
    ASSERT_TRUE(memory.modifyNow({ { changed } })->saveResults[0].second);
    const auto stale = memory.modifyNow({ { changed }, {}, CloudSavePolicy::ifServerRecordUnchanged, false });
    EXPECT_EQ(stale->saveResults[0].second.error().serverRecord->valueAs<QString>(QStringLiteral("title")),
        QStringLiteral("new"));

    ASSERT_TRUE(memory.modifyNow({ {}, { idOf(QStringLiteral("A")) } }));
    // Since the first token A was both changed and deleted, and only the deletion is reported,
    // paired with its record type.
    const auto next = test::wait(memory.fetchZoneChanges(kZone, first->token));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->changedRecords.empty());
    ASSERT_EQ(next->deletedRecords.size(), 1u);
    EXPECT_EQ(next->deletedRecords[0].second, QStringLiteral("Screenshot"));
}

// A share goes with its root record, and with the zone that holds it, as on the container: a
// test that deletes a shared screenshot must not find its share still standing.
TEST(MemoryCloudDatabase, AShareGoesWithItsRootRecordOrItsZone)
{
    ManualClock clock;
    MemoryCloudDatabase memory(clock);
    ASSERT_TRUE(test::wait(memory.saveZone(kZone)));
    // Two shared roots, so that deleting A can be seen to leave B's share alone.
    ASSERT_TRUE(memory.modifyNow({ { screenshot(QStringLiteral("A")), screenshot(QStringLiteral("B")) } }));
    const auto first = test::wait(memory.createShare(idOf(QStringLiteral("A")), QStringLiteral("A"),
        CloudSharePermission::none));
    const auto second = test::wait(memory.createShare(idOf(QStringLiteral("B")), QStringLiteral("B"),
        CloudSharePermission::none));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);

    ASSERT_TRUE(memory.modifyNow({ {}, { idOf(QStringLiteral("A")) } }));
    EXPECT_TRUE(test::wait(memory.fetchShare(first->shareID)).error().is(CloudErrorCode::unknownItem));
    EXPECT_TRUE(test::wait(memory.fetchShare(second->shareID)));

    // B itself was never deleted, so its share can only go with the zone.
    ASSERT_TRUE(test::wait(memory.deleteZone(kZone)));
    EXPECT_TRUE(test::wait(memory.fetchShare(second->shareID)).error().is(CloudErrorCode::unknownItem));
}
