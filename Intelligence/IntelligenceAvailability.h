/*
 * A small value that pairs a yes or no with a reason, built through its factories or translated
 * from the platform model's own availability by from(). A default-constructed value is unavailable
 * with modelNotReady.
 */
#pragma once

#include "Platform/LanguageModel/LanguageModelAvailability.h"

namespace tessaly {

// Whether the language model can be offered, and why not.
struct IntelligenceAvailability {
    enum class UnavailableReason { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady };

    bool available = false;
    UnavailableReason reason = UnavailableReason::modelNotReady; // meaningful when not available

    // The reason is only a filler here; equality ignores it for available values.
    static IntelligenceAvailability makeAvailable() { return { true, UnavailableReason::modelNotReady }; }
    static IntelligenceAvailability unavailable(UnavailableReason reason) { return { false, reason }; }
    static IntelligenceAvailability from(const LanguageModelAvailability &model)
    {
        using Reason = LanguageModelAvailability::Reason;
        switch (model.reason) {
        case Reason::none:
            return makeAvailable();
        case Reason::deviceNotEligible:
            return unavailable(UnavailableReason::deviceNotEligible);
        case Reason::notEnabled:
            return unavailable(UnavailableReason::appleIntelligenceNotEnabled);
        // Leaves the switch for the return below, which also catches a value outside the enum, so
        // an unknown reason never counts as available.
        case Reason::modelNotReady:
            break;
        }
        return unavailable(UnavailableReason::modelNotReady);
    }

    // Two unavailable values are equal only if their reasons agree, so a change from notEnabled to
    // modelNotReady shows up as a change.
    friend bool operator==(const IntelligenceAvailability &a, const IntelligenceAvailability &b)
    {
        return a.available == b.available && (a.available || a.reason == b.reason);
    }
};

} // namespace tessaly
