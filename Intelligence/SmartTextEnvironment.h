#pragma once

#include "Core/Clock.h"
#include "Intelligence/FoundationModelsGate.h"
#include "Intelligence/IntelligenceCapabilities.h"
#include "Platform/LanguageModel/LanguageModel.h"

namespace tessaly {

class ThermalStateSource;

// What the text operations run on: the model, the process-wide gate in front of it, the clock
// that dates the availability answer, the cache of that answer, and the thermal state that may
// hold back a late naming retry. Plain references, owned by the composition root.
struct SmartTextEnvironment {
    LanguageModel *model = nullptr;
    FoundationModelsGate *gate = nullptr;
    const Clock *clock = nullptr;
    IntelligenceCapabilities::AvailabilityCache *availability = nullptr;
    // Null: the thermal state counts as nominal.
    const ThermalStateSource *thermal = nullptr;

    // The shared gate and availability cache on the system clock, over the given model.
    static SmartTextEnvironment shared(LanguageModel &model, const ThermalStateSource *thermal = nullptr)
    {
        return { &model, &FoundationModelsGate::shared(), &Clock::system(),
            &IntelligenceCapabilities::AvailabilityCache::shared(), thermal };
    }
};

} // namespace tessaly
