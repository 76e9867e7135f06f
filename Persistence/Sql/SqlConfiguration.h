#pragma once

#include <functional>

namespace tessaly {

class SqlConnection;

// How the pool opens its connections.
struct SqlConfiguration {
    // Runs on every connection right after it opened (the writer, each reader, an in-memory
    // connection), before anything else uses it: the place to register SQL functions. An
    // exception fails the opening of that connection.
    std::function<void(SqlConnection &)> prepare;
    // Runs once on the writer's thread before a database file (not an in-memory one) is first
    // opened, with its path: the place to create its folder and set its files' permissions.
    std::function<void(const QString &path)> beforeOpen;
    // Reader connections open on demand, up to this many at once.
    int maximumReaderCount = 5;
    // How long a statement waits for a lock held by another connection before failing with
    // SQLITE_BUSY.
    int busyTimeoutMs = 5000;
};

} // namespace tessaly
