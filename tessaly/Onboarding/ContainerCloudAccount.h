#pragma once

#include "tessaly/Onboarding/CloudAccountProviding.h"

#include <chrono>
#include <functional>

namespace tessaly {

class CloudAccountStatusSource;

// The cloud availability from the local cloud container's account status: not configured while
// no container is set up, unavailable for every status but available or without an answer
// within the time-out.
class ContainerCloudAccount : public CloudAccountProviding {
public:
    static constexpr std::chrono::milliseconds timeout { 5000 };

    // The container's status source when one is configured, else null; asked at each check
    // (the library, which holds it, opens after onboarding starts).
    explicit ContainerCloudAccount(std::function<CloudAccountStatusSource *()> source);

    QCoro::Task<CloudAvailability> availability() override;

private:
    std::function<CloudAccountStatusSource *()> m_source;
};

} // namespace tessaly
