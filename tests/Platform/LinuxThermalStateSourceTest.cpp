/*
 * Checks how the thermal state is read from a folder laid out like the kernel's, and how changes
 * reach listeners. A fake folder of zones and trip points is written to disk, and the static
 * reader is tried on it with sound and broken values. The remaining tests run a source on a manual
 * clock: connecting a listener starts the watching through a queued call, so events must be
 * processed before timers or channels are counted. The source then either polls at an interval or,
 * where a notice channel opens, waits for notices and falls back to polling when the channel ends.
 */
#include "Platform/Thermal/LinuxThermalStateSource.h"

#include "Core/ManualClock.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

// Temperatures are in thousandths of a degree Celsius, as in sysfs. They are kept as text so that
// a case can also write something that is no number.
struct Trip {
    const char *type;
    const char *temp;
    int index = -1; // -1: the trip's position in the list
};

struct Zone {
    const char *temp; // nullptr: no temp file
    std::vector<Trip> trips;
};

// A fake /sys/class/thermal with the given zones.
class FakeSysfs {
public:
    // A constructor cannot use the ASSERT macros, which return from the function, so this is an
    // EXPECT.
    FakeSysfs() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }

    // Replaces the whole tree: the root is removed and made again under the same path, so nothing
    // of earlier zones remains.
    void setZones(const std::vector<Zone> &zones)
    {
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
        for (size_t z = 0; z < zones.size(); ++z) {
            const QString zone = root() + QStringLiteral("/thermal_zone%1").arg(z);
            QDir().mkpath(zone);
            if (zones[z].temp)
                write(zone + QStringLiteral("/temp"), zones[z].temp);
            for (size_t t = 0; t < zones[z].trips.size(); ++t) {
                const Trip &trip = zones[z].trips[t];
                // An explicit index replaces the position in the list: index 12 gives
                // trip_point_12_type and trip_point_12_temp even when it is the zone's only trip.
                const QString stem
                    = zone + QStringLiteral("/trip_point_%1").arg(trip.index < 0 ? int(t) : trip.index);
                write(stem + QStringLiteral("_type"), trip.type);
                write(stem + QStringLiteral("_temp"), trip.temp);
            }
        }
        // Other classes of the thermal folder must not count as zones.
        QDir().mkpath(root() + QStringLiteral("/cooling_device0"));
    }

    void setTemp(int zone, const char *temp)
    {
        write(root() + QStringLiteral("/thermal_zone%1/temp").arg(zone), temp);
    }

private:
    // Returns void because ASSERT_TRUE needs it; a failed open ends this function but not its
    // caller. The file is flushed and closed when `file` goes out of scope, so a reader that
    // follows sees the new value.
    static void write(const QString &path, const char *text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.write("\n");
    }

    QTemporaryDir m_dir;
};

// Fans at 50 degrees, passive cooling at 80, hot at 95 and critical at 105; the temperatures in
// the tests below are chosen around these.
const std::vector<Trip> laptopTrips
    = { { "active", "50000" }, { "passive", "80000" }, { "hot", "95000" }, { "critical", "105000" } };

struct MappingCase {
    const char *name;
    std::vector<Zone> zones;
    ThermalState expected;
};

// The most severe trip reached in any zone decides, with passive giving fair, hot serious and
// critical critical. At 99000 the active, passive and hot trips are reached but not 105000, so the
// state is serious. Reaching a trip exactly counts.
TEST(LinuxThermalStateSourceTest, MapsTheHighestReachedTripPoint)
{
    // Trips at zero or below count as disabled: 30000 is above both 0 and -273200 and still gives
    // nominal. A trip whose temperature is no number is passed over alone, so the passive trip
    // beside it still gives fair. The trip numbered 12 has none before it, so the search must not
    // stop at a gap in the numbers.
    const std::vector<MappingCase> cases = {
        { "no zones", {}, ThermalState::nominal },
        { "below every trip", { { "45000", laptopTrips } }, ThermalState::nominal },
        { "active trip only switches fans", { { "60000", laptopTrips } }, ThermalState::nominal },
        { "passive reached exactly", { { "80000", laptopTrips } }, ThermalState::fair },
        { "hot reached", { { "99000", laptopTrips } }, ThermalState::serious },
        { "critical reached", { { "105000", laptopTrips } }, ThermalState::critical },
        { "hottest zone decides",
            { { "81000", laptopTrips }, { "20000", laptopTrips }, { "96000", laptopTrips } },
            ThermalState::serious },
        { "zone without trip points", { { "120000", {} } }, ThermalState::nominal },
        { "zone without temperature", { { nullptr, laptopTrips }, { "85000", laptopTrips } },
            ThermalState::fair },
        { "unreadable temperature", { { "n/a", laptopTrips } }, ThermalState::nominal },
        { "disabled trip points", { { "30000", { { "critical", "0" }, { "hot", "-273200" } } } },
            ThermalState::nominal },
        { "garbage trip temperature", { { "90000", { { "critical", "soon" }, { "passive", "70000" } } } },
            ThermalState::fair },
        { "unknown trip type", { { "90000", { { "toasty", "70000" } } } }, ThermalState::nominal },
        { "trip numbers beyond nine", { { "90000", { { "hot", "89000", 12 } } } }, ThermalState::serious },
    };
    for (const MappingCase &c : cases) {
        FakeSysfs sysfs;
        sysfs.setZones(c.zones);
        EXPECT_EQ(LinuxThermalStateSource::readState(sysfs.root()), c.expected) << c.name;
    }
}

