#include "Persistence/OnboardingPacingGate.h"

#include <QMutex>

namespace tessaly {
namespace {

struct GateCell {
    QMutex mutex;
    bool engaged = false;
};

// Created on first use and never destroyed, so that a worker still running during static
// destruction at exit never reads a dead lock.
GateCell &cell()
{
    static GateCell *const instance = new GateCell;
    return *instance;
}

void setEngaged(bool engaged)
{
    GateCell &gate = cell();
    QMutexLocker lock(&gate.mutex);
    gate.engaged = engaged;
}

} // namespace

bool OnboardingPacingGate::isEngaged()
{
    GateCell &gate = cell();
    QMutexLocker lock(&gate.mutex);
    return gate.engaged;
}

void OnboardingPacingGate::engage()
{
    setEngaged(true);
}

void OnboardingPacingGate::release()
{
    setEngaged(false);
}

} // namespace tessaly
