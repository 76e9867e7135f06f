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
    if (m_started)
        return;
    m_started = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcNetworkPath) << "network: no reachability backend, assuming the network is there";
        Q_EMIT pathChanged(true, activeInterfaceNames(), QStringLiteral("unknown"));
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
        &QtNetworkPathSource::report);
    report();
}

void QtNetworkPathSource::report()
{
    const auto reachability = QNetworkInformation::instance()->reachability();
    // Unknown: the backend has not answered yet; assume online as without a backend.
    const bool satisfied = reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Unknown;
    Q_EMIT pathChanged(satisfied, satisfied ? activeInterfaceNames() : QStringList {}, reachabilityName(reachability));
}

} // namespace tessaly
