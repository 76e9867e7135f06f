#include "Platform/Cloud/Postgres/PostgresConnection.h"

#include "Core/Logging.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <poll.h>

namespace tessaly {

namespace {

TESSALY_LOGGING_CATEGORY(lcPostgres, "cloud")

// The underlying code we keep on errors a retry may cure, so that the transaction's loop can
// tell them apart after mapping.
constexpr int kRetryableUnderlying = 40001;
const QString kServerDomain = QStringLiteral("PostgreSQL");

CloudError make(CloudErrorCode code, const QString &message)
{
    return CloudError::make(code, message);
}

// The cloud's code for a server error class. Only the primary message travels on, which names
// no value of a row; details and hints (which can) stay behind.
CloudError mapState(const QByteArray &state, const QString &primary)
{
    const QString message = primary.isEmpty() ? QStringLiteral("the server refused the request") : primary;
    if (state == "42501")
        return make(CloudErrorCode::permissionFailure, message);
    if (state == "28P01" || state == "28000")
        return make(CloudErrorCode::notAuthenticated, message);
    if (state == "40001" || state == "40P01") {
        CloudError busy = make(CloudErrorCode::zoneBusy, message);
        busy.retryAfterSeconds = 1.0;
        busy.underlying = CloudUnderlyingError { kServerDomain, kRetryableUnderlying };
        return busy;
    }
    if (state == "57014" || state.startsWith("53") || state == "57P01" || state == "57P02"
        || state == "57P03")
        return make(CloudErrorCode::serviceUnavailable, message);
    if (state.startsWith("08"))
        return make(CloudErrorCode::networkFailure, message);
    if (state == "3D000" || state == "3F000" || state == "42P01")
        return make(CloudErrorCode::badContainer, message);
    return make(CloudErrorCode::internalError, message);
}

// Connects with the settings' parameters, and the password when one is given (a parameter of
// its own, never part of a connection string that could be logged). Without blocking in libpq:
// the socket is polled here, so that a stop ends the attempt at once and the connect timeout
// holds (libpq enforces it only in its blocking connect). Null with *cancelled set after a stop.
pg_conn *connectWith(const std::vector<std::pair<QByteArray, QByteArray>> &params, const QByteArray *password,
    std::chrono::seconds timeout, const std::atomic<bool> *stop, bool *cancelled)
{
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const auto &[key, value] : params) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    if (password) {
        keys.push_back("password");
        values.push_back(password->constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn *conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        pollfd socket { PQsocket(conn), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0 };
        for (;;) {
            if (stop && stop->load()) {
                PQfinish(conn);
                *cancelled = true;
                return nullptr;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return conn; // not connected: reported as unreachable
            // Short slices: a stop is noticed within one.
            const int ready = ::poll(&socket, 1, 50);
            if (ready > 0 || (ready < 0 && errno != EINTR))
                break;
        }
        polling = PQconnectPoll(conn);
    }
    return conn;
}

// What libpq would still take from its environment or a service file that PGSERVICE names
// (its defaults, as it merges them under the parameters given): where the settings leave the
// address to libpq (a Unix socket folder, a host name), no address may come from there. An
// address there would send a socket's connection, which needs no TLS, over the network.
CloudResult<void> checkEnvironment(const PostgresSettings &settings)
{
    if (!settings.service.isEmpty() || settings.pinnedAddress())
        return {};
    PQconninfoOption *defaults = PQconndefaults();
    if (!defaults)
        return make(CloudErrorCode::internalError, QStringLiteral("libpq cannot read its defaults"));
    bool addressed = false;
    for (const PQconninfoOption *option = defaults; option->keyword; ++option) {
        if (qstrcmp(option->keyword, "hostaddr") == 0 && option->val && *option->val)
            addressed = true;
    }
    PQconninfoFree(defaults);
    if (addressed)
        return make(CloudErrorCode::networkUnavailable,
            QStringLiteral("the environment gives the server another address than the settings (PGHOSTADDR, "
                           "or a service PGSERVICE names): refused"));
    return {};
}

} // namespace

CloudError retryableConflict(const QString &message)
{
    CloudError busy = make(CloudErrorCode::zoneBusy, message);
    busy.retryAfterSeconds = 1.0;
    busy.underlying = CloudUnderlyingError { kServerDomain, kRetryableUnderlying };
    return busy;
}

bool isRetryable(const CloudError &error)
{
    return error.underlying && error.underlying->domain == kServerDomain
        && error.underlying->code == kRetryableUnderlying;
}

PostgresConnection::PostgresConnection(pg_conn *conn)
    : m_conn(conn)
{
}

PostgresConnection::~PostgresConnection()
{
    PQfinish(m_conn);
}

CloudResult<std::unique_ptr<PostgresConnection>> PostgresConnection::open(
    const PostgresSettings &settings, const PostgresPasswordSource &password, const std::atomic<bool> *stop)
{
    if (auto checked = settings.check(); !checked)
        return checked.error();
    if (auto checked = checkEnvironment(settings); !checked) {
        qCWarning(lcPostgres).noquote() << "connect:" << checked.error().message;
        return checked.error();
    }
    const auto params = settings.connectionParameters();
    const std::chrono::seconds timeout(std::max(1, settings.connectTimeoutSeconds));
    bool cancelled = false;
    const auto stopped = [] {
        return CloudError::make(CloudErrorCode::operationCancelled, QStringLiteral("the connection was abandoned"));
    };
    pg_conn *conn = connectWith(params, nullptr, timeout, stop, &cancelled);
    if (cancelled)
        return stopped();
    // Only a server that asked for a password the passfile does not hold gets the keyring's.
    bool withStoredPassword = false;
    if (conn && PQstatus(conn) != CONNECTION_OK && password && PQconnectionNeedsPassword(conn)) {
        PQfinish(conn);
        conn = nullptr;
        const CloudResult<QByteArray> secret = password();
        if (!secret) {
            if (!secret.error().is(CloudErrorCode::operationCancelled))
                qCWarning(lcPostgres).noquote() << "connect: the server" << settings.describe()
                                                << "asks for a password:" << secret.error().message;
            return secret.error();
        }
        conn = connectWith(params, &secret.value(), timeout, stop, &cancelled);
        if (cancelled)
            return stopped();
        withStoredPassword = true;
    }
    if (!conn)
        return make(CloudErrorCode::networkUnavailable, QStringLiteral("cannot reach the server"));
    std::unique_ptr<PostgresConnection> connection(new PostgresConnection(conn));
    // Server notices go nowhere: libpq would print them on stderr, and they can quote values.
    PQsetNoticeProcessor(
        conn, [](void *, const char *) {}, nullptr);
    if (PQstatus(conn) != CONNECTION_OK) {
        // libpq's connection message can name the host, the user and the passfile; none of it
        // goes into an error or a log. Only its kind does.
        const QByteArray text = PQerrorMessage(conn);
        const bool refusedLogin = PQconnectionNeedsPassword(conn)
            || text.contains("password authentication failed") || text.contains("no password supplied")
            || text.contains("authentication failed") || text.contains("role \"")
            || text.contains("no pg_hba.conf entry");
        qCWarning(lcPostgres) << "connect: the server" << settings.describe()
                              << (refusedLogin ? "refused the login" : "cannot be reached");
        if (refusedLogin)
            return make(CloudErrorCode::notAuthenticated,
                withStoredPassword
                    ? QStringLiteral("the server refused the login with the password in the desktop keyring")
                    : QStringLiteral("the server refused the login"));
        if (text.contains("definition of service"))
            return make(CloudErrorCode::badContainer,
                QStringLiteral("no service file defines the service that the settings or PGSERVICE name"));
        if (text.contains("does not exist"))
            return make(CloudErrorCode::badContainer, QStringLiteral("the server has no such database"));
        return make(CloudErrorCode::networkUnavailable, QStringLiteral("cannot reach the server"));
    }
    return connection;
}

PostgresConnectionPool::PostgresConnectionPool(Opener open, int size)
    : m_open(std::move(open))
    , m_size(std::max(1, size))
{
}

PostgresConnectionPool::~PostgresConnectionPool() = default;

CloudResult<std::unique_ptr<PostgresConnection>> PostgresConnectionPool::take()
{
    {
        const std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            std::unique_ptr<PostgresConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            if (!connection->isBroken())
                return connection;
        }
    }
    // Opened outside the lock: another taker need not wait for this one's server.
    return m_open();
}

void PostgresConnectionPool::giveBack(std::unique_ptr<PostgresConnection> connection)
{
    // One left inside a transaction (a rollback that did not get through) is not handed on.
    if (!connection || connection->isBroken() || PQtransactionStatus(connection->handle()) != PQTRANS_IDLE)
        return;
    const std::lock_guard lock(m_mutex);
    if (int(m_idle.size()) < m_size)
        m_idle.push_back(std::move(connection));
}

bool PostgresConnection::isBroken() const
{
    // A connection left in pipeline mode (its answers could not all be read) cannot run a
    // statement on its own any more: it is made again like a broken one.
    return PQstatus(m_conn) != CONNECTION_OK || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF;
}

CloudResult<void> PostgresConnection::exec(const char *sql)
{
    pg_result *result = PQexec(m_conn, sql);
    const ExecStatusType status = PQresultStatus(result);
    CloudResult<void> outcome;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        outcome = errorFor(result);
    PQclear(result);
    return outcome;
}

QByteArray PostgresConnection::prepared(const char *sql, pg_result **failure)
{
    *failure = nullptr;
    if (auto found = m_prepared.find(sql); found != m_prepared.end())
        return found->second;
    const QByteArray name = "s" + QByteArray::number(qulonglong(m_prepared.size()));
    pg_result *result = PQprepare(m_conn, name.constData(), sql, 0, nullptr);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        *failure = result;
        return {};
    }
    PQclear(result);
    m_prepared.emplace(sql, name);
    return name;
}

