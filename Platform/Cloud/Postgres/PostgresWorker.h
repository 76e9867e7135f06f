#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/ContainerRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include "Core/SerialExecutor.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace tessaly {

class Clock;
class PostgresRecordStore;

// The schema version this build reads and writes; a server at another one is refused.
inline constexpr int kPostgresSchemaVersion = 2;

// The back-end's own thread and its one connection: every call runs there, one after another,
// and the caller resumes on its own thread, so libpq never blocks the main thread. The
// connection is made on first use and made again after it broke. A large upload's new files
// also go through a few pooled connections of the same settings, from threads of the store's.
//
// A modify's files go up on an upload lane beside it (a thread, a connection and a store of
// their own) before its records are written here: the next modify's files then travel while
// this one writes its records, instead of after. Modifies are written in the order they came.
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

    // Whether a modify was called off before it got this far: asked as its upload starts
    // (settled false) and a last time as its records are about to be written (settled true).
    using CalledOff = std::function<bool(bool settled)>;
    // A modify in two steps: its assets go up on the upload lane, then its records are written
    // on the worker's connection. A lane that cannot connect (a server at its connection limit)
    // leaves the whole modify to the worker, as one step.
    QCoro::Task<CloudResult<CloudModifyResults>> modify(
        CloudDatabaseScope scope, CloudModifyRequest request, QString operationID = {}, CalledOff calledOff = {});

private:
    CloudResult<void> open();
    CloudResult<void> openUpload();
    // A connection checked against the schema, and a store on it that puts through the pool.
    CloudResult<void> openStore(
        std::unique_ptr<PostgresConnection> &connection, std::unique_ptr<PostgresRecordStore> &store);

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
    std::unique_ptr<PostgresConnection> m_uploadConnection;
    std::unique_ptr<PostgresRecordStore> m_uploadStore;
    std::shared_ptr<std::atomic<int>> m_writerProcess = std::make_shared<std::atomic<int>>(0);
    // Last: both stop before the connections and stores they use go.
    SerialExecutor m_executor { QStringLiteral("CloudServer") };
    SerialExecutor m_uploadExecutor { QStringLiteral("CloudUpload") };
};

// Whether the server's schema is one this build can use: incompatibleVersion for a newer one,
// badContainer when there is none or an older one (which lacks what this build asks of the
// server, until its administrator runs the schema again).
CloudResult<void> checkPostgresSchema(PostgresConnection &connection);

} // namespace tessaly
