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
    // Sends the statement without waiting for its answer, on a connection in a pipeline
    // (PostgresPipeline), whose statements it must have prepared already; the values are copied
    // out at once. False when libpq could not queue it.
    bool send();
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
    // The values as libpq takes them, pointing into m_params.
    struct Values {
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
    };
    Values values() const;

    PostgresConnection &m_connection;
    const char *m_sql;
    std::vector<Param> m_params;
    pg_result *m_result = nullptr;
    bool m_ran = false;
    bool m_ok = false;
    int m_row = -1;
};

// Statements sent one after another without waiting for each one's answer (libpq's pipeline
// mode): the server inserts what one statement carries while the next one's bytes are still
// being encoded and sent, instead of each side waiting for the other in turn. The answers are
// read, in order, by finish(). Only for statements whose answer no later statement of the same
// pipeline depends on; they run in the transaction already open, as they would one by one.
class PostgresPipeline {
public:
    explicit PostgresPipeline(PostgresConnection &connection);
    // Reads whatever answers are still due and leaves pipeline mode, so that the connection can
    // run statements one by one again (a ROLLBACK among them).
    ~PostgresPipeline();
    PostgresPipeline(const PostgresPipeline &) = delete;
    PostgresPipeline &operator=(const PostgresPipeline &) = delete;

    // The statement's name on this connection, prepared now if needed: statements are prepared
    // before the pipeline starts, as a pipeline cannot wait for a prepare's answer.
    static bool prepare(PostgresConnection &connection, const char *sql, CloudError *failure);

    // Sends the statement; false (and finish() answers the failure) when it could not be sent.
    bool send(PostgresStatement &statement);
    // Waits for the answers of every statement sent: the rows each touched, in the order sent,
    // or the first failure (after which the server skipped the rest, and the transaction is
    // spoiled, to be rolled back).
    CloudResult<std::vector<int64_t>> finish();

private:
    bool drain();

    PostgresConnection &m_connection;
    bool m_entered = false;
    bool m_synced = false;
    bool m_syncSent = false;
    bool m_sendFailed = false;
    size_t m_sent = 0;
};

} // namespace tessaly
