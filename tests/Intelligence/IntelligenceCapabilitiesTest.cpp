/*
 * Checks which features a tier and an availability answer unlock together, and how that answer is
 * fetched, translated and cached. A fake model supplies the raw answers and counts how often it is
 * asked, while a manual clock sets the time that cached answers are aged by. Cache, model, clock
 * and tier are all passed to current(), so the query count shows whether an answer came from the
 * cache or from the model.
 */
#include "Intelligence/IntelligenceCapabilities.h"

#include "Core/ManualClock.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

using F = IntelligenceFeature;
using Reason = IntelligenceAvailability::UnavailableReason;
using ModelReason = LanguageModelAvailability::Reason;

// Keeps the order of allIntelligenceFeatures(), so the vector comparisons below fix the order of
// the features as well as the set.
std::vector<F> supported(const IntelligenceCapabilities &capabilities)
{
    std::vector<F> features;
    for (F feature : allIntelligenceFeatures()) {
        if (capabilities.supports(feature))
            features.push_back(feature);
    }
    return features;
}

TEST(IntelligenceCapabilitiesTest, featuresFollowTierAndModel)
{
    const auto off = IntelligenceAvailability::unavailable(Reason::appleIntelligenceNotEnabled);
    const auto on = IntelligenceAvailability::makeAvailable();
    const std::vector<F> always { F::textRecognition, F::embeddings, F::systemSemanticSearch, F::aesthetics,
        F::saliency };
    std::vector<F> os26Off = always;
    // documentStructure comes second in the feature order, right after textRecognition; appended
    // at the end, it would fail the comparison.
    os26Off.insert(os26Off.begin() + 1, F::documentStructure);

    EXPECT_EQ(supported({ IntelligenceTier::baseline, on }), always);
    EXPECT_EQ(supported({ IntelligenceTier::os26, off }), os26Off);
    // The model alone is not enough for spotlightRAG: os26 refuses it while granting summaries.
    // os27 with the model reaches ten features, against six at os26 without it.
    EXPECT_FALSE((IntelligenceCapabilities { IntelligenceTier::os26, on }).supports(F::spotlightRAG));
    EXPECT_TRUE((IntelligenceCapabilities { IntelligenceTier::os26, on }).supports(F::summaries));
    EXPECT_EQ(supported({ IntelligenceTier::os27, on }).size(), 10u);
}

TEST(IntelligenceCapabilitiesTest, belowTheFloorTheModelIsNeverAsked)
{
    ManualClock clock;
    FakeLanguageModel model;
    IntelligenceCapabilities::AvailabilityCache cache;
    const auto capabilities
        = IntelligenceCapabilities::current(cache, model, clock, IntelligenceTier::baseline);
    EXPECT_EQ(
        capabilities.appleIntelligence, IntelligenceAvailability::unavailable(Reason::deviceNotEligible));
    EXPECT_EQ(model.availabilityQueries(), 0);
}

TEST(IntelligenceCapabilitiesTest, unavailableAnswerIsCachedForAMinuteAndAvailableForever)
{
    ManualClock clock;
    FakeLanguageModel model;
    IntelligenceCapabilities::AvailabilityCache cache;
    const auto current = [&] {
        return IntelligenceCapabilities::current(cache, model, clock, IntelligenceTier::os27)
            .appleIntelligence;
    };
    model.setAvailability(LanguageModelAvailability::unavailable(ModelReason::modelNotReady));
    EXPECT_EQ(current(), IntelligenceAvailability::unavailable(Reason::modelNotReady));
    model.setAvailability(LanguageModelAvailability::available());

    // The model already says available, but the stored refusal is only 59 seconds old and still
    // answers.
    clock.advance(59s);
    EXPECT_FALSE(current().available);
    clock.setNow(clock.now().addSecs(-100)); // a check time in the future is fresh too
    EXPECT_FALSE(current().available);
    EXPECT_EQ(model.availabilityQueries(), 1);

    // Counted from the check, the clock went from 59 to -41 seconds; 121 more put it at 80, past
    // the minute, so the model is asked a second time.
    clock.setNow(clock.now().addSecs(121));
    EXPECT_TRUE(current().available);
    model.setAvailability(LanguageModelAvailability::unavailable(ModelReason::notEnabled));
    clock.advance(3600s);
    EXPECT_TRUE(current().available);
    EXPECT_EQ(model.availabilityQueries(), 2);
}

TEST(IntelligenceCapabilitiesTest, modelReasonsMapAndRawValuesRoundTrip)
{
    EXPECT_EQ(IntelligenceAvailability::from(LanguageModelAvailability::unavailable(ModelReason::notEnabled)),
        IntelligenceAvailability::unavailable(Reason::appleIntelligenceNotEnabled));
    EXPECT_EQ(IntelligenceAvailability::from(
                  LanguageModelAvailability::unavailable(ModelReason::deviceNotEligible)),
        IntelligenceAvailability::unavailable(Reason::deviceNotEligible));
    for (F feature : allIntelligenceFeatures())
        EXPECT_EQ(intelligenceFeatureFromRawValue(rawValue(feature)), feature);
    EXPECT_EQ(rawValue(F::spotlightRAG), QStringLiteral("spotlightRAG"));
    // Raw values are matched with their case, and 3 is no tier; both give nullopt, not a nearest
    // match.
    EXPECT_EQ(intelligenceFeatureFromRawValue(QStringLiteral("SpotlightRAG")), std::nullopt);
    EXPECT_EQ(intelligenceTierFromRawValue(3), std::nullopt);
}

} // namespace
} // namespace tessaly