TEST(LinuxThermalStateSourceTest, MissingRootIsNominal)
{
    QTemporaryDir dir;
    EXPECT_EQ(
        LinuxThermalStateSource::readState(dir.path() + QStringLiteral("/absent")), ThermalState::nominal);
}

TEST(LinuxThermalStateSourceTest, CurrentStateReadsAfresh)
{
    FakeSysfs sysfs;
    sysfs.setZones({ { "40000", laptopTrips } });
    ManualClock clock;
    LinuxThermalStateSource source(clock, sysfs.root());
    EXPECT_EQ(source.currentState(), ThermalState::nominal);
    // Neither a listener nor a step of the clock comes between the write and the next call, so the
    // new value can only come from reading the files again.
    sysfs.setTemp(0, "110000");
    EXPECT_EQ(source.currentState(), ThermalState::critical);
}

TEST(LinuxThermalStateSourceTest, PollsWhileObservedAndAnnouncesOnlyChanges)
{
    FakeSysfs sysfs;
    sysfs.setZones({ { "40000", laptopTrips } });
    ManualClock clock;
    LinuxThermalStateSource source(clock, sysfs.root(), 1000ms);
    EXPECT_EQ(clock.pendingCount(), 0); // nobody listens yet

    std::vector<ThermalState> seen;
    auto connection = QObject::connect(
        &source, &ThermalStateSource::stateChanged, [&] { seen.push_back(source.currentState()); });
    QCoreApplication::processEvents(); // the queued start of polling
    ASSERT_EQ(clock.pendingCount(), 1);

    clock.advance(1000ms);
    EXPECT_TRUE(seen.empty()); // nothing changed

    sysfs.setTemp(0, "85000");
    // The two steps of 999 ms and 1 ms pin the poll to the full interval of 1000 ms.
    clock.advance(999ms);
    EXPECT_TRUE(seen.empty()); // not yet polled
    clock.advance(1ms);
    EXPECT_EQ(seen, std::vector<ThermalState> { ThermalState::fair });

    // 86000 still lies between passive at 80000 and hot at 95000, so the state stays fair and no
    // signal is due.
    sysfs.setTemp(0, "86000"); // hotter, same state
    clock.advance(1000ms);
    EXPECT_EQ(seen.size(), 1u);

    sysfs.setTemp(0, "30000");
    clock.advance(1000ms);
    EXPECT_EQ(seen, (std::vector<ThermalState> { ThermalState::fair, ThermalState::nominal }));

    QObject::disconnect(connection);
    // A timer may still be pending when the listener leaves; it gets one interval to run out, and
    // must not be set again.
    clock.advance(1000ms);
    EXPECT_EQ(clock.pendingCount(), 0); // polling stopped with the last listener
}

TEST(LinuxThermalStateSourceTest, FollowsNoticesWithoutATimerAndPollsWhenTheyEnd)
{
    FakeSysfs sysfs;
    sysfs.setZones({ { "40000", laptopTrips } });
    ManualClock clock;
    LinuxThermalStateSource source(clock, sysfs.root(), 1000ms);
    // The kernel's notice socket, played by a socket pair: a datagram on `kernel` is one notice.
    int pair[2];
    // This socket type keeps each send a separate message and reports the end of the connection
    // when the peer closes. Non-blocking ends let a reader stop once the queue is empty.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    const int kernel = pair[1];
    int opened = 0;
    // Set before the first listener connects, since that connection is what starts the watching.
    source.setNoticeChannelOpener([&] {
        ++opened;
        return pair[0];
    });
    std::vector<ThermalState> seen;
    auto connection = QObject::connect(
        &source, &ThermalStateSource::stateChanged, [&] { seen.push_back(source.currentState()); });
    QCoreApplication::processEvents(); // the queued start of watching
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(clock.pendingCount(), 0); // no timer: the notices wake it

    // A notice with no change of state (a trip point's hysteresis moved, say): nothing announced.
    ASSERT_EQ(::send(kernel, "n", 1, 0), 1);
    // Ten polling intervals pass here, so a timer left running would have had its chance to fire.
    clock.advance(10'000ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());

    // A passive trip point crossed: announced on the notice, with no time passing.
    sysfs.setTemp(0, "85000");
    ASSERT_EQ(::send(kernel, "n", 1, 0), 1);
    // The notice comes through a real socket, so the event loop has to be run until it is seen;
    // the manual clock stands still.
    ASSERT_TRUE(test::processEventsUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<ThermalState> { ThermalState::fair });

    // A second listener shares the same channel.
    auto second = QObject::connect(&source, &ThermalStateSource::stateChanged, [] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 1);
    QObject::disconnect(second);

    // The channel ends: the zones are read regularly from then on.
    ::close(kernel);
    // Closing the peer's end is what the source notices; the single pending timer shows that it
    // has changed over to polling.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.pendingCount() == 1; }));
    sysfs.setTemp(0, "30000");
    clock.advance(1000ms);
    EXPECT_EQ(seen, (std::vector<ThermalState> { ThermalState::fair, ThermalState::nominal }));
    QObject::disconnect(connection);
}

TEST(LinuxThermalStateSourceTest, AMachineWithoutZonesIsNeverPolled)
{
    FakeSysfs sysfs;
    sysfs.setZones({});
    ManualClock clock;
    LinuxThermalStateSource source(clock, sysfs.root(), 1000ms);
    // Counting the calls tells a channel that was never asked for from one that was asked for and
    // refused with -1.
    int opened = 0;
    source.setNoticeChannelOpener([&] {
        ++opened;
        return -1;
    });
    auto connection = QObject::connect(&source, &ThermalStateSource::stateChanged, [] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(source.currentState(), ThermalState::nominal);
    QObject::disconnect(connection);
}

} // namespace
