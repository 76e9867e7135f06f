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
        report(satisfied, interfaces);
    }
    void report(bool isSatisfied, const QStringList &names = {})
    {
        satisfied = isSatisfied;
        interfaces = names;
        Q_EMIT pathChanged(isSatisfied, names, isSatisfied ? QStringLiteral("online") : QStringLiteral("disconnected"));
    }

    bool started = false;
    bool satisfied = true;
    QStringList interfaces { QStringLiteral("eth0") };
};

} // namespace tessaly
