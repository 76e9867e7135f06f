#pragma once

#include "Platform/SingleInstance/SingleInstanceChannel.h"

#include <QDBusConnection>

#include <memory>

namespace tessaly {

// The single-instance channel on the user's session D-Bus: the first copy owns the well-known
// name "com.halvrn7.tessaly" and serves the method Forward(as) on "/com/halvrn7/tessaly".
//
// The session bus of a desktop belongs to one user, yet nothing stops another local account
// from connecting to it when its address leaks, so every call is checked: its sender's Unix user
// (asked from the bus asynchronously) must be ours, otherwise the call is refused and logged.
// No call here blocks the main thread: the name request, the uid check and the forward are all
// asynchronous bus calls.
class DBusSingleInstanceChannel : public SingleInstanceChannel {
    Q_OBJECT
public:
    static constexpr auto serviceName = "com.halvrn7.tessaly";
    static constexpr auto objectPath = "/com/halvrn7/tessaly";
    static constexpr auto interfaceName = "com.halvrn7.tessaly.Instance";
    // A forwarded list longer than this is refused whole.
    static constexpr int maxArguments = 256;

    explicit DBusSingleInstanceChannel(QDBusConnection connection = QDBusConnection::sessionBus(),
        QObject *parent = nullptr);
    ~DBusSingleInstanceChannel() override;

    QCoro::Task<Claim> claim() override;
    QCoro::Task<bool> forward(QStringList arguments) override;

private:
    class Endpoint;
    friend class Endpoint;

    QDBusConnection m_connection;
    std::unique_ptr<Endpoint> m_endpoint;
};

} // namespace tessaly
