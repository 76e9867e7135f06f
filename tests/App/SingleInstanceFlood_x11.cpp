// A flood of malformed links forwarded over the session bus to the running program (its own
// composition root in this process, serving the single-instance channel): every call is
// answered, the refusals end in one toast, and the program still takes the next forward. How
// long the main thread was held is bench_single_instance_flood's to report.

#include "TrayRootSupport.h"
#include "tests/support/ForwardFlood.h"
#include "tests/support/RecordedLogLines.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr int kFlood = 5000;

bool channelServed()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus
        && bus->isServiceRegistered(QString::fromLatin1(DBusSingleInstanceChannel::serviceName)).value();
}

TEST(SingleInstanceFloodX11, FiveThousandMalformedLinksAreAllAnsweredAndToldInOneToast)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the x11 tests run with a session bus";
    QApplication::setQuitOnLastWindowClosed(false);
    RecordedLogLines log;
    auto tray = std::make_unique<TrayApplication>(QStringLiteral("/usr/bin/tessaly"));
    [[maybe_unused]] auto launching = tray->launch(LaunchArguments {});
    ASSERT_TRUE(waitUntilServicesReady(tray.get()));
    ASSERT_TRUE(waitUntil(channelServed));
    const qsizetype mark = log.mark();

    const ForwardFloodOutcome flood = floodForwards(kFlood, std::chrono::seconds(25));
    EXPECT_EQ(flood.answered, kFlood);
    EXPECT_GT(flood.accepted, 0);
    RecordProperty("answer_ms", int(flood.answerTime.count()));
    RecordProperty("longest_gap_ms", int(flood.longestGap.count()));

    // One toast tells of the lot, however many calls were taken.
    ASSERT_TRUE(log.waitForSince(mark, QStringLiteral("links could not be opened"), trayRootDeadlineMs));
    EXPECT_LE(log.linesStartingWith(QStringLiteral("toast shown:"), mark).size(), 2)
        << log.linesStartingWith(QStringLiteral("toast shown:"), mark).join(u'\n').toStdString();

    // The next single forward is taken as ever.
    const ForwardFloodOutcome after = floodForwards(1, std::chrono::seconds(25));
    EXPECT_EQ(after.accepted, 1);

    tray->quit();
    EXPECT_TRUE(waitUntil([&] { return !tray->services() || !tray->services()->database(); }));
    tray.reset();
}

} // namespace
