#pragma once

#include "Platform/Cloud/CloudError.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QSettings;

namespace tessaly {

// Where the server back-end connects, as the user configured it. There is deliberately no
// password here: libpq reads it from its passfile (which it ignores unless mode 0600), so it
// never passes through our settings, logs or errors.
struct PostgresSettings {
    QString host;
    int port = 0;
    QString database;
    QString user;
    // A libpq service name (pg_service.conf), instead of the fields above.
    QString service;
    // TLS: off loopback only "verify-full" with a root certificate is accepted.
    QString sslMode;
    QString sslRootCert;
    // Seconds a statement may run before the server cancels it (serviceUnavailable).
    int statementTimeoutSeconds = 60;
    // Seconds a connection attempt may take before the server counts as unreachable.
    int connectTimeoutSeconds = 10;

    static QString hostKey() { return QStringLiteral("cloud.postgres.host"); }
    static QString portKey() { return QStringLiteral("cloud.postgres.port"); }
    static QString databaseKey() { return QStringLiteral("cloud.postgres.database"); }
    static QString userKey() { return QStringLiteral("cloud.postgres.user"); }
    static QString serviceKey() { return QStringLiteral("cloud.postgres.service"); }
    static QString sslModeKey() { return QStringLiteral("cloud.postgres.sslmode"); }
    static QString sslRootCertKey() { return QStringLiteral("cloud.postgres.sslrootcert"); }

    static PostgresSettings fromSettings(const QSettings &settings);

    // Whether anything names a server.
    bool isConfigured() const { return !service.isEmpty() || !host.isEmpty(); }
    // Refuses, before any connection, a server other than this machine (127.0.0.0/8, ::1, a
    // Unix socket) without verify-full and a root certificate. A service name is refused too
    // unless it says so in our own fields, since its file could name any host in the clear.
    CloudResult<void> check() const;
    // What the program asks before it makes the back-end: check(), and without a service name a
    // database and a user too (libpq would otherwise guess both from the login of this machine).
    CloudResult<void> checkComplete() const;
    // The keywords and values handed to libpq (no password among them): everything that decides
    // where and how securely it connects, so that libpq's environment changes none of it.
    std::vector<std::pair<QByteArray, QByteArray>> connectionParameters() const;
    // The address libpq is told to connect to ("hostaddr"): the host's own when it is one, none
    // for a name (libpq resolves it; TLS with verify-full holds for it), a Unix socket folder or
    // a service.
    std::optional<QString> pinnedAddress() const;
    // libpq's port when none is configured.
    static constexpr int kDefaultPort = 5432;
    // Host and port for log lines; never the user or anything secret.
    QString describe() const;
};

} // namespace tessaly
