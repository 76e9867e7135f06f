/*
 * Decides from a URL's scheme and host alone whether reports may be posted there, with no name
 * lookup.
 */
#include "TelemetryProviders/TelemetrySender.h"

#include <QHostAddress>
#include <QUrl>

namespace tessaly {

bool TelemetrySender::acceptsAddress(const QString &url)
{
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty())
        return false;
    if (address.scheme() == QLatin1String("https"))
        return true;
    if (address.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress host(address.host());
    return address.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

} // namespace tessaly
