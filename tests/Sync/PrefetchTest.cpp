// The prefetch of the newest originals: only over a satisfied path that is neither metered nor
// cellular, with normal power and below serious heat; a failed one waits 900 s.

#include "tests/Sync/OriginalsTestSupport.h"

#include "Platform/Network/FakeNetworkPathSource.h"
#include "Platform/Power/FakePowerStateSource.h"
#include "Platform/Thermal/FakeThermalStateSource.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;
using Probe = SyncEngineTestProbe<OriginalsTag>;

namespace {

// The engine receives plain pointers to these fakes, so a Conditions must be declared before the
// fixture that uses it and thereby outlive it.
struct Conditions {
    FakeNetworkPathSource path;
    FakePowerStateSource power;
    FakeThermalStateSource thermal;

    std::function<void(SyncEngine::Dependencies &)> wiring()
    {
        // Captures this, so the object must also stay where it is while the closure can still run.
        return [this](SyncEngine::Dependencies &deps) {
            deps.networkPath = &path;
            deps.power = &power;
            deps.thermal = &thermal;
        };
    }
};

// The monitor is started and its first report arrived.
void startMonitor(OriginalsFixture &f, Conditions &c)
{
    Probe::startPathMonitor(*f.engine);
    ASSERT_TRUE(processEventsUntil([&] { return c.path.started; }));
    // The predicate never holds, so this simply runs the event loop until the limit of 20 is used
    // up, letting queued deliveries through.
    processEventsUntil([] { return false; }, 20); // the queued power reading
}

// One combination of conditions and whether the pass may fetch under it. The refusing cases differ
// from freeWiredPath in a single field, so a failure points at one condition.
struct PrefetchCase {
    const char *name;
    bool satisfied;
    bool metered;
    bool cellular;
    bool powerSaver;
    ThermalState heat;
    bool prefetches;
};

class PrefetchConditions : public ::testing::TestWithParam<PrefetchCase> { };

TEST_P(PrefetchConditions, RunOnlyOnAFreePathWithNormalPowerAndACoolMachine)
{
    const PrefetchCase &p = GetParam();
    // The states are set before the fixture builds the engine, so the engine meets them from its
    // start rather than as a change.
    Conditions c;
    c.path.satisfied = p.satisfied;
    c.path.metered = p.metered;
    c.path.cellular = p.cellular;
    c.power.setState(PowerState { false, p.powerSaver });
    c.thermal.setStateSilently(p.heat);
    OriginalsFixture f(c.wiring());
    Screenshot shot = f.remoteShot();
    f.insert({ shot });
    // The server can deliver this original in every case; a missing fetch is therefore due to the
    // conditions and not to a failed download.
    f.plantRecord(SyncEngine::recordName(shot.id()), f.assetFile(QStringLiteral("a.png")));
    startMonitor(f, c);

    Probe::prefetchPass(*f.engine);

    // Counting the requests as well as checking the row tells a pass that held back from one that
    // asked and failed.
    EXPECT_EQ(f.fetches(), p.prefetches ? 1 : 0);
    EXPECT_EQ(f.row(shot.id())->originalPath.has_value(), p.prefetches);
}

// The last argument turns the case name into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrefetchConditions,
    ::testing::Values(
        // name, satisfied, metered, cellular, power saver, heat, prefetches
        PrefetchCase { "freeWiredPath", true, false, false, false, ThermalState::nominal, true },
        PrefetchCase { "fairHeat", true, false, false, false, ThermalState::fair, true },
        PrefetchCase { "seriousHeat", true, false, false, false, ThermalState::serious, false },
        PrefetchCase { "criticalHeat", true, false, false, false, ThermalState::critical, false },
        PrefetchCase { "powerSaver", true, false, false, true, ThermalState::nominal, false },
        PrefetchCase { "meteredPath", true, true, false, false, ThermalState::nominal, false },
        PrefetchCase { "cellularPath", true, false, true, false, ThermalState::nominal, false },
        PrefetchCase { "unsatisfiedPath", false, false, false, false, ThermalState::nominal, false }),
    [](const ::testing::TestParamInfo<PrefetchCase> &info) { return std::string(info.param.name); });

