/*
 * Compares the login item's registered state with the wanted one and registers or unregisters when
 * they differ. reconcile() reads the status on a worker, picks the case and passes that status to
 * setOpenAtLogin(), which makes the change. A failure there is logged, and reconcile() does not
 * hand it on to its caller.
 */
#include "tessaly/Shell/LoginItemService.h"

#include "Core/Logging.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QCoro/QCoroFuture>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcLoginItem, "login-item")

LoginItemService::LoginItemService(LoginItemRegistry &registry)
    : m_registry(registry)
{
}

QCoro::Task<> LoginItemService::reconcile(bool openAtLogin)
{
    LoginItemRegistry *registry = &m_registry;
    // Captures the registry and not the service, so the worker touches the registry alone. The
    // code after the await uses the service again, which must still exist by then.
    auto read = [registry] { return registry->status(); };
    QFuture<LoginItemStatus> reading = runDetached(TaskPriority::utility, read);
    const LoginItemStatus status = co_await reading;
    switch (status) {
    case LoginItemStatus::enabled:
        if (!openAtLogin)
            setOpenAtLogin(false, status);
        break;
    case LoginItemStatus::requiresApproval:
        qCInfo(lcLoginItem) << "login item requiresApproval — user disabled in System Settings, leaving as-is";
        break;
    case LoginItemStatus::notRegistered:
    // notFound is treated like notRegistered: with the setting on it leads to a registration, with
    // it off to nothing.
    case LoginItemStatus::notFound:
        if (openAtLogin)
            setOpenAtLogin(true, status);
        break;
    default:
        qCInfo(lcLoginItem).noquote() << "login item unknown status:" << loginItemStatusName(status);
        break;
    }
}

// requiresApproval meets neither early return, so a direct call does register or unregister in
// that state, unlike reconcile().
bool LoginItemService::setOpenAtLogin(bool wanted, std::optional<LoginItemStatus> knownStatus)
{
    const LoginItemStatus status = knownStatus.value_or(m_registry.status());
    if (wanted) {
        if (status == LoginItemStatus::enabled)
            return true;
        const QString error = m_registry.registerItem();
        // An empty string from the registry means success.
        if (!error.isEmpty()) {
            qCWarning(lcLoginItem).noquote() << "login item register failed:" << error;
            return false;
        }
        qCInfo(lcLoginItem) << "login item registered";
        return true;
    }
    if (status == LoginItemStatus::notRegistered || status == LoginItemStatus::notFound)
        return true;
    const QString error = m_registry.unregisterItem();
    if (!error.isEmpty()) {
        qCWarning(lcLoginItem).noquote() << "login item unregister failed:" << error;
        return false;
    }
    qCInfo(lcLoginItem) << "login item unregistered";
    return true;
}

} // namespace tessaly
