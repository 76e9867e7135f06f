#pragma once

#include "Platform/Network/NetworkPathSource.h"

namespace tessaly {

// The network path from QNetworkInformation (NetworkManager on a Debian desktop). Online counts
// as satisfied. Without a reachability backend the path is taken as satisfied once, so sync is
// never held back by a missing monitor. Interface names come from the interfaces that are up and
// running, loopback excepted. The cost of the path comes from the backend's metered flag and
// transport medium.
class QtNetworkPathSource : public NetworkPathSource {
    Q_OBJECT
public:
    using NetworkPathSource::NetworkPathSource;

    void start() override;

private:
    void report();
    bool m_started = false;
    bool m_hasBackend = false;
};

} // namespace tessaly