TEST(Prefetch, TakesTheThirtyNewestUntrashedOriginalsTheServerHolds)
{
    OriginalsFixture f; // no path source: a good path
    std::vector<Screenshot> shots;
    for (int i = 0; i < 32; ++i)
        shots.push_back(f.remoteShot(i));
    // One row is trashed and one has no original on the server, which leaves 30 of the 32. Were
    // the limit of thirty applied before this filter, just 28 would be fetched.
    shots[1].trashedAt = f.clock.now();
    shots[2].originalConfirmedOnServer = false;
    f.insert(shots);
    // Records are planted for the two excluded rows as well, so that they stay without an original
    // because they were passed over, not because a fetch failed.
    for (const Screenshot &shot : shots)
        f.plantRecord(SyncEngine::recordName(shot.id()), f.assetFile(QStringLiteral("a.png")));

    Probe::prefetchPass(*f.engine);

    EXPECT_EQ(f.fetches(), 30);
    for (int i = 0; i < 32; ++i) {
        const bool expected = i != 1 && i != 2;
        EXPECT_EQ(f.row(shots[i].id())->originalPath.has_value(), expected) << i;
    }
    std::lock_guard lock(f.reports.mutex);
    // One report for the whole pass, not one per fetched original.
    EXPECT_EQ(f.reports.cacheSizes.size(), 1u);
}

TEST(Prefetch, AFailedOriginalWaitsNineHundredSecondsOrUntilTheNetworkReturns)
{
    Conditions c;
    OriginalsFixture f(c.wiring());
    Screenshot shot = f.remoteShot();
    f.insert({ shot }); // no record on the server: every fetch fails
    startMonitor(f, c);

    Probe::prefetchPass(*f.engine);
    EXPECT_EQ(f.fetches(), 1);
    {
        // The inner scope releases the lock before the next pass, which may itself want to report.
        std::lock_guard lock(f.reports.mutex);
        EXPECT_TRUE(f.reports.cacheSizes.empty()) << "nothing fetched, nothing reported";
    }
    // 899 s after the failure the hold still stands; the 2 s added further down make it 901 s,
    // past the limit of 900.
    f.clock.setNow(f.clock.now().addSecs(899));
    Probe::prefetchPass(*f.engine);
    EXPECT_EQ(f.fetches(), 1) << "still held";
    f.clock.setNow(f.clock.now().addSecs(2));
    Probe::prefetchPass(*f.engine);
    EXPECT_EQ(f.fetches(), 2) << "the hold is over";

    // The second attempt failed too and began a new hold, so another pass at the same instant asks
    // for nothing.
    Probe::prefetchPass(*f.engine);
    EXPECT_EQ(f.fetches(), 2);
    // The clock does not move here: losing the path and regaining it is what ends the hold early.
    c.path.report(false);
    c.path.report(true, { QStringLiteral("eth0") });
    Probe::prefetchPass(*f.engine);
    EXPECT_EQ(f.fetches(), 3) << "back on the network, the hold is lifted";
}

TEST(Prefetch, ARestartStopsThePassBeforeItsNextCandidate)
{
    OriginalsFixture f;
    std::vector<Screenshot> shots { f.remoteShot(0), f.remoteShot(1) };
    f.insert(shots);
    for (const Screenshot &shot : shots)
        f.plantRecord(SyncEngine::recordName(shot.id()), f.assetFile(QStringLiteral("a.png")));
    // Holds the first download back for a second of the fake clock, which gives the test a window
    // in which the pass is surely under way.
    f.service.faults.failNext(CloudCall::fetchRecord, CloudFault::delayed(1s));

    Probe::schedulePrefetch(*f.engine);
    // A pending timer on the fake clock shows that the pass is inside its first, delayed fetch;
    // restarting earlier could stop it before it had begun.
    ASSERT_TRUE(processEventsUntil([&] { return f.clock.pendingCount() > 0; }));
    Probe::restart(*f.engine);
    // The fetch already under way may now end. The pass must then notice the restart, so the
    // second shot is not requested and no cache size is reported.
    f.clock.advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return !Probe::prefetchScheduled(*f.engine); }));
    EXPECT_EQ(f.fetches(), 1);
    std::lock_guard lock(f.reports.mutex);
    EXPECT_TRUE(f.reports.cacheSizes.empty());
}

} // namespace
