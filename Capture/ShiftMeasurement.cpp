#include "Capture/ShiftMeasurement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace tessaly {

namespace {

constexpr int windowRows = 48;
constexpr double maximumScore = 12.0;
constexpr double minimumGap = 1.5;
constexpr double minimumVariance = 4.0;
constexpr double maximumMedian = 3.0;
// A mean row difference this small is no difference: the rows are the same pixels.
constexpr double exactScore = 1e-9;
// How far the next best placement of an exact fit must miss, on average a row.
constexpr double minimumExactGap = 0.25;
constexpr double infinity = std::numeric_limits<double>::infinity();

struct WindowMatch {
    int offset = 0;
    double score = infinity;
    bool accepted = false;
};

// The best placement of rows P ..< P + L of `moving` inside rows low ..< high of `fixed`.
WindowMatch searchWindow(const std::vector<double> &moving, const std::vector<double> &fixed, int window,
    int length, int low, int high)
{
    const int first = low - window;
    const int last = std::max(first, high - length - window);
    WindowMatch best;
    double runnerUp = infinity;
    bool any = false;
    for (int o = first; o <= last; ++o) {
        if (window + o < low || window + o + length > high)
            continue;
        double sum = 0;
        for (int i = 0; i < length; ++i)
            sum += std::abs(moving[size_t(window + i)] - fixed[size_t(window + o + i)]);
        const double score = sum / length;
        if (!any || score < best.score) {
            if (any)
                runnerUp = std::min(runnerUp, best.score);
            best.offset = o;
            best.score = score;
            any = true;
        } else {
            runnerUp = std::min(runnerUp, score);
        }
    }
    // A placement that fits every row exactly, where no other one does, is the move even when the
    // others miss by less than the gap: a page of short lines on white (a terminal's numbered
    // lines) differs little from line to line, so every placement a few lines off scores low.
    // Content that repeats exactly (identical stripes) fits as well elsewhere and stays refused.
    const bool exactAndAlone = best.score <= exactScore && runnerUp > minimumExactGap;
    best.accepted
        = any && best.score < maximumScore && ((runnerUp - best.score) > minimumGap || exactAndAlone);
    return best;
}

std::optional<int> windowCandidate(const WindowMatch &forward, const WindowMatch &reverse)
{
    if (forward.accepted && reverse.accepted) {
        if (std::abs(forward.offset + reverse.offset) < 3)
            return forward.offset;
        if (std::abs(forward.score - reverse.score) > 2.0)
            return forward.score < reverse.score ? forward.offset : -reverse.offset;
        return std::nullopt;
    }
    if (forward.accepted)
        return forward.offset;
    if (reverse.accepted)
        return -reverse.offset;
    return std::nullopt;
}

std::optional<double> candidateMedian(const std::vector<double> &reference, const std::vector<double> &target,
    int candidate, int header, int bandBottom, int length)
{
    const int refCount = int(reference.size());
    const int tgtCount = int(target.size());
    const int start = std::max(header, header + candidate);
    const int end = std::min({ bandBottom + candidate, bandBottom, refCount, tgtCount + candidate });
    if (end - start < length)
        return std::nullopt;
    std::vector<double> differences;
    differences.reserve(size_t(end - start));
    for (int i = start; i < end; ++i)
        differences.push_back(std::abs(reference[size_t(i)] - target[size_t(i - candidate)]));
    const auto middle = differences.begin() + ptrdiff_t(differences.size() / 2);
    std::nth_element(differences.begin(), middle, differences.end());
    return *middle;
}

double coarseScore(const BlockSignature &reference, const BlockSignature &target, int offset, int s, int e,
    int minimumOverlap)
{
    const int from = std::max(s, s - offset);
    const int to = std::min(e, e - offset);
    if (to - from < minimumOverlap)
        return infinity;
    double sum = 0;
    const int c = target.columns;
    for (int j = from; j < to; ++j)
        for (int i = 0; i < c; ++i)
            sum += std::abs(
                target.coarse[size_t(j * c + i)] - reference.coarse[size_t((j + offset) * c + i)]);
    return sum / (double(to - from) * c);
}

} // namespace

