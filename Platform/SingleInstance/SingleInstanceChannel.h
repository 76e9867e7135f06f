#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

namespace tessaly {

// One running copy of the program per user. The first copy claims the channel and serves it; a
// later copy finds it claimed, forwards its arguments (links, files, "--relaunch") and exits.
//
// Whatever arrives through argumentsReceived() comes from another process and is outside input:
// the receiver validates every argument. Main thread only.
class SingleInstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        // This process is the first copy and now serves the channel.
        primary,
        // Another copy serves the channel.
        secondary,
        // The channel cannot be reached (no session bus): run without single-instance checks.
        unavailable,
    };

    using QObject::QObject;
    ~SingleInstanceChannel() override = default;

    virtual QCoro::Task<Claim> claim() = 0;
    // Sends the arguments to the first copy; true when it accepted them.
    virtual QCoro::Task<bool> forward(QStringList arguments) = 0;

Q_SIGNALS:
    // Arguments a later copy forwarded, after its sender was checked to be this user.
    void argumentsReceived(const QStringList &arguments);
};

} // namespace tessaly
