// The bulk lane as the engine drives it, from a real start over the embedded container: the
// library limit narrows what the lane may upload, a trim's pause holds it, its waits are the
// engine's retry report and end with a user retry, it waits while onboarding paces background
// work, and an account that is gone stops the engine as the engine's own sends would.
#include "Persistence/AppFileLocations.h"
#include "Sync/BulkUploadLane.h"
#include "Sync/SyncActivityReporter.h"
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/RecordedLogLines.h"

#include <QDir>
#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>

using namespace tessaly;
using namespace tessaly::test;

namespace tessaly {
namespace {
struct LaneEngineTag;
}

template<>
struct SyncEngineTestProbe<LaneEngineTag> {
    // The lanes of later starts send their operations through `database`.
    static void routeLaneThrough(SyncEngine &e, CloudDatabase &database)
    {
        test::wait(e.executor().run([&e, &database] { e.m_bulkLaneDatabase = &database; }));
    }
    static std::optional<QDateTime> sendNotBefore(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_sendNotBefore; }));
    }
};
} // namespace tessaly

namespace {

using Probe = SyncEngineTestProbe<LaneEngineTag>;
using namespace std::chrono_literals;

const CloudZoneID kZone { QStringLiteral("Screenshots") };

void forgetLaneState()
{
    BulkOperationClaims::shared().clearForTesting();
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::ownedNamesKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::inflightKey());
    BulkUploadLane::openSettingsFile()->remove(BulkUploadLane::thermalCooldownUntilKey());
    QSettings().remove(SyncEngine::stateKey());
    QSettings().remove(SyncEngine::libraryAccountKey());
}

int64_t uploadedRows(SyncEngineHarness &h)
{
    auto read = h.database->dbWriter().read([](SqlConnection &db) {
        return db
            .fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE syncState = 'uploaded'"))
            .value_or(-1);
    });
    return test::wait(read);
}

// The record names in the container's zone.
QSet<QString> namesInTheCloud(SyncEngineHarness &h)
{
    const auto changes = test::wait(h.service->privateDatabase().fetchZoneChanges(kZone, std::nullopt, 1000));
    QSet<QString> names;
    if (changes.ok()) {
        for (const CloudRecord &record : changes->changedRecords)
            names.insert(record.recordID().recordName);
    }
    return names;
}

// Rows with a small original file each, the first the newest.
std::vector<Screenshot> shotsWithOriginals(SyncEngineHarness &h, int count)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    std::vector<Screenshot> shots = h.makeShots(count);
    for (Screenshot &shot : shots) {
        shot.sha256 = shot.id().toRfc4122() + shot.id().toRfc4122(); // one of its own, past 256 rows
        shot.originalPath
            = AppFileLocations::originalURL(SyncEngine::recordName(shot.id()) + QStringLiteral(".png"));
        QDir().mkpath(AppFileLocations::originalsDirectory());
        picture.save(*shot.originalPath, "PNG");
    }
    return shots;
}

QStringList namesOf(const std::vector<Screenshot> &shots)
{
    QStringList names;
    for (const Screenshot &shot : shots)
        names.append(SyncEngine::recordName(shot.id()));
    return names;
}

// What the engine reported through onRetryScheduled, in order.
struct RetryReports {
    struct Report {
        std::optional<QDateTime> until;
        std::optional<SyncPauseReason> reason;
    };
    std::mutex mutex;
    std::vector<Report> reports;
    std::optional<Report> last()
    {
        std::lock_guard lock(mutex);
        return reports.empty() ? std::nullopt : std::optional(reports.back());
    }
};

// The harness's engine made again with the program's wiring of the parts these tests look at:
// a pacing flag, an activity reporter and the retry report.
class LaneEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        forgetLaneState();
        h.engine.reset();
        SyncEngine::Dependencies deps = h.dependencies();
        deps.onboardingPacingEngaged = [this] { return paced.load(); };
        deps.reporter = &reporter;
        h.engine = std::make_unique<SyncEngine>(deps);
        RetryReports *into = &retries;
        h.engine->configure([into](SyncEngine &engine) -> QCoro::Task<> {
            SyncEngineCallbacks callbacks;
            callbacks.onRetryScheduled
                = [into](std::optional<QDateTime> until, std::optional<SyncPauseReason> reason) {
                      std::lock_guard lock(into->mutex);
                      into->reports.push_back({ until, reason });
                  };
            co_await engine.setCallbacks(std::move(callbacks));
        });
    }
    void TearDown() override
    {
        test::wait(h.engine->stopAndWait());
        h.engine.reset();
        forgetLaneState();
        QDir(AppFileLocations::originalsDirectory()).removeRecursively();
    }

    SyncEngineHarness h;
    SyncActivityReporter reporter { h.clock };
    std::atomic<bool> paced { false };
    RetryReports retries;
};

