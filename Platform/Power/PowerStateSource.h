#pragma once

#include "Platform/Power/PowerState.h"

#include <QObject>

namespace tessaly {

// The machine's power state and a notice when it changes. Main thread: currentState() answers
// from what the source last learned and never waits; stateChanged() is emitted on the main
// thread after the state changed.
class PowerStateSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PowerStateSource() override = default;

    // Begins learning the state; until the first answers arrive the state is unknown.
    virtual void start() = 0;
    virtual PowerState currentState() const = 0;

Q_SIGNALS:
    void stateChanged();
};

} // namespace tessaly
