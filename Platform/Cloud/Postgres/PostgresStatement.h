#pragma once

#include "Platform/Cloud/CloudError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tessaly {

class PostgresConnection;

// One statement of the server back-end: prepare (once per connection, keyed by the literal),
// bind every value by position (1-based, $1...), run, read rows. No SQL text is ever built from
// a value: values travel apart from the statement, as libpq's parameters.
class PostgresStatement {
public:
    // sql must be a string literal: it keys the connection's prepared statements.
    PostgresStatement(PostgresConnection &connection, const char *sql);
    ~PostgresStatement();
    PostgresStatement(const PostgresStatement &) = delete;
    PostgresStatement &operator=(const PostgresStatement &) = delete;

    void bind(int index, const QString &text);
    void bind(int index, int64_t number);
    void bindBool(int index, bool value);
    void bindBytes(int index, const QByteArray &bytes);
    // A bytea[] value (the statement casts its parameter: $n::bytea[]).
    void bindByteArrays(int index, const std::vector<QByteArray> &values);
    // A text[] value ($n::text[]) and a bigint[] one ($n::bigint[]), for a statement over a
    // whole batch (unnest); no element is null.
    void bindTexts(int index, const std::vector<QString> &values);
    void bindInt64s(int index, const std::vector<int64_t> &values);
    void bindNull(int index);

    // Runs the statement; true when the server accepted it. Rows are then read with step().
    bool run();
    // Runs on the first call; true while a row is available.
    bool step();

    int rowCount() const;
    // Rows an UPDATE, INSERT or DELETE touched.
    int64_t affectedRows() const;
    bool isNull(int column) const;
    int64_t int64(int column) const;
    bool boolean(int column) const;
    QString text(int column) const;
    QByteArray bytes(int column) const;

    // The server's error class ("42501"), empty when none.
    QString sqlState() const;
    // The failure as the cloud's error; never holds a value or the connection's parameters.
    CloudError error() const;

private:
    struct Param {
        QByteArray data;
        bool null = true;
        bool binary = false;
    };

    // A one-dimensional array without nulls in the binary form, each element already encoded.
    void bindArray(int index, int elementType, const std::vector<QByteArray> &elements);

    PostgresConnection &m_connection;
    const char *m_sql;
    std::vector<Param> m_params;
    pg_result *m_result = nullptr;
    bool m_ran = false;
    bool m_ok = false;
    int m_row = -1;
};

} // namespace tessaly
