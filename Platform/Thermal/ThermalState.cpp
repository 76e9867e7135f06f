/*
 * Turns a thermal state into its fixed lower-case word for logs.
 */
#include "Platform/Thermal/ThermalState.h"

namespace tessaly {

QString thermalStateName(ThermalState state)
{
    switch (state) {
    case ThermalState::nominal:
        return QStringLiteral("nominal");
    case ThermalState::fair:
        return QStringLiteral("fair");
    case ThermalState::serious:
        return QStringLiteral("serious");
    case ThermalState::critical:
        return QStringLiteral("critical");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("nominal");
}

} // namespace tessaly
