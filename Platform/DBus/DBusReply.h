#pragma once

#include <QCoro/QCoroTask>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace tessaly {

// The reply of an asynchronous D-Bus call, resumed on the awaiting thread: the answer, or an
// error message when the call failed or timed out.
QCoro::Task<QDBusMessage> dbusReply(QDBusPendingCall call);

} // namespace tessaly
