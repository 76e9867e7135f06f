#include "Platform/DBus/DBusReply.h"

#include <QCoro/QCoroSignal>
#include <QDBusPendingCallWatcher>

namespace tessaly {

QCoro::Task<QDBusMessage> dbusReply(QDBusPendingCall call)
{
    auto *watcher = new QDBusPendingCallWatcher(call);
    // A call that is already finished still emits finished() once, from the event loop.
    co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    QDBusMessage reply = watcher->reply();
    watcher->deleteLater();
    co_return reply;
}

} // namespace tessaly
