#pragma once

#include "Platform/Thermal/ThermalState.h"

#include <QObject>

namespace tessaly {

// The machine's thermal state and a notice when it changes.
//
// stateChanged() carries no value on purpose: a listener reads currentState() when it handles the
// notice, so two notices in quick succession may well both read the same, latest state.
// currentState() may be called from any thread.
class ThermalStateSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ThermalStateSource() override = default;

    virtual ThermalState currentState() const = 0;

Q_SIGNALS:
    void stateChanged();
};

} // namespace tessaly
