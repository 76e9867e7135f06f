#pragma once

#include "Core/Clock.h"
#include "Intelligence/IntelligenceAvailability.h"
#include "Intelligence/IntelligenceFeature.h"
#include "Intelligence/IntelligenceTier.h"
#include "Platform/LanguageModel/LanguageModel.h"

#include <QDateTime>

#include <mutex>

namespace tessaly {

// Which intelligence features this machine can offer: a tier of the system's facilities and
// whether the language model is available, checked against a fixed table of requirements.
struct IntelligenceCapabilities {
    IntelligenceTier tier = IntelligenceTier::baseline;
    IntelligenceAvailability appleIntelligence;

    // The last availability answer of the model and when it was taken. Once available it is
    // never asked again; otherwise at most once a minute. Safe from any thread.
    class AvailabilityCache {
    public:
        // The process-wide cache.
        static AvailabilityCache &shared();
        // asked (when given) tells whether this call queried the model.
        IntelligenceAvailability availability(
            LanguageModel &model, const Clock &clock, bool *asked = nullptr);

    private:
        std::mutex m_mutex;
        IntelligenceAvailability m_value = IntelligenceAvailability::unavailable(
            IntelligenceAvailability::UnavailableReason::modelNotReady);
        QDateTime m_checkedAt; // invalid: never checked
    };

    // The capabilities now. The tier is the system's (on this platform every facility of the
    // newest tier is ours, so callers pass IntelligenceTier::os27); the model is asked only on
    // os26 and later. May block on the model's availability query, at most once a minute.
    static IntelligenceCapabilities current(
        AvailabilityCache &cache, LanguageModel &model, const Clock &clock, IntelligenceTier systemTier);

    bool supports(IntelligenceFeature feature) const;

    friend bool operator==(const IntelligenceCapabilities &, const IntelligenceCapabilities &) = default;
};

} // namespace tessaly
