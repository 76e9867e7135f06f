#pragma once

#include <QCoro/QCoroTask>

namespace tessaly {

// Whether the desktop shows our notices, as onboarding tells it.
enum class NotificationAuthorizationStatus { notDetermined, authorized, denied };

// Where onboarding asks about notices and sends the user to change them. Main thread.
class NotificationAuthorizationProviding {
public:
    virtual ~NotificationAuthorizationProviding() = default;
    virtual QCoro::Task<NotificationAuthorizationStatus> status() = 0;
    // Whether notices are shown now; never throws.
    virtual QCoro::Task<bool> requestAuthorization() = 0;
    // Opens the desktop's notification settings when a known settings program exists.
    virtual void openSettings() = 0;
};

} // namespace tessaly
