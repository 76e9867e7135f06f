#pragma once

#include <QCoro/QCoroTask>

namespace tessaly {

// Whether the library can sync through the cloud container. `checking` is the onboarding
// engine's own state while it asks; no provider answers it.
enum class CloudAvailability { checking, available, unavailable, notConfigured };

// Where onboarding asks about the cloud account. Main thread.
class CloudAccountProviding {
public:
    virtual ~CloudAccountProviding() = default;
    // Never throws; no answer in time reads as unavailable.
    virtual QCoro::Task<CloudAvailability> availability() = 0;
};

} // namespace tessaly
