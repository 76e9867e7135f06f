/*
 * Reads the server settings and judges whether they may be used. fromSettings() only rejects a
 * missing address; other problems are kept in the result for refusal() to report, so callers must
 * ask it before sending anything.
 */
#include "Platform/LanguageModel/LocalServerConfiguration.h"

#include <QHostAddress>

namespace tessaly {

std::optional<LocalServerConfiguration> LocalServerConfiguration::fromSettings(const QSettings &settings)
{
    const QString url = settings.value(urlKey).toString().trimmed();
    if (url.isEmpty())
        return std::nullopt;
    LocalServerConfiguration configuration;
    // Strict parsing leaves a malformed address invalid instead of repairing it, and refusal()
    // then reports it.
    configuration.endpoint = QUrl(url, QUrl::StrictMode);
    configuration.modelName = settings.value(modelKey).toString().trimmed();
    bool ok = false;
    const double seconds = settings.value(timeoutKey).toDouble(&ok);
    // Missing, non-numeric, zero or negative values keep the 60-second default; 2.5 becomes 2500
    // ms.
    if (ok && seconds > 0)
        configuration.timeout = std::chrono::milliseconds(qint64(seconds * 1000));
    configuration.acceptsImages = settings.value(imagesKey, false).toBool();
    return configuration;
}

std::optional<QString> LocalServerConfiguration::refusal() const
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return QStringLiteral("the language-model server address \"%1\" is not a valid URL")
            .arg(endpoint.toString(QUrl::RemoveUserInfo));
    const QString scheme = endpoint.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("the language-model server address must start with http:// or https://");
    if (scheme == QLatin1String("http") && !isLoopbackHost(endpoint.host()))
        return QStringLiteral("refusing to send text to %1 over plain http: use https, or a server on this "
                              "machine (localhost, 127.0.0.1 or ::1)")
            .arg(endpoint.host());
    if (modelName.isEmpty())
        return QStringLiteral("no language-model name is set");
    return std::nullopt;
}

bool LocalServerConfiguration::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and looks up no names, so any host name but localhost
    // ends up null and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace tessaly
