#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include "Platform/Cloud/Postgres/PostgresConnection.h"

#include "Core/HeapRelease.h"

#include <QtEndian>

#include <optional>

#include <libpq-fe.h>

namespace tessaly {

namespace {
// The largest array a connection keeps its buffer for: an upload statement's chunks (4 MiB)
// with room to spare.
constexpr qsizetype kKeptArrayBytes = 16 * 1024 * 1024;
} // namespace

PostgresStatement::PostgresStatement(PostgresConnection &connection, const char *sql)
    : m_connection(connection)
    , m_sql(sql)
{
}

PostgresStatement::~PostgresStatement()
{
    PQclear(m_result);
}

void PostgresStatement::bind(int index, const QString &text)
{
    if (int(m_params.size()) < index)
        m_params.resize(size_t(index));
    // NUL cannot travel in a text value; names are checked before they get here, and any other
    // text is cut there rather than sent wrong.
    m_params[size_t(index - 1)] = Param { text.toUtf8(), false, false };
}

void PostgresStatement::bind(int index, int64_t number)
{
    bind(index, QString::number(qlonglong(number)));
}

void PostgresStatement::bindBool(int index, bool value)
{
    bind(index, value ? QStringLiteral("t") : QStringLiteral("f"));
}

void PostgresStatement::bindBytes(int index, const QByteArray &bytes)
{
    if (int(m_params.size()) < index)
        m_params.resize(size_t(index));
    m_params[size_t(index - 1)] = Param { bytes, false, true };
}

void PostgresStatement::bindArray(int index, int elementType, const std::vector<QByteArray> &elements)
{
    // The binary array form: dimensions, flags (no nulls), element type, then per dimension its
    // length and lower bound, then each element's length and bytes; all integers big-endian.
    qsizetype bytes = 5 * 4;
    for (const QByteArray &element : elements)
        bytes += 4 + element.size();
    // A large array is built in the connection's buffer, unless it is larger than what the
    // connection keeps (then it has one of its own, as a small one does).
    QByteArray local;
    const bool kept = bytes >= largeBlockBytes && bytes <= kKeptArrayBytes;
    QByteArray &array = kept ? m_connection.arrayBuffer() : local;
    // Emptied, keeping its room: one still held by a bound statement is left to it.
    array.resize(0);
    array.reserve(bytes);
    const auto append32 = [&array](qint32 value) {
        char big[4];
        qToBigEndian(value, big);
        array.append(big, 4);
    };
    append32(1);
    append32(0);
    append32(qint32(elementType));
    append32(qint32(elements.size()));
    append32(1);
    for (const QByteArray &element : elements) {
        append32(qint32(element.size()));
        array.append(element);
    }
    bindBytes(index, array);
}

void PostgresStatement::bindByteArrays(int index, const std::vector<QByteArray> &values)
{
    constexpr int kByteaType = 17;
    bindArray(index, kByteaType, values);
}

void PostgresStatement::bindTexts(int index, const std::vector<QString> &values)
{
    // A text element in binary is its UTF-8 bytes, as a text value is.
    constexpr int kTextType = 25;
    std::vector<QByteArray> elements;
    elements.reserve(values.size());
    for (const QString &value : values)
        elements.push_back(value.toUtf8());
    bindArray(index, kTextType, elements);
}

void PostgresStatement::bindInt64s(int index, const std::vector<int64_t> &values)
{
    constexpr int kInt8Type = 20;
    std::vector<QByteArray> elements;
    elements.reserve(values.size());
    for (const int64_t value : values) {
        QByteArray big(8, Qt::Uninitialized);
        qToBigEndian<qint64>(value, big.data());
        elements.push_back(std::move(big));
    }
    bindArray(index, kInt8Type, elements);
}

void PostgresStatement::bindNull(int index)
{
    if (int(m_params.size()) < index)
        m_params.resize(size_t(index));
    m_params[size_t(index - 1)] = Param {};
}

bool PostgresStatement::run()
{
    if (m_ran)
        return m_ok;
    m_ran = true;
    pg_result *failure = nullptr;
    const QByteArray name = m_connection.prepared(m_sql, &failure);
    if (name.isEmpty()) {
        m_result = failure;
        return m_ok = false;
    }
    const Values bound = values();
    // Results in binary: integers and bytes arrive as they are, with nothing to parse or unescape.
    m_result = PQexecPrepared(m_connection.handle(), name.constData(), int(bound.values.size()),
        bound.values.data(), bound.lengths.data(), bound.formats.data(), 1);
    const ExecStatusType status = PQresultStatus(m_result);
    m_ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    return m_ok;
}

PostgresStatement::Values PostgresStatement::values() const
{
    Values bound;
    for (const Param &param : m_params) {
        bound.values.push_back(param.null ? nullptr : param.data.constData());
        bound.lengths.push_back(int(param.data.size()));
        bound.formats.push_back(param.binary ? 1 : 0);
    }
    return bound;
}

bool PostgresStatement::send()
{
    const QByteArray name = m_connection.preparedName(m_sql);
    if (name.isEmpty() || PQpipelineStatus(m_connection.handle()) == PQ_PIPELINE_OFF)
        return false;
    const Values bound = values();
    return PQsendQueryPrepared(m_connection.handle(), name.constData(), int(bound.values.size()),
               bound.values.data(), bound.lengths.data(), bound.formats.data(), 1)
        == 1;
}

bool PostgresStatement::step()
{
    if (!run())
        return false;
    ++m_row;
    return m_row < PQntuples(m_result);
}

int PostgresStatement::rowCount() const
{
    return m_ok ? PQntuples(m_result) : 0;
}

int64_t PostgresStatement::affectedRows() const
{
    if (!m_ok)
        return 0;
    return QByteArray(PQcmdTuples(m_result)).toLongLong();
}

bool PostgresStatement::isNull(int column) const
{
    return PQgetisnull(m_result, m_row, column) != 0;
}

int64_t PostgresStatement::int64(int column) const
{
    const char *data = PQgetvalue(m_result, m_row, column);
    switch (PQgetlength(m_result, m_row, column)) {
    case 8:
        return qFromBigEndian<qint64>(data);
    case 4:
        return qFromBigEndian<qint32>(data);
    case 2:
        return qFromBigEndian<qint16>(data);
    default:
        return 0;
    }
}

bool PostgresStatement::boolean(int column) const
{
    return PQgetlength(m_result, m_row, column) == 1 && PQgetvalue(m_result, m_row, column)[0] != 0;
}

QString PostgresStatement::text(int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

QByteArray PostgresStatement::bytes(int column) const
{
    return QByteArray(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

QString PostgresStatement::sqlState() const
{
    const char *state = m_result ? PQresultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
    return QString::fromLatin1(state ? state : "");
}

CloudError PostgresStatement::error() const
{
    return m_connection.errorFor(m_result);
}

PostgresPipeline::PostgresPipeline(PostgresConnection &connection)
    : m_connection(connection)
    , m_entered(PQenterPipelineMode(connection.handle()) == 1)
{
}

PostgresPipeline::~PostgresPipeline()
{
    if (!m_entered)
        return;
    if (drain())
        PQexitPipelineMode(m_connection.handle());
}

bool PostgresPipeline::prepare(PostgresConnection &connection, const char *sql, CloudError *failure)
{
    pg_result *refused = nullptr;
    if (!connection.prepared(sql, &refused).isEmpty())
        return true;
    *failure = connection.errorFor(refused);
    PQclear(refused);
    return false;
}

bool PostgresPipeline::send(PostgresStatement &statement)
{
    if (!m_entered || m_synced || m_sendFailed)
        return false;
    if (!statement.send()) {
        m_sendFailed = true;
        return false;
    }
    ++m_sent;
    return true;
}

bool PostgresPipeline::drain()
{
    // Every statement's answer ends with a null result; the sync's own answer ends the pipeline.
    // Two nulls in a row: nothing more is coming (the connection failed on the way).
    pg_conn *conn = m_connection.handle();
    if (!m_synced) {
        m_synced = true;
        m_syncSent = PQpipelineSync(conn) == 1;
    }
    if (!m_syncSent)
        return false;
    bool lastWasNull = false;
    for (;;) {
        pg_result *result = PQgetResult(conn);
        if (!result) {
            if (lastWasNull || PQstatus(conn) != CONNECTION_OK)
                return false;
            lastWasNull = true;
            continue;
        }
        lastWasNull = false;
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        if (status == PGRES_PIPELINE_SYNC)
            return true;
    }
}

CloudResult<std::vector<int64_t>> PostgresPipeline::finish()
{
    if (!m_entered)
        return m_connection.errorFor(nullptr);
    pg_conn *conn = m_connection.handle();
    std::optional<CloudError> failure;
    std::vector<int64_t> affected;
    if (!m_synced) {
        m_synced = true;
        m_syncSent = PQpipelineSync(conn) == 1;
        if (!m_syncSent)
            failure = m_connection.errorFor(nullptr);
    }
    // The answers in the order sent: each statement's result, then a null one; a statement the
    // server skipped after a failure answers "aborted".
    for (size_t i = 0; i < m_sent && !failure; ++i) {
        pg_result *result = PQgetResult(conn);
        if (!result) {
            failure = m_connection.errorFor(nullptr);
            break;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            affected.push_back(QByteArray(PQcmdTuples(result)).toLongLong());
        else
            failure = m_connection.errorFor(result);
        PQclear(result);
        while (!failure && (result = PQgetResult(conn)))
            PQclear(result);
    }
    // Up to the sync's answer, whatever came before it, and out of pipeline mode.
    const bool drained = drain();
    if (drained)
        PQexitPipelineMode(conn);
    m_entered = false;
    if (failure)
        return *failure;
    if (!drained)
        return m_connection.errorFor(nullptr);
    if (m_sendFailed)
        return CloudError::make(
            CloudErrorCode::networkFailure, QStringLiteral("a statement could not be sent"));
    return affected;
}

} // namespace tessaly
