#pragma once

#include "Platform/LoginItem/LoginItemRegistry.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tessaly {

// Brings the desktop's login item in line with the setting "open at login". Holds no state.
class LoginItemService {
public:
    // `registry` must outlive the service.
    explicit LoginItemService(LoginItemRegistry &registry);

    // Reads the status off the main thread, then on the main thread registers or unregisters
    // as the setting asks. An item the user switched off in the session settings is left alone.
    QCoro::Task<> reconcile(bool openAtLogin);
    // The direct change of the settings window: true when the desktop now matches the wish.
    bool setOpenAtLogin(bool wanted, std::optional<LoginItemStatus> knownStatus = std::nullopt);

private:
    LoginItemRegistry &m_registry;
};

} // namespace tessaly
