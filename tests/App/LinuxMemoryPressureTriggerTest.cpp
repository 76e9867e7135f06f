// The memory-pressure source on a kernel trigger: it sleeps until the trigger fires, follows the
// pressure on the clock only while it lasts, and reads the file on a timer only where triggers
// are refused. The trigger is played by a socket pair whose out-of-band byte raises POLLPRI, as
// the kernel's trigger does.

#include "Core/ManualClock.h"
#include "Platform/MemoryPressure/LinuxMemoryPressureSource.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {

constexpr const char *calm
    = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
constexpr const char *strained
    = "some avg10=12.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
constexpr const char *severe
    = "some avg10=40.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=9.00 avg60=0.00 avg300=0.00 total=0\n";

class MemoryPressureTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.path() + QStringLiteral("/memory");
        write(calm);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        kernelSide = pair[0];
        sourceSide = pair[1];
    }
    void TearDown() override
    {
        if (kernelSide >= 0)
            ::close(kernelSide);
    }
    void write(const char *text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Fires the trigger and waits until the source has taken it.
    void fire(LinuxMemoryPressureSource &source)
    {
        const int before = source.firings();
        if (::send(kernelSide, "!", 1, MSG_OOB) != 1)
            GTEST_SKIP() << "out-of-band data on local sockets is not available";
        test::processEventsUntil([&] { return source.firings() > before && clock.pendingCount() > 0; });
        char byte = 0;
        ::recv(sourceSide, &byte, 1, MSG_OOB); // the kernel's trigger clears itself when polled
    }
    std::unique_ptr<LinuxMemoryPressureSource> make(LinuxMemoryPressureSource::TriggerOpener opener)
    {
        auto source = std::make_unique<LinuxMemoryPressureSource>(clock, path, 2s, nullptr, std::move(opener));
        QObject::connect(source.get(), &MemoryPressureSource::pressureRaised,
            [this](MemoryPressureSource::Level level) { raised.push_back(level); });
        return source;
    }

    QTemporaryDir dir;
    QString path;
    ManualClock clock;
    int kernelSide = -1;
    int sourceSide = -1;
    std::vector<MemoryPressureSource::Level> raised;
};

} // namespace

TEST_F(MemoryPressureTriggerTest, SleepsUntilTheTriggerFiresAndFollowsThePressureOnlyWhileItLasts)
{
    QList<QByteArray> offered;
    // The first threshold is refused, as the kernel refuses a 1 s window to an unprivileged user.
    auto source = make([&](const QString &file, const QByteArray &trigger) {
        EXPECT_EQ(file, path);
        offered.append(trigger);
        return offered.size() == 1 ? -1 : sourceSide;
    });
    EXPECT_EQ(offered, LinuxMemoryPressureSource::triggers());
    EXPECT_EQ(source->armedTrigger(), QByteArray("some 300000 2000000"));
    EXPECT_EQ(clock.pendingCount(), 0) << "no timer while memory is plentiful";

    // One firing is a burst, not pressure yet; the trigger firing again soon after is.
    fire(*source);
    EXPECT_TRUE(raised.empty());
    clock.advance(2s);
    fire(*source);
    EXPECT_EQ(raised, std::vector { MemoryPressureSource::Level::warning });
    // It gets worse while followed, then passes: the timer stops.
    write(severe);
    clock.advance(2s);
    EXPECT_EQ(raised.back(), MemoryPressureSource::Level::critical);
    write(calm);
    for (auto passed = 0s; passed <= LinuxMemoryPressureSource::confirmWithin; passed += 2s)
        clock.advance(2s);
    EXPECT_EQ(clock.pendingCount(), 0);

    // A later rise is announced again.
    fire(*source);
    EXPECT_EQ(raised.size(), 2u);
    clock.advance(2s);
    fire(*source);
    EXPECT_EQ(raised,
        (std::vector { MemoryPressureSource::Level::warning, MemoryPressureSource::Level::critical,
            MemoryPressureSource::Level::warning }));
}

// A capture's burst of writes on a machine that reclaims in the background fires the trigger once
// with calm averages: no pause. What counts as pressure: a second firing within the confirmation
// time, or the averages showing it at the firing or while the source follows them.
TEST_F(MemoryPressureTriggerTest, OneFiringIsAWarningOnlyWhenThePressureLasts)
{
    struct Case {
        const char *name;
        const char *atFiring;
        std::optional<std::chrono::seconds> secondFiringAfter;
        const char *whileFollowed;
        std::vector<MemoryPressureSource::Level> expected;
    };
    using L = MemoryPressureSource::Level;
    ::close(sourceSide); // each case makes its own trigger
    const std::vector<Case> cases {
        { "a lone burst", calm, std::nullopt, calm, {} },
        { "fired again within the confirmation time", calm, 4s, calm, { L::warning } },
        { "fired again only after it", calm, LinuxMemoryPressureSource::confirmWithin + 2s, calm, {} },
        { "averages already strained", strained, std::nullopt, calm, { L::warning } },
        { "averages already severe", severe, std::nullopt, calm, { L::critical } },
        { "averages rising while followed", calm, std::nullopt, strained, { L::warning } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        raised.clear();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        if (kernelSide >= 0)
            ::close(kernelSide);
        kernelSide = pair[0];
        sourceSide = pair[1];
        write(c.atFiring);
        auto source = make([&](const QString &, const QByteArray &) { return sourceSide; });
        fire(*source);
        write(c.whileFollowed);
        clock.advance(2s);
        if (c.secondFiringAfter) {
            for (auto passed = 2s; passed < *c.secondFiringAfter; passed += 2s)
                clock.advance(2s);
            fire(*source);
        }
        write(calm);
        for (int i = 0; i < 8; ++i)
            clock.advance(2s);
        EXPECT_EQ(raised, c.expected);
        EXPECT_EQ(clock.pendingCount(), 0) << "the source sleeps again once the pressure has passed";
    }
}

TEST_F(MemoryPressureTriggerTest, ReadsTheFileOnTheClockWhereEveryTriggerIsRefused)
{
    int asked = 0;
    auto source = make([&](const QString &, const QByteArray &) {
        ++asked;
        return -1;
    });
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(source->armedTrigger().isEmpty());
    write(severe);
    clock.advance(2s);
    EXPECT_EQ(raised, std::vector { MemoryPressureSource::Level::critical });
    write(calm);
    clock.advance(2s);
    EXPECT_EQ(clock.pendingCount(), 1) << "the polling goes on";
    ::close(sourceSide);
}

TEST_F(MemoryPressureTriggerTest, TheKernelOpenerTakesOnlyAPressureFileOfTheProcFileSystem)
{
    // A regular file would take the write and never fire.
    EXPECT_EQ(LinuxMemoryPressureSource::openKernelTrigger(path, "some 150000 1000000"), -1);
    EXPECT_EQ(LinuxMemoryPressureSource::openKernelTrigger(dir.path() + QStringLiteral("/absent"), "x"), -1);
    ::close(sourceSide);
}
