#include "Intelligence/ScreenshotContentSimilarity.h"

#include "VisionTypes/ScreenshotClusterTokenOverlap.h"

#include <algorithm>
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

using OrderedTokens = ScreenshotClusterContentInputs::OrderedTokens;

// Whether the tokens present in both sets make up at least the threshold share of the smaller
// set; absent when either set is too small for the share to mean anything.
std::optional<bool> tokensOverlap(const OrderedTokens &a, const OrderedTokens &b)
{
    const size_t minimum = ScreenshotContentSimilarity::minimumTokenCount;
    if (a.size() < minimum || b.size() < minimum)
        return std::nullopt;
    // The fewest common tokens whose share reaches the threshold, found with the very division
    // that defines the share, so that no rounding can move the boundary. The whole smaller set
    // always reaches it.
    const double smaller = double(std::min(a.size(), b.size()));
    const auto reaches = [smaller](size_t common) {
        return double(common) / smaller >= ScreenshotContentSimilarity::tokenOverlapThreshold;
    };
    size_t enough = size_t(std::ceil(smaller * ScreenshotContentSimilarity::tokenOverlapThreshold));
    while (enough > 0 && reaches(enough - 1))
        --enough;
    while (!reaches(enough))
        ++enough;
    return shareAtLeast(a, b, qsizetype(enough));
}

// `printOf(id, bytes)` gives the decoded print (null or an empty optional when the bytes hold
// none).
template<class PrintOf>
std::optional<ScreenshotContentSimilarity> compareFeaturePrints(const QUuid &firstID,
    const std::optional<QByteArray> &firstPrint, const QUuid &secondID,
    const std::optional<QByteArray> &secondPrint, PrintOf printOf)
{
    if (!firstPrint)
        return std::nullopt;
    const auto first = printOf(firstID, *firstPrint);
    if (!first || !secondPrint)
        return std::nullopt;
    const auto second = printOf(secondID, *secondPrint);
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

template<class PrintOf>
ScreenshotContentSimilarity evaluateParts(const QUuid &firstID, const OrderedTokens &firstTokens,
    const std::optional<QByteArray> &firstPrint, const QUuid &secondID, const OrderedTokens &secondTokens,
    const std::optional<QByteArray> &secondPrint, PrintOf printOf)
{
    bool tokensDisagreed = false;
    if (const std::optional<bool> overlaps = tokensOverlap(firstTokens, secondTokens)) {
        if (*overlaps)
            return ScreenshotContentSimilarity::similar;
        tokensDisagreed = true;
    }
    if (const auto verdict = compareFeaturePrints(firstID, firstPrint, secondID, secondPrint, printOf))
        return *verdict;
    return tokensDisagreed ? ScreenshotContentSimilarity::different : ScreenshotContentSimilarity::unknown;
}

} // namespace

// A pass of one pair: each print is decoded once, and nothing is kept after the call. A caller
// that compares many pairs keeps a Pass of its own.
ScreenshotContentSimilarity ScreenshotContentSimilarity::evaluate(
    const ScreenshotClusterContentInputs &first, const ScreenshotClusterContentInputs &second)
{
    return Pass().evaluate(first, second);
}

ScreenshotContentSimilarity ScreenshotContentSimilarity::evaluate(
    const RedactionSafeScreenshotSnapshot &first, const RedactionSafeScreenshotSnapshot &second)
{
    return evaluate(ScreenshotClusterContentInputs(first.id, first.safeText, first.safeFeaturePrint),
        ScreenshotClusterContentInputs(second.id, second.safeText, second.safeFeaturePrint));
}

ScreenshotContentSimilarity ScreenshotContentSimilarity::Pass::evaluate(
    const ScreenshotClusterContentInputs &first, const ScreenshotClusterContentInputs &second)
{
    const auto printOf = [this](const QUuid &id, const QByteArray &bytes) { return decoded(id, bytes); };
    return evaluateParts(first.id(), first.orderedTokens(), first.safeFeaturePrint(), second.id(),
        second.orderedTokens(), second.safeFeaturePrint(), printOf);
}

std::shared_ptr<const FeaturePrint> ScreenshotContentSimilarity::Pass::decoded(const QUuid &id, const QByteArray &bytes)
{
    // The same bytes: shared storage (the usual case, the very inputs of the previous pair), or
    // equal content.
    const auto holds = [&](const std::optional<Decoded> &entry) {
        return entry && entry->id == id
            && ((entry->bytes.constData() == bytes.constData() && entry->bytes.size() == bytes.size())
                || entry->bytes == bytes);
    };
    if (holds(m_recent))
        return m_recent->print;
    if (holds(m_older))
        return m_older->print;
    m_older = std::move(m_recent);
    std::optional<FeaturePrint> print = FeaturePrint::decode(bytes);
    m_recent = Decoded { id, bytes, print ? std::make_shared<const FeaturePrint>(std::move(*print)) : nullptr };
    return m_recent->print;
}

} // namespace tessaly
