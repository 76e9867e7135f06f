/*
 * Keeps a test's thermal state in an atomic; setState() stores it before emitting, so a directly
 * connected listener that calls currentState() already reads the new value.
 */
#include "Platform/Thermal/FakeThermalStateSource.h"

namespace tessaly {

FakeThermalStateSource::FakeThermalStateSource(ThermalState initial, QObject *parent)
    : ThermalStateSource(parent)
    , m_state(initial)
{
}

ThermalState FakeThermalStateSource::currentState() const
{
    return m_state.load();
}

void FakeThermalStateSource::setState(ThermalState state)
{
    m_state.store(state);
    Q_EMIT stateChanged();
}

void FakeThermalStateSource::setStateSilently(ThermalState state)
{
    m_state.store(state);
}

int FakeThermalStateSource::observerCount() const
{
    return receivers(SIGNAL(stateChanged()));
}

} // namespace tessaly
