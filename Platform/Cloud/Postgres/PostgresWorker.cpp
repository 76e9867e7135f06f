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
} // namespace

CloudResult<void> checkPostgresSchema(PostgresConnection &connection)
{
    // With the version, whether the schema has the pushes' functions that this build calls at
    // every commit (a server provisioned before them answers every write with a failure), and
    // what a participant's change fetch reads of the records a share brought or took away.
    PostgresStatement version(connection,
        "SELECT max(version), to_regprocedure('tessaly.push_changes(bigint[],text[])') IS NOT NULL"
        " AND to_regprocedure('tessaly.shared_entries(bigint)') IS NOT NULL"
        " AND to_regclass('tessaly.record_exits') IS NOT NULL"
        " FROM schema_version");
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
    // An older schema lacks what this build asks of the server (its numbering of the change log
    // among them): every write would fail.
    if (found < kPostgresSchemaVersion || !version.boolean(1))
        return CloudError::make(CloudErrorCode::badContainer,
            QStringLiteral("the server's cloud schema is older than this version: run scripts/cloud-admin "
                           "schema on it again"));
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
    if (auto opened = openStore(m_connection, m_store); !opened)
        return opened;
    m_writerProcess->store(m_connection->serverProcess());
    return {};
}

CloudResult<void> PostgresWorker::openUpload()
{
    if (m_uploadConnection && !m_uploadConnection->isBroken())
        return {};
    return openStore(m_uploadConnection, m_uploadStore);
}

CloudResult<void> PostgresWorker::openStore(
    std::unique_ptr<PostgresConnection> &connection, std::unique_ptr<PostgresRecordStore> &store)
{
    store.reset();
    connection.reset();
    auto opened = PostgresConnection::open(m_settings, m_password, m_stopping.get());
    if (!opened)
        return opened.error();
    if (auto schema = checkPostgresSchema(*opened.value()); !schema) {
        qCWarning(lcPostgresWorker) << "connect: the server's cloud cannot be used:"
                                    << schema.error().description();
        return schema.error();
    }
    connection = std::move(opened).value();
    store = std::make_unique<PostgresRecordStore>(
        *connection, connection->sessionUser(), m_writerId, m_assetCache, m_clock, m_limits);
    store->setPutConnections(m_putConnections.get());
    return {};
}

namespace {

bool carriesAssets(const CloudModifyRequest &request)
{
    for (const CloudRecord &record : request.recordsToSave)
        for (const QString &key : record.allKeys())
            if (record.valueAs<CloudAsset>(key))
                return true;
    return false;
}

} // namespace

QCoro::Task<CloudResult<CloudModifyResults>> PostgresWorker::modify(
    CloudDatabaseScope scope, CloudModifyRequest request, QString operationID, CalledOff calledOff)
{
    // The lane takes one modify at a time as far as its upload; while that one's records are
    // written it takes the next. So the records are handed to the worker in the order the
    // modifies came, without the caller's thread in between.
    return m_uploadExecutor.run(
        [this, scope, request = std::move(request), operationID = std::move(operationID),
            calledOff = std::move(calledOff)]() mutable -> QCoro::Task<CloudResult<CloudModifyResults>> {
            // Nothing when the lane could not connect: the worker's store then puts the assets too.
            std::optional<std::vector<QByteArray>> uploaded;
            if (calledOff && calledOff(false))
                co_return CloudError::make(CloudErrorCode::operationCancelled, QStringLiteral("cancelled"));
            if (!carriesAssets(request)) {
                uploaded.emplace();
            } else if (openUpload()) {
                auto copies = m_uploadStore->uploadAssets(request);
                if (!copies)
                    co_return copies.error();
                uploaded = std::move(copies).value();
            }
            auto writing = run([scope, request = std::move(request), operationID, calledOff,
                                   uploaded = std::move(uploaded)](
                                   PostgresRecordStore &store) mutable -> CloudResult<CloudModifyResults> {
                if (calledOff && calledOff(true))
                    return CloudError::make(CloudErrorCode::operationCancelled, QStringLiteral("cancelled"));
                return store.modify(scope, std::move(request), operationID, uploaded ? &*uploaded : nullptr);
            });
            co_return co_await std::move(writing);
        });
}

} // namespace tessaly