FixedBands sizeBands(
    FixedBands detected, int frameHeight, double minimumHeaderFraction, double minimumFooterFraction)
{
    const int cap = 9 * frameHeight / 20;
    const auto size = [&](int rows, double fraction) {
        rows = std::max(rows, int(std::ceil(fraction * frameHeight)));
        if (rows < 1)
            rows = 0;
        return std::min(rows, cap);
    };
    FixedBands bands { size(detected.header, minimumHeaderFraction),
        size(detected.footer, minimumFooterFraction) };
    const int limit = frameHeight - frameHeight / 10;
    if (bands.header + bands.footer > limit) {
        bands.header = limit - bands.footer;
        if (bands.header < 1)
            bands.header = 0;
    }
    return bands;
}

std::optional<int> lumaShift(const std::vector<double> &reference, int targetHeight,
    const std::vector<double> &targetRowLuma, int header, int footer, int bandBottom)
{
    const int refCount = int(reference.size());
    const int tgtCount = int(targetRowLuma.size());
    const int refBottom = refCount - footer;
    const int tgtBottom = targetHeight - footer;
    const int band = bandBottom - header;
    if (band < 5)
        return std::nullopt;
    const int length = band >= windowRows ? windowRows : band;
    const std::set<int> starts { header, header + (band - length) / 2, bandBottom - length };
    std::set<int> candidates;
    for (const int window : starts) {
        if (window < header || window + length > tgtCount || window + length > refCount)
            continue;
        if (lumaVariance(targetRowLuma, window, length) <= minimumVariance
            || lumaVariance(reference, window, length) <= minimumVariance)
            continue;
        if (header == tgtBottom || header == refBottom)
            continue;
        const WindowMatch forward = searchWindow(targetRowLuma, reference, window, length, header, refBottom);
        const WindowMatch reverse = searchWindow(reference, targetRowLuma, window, length, header, tgtBottom);
        if (const auto candidate = windowCandidate(forward, reverse))
            candidates.insert(*candidate);
    }
    std::optional<int> best;
    double bestMedian = infinity;
    for (const int candidate : candidates) {
        const auto median = candidateMedian(reference, targetRowLuma, candidate, header, bandBottom, length);
        if (median && *median <= maximumMedian && *median < bestMedian) {
            best = candidate;
            bestMedian = *median;
        }
    }
    return best;
}

ShiftMeasurement signatureShift(
    const BlockSignature &reference, const BlockSignature &target, int header, int footer, double tolerance)
{
    if (reference.height != target.height || reference.columns != target.columns)
        return {};
    const int s = (header + 3) / 4;
    const int e = (target.height - footer) / 4;
    const int span = e - s;
    if (span <= 7 || coarseVariance(reference, s, e) <= minimumVariance
        || coarseVariance(target, s, e) <= minimumVariance)
        return {};
    const int minimumOverlap = span >= 18 ? span / 3 : 6;
    const int largest = span - minimumOverlap;
    std::vector<double> scores;
    int best = 0;
    double bestScore = infinity;
    for (int o = -largest; o <= largest; ++o) {
        const double score = coarseScore(reference, target, o, s, e, minimumOverlap);
        scores.push_back(score);
        if (score < bestScore) {
            bestScore = score;
            best = o;
        }
    }
    if (bestScore == infinity)
        return {};
    double runnerUp = infinity;
    for (int o = -largest; o <= largest; ++o)
        if (std::abs(o - best) > 2)
            runnerUp = std::min(runnerUp, scores[size_t(o + largest)]);
    int refined = 4 * best;
    double refinedScore = infinity;
    const int c = target.columns;
    for (int k = 4 * best - 4; k <= 4 * best + 4; ++k) {
        const int from = std::max(header, header - k);
        const int to = std::min(target.height - footer, target.height - footer - k);
        if (to <= from)
            continue;
        double sum = 0;
        for (int r = from; r < to; ++r)
            for (int i = 0; i < c; ++i)
                sum += std::abs(target.values[size_t(r * c + i)] - reference.values[size_t((r + k) * c + i)]);
        const double score = sum / (double(to - from) * c);
        if (score < refinedScore) {
            refinedScore = score;
            refined = k;
        }
    }
    ShiftMeasurement measurement { std::nullopt, refined, bestScore };
    if (bestScore <= tolerance && (runnerUp - bestScore) >= 0.25 * tolerance)
        measurement.shift = refined;
    return measurement;
}

} // namespace tessaly
