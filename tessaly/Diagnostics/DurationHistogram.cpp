/*
 * Groups durations into equal-width buckets and estimates the mean and percentiles from the
 * counts. The exact durations are not kept, so the results are only as fine as the bucket width.
 */
#include "tessaly/Diagnostics/DurationHistogram.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace tessaly {

DurationHistogram DurationHistogram::of(const QList<double> &durationsMs, double bucketWidthMs)
{
    // Keyed by bucket number, so the buckets come out in start order and empty ones are left out.
    QMap<qint64, double> counts;
    // Negative durations count as 0. The width is a divisor and must be above 0: with 100, a
    // duration of 250 gives key 2, the bucket from 200 to 300.
    for (const double duration : durationsMs)
        counts[qint64(std::floor(std::max(0.0, duration) / bucketWidthMs))] += 1;
    DurationHistogram histogram;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        histogram.buckets.append(
            { double(it.key()) * bucketWidthMs, double(it.key() + 1) * bucketWidthMs, it.value() });
    return histogram;
}

std::optional<double> DurationHistogram::mean() const
{
    double sum = 0;
    double total = 0;
    for (const Bucket &bucket : buckets) {
        sum += (bucket.startMs + bucket.endMs) / 2 * bucket.count;
        total += bucket.count;
    }
    if (total < 1)
        return std::nullopt;
    return sum / total;
}

std::optional<double> DurationHistogram::percentile(double p) const
{
    QList<Bucket> sorted = buckets;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Bucket &a, const Bucket &b) { return a.startMs < b.startMs; });
    double total = 0;
    for (const Bucket &bucket : sorted)
        total += bucket.count;
    if (total <= 0)
        return std::nullopt;
    // With 4 samples and p = 0.5 the target is the 2nd sample.
    const double target = std::ceil(p * total);
    double running = 0;
    for (const Bucket &bucket : sorted) {
        running += bucket.count;
        if (running >= target)
            return bucket.endMs;
    }
    return sorted.last().endMs;
}

} // namespace tessaly
