#include "Platform/Cloud/Postgres/PostgresWorker.h"

#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include "Core/Logging.h"

namespace tessaly {

namespace {
TESSALY_LOGGING_CATEGORY(lcPostgresWorker, "cloud")

// Connections a large upload's new assets go up through side by side, besides the worker's own.
constexpr int kPutConnections = 3;
}

CloudResult<void> checkPostgresSchema(PostgresConnection &connection)
{
    PostgresStatement version(connection, "SELECT max(version) FROM schema_version");
    if (!version.run()) {
        if (version.sqlState() == QLatin1String("42P01") || version.sqlState() == QLatin1String("3F000"))
            return CloudError::make(
                CloudErrorCode::badContainer, QStringLiteral("the server holds no cloud"));
        return version.error();
    }
    if (!version.step() || version.isNull(0))
        return CloudError::make(CloudErrorCode::badContainer, QStringLiteral("the server holds no cloud"));
    const int64_t found = version.int64(0);
    if (found > kPostgresSchemaVersion)
        return CloudError::make(CloudErrorCode::incompatibleVersion,
            QStringLiteral("the server's cloud was written by a newer version (%1)").arg(found));
    return {};
}

PostgresWorker::PostgresWorker(PostgresSettings settings, PostgresPasswordSource password,
    std::shared_ptr<const std::atomic<bool>> stopping, QString writerId, QString assetCache, Clock &clock,
    ContainerLimits limits)
    : m_settings(std::move(settings))
    , m_password(std::move(password))
    , m_stopping(std::move(stopping))
    , m_writerId(std::move(writerId))
    , m_assetCache(std::move(assetCache))
    , m_clock(clock)
    , m_limits(std::move(limits))
{
    // Opened on the put threads when a modify first needs them, with the same checks as the
    // worker's own; connecting and its password prompt work as they do for that one.
    m_putConnections = std::make_unique<PostgresConnectionPool>(
        [this]() -> CloudResult<std::unique_ptr<PostgresConnection>> {
            auto connection = PostgresConnection::open(m_settings, m_password, m_stopping.get());
            if (!connection)
                return connection.error();
            if (auto schema = checkPostgresSchema(*connection.value()); !schema)
                return schema.error();
            return connection;
        },
        kPutConnections);
}

PostgresWorker::~PostgresWorker() = default;

CloudResult<void> PostgresWorker::open()
{
    if (m_connection && !m_connection->isBroken())
        return {};
    m_store.reset();
    m_connection.reset();
    auto connection = PostgresConnection::open(m_settings, m_password, m_stopping.get());
    if (!connection)
        return connection.error();
    if (auto schema = checkPostgresSchema(*connection.value()); !schema) {
        qCWarning(lcPostgresWorker) << "connect: the server's cloud cannot be used:"
                                    << schema.error().description();
        return schema.error();
    }
    m_connection = std::move(connection).value();
    m_writerProcess->store(m_connection->serverProcess());
    m_store = std::make_unique<PostgresRecordStore>(
        *m_connection, m_connection->sessionUser(), m_writerId, m_assetCache, m_clock, m_limits);
    m_store->setPutConnections(m_putConnections.get());
    return {};
}

} // namespace tessaly
