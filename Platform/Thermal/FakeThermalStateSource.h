#pragma once

#include "Platform/Thermal/ThermalStateSource.h"

#include <atomic>

namespace tessaly {

// A thermal-state source for tests: the state is whatever the test sets, and every setState()
// announces a change, even when the state stays the same (as two quick notices of the platform can).
class FakeThermalStateSource : public ThermalStateSource {
    Q_OBJECT
public:
    explicit FakeThermalStateSource(ThermalState initial = ThermalState::nominal, QObject *parent = nullptr);

    ThermalState currentState() const override;
    // Sets the state, then emits stateChanged() (synchronously, from the calling thread).
    void setState(ThermalState state);
    // Changes the state without announcing it, as the platform does between two notices.
    void setStateSilently(ThermalState state);

    // How many connections stateChanged() has now, so tests can check that observation is shared.
    int observerCount() const;

private:
    std::atomic<ThermalState> m_state;
};

} // namespace tessaly
