#pragma once

#include "Platform/Power/PowerStateSource.h"

namespace tessaly {

// A power-state source for tests: the state is whatever the test sets; setState() announces it.
class FakePowerStateSource : public PowerStateSource {
    Q_OBJECT
public:
    explicit FakePowerStateSource(PowerState initial = {}, QObject *parent = nullptr)
        : PowerStateSource(parent)
        , m_state(initial)
    {
    }

    void start() override { started = true; }
    PowerState currentState() const override { return m_state; }
    void setState(PowerState state)
    {
        m_state = state;
        Q_EMIT stateChanged();
    }

    bool started = false;

private:
    PowerState m_state;
};

} // namespace tessaly
