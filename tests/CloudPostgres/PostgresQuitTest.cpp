// A server back-end going away (the program quitting) while a connection attempt waits on a
// server that accepted the connection and never says a word: the attempt ends at once instead of
// holding the quit for the connect timeout.

#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"

#include "Core/ManualClock.h"
#include "tests/support/TaskWait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace tessaly::test {
namespace {

// Listens on the loopback address, takes connections in, and never answers them.
struct SilentServer {
    QTcpServer server;
    std::vector<QTcpSocket *> taken;

    SilentServer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                taken.push_back(socket);
        });
    }

    PostgresSettings settings()
    {
        PostgresSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = server.serverPort();
        settings.database = QStringLiteral("tessaly");
        settings.user = QStringLiteral("alice");
        // Far longer than any test waits: only abandoning the attempt lets the test end.
        settings.connectTimeoutSeconds = 3600;
        return settings;
    }
};

TEST(PostgresQuit, ServiceGoingAwayEndsTheConnectionAttemptsUnderWay)
{
    SilentServer silent;
    ASSERT_TRUE(silent.server.listen(QHostAddress::LocalHost));
    QTemporaryDir cache;
    ManualClock clock;
    auto service = std::make_unique<PostgresCloudService>(silent.settings(), clock, cache.path());
    // A call in flight on the back-end's thread, and the push listener's own connection.
    [[maybe_unused]] QCoro::Task<CloudResult<CloudAccountState>> asking = service->accountStatus();
    ASSERT_TRUE(processEventsUntil([&] { return silent.taken.size() >= 2; }, eventDeadlineMs))
        << "the back-end did not connect to the silent server";
    service.reset();
    // Both attempts were given up: the server sees its clients go.
    EXPECT_TRUE(processEventsUntil(
        [&] {
            return std::all_of(silent.taken.begin(), silent.taken.end(),
                [](QTcpSocket *socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
        },
        eventDeadlineMs));
}

// The attempt itself, on a thread of its own: a stop ends it as cancelled.
TEST(PostgresQuit, AStopEndsAConnectionAttemptAsCancelled)
{
    SilentServer silent;
    ASSERT_TRUE(silent.server.listen(QHostAddress::LocalHost));
    const PostgresSettings settings = silent.settings();
    std::atomic<bool> stop { false };
    std::atomic<bool> finished { false };
    std::optional<CloudError> error;
    std::thread attempt([&] {
        auto opened = PostgresConnection::open(settings, {}, &stop);
        if (!opened)
            error = opened.error();
        finished = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return !silent.taken.empty(); }, eventDeadlineMs));
    EXPECT_FALSE(finished.load());
    stop = true;
    const bool ended = processEventsUntil([&] { return finished.load(); }, eventDeadlineMs);
    attempt.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(CloudErrorCode::operationCancelled)) << qPrintable(error->description());
}

} // namespace
} // namespace tessaly::test
