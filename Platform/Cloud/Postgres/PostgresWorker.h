#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/ContainerRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include "Core/SerialExecutor.h"

#include <QString>

#include <atomic>
#include <memory>
#include <type_traits>

namespace tessaly {

class Clock;
class PostgresRecordStore;

// The schema version this build reads and writes; a server at a higher one is refused.
inline constexpr int kPostgresSchemaVersion = 1;

// The back-end's own thread and its one connection: every call runs there, one after another,
// and the caller resumes on its own thread, so libpq never blocks the main thread. The
// connection is made on first use and made again after it broke. A large upload's new files
// also go through a few pooled connections of the same settings, from threads of the store's.
class PostgresWorker {
public:
    // stopping: set by the owner as it goes, so that a connection attempt under way ends at once.
    PostgresWorker(PostgresSettings settings, PostgresPasswordSource password,
        std::shared_ptr<const std::atomic<bool>> stopping, QString writerId, QString assetCache, Clock &clock,
        ContainerLimits limits);
    ~PostgresWorker();

    // Runs f(store) on the worker's thread; f returns a CloudResult. A connection that cannot be
    // made (or a server with a newer schema) answers that error for the call.
    // The server process of the worker's connection: pushes it caused are our own writes.
    std::shared_ptr<std::atomic<int>> writerProcess() const { return m_writerProcess; }

    template<class F>
    auto run(F f) -> QCoro::Task<std::invoke_result_t<F &, PostgresRecordStore &>>
    {
        using R = std::invoke_result_t<F &, PostgresRecordStore &>;
        return m_executor.run([this, f = std::move(f)]() mutable -> R {
            if (auto opened = open(); !opened)
                return opened.error();
            return f(*m_store);
        });
    }

private:
    CloudResult<void> open();

    PostgresSettings m_settings;
    PostgresPasswordSource m_password;
    std::shared_ptr<const std::atomic<bool>> m_stopping;
    QString m_writerId;
    QString m_assetCache;
    Clock &m_clock;
    ContainerLimits m_limits;
    // Goes after the store that puts through it.
    std::unique_ptr<PostgresConnectionPool> m_putConnections;
    std::unique_ptr<PostgresConnection> m_connection;
    std::unique_ptr<PostgresRecordStore> m_store;
    std::shared_ptr<std::atomic<int>> m_writerProcess = std::make_shared<std::atomic<int>>(0);
    SerialExecutor m_executor { QStringLiteral("CloudServer") }; // last: stops before the rest goes
};

// Whether the server's schema is one this build can use: incompatibleVersion for a newer one,
// badContainer when there is none.
CloudResult<void> checkPostgresSchema(PostgresConnection &connection);

} // namespace tessaly
