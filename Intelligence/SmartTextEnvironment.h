#pragma once

#include "Core/Clock.h"
#include "Intelligence/LanguageModelGate.h"
#include "Intelligence/IntelligenceCapabilities.h"
#include "Platform/LanguageModel/LanguageModel.h"

namespace tessaly {

class ThermalMonitor;

// What the text operations run on: the model, the process-wide gate in front of it, the clock
// that dates the availability answer, the cache of that answer, and the thermal state that may
// hold back a late naming retry. Plain references, owned by the composition root.
struct SmartTextEnvironment {
    LanguageModel *model = nullptr;
    LanguageModelGate *gate = nullptr;
    const Clock *clock = nullptr;
    IntelligenceCapabilities::AvailabilityCache *availability = nullptr;
    // Null: the thermal state counts as nominal.
    ThermalMonitor *thermal = nullptr;
};

} // namespace tessaly
