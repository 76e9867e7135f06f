#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include "Core/SerialExecutor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tessaly {

class Clock;

// The server's pushes: a connection of its own that LISTENs on the signed-in user's channel,
// watched by a socket notifier on its own thread, never the main thread. Writers notify each
// recipient's channel at commit with the scope alone (any role may listen on any channel, so a
// payload names nothing). Our own writes (from the connection whose server process is
// ownWriter) are not news. When the connection drops it connects again with back-off and then
// reports both scopes changed once, since notifications sent meanwhile are gone for good.
class PostgresPushListener {
public:
    // noticed runs on the listener's thread; the caller hands it on to its own.
    // stopping: set by the owner as it goes, so that a connection attempt under way ends at once.
    PostgresPushListener(PostgresSettings settings, PostgresPasswordSource password,
        std::shared_ptr<const std::atomic<bool>> stopping, Clock &clock, std::shared_ptr<std::atomic<int>> ownWriter,
        std::function<void(CloudDatabaseScope)> noticed);
    ~PostgresPushListener();

    // The channel of a user: a digest, so that the name is the same text for every client and
    // carries nothing to quote.
    static constexpr const char *kChannelPrefix = "tessaly_";

private:
    void connect();
    void drain();
    void dropped();

    PostgresSettings m_settings;
    PostgresPasswordSource m_password;
    std::shared_ptr<const std::atomic<bool>> m_stopping;
    Clock &m_clock;
    std::shared_ptr<std::atomic<int>> m_ownWriter;
    std::function<void(CloudDatabaseScope)> m_noticed;
    std::unique_ptr<PostgresConnection> m_connection; // on the listener's thread
    QSocketNotifier *m_notifier = nullptr; // a child of the executor's context
    std::chrono::milliseconds m_backOff { 0 };
    bool m_wasConnected = false;
    SerialExecutor m_executor { QStringLiteral("CloudPushes") }; // last: stops before the rest goes
};

} // namespace tessaly
