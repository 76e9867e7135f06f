#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>

namespace tessaly {

// The server's password in the desktop keyring (the Secret Service: GNOME Keyring, KWallet),
// through QtKeychain. An entry is the service "Tessaly" and a key naming the connection:
// "cloud.postgres/<user>@<host>:<port>/<database>" (or "cloud.postgres/service:<name>"), so a
// password belongs to one role on one server and one database.
//
// Every keyring job runs on one thread of its own with an event loop, never the main thread:
// QtKeychain queues all jobs of a process on one object bound to the thread of the first job.
// The password travels only as bytes to libpq's connection parameters; it is never logged and
// never part of an error.
class PostgresKeyring {
public:
    static QString service() { return QStringLiteral("Tessaly"); }
    // The entry's key for these settings; empty when they name no server.
    static QString keyFor(const PostgresSettings &settings);

    // The password, blocking: for the back-end's own threads only. An absent entry answers
    // notAuthenticated, as does a keyring that cannot be reached, is locked or gives no answer
    // within `limit`; each with a message fit for "Sync is off: …". Returns early (as
    // operationCancelled) once *stop is set.
    static CloudResult<QByteArray> readPassword(
        const QString &key, std::chrono::milliseconds limit, const std::atomic<bool> *stop = nullptr);

    // Stores (or replaces) the password: asynchronous, from any thread that runs an event loop.
    // An error's message says why the keyring refused.
    static QCoro::Task<CloudResult<void>> storePassword(QString key, QByteArray password);
};

} // namespace tessaly
