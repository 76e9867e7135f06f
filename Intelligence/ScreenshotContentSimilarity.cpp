#include "Intelligence/ScreenshotContentSimilarity.h"

#include "Intelligence/FeaturePrintObservationCache.h"

#include <cmath>
#include <optional>

namespace tessaly {

// Calibrated for our descriptor (FeaturePrint::describe, revision 1; distances lie in [0, 2]) on
// the rendered 1280 x 800 screenshots of tests/Intelligence/FeaturePrintCalibrationTest.cpp:
//   related pairs (must be below)          unrelated pairs (must not be below)
//   page scrolled 60 px            0.367   page / chat               1.273
//   page scrolled 300 px           0.025   page / code               1.352
//   next page of the document      0.024   page / spreadsheet        1.083
//   chat with one more message     0.515   page / photo              1.349
//   code scrolled 5 lines          0.079   chat / code               0.810
//                                          chat / spreadsheet        1.335
//                                          code / photo              1.434
//                                          spreadsheet / photo       1.401
// Related pairs reach 0.515 and unrelated ones start at 0.810; 0.65 lies between with room on
// both sides. A new descriptor revision needs this table measured again.
const float ScreenshotContentSimilarity::featurePrintDistanceThreshold = 0.65f;

namespace {

// Tokens present in both sets over the size of the smaller; absent when either set is too small
// for the overlap to mean anything.
std::optional<double> tokenOverlap(const QSet<QString> &a, const QSet<QString> &b)
{
    const qsizetype minimum = ScreenshotContentSimilarity::minimumTokenCount;
    if (a.size() < minimum || b.size() < minimum)
        return std::nullopt;
    const QSet<QString> &smaller = a.size() <= b.size() ? a : b;
    const QSet<QString> &larger = a.size() <= b.size() ? b : a;
    qsizetype common = 0;
    for (const QString &token : smaller)
        common += larger.contains(token) ? 1 : 0;
    return double(common) / double(smaller.size());
}

std::optional<ScreenshotContentSimilarity> compareFeaturePrints(const QUuid &firstID,
    const std::optional<QByteArray> &firstPrint, const QUuid &secondID,
    const std::optional<QByteArray> &secondPrint)
{
    FeaturePrintObservationCache &cache = FeaturePrintObservationCache::shared();
    if (!firstPrint)
        return std::nullopt;
    const auto first = cache.observation(firstID, *firstPrint);
    if (!first || !secondPrint)
        return std::nullopt;
    const auto second = cache.observation(secondID, *secondPrint);
    if (!second)
        return std::nullopt;
    const std::optional<float> distance = first->distance(*second);
    if (!distance)
        return std::nullopt;
    // NaN is never below the threshold.
    return *distance < ScreenshotContentSimilarity::featurePrintDistanceThreshold
        ? ScreenshotContentSimilarity::similar
        : ScreenshotContentSimilarity::different;
}

ScreenshotContentSimilarity evaluateParts(const QUuid &firstID, const QSet<QString> &firstTokens,
    const std::optional<QByteArray> &firstPrint, const QUuid &secondID, const QSet<QString> &secondTokens,
    const std::optional<QByteArray> &secondPrint)
{
    bool tokensDisagreed = false;
    if (const std::optional<double> overlap = tokenOverlap(firstTokens, secondTokens)) {
        if (*overlap >= ScreenshotContentSimilarity::tokenOverlapThreshold)
            return ScreenshotContentSimilarity::similar;
        tokensDisagreed = true;
    }
    if (const auto verdict = compareFeaturePrints(firstID, firstPrint, secondID, secondPrint))
        return *verdict;
    return tokensDisagreed ? ScreenshotContentSimilarity::different : ScreenshotContentSimilarity::unknown;
}

} // namespace

ScreenshotContentSimilarity ScreenshotContentSimilarity::evaluate(
    const ScreenshotClusterContentInputs &first, const ScreenshotClusterContentInputs &second)
{
    return evaluateParts(first.id(), first.tokens(), first.safeFeaturePrint(), second.id(), second.tokens(),
        second.safeFeaturePrint());
}

ScreenshotContentSimilarity ScreenshotContentSimilarity::evaluate(
    const RedactionSafeScreenshotSnapshot &first, const RedactionSafeScreenshotSnapshot &second)
{
    return evaluateParts(first.id, ScreenshotClusterContentInputs::tokens(first.safeText),
        first.safeFeaturePrint, second.id, ScreenshotClusterContentInputs::tokens(second.safeText),
        second.safeFeaturePrint);
}

} // namespace tessaly
