#include "Platform/Network/QtNetworkPathSource.h"

#include "Core/Logging.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcNetworkPath, "network")

namespace {
QStringList activeInterfaceNames()
{
    QStringList names;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack))
            names.append(interface.name());
    }
    return names;
}

QString reachabilityName(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
        return QStringLiteral("online");
    case QNetworkInformation::Reachability::Site:
        return QStringLiteral("site");
    case QNetworkInformation::Reachability::Local:
        return QStringLiteral("local");
    case QNetworkInformation::Reachability::Disconnected:
        return QStringLiteral("disconnected");
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}
} // namespace

void QtNetworkPathSource::start()
{
    if (m_started) {
        // A later listener hears the current path.
        if (m_hasBackend)
            report();
        else if (lastPath())
            publish(*lastPath());
        return;
    }
    m_started = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcNetworkPath) << "network: no reachability backend, assuming the network is there";
        publish(NetworkPath { true, activeInterfaceNames(), QStringLiteral("unknown"), false, false });
        return;
    }
    m_hasBackend = true;
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &QtNetworkPathSource::report);
    // Whether the link costs the user: a backend without these features reads as free and
    // not cellular, as it cannot tell.
    connect(information, &QNetworkInformation::isMeteredChanged, this, &QtNetworkPathSource::report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &QtNetworkPathSource::report);
    report();
}

void QtNetworkPathSource::report()
{
    const auto reachability = QNetworkInformation::instance()->reachability();
    // Unknown: the backend has not answered yet; assume online as without a backend.
    const bool satisfied = reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Unknown;
    const QNetworkInformation *information = QNetworkInformation::instance();
    const bool metered = information->supports(QNetworkInformation::Feature::Metered) && information->isMetered();
    const bool cellular = information->supports(QNetworkInformation::Feature::TransportMedium)
        && information->transportMedium() == QNetworkInformation::TransportMedium::Cellular;
    publish(NetworkPath { satisfied, satisfied ? activeInterfaceNames() : QStringList {},
        reachabilityName(reachability), metered, cellular });
}

} // namespace tessaly
