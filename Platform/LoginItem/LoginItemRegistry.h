#pragma once

#include <QString>

namespace tessaly {

// Whether the program opens at login, as the desktop records it.
enum class LoginItemStatus {
    notRegistered = 0,
    enabled = 1,
    // Registered, but switched off by the user in the desktop's session settings.
    requiresApproval = 2,
    notFound = 3,
};

QString loginItemStatusName(LoginItemStatus status);

// The desktop's record of the program as a login item. status() may be called off the main
// thread; the changes run on the main thread and are small file writes.
class LoginItemRegistry {
public:
    virtual ~LoginItemRegistry() = default;
    virtual LoginItemStatus status() const = 0;
    // Each returns an empty text on success, else the reason for the log.
    virtual QString registerItem() = 0;
    virtual QString unregisterItem() = 0;
};

} // namespace tessaly
