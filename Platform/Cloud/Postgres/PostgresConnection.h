#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tessaly {

// Where the password comes from when the server asks for one that libpq's passfile does not
// hold (the desktop keyring); called on the connecting thread, and only then.
using PostgresPasswordSource = std::function<CloudResult<QByteArray>()>;

// One libpq connection, used by one thread at a time (the back-end's own), never the main thread.
// Keeps the statements it prepared, by their SQL literal.
class PostgresConnection {
public:
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    // Connects (blocking: call it on the back-end's thread). Refuses a configuration that
    // PostgresSettings::check() refuses before anything reaches the network, and so an address
    // from libpq's environment where the settings leave it to libpq. A server that asks
    // for a password the passfile does not hold is asked again with the source's, which goes to
    // libpq as a connection parameter and nowhere else.
    // Once *stop is set (the back-end going away) an attempt under way ends at once, as
    // operationCancelled, instead of waiting for the server up to the connect timeout.
    static CloudResult<std::unique_ptr<PostgresConnection>> open(const PostgresSettings &settings,
        const PostgresPasswordSource &password = {}, const std::atomic<bool> *stop = nullptr);

    pg_conn *handle() const { return m_conn; }
    bool isBroken() const;
    // Runs a statement without values (transaction control, the schema's own text).
    CloudResult<void> exec(const char *sql);
    // The name this connection prepared sql under, preparing it on first use; empty on failure
    // (then *failure holds the server's answer).
    QByteArray prepared(const char *sql, pg_result **failure);
    // The name sql was prepared under on this connection; empty when it was not.
    QByteArray preparedName(const char *sql) const;
    // The server process of this connection (as notifications name their sender).
    int serverProcess() const;
    // The server's account name for this session: the role we logged in as.
    QString sessionUser();
    // How many transactions were begun on this connection: what a write keeps for its commit
    // is told from a rolled-back one's by it.
    uint64_t transactionsBegun() const { return m_transactionsBegun; }
    void noteTransactionBegun() { ++m_transactionsBegun; }

    // The cloud's error for a failed result (null: for the connection itself).
    CloudError errorFor(const pg_result *result) const;

    // Where this connection's statements build their large binary arrays (an upload's chunks),
    // kept from one statement to the next. Built in a buffer of its own each time, an array of
    // a few MiB landed on pages the process had just handed back and had to take anew
    // (keepLargeBlocksOutOfHeap): for an upload, more than twice its bytes in page faults, on
    // the threads that feed the server. A statement holding the buffer shares it; building the
    // next array in it then leaves that one alone (implicit sharing).
    QByteArray &arrayBuffer() { return m_arrayBuffer; }

private:
    explicit PostgresConnection(pg_conn *conn);

    pg_conn *m_conn;
    std::unordered_map<const char *, QByteArray> m_prepared;
    uint64_t m_transactionsBegun = 0;
    QByteArray m_arrayBuffer;
};

// One transaction on a connection; rolled back unless committed. The isolation level is the
// server's default (read committed) unless asked.
class PostgresTransaction {
public:
    enum class Kind { readCommitted, snapshot };
    PostgresTransaction(PostgresConnection &connection, Kind kind = Kind::readCommitted);
    ~PostgresTransaction();
    PostgresTransaction(const PostgresTransaction &) = delete;
    PostgresTransaction &operator=(const PostgresTransaction &) = delete;

    const CloudResult<void> &begun() const { return m_begun; }
    CloudResult<void> commit();

private:
    PostgresConnection &m_connection;
    CloudResult<void> m_begun;
    bool m_open = false;
};

// A few more connections of the same settings, for work that goes faster side by side on the
// server (a large upload's new assets, a transaction each): opened when first taken, kept for
// the next taker, dropped once broken. Taken and given back from any thread; a connection is
// used by one taker at a time.
class PostgresConnectionPool {
public:
    using Opener = std::function<CloudResult<std::unique_ptr<PostgresConnection>>()>;
    // size: how many takers the pool is meant for at once (it keeps at most that many).
    PostgresConnectionPool(Opener open, int size);
    ~PostgresConnectionPool();

    int size() const { return m_size; }
    // An idle connection, or a new one; the opener's error when none can be made.
    CloudResult<std::unique_ptr<PostgresConnection>> take();
    void giveBack(std::unique_ptr<PostgresConnection> connection);

private:
    Opener m_open;
    int m_size;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PostgresConnection>> m_idle;
};

// Whether an error is one a retry of the whole transaction may cure (serialization failure,
// deadlock).
bool isRetryable(const CloudError &error);
// An error isRetryable() holds: a conflict with another writer that running the transaction
// again resolves (as zoneBusy when the retries run out).
CloudError retryableConflict(const QString &message);

} // namespace tessaly