QByteArray PostgresConnection::preparedName(const char *sql) const
{
    const auto found = m_prepared.find(sql);
    return found == m_prepared.end() ? QByteArray() : found->second;
}

int PostgresConnection::serverProcess() const
{
    return PQbackendPID(m_conn);
}

QString PostgresConnection::sessionUser()
{
    pg_result *result = PQexec(m_conn, "SELECT session_user");
    QString user;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
        user = QString::fromUtf8(PQgetvalue(result, 0, 0));
    PQclear(result);
    return user;
}

CloudError PostgresConnection::errorFor(const pg_result *result) const
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        return make(CloudErrorCode::networkFailure, QStringLiteral("the connection to the server was lost"));
    if (!result)
        return make(CloudErrorCode::networkFailure, QStringLiteral("the server did not answer"));
    const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return mapState(QByteArray(state ? state : ""), QString::fromUtf8(primary ? primary : ""));
}

PostgresTransaction::PostgresTransaction(PostgresConnection &connection, Kind kind)
    : m_connection(connection)
    , m_begun(connection.exec(
          kind == Kind::snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN"))
    , m_open(m_begun.ok())
{
    connection.noteTransactionBegun();
}

PostgresTransaction::~PostgresTransaction()
{
    if (m_open)
        (void)m_connection.exec("ROLLBACK");
}

CloudResult<void> PostgresTransaction::commit()
{
    m_open = false;
    return m_connection.exec("COMMIT");
}

} // namespace tessaly
