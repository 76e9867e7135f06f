#pragma once

#include "Platform/LoginItem/LoginItemRegistry.h"

#include <atomic>

namespace tessaly {

// A login-item registry for tests: the status is what the test set; registrations are counted
// and may be made to fail.
class FakeLoginItemRegistry : public LoginItemRegistry {
public:
    LoginItemStatus status() const override { return currentStatus.load(); }
    QString registerItem() override
    {
        ++registerCalls;
        if (!failure.isEmpty())
            return failure;
        currentStatus = LoginItemStatus::enabled;
        return {};
    }
    QString unregisterItem() override
    {
        ++unregisterCalls;
        if (!failure.isEmpty())
            return failure;
        currentStatus = LoginItemStatus::notRegistered;
        return {};
    }

    std::atomic<LoginItemStatus> currentStatus { LoginItemStatus::notRegistered };
    QString failure;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

} // namespace tessaly
