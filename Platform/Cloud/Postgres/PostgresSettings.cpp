#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include <QHostAddress>
#include <QSettings>
#include <QStringList>

namespace tessaly {

namespace {

bool isLocalHost(const QString &host)
{
    // An absolute path is a Unix socket folder; "localhost" is resolved by libpq, possibly
    // elsewhere than here, so it counts only through its address.
    if (host.startsWith(QLatin1Char('/')))
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    return address.isLoopback();
}

} // namespace

PostgresSettings PostgresSettings::fromSettings(const QSettings &settings)
{
    PostgresSettings s;
    s.host = settings.value(hostKey()).toString().trimmed();
    s.port = settings.value(portKey()).toInt();
    s.database = settings.value(databaseKey()).toString().trimmed();
    s.user = settings.value(userKey()).toString().trimmed();
    s.service = settings.value(serviceKey()).toString().trimmed();
    s.sslMode = settings.value(sslModeKey()).toString().trimmed();
    s.sslRootCert = settings.value(sslRootCertKey()).toString().trimmed();
    return s;
}

CloudResult<void> PostgresSettings::check() const
{
    if (!isConfigured())
        return CloudError::make(CloudErrorCode::badContainer, QStringLiteral("no server is configured"));
    if (port < 0 || port > 65535)
        return CloudError::make(CloudErrorCode::badContainer, QStringLiteral("the server's port is invalid"));
    const bool local = service.isEmpty() && isLocalHost(host);
    if (local)
        return {};
    if (sslMode != QLatin1String("verify-full") || sslRootCert.isEmpty())
        return CloudError::make(CloudErrorCode::networkUnavailable,
            QStringLiteral("a server off this machine needs TLS with sslmode verify-full and a root "
                           "certificate"));
    return {};
}

CloudResult<void> PostgresSettings::checkComplete() const
{
    if (!isConfigured())
        return CloudError::make(CloudErrorCode::badContainer,
            QStringLiteral("no server is configured (\"%1\" or \"%2\")").arg(hostKey(), serviceKey()));
    if (service.isEmpty()) {
        QStringList missing;
        if (database.isEmpty())
            missing.append(QStringLiteral("\"%1\"").arg(databaseKey()));
        if (user.isEmpty())
            missing.append(QStringLiteral("\"%1\"").arg(userKey()));
        if (!missing.isEmpty())
            return CloudError::make(CloudErrorCode::badContainer,
                QStringLiteral("the server needs %1").arg(missing.join(QStringLiteral(" and "))));
    }
    return check();
}

std::optional<QString> PostgresSettings::pinnedAddress() const
{
    QHostAddress address;
    if (!service.isEmpty() || !address.setAddress(host))
        return std::nullopt;
    return address.toString();
}

std::vector<std::pair<QByteArray, QByteArray>> PostgresSettings::connectionParameters() const
{
    std::vector<std::pair<QByteArray, QByteArray>> params;
    const auto add = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            params.emplace_back(QByteArray(key), value.toUtf8());
    };
    // libpq takes every parameter not given here from its environment (PGHOSTADDR, PGPORT,
    // PGSSLMODE, ...) or from a service file PGSERVICE names, and those decide where and how
    // securely it connects: what the settings say about that is always passed, so that nothing
    // else can change it. With a service of the settings' own, its file says where the server is.
    add("service", service);
    add("host", host);
    if (const auto address = pinnedAddress())
        add("hostaddr", *address);
    if (port > 0)
        add("port", QString::number(port));
    else if (service.isEmpty())
        add("port", QString::number(kDefaultPort));
    add("dbname", database);
    add("user", user);
    add("sslmode", sslMode.isEmpty() ? QStringLiteral("prefer") : sslMode);
    add("sslrootcert", sslRootCert);
    add("ssl_min_protocol_version", QStringLiteral("TLSv1.2"));
    // GSSAPI encryption would take the place of TLS, and of its certificate check.
    add("gssencmode", QStringLiteral("disable"));
    add("application_name", QStringLiteral("tessaly"));
    add("connect_timeout", QString::number(connectTimeoutSeconds));
    // Our statements name their tables unqualified: only our schema (and the catalog, always
    // first) is searched, so no other schema can put a table or function in their way.
    add("options",
        QStringLiteral("-c search_path=tessaly -c statement_timeout=%1s").arg(statementTimeoutSeconds));
    return params;
}

QString PostgresSettings::describe() const
{
    if (!service.isEmpty())
        return QStringLiteral("service");
    return port > 0 ? QStringLiteral("%1:%2").arg(host).arg(port) : host;
}

} // namespace tessaly
