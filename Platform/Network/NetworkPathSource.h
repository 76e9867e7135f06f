#pragma once

#include <QObject>
#include <QStringList>

namespace tessaly {

// The machine's network path: whether it can reach the network, and over which interfaces.
// Main thread. After start() the current path is reported once, then every change.
class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkPathSource() override = default;

    virtual void start() = 0;

Q_SIGNALS:
    // `status` names the path state for logs ("online", "local", "disconnected", ...).
    void pathChanged(bool satisfied, const QStringList &interfaces, const QString &status);
};

} // namespace tessaly
