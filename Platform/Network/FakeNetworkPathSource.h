#pragma once

#include "Platform/Network/NetworkPathSource.h"

namespace tessaly {

// A network path for tests: report() plays a path; start() reports the path set beforehand.
class FakeNetworkPathSource : public NetworkPathSource {
    Q_OBJECT
public:
    using NetworkPathSource::NetworkPathSource;

    void start() override
    {
        started = true;
        report(satisfied, interfaces, metered, cellular);
    }
    void report(bool isSatisfied, const QStringList &names = {}, bool isMetered = false, bool isCellular = false)
    {
        satisfied = isSatisfied;
        interfaces = names;
        metered = isMetered;
        cellular = isCellular;
        publish(NetworkPath { isSatisfied, names,
            isSatisfied ? QStringLiteral("online") : QStringLiteral("disconnected"), isMetered, isCellular });
    }

    bool started = false;
    bool satisfied = true;
    QStringList interfaces { QStringLiteral("eth0") };
    bool metered = false;
    bool cellular = false;
};

} // namespace tessaly
