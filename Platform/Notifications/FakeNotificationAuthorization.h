#pragma once

#include "Platform/Notifications/NotificationAuthorization.h"

namespace tessaly {

// Authorization for tests: answers `authorized` and counts the questions.
class FakeNotificationAuthorization : public NotificationAuthorization {
public:
    QCoro::Task<bool> requestNotificationAuthorizationIfNeeded() override
    {
        ++asked;
        co_return authorized;
    }

    bool authorized = true;
    int asked = 0;
};

} // namespace tessaly
