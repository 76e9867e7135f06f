#pragma once

#include <QCoro/QCoroTask>

namespace tessaly {

// Whether the desktop shows our notices now. There is no permission to ask for on this desktop:
// a notice can be shown exactly when a notification service runs and answers. Notifiers ask
// right before posting; onboarding asks before it offers notices. Main thread.
class NotificationAuthorization {
public:
    virtual ~NotificationAuthorization() = default;
    // Never throws; a service that is missing or does not answer gives false.
    virtual QCoro::Task<bool> requestNotificationAuthorizationIfNeeded() = 0;
};

} // namespace tessaly
