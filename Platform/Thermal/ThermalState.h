#pragma once

#include <QString>

namespace tessaly {

// How hot the machine runs, from the process's point of view: background work holds back as the
// state rises. The order of the cases is the order of severity.
enum class ThermalState { nominal, fair, serious, critical };

// The case name ("nominal", "fair", "serious", "critical"), for logs.
QString thermalStateName(ThermalState state);

} // namespace tessaly
