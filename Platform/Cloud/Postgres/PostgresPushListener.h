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
// watched by a socket notifier on its own thread, never the main thread. The channel is named
// after a secret the server keeps for this user alone, and the server itself notifies it when a
// write that concerns the user commits, with the scope alone. A push only ever means "fetch
// this scope now": its payload picks the scope and nothing else, whatever it says. Our own
// writes (from the connection whose server process is ownWriter) are not news. When the
// connection drops it connects again with back-off and then reports both scopes changed once,
// since notifications sent meanwhile are gone for good.
class PostgresPushListener {
public:
    // noticed runs on the listener's thread; the caller hands it on to its own.
    // stopping: set by the owner as it goes, so that a connection attempt under way ends at once.
    PostgresPushListener(PostgresSettings settings, PostgresPasswordSource password,
        std::shared_ptr<const std::atomic<bool>> stopping, Clock &clock, std::shared_ptr<std::atomic<int>> ownWriter,
        std::function<void(CloudDatabaseScope)> noticed);
    ~PostgresPushListener();

    // How every channel the server names begins.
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
