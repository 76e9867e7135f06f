#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>

#include <functional>
#include <optional>

namespace tessaly {

// Who is calling us over the session bus. The bus of a desktop belongs to one user, yet another
// local account can connect to it when its address leaks, so the services we offer there answer
// only callers whose Unix user is ours. All of it asynchronous: the main thread never waits.
struct DBusCallerCheck {
    // The Unix user of a sender's connection; absent when the bus cannot tell.
    using UidResolver = std::function<QCoro::Task<std::optional<uint>>(QDBusConnection, QString)>;

    // The bus's answer to GetConnectionUnixUser.
    static QCoro::Task<std::optional<uint>> busUid(QDBusConnection connection, QString sender);
    // Whether the sender runs as our user, asked through `resolver` (the bus when unset).
    static QCoro::Task<bool> isOwnUser(QDBusConnection connection, QString sender, UidResolver resolver = {});
};

} // namespace tessaly
