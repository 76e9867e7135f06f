/*
 * Decides which features can be offered. current() combines the caller's tier with the model's
 * availability, taken through the cache, and supports() compares that snapshot with the
 * requirement table. The snapshot does not refresh itself, so a later change of the model is seen
 * only through a new call to current().
 */
#include "Intelligence/IntelligenceCapabilities.h"

#include <cstdlib>

namespace tessaly {

namespace {

struct Requirement {
    IntelligenceTier minimumTier;
    bool needsAppleIntelligence;
};

Requirement requirementOf(IntelligenceFeature feature)
{
    using F = IntelligenceFeature;
    using T = IntelligenceTier;
    switch (feature) {
    case F::textRecognition:
    case F::embeddings:
    case F::systemSemanticSearch:
    case F::aesthetics:
    case F::saliency:
        return { T::baseline, false };
    case F::documentStructure:
        return { T::os26, false };
    case F::summaries:
    case F::questionAnswering:
    case F::visualIntelligence:
        return { T::os26, true };
    case F::spotlightRAG:
        return { T::os27, true };
    }
    // Reached only by a value outside the enum, which gets the strictest requirement. The switch
    // has no default, so compilers can warn when a new feature has no case.
    return { T::os27, true };
}

} // namespace

IntelligenceCapabilities::AvailabilityCache &IntelligenceCapabilities::AvailabilityCache::shared()
{
    static AvailabilityCache cache;
    return cache;
}

// An unavailable answer is reused while its distance from now, in either direction, is under
// 60,000 ms: one taken 59 s ago is returned, one taken 60 s ago is asked for again.
IntelligenceAvailability IntelligenceCapabilities::AvailabilityCache::availability(
    LanguageModel &model, const Clock &clock, bool *asked)
{
    if (asked)
        *asked = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_value.available)
            return m_value;
        // A time in the future (the clock went back) also counts as fresh.
        if (m_checkedAt.isValid() && std::llabs(m_checkedAt.msecsTo(clock.now())) < 60'000)
            return m_value;
    }
    // Outside the lock: the query may take a while, and a racing caller may ask too.
    if (asked)
        *asked = true;
    const IntelligenceAvailability answer = IntelligenceAvailability::from(model.availability());
    std::lock_guard lock(m_mutex);
    m_value = answer;
    // Read after the query returned, so a slow query does not use up part of the minute.
    m_checkedAt = clock.now();
    return answer;
}

IntelligenceCapabilities IntelligenceCapabilities::current(
    AvailabilityCache &cache, LanguageModel &model, const Clock &clock, IntelligenceTier systemTier)
{
    // Returns without touching the cache or the model, so the shared cache keeps no trace of a low
    // tier.
    if (systemTier < IntelligenceTier::os26) {
        return { systemTier,
            IntelligenceAvailability::unavailable(
                IntelligenceAvailability::UnavailableReason::deviceNotEligible) };
    }
    return { systemTier, cache.availability(model, clock) };
}

// On os26 with the model unavailable, documentStructure is supported and summaries is not;
// spotlightRAG stays unsupported there even with the model available, since it needs os27.
bool IntelligenceCapabilities::supports(IntelligenceFeature feature) const
{
    const Requirement requirement = requirementOf(feature);
    if (tier < requirement.minimumTier)
        return false;
    return !requirement.needsAppleIntelligence || appleIntelligence.available;
}

} // namespace tessaly
