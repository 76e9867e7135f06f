#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <functional>

namespace tessaly {

class Clock;
class CloudService;

// The application delegate's share acceptance over the sharing subsystem's acceptor: a fresh
// acceptor per acceptance, its failures in the delegate's terms.
class ShareAcceptorAdapter final : public ShareAcceptorService {
public:
    // cloud: the configured cloud when asked (null: none).
    ShareAcceptorAdapter(std::function<CloudService *()> cloud, Clock &clock);

    QCoro::Task<> accept(ShareMetadata metadata, std::function<void()> onStarted) override;

private:
    std::function<CloudService *()> m_cloud;
    Clock &m_clock;
};

} // namespace tessaly