// The lane holds the whole backlog while onboarding paces; the library limit then drops to the
// newest 200, and once the pacing ends only those go up. The others are neither the lane's nor
// pending saves of the engine: they wait in the library for a larger limit.
TEST_F(LaneEngine, LoweringTheLibraryLimitStopsTheLaneFromUploadingNamesOutsideIt)
{
    const std::vector<Screenshot> shots = shotsWithOriginals(h, 260);
    h.insert(shots);
    const QStringList names = namesOf(shots);
    paced = true;
    QCoro::Task<> starting = h.engine->start();
    ASSERT_TRUE(processEventsUntil([&] {
        BulkUploadLane *lane = h.engine->bulkLane();
        return lane && wait(lane->ownedNames()).size() == 260;
    })) << "the launch hands any backlog to the lane";
    BulkUploadLane &lane = *h.engine->bulkLane();
    EXPECT_TRUE(wait(lane.inflight()).empty()) << "the lane waits while onboarding paces";
    EXPECT_TRUE(namesInTheCloud(h).isEmpty());

    wait(h.engine->resetUploadWindow(200, true));
    const QSet<QString> newest(names.begin(), names.begin() + 200);
    EXPECT_EQ(wait(lane.ownedNames()), newest);

    paced = false;
    h.clock.advance(2s);
    wait(starting);
    ASSERT_TRUE(processEventsUntil([&] { return uploadedRows(h) == 200; }, 30000));
    ASSERT_TRUE(processEventsUntil([&] { return wait(h.engine->snapshot()).idle(); }, 30000));
    EXPECT_EQ(namesInTheCloud(h), newest);
    EXPECT_TRUE(wait(lane.ownedNames()).isEmpty());
    EXPECT_TRUE(wait(h.engine->snapshot()).pendingRecordZoneChanges.empty());
}

// A library trim pauses uploads: a backlog handed over meanwhile stays with the lane unsent (no
// operation, nothing in the cloud) until uploads resume and the next hand-off sends it.
TEST_F(LaneEngine, ATrimPausesTheLane)
{
    wait(h.engine->start());
    const std::vector<Screenshot> shots = shotsWithOriginals(h, 60);
    h.insert(shots);

    wait(h.engine->pauseUploads());
    wait(h.engine->enqueuePending(SyncTrigger::heartbeat, false));
    BulkUploadLane &lane = *h.engine->bulkLane();
    EXPECT_EQ(wait(lane.ownedNames()).size(), 60);
    EXPECT_TRUE(wait(lane.inflight()).empty());
    EXPECT_TRUE(namesInTheCloud(h).isEmpty());
    EXPECT_EQ(uploadedRows(h), 0);

    wait(h.engine->resumeUploads());
    wait(h.engine->enqueuePending(SyncTrigger::heartbeat, false));
    ASSERT_TRUE(processEventsUntil([&] { return uploadedRows(h) == 60; }, 30000));
    EXPECT_EQ(namesInTheCloud(h).size(), 60);
}

// The cloud refuses the lane's operation for quota: the lane waits an hour, which is the engine's
// retry report (shown in Settings with its countdown), and the engine's own sends wait as long.
// The user's retry ends every wait at once: the backlog goes up without any time passing.
TEST_F(LaneEngine, AUserRetryReleasesACooledDownLaneAtOnce)
{
    FaultInjectingCloudDatabase faults(h.service->privateDatabase(), h.clock);
    Probe::routeLaneThrough(*h.engine, faults);
    faults.failNext(CloudCall::submitLongLivedModify, CloudFault::failing(CloudErrorCode::quotaExceeded));
    h.insert(shotsWithOriginals(h, 60));
    const QDateTime start = h.clock.now();

    wait(h.engine->start());
    ASSERT_TRUE(processEventsUntil([&] {
        const auto report = retries.last();
        return report && report->reason == SyncPauseReason::accountOrQuota;
    }));
    EXPECT_EQ(retries.last()->until, start.addSecs(3600));
    // The lane gave the backlog back; the engine holds it for the same hour.
    ASSERT_TRUE(
        processEventsUntil([&] { return wait(h.engine->snapshot()).pendingRecordZoneChanges.size() == 60; }));
    ASSERT_TRUE(processEventsUntil([&] { return Probe::sendNotBefore(*h.engine) == start.addSecs(3600); }));
    wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::interleave, false));
    EXPECT_EQ(uploadedRows(h), 0);

    wait(h.engine->enqueuePending(SyncTrigger::userRetry, true));
    ASSERT_TRUE(processEventsUntil([&] { return uploadedRows(h) == 60; }, 30000));
    EXPECT_EQ(h.clock.now(), start);
    const auto report = retries.last();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->until);
    EXPECT_FALSE(report->reason);
    const BulkUploadLane::Cooldowns waits = wait(h.engine->bulkLane()->cooldowns());
    EXPECT_FALSE(waits.accountOrQuotaBackoffUntil);
    EXPECT_FALSE(waits.retryNotBefore);
    wait(h.engine->stopAndWait()); // before the lane's database goes
}

// An operation of the lane refused as not signed in stops the engine, which then waits for the
// account to change, and the user reads as signed out.
TEST_F(LaneEngine, ANotAuthenticatedResultSignsTheUserOut)
{
    FaultInjectingCloudDatabase faults(h.service->privateDatabase(), h.clock);
    Probe::routeLaneThrough(*h.engine, faults);
    faults.failNext(CloudCall::submitLongLivedModify, CloudFault::failing(CloudErrorCode::notAuthenticated));
    h.insert(shotsWithOriginals(h, 5));
    RecordedLogLines log;

    wait(h.engine->start());
    ASSERT_TRUE(processEventsUntil([&] { return reporter.isSignedOut(); }));
    EXPECT_FALSE(wait(h.engine->snapshot()).engineRunning);
    EXPECT_EQ(h.engine->bulkLane(), nullptr);
    EXPECT_TRUE(log.containsSince(
        0, QStringLiteral("bulkLane: not authenticated — stopping engine, waiting for CKAccountChanged")));
    EXPECT_EQ(uploadedRows(h), 0);
    wait(h.engine->stopAndWait());
}

} // namespace
