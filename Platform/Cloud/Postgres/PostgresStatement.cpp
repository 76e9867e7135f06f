#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include "Platform/Cloud/Postgres/PostgresConnection.h"

#include <QtEndian>

#include <libpq-fe.h>

namespace tessaly {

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

void PostgresStatement::bindByteArrays(int index, const std::vector<QByteArray> &values)
{
    // The binary array form: dimensions, flags (no nulls), element type, then per dimension its
    // length and lower bound, then each element's length and bytes; all integers big-endian.
    constexpr qint32 kByteaType = 17;
    QByteArray array;
    const auto append32 = [&array](qint32 value) {
        char big[4];
        qToBigEndian(value, big);
        array.append(big, 4);
    };
    append32(1);
    append32(0);
    append32(kByteaType);
    append32(qint32(values.size()));
    append32(1);
    for (const QByteArray &value : values) {
        append32(qint32(value.size()));
        array.append(value);
    }
    bindBytes(index, array);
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
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const Param &param : m_params) {
        values.push_back(param.null ? nullptr : param.data.constData());
        lengths.push_back(int(param.data.size()));
        formats.push_back(param.binary ? 1 : 0);
    }
    // Results in binary: integers and bytes arrive as they are, with nothing to parse or unescape.
    m_result = PQexecPrepared(m_connection.handle(), name.constData(), int(values.size()), values.data(),
        lengths.data(), formats.data(), 1);
    const ExecStatusType status = PQresultStatus(m_result);
    m_ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    return m_ok;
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

} // namespace tessaly
