#pragma once

#include <QList>

#include <optional>

namespace tessaly {

// Durations grouped into buckets, as the run metrics report launch and hang times.
struct DurationHistogram {
    struct Bucket {
        double startMs = 0;
        double endMs = 0;
        double count = 0;
    };
    QList<Bucket> buckets;

    // Each duration in the bucket [k·width, (k+1)·width) that holds it.
    static DurationHistogram of(const QList<double> &durationsMs, double bucketWidthMs);

    // The count-weighted mean of the bucket midpoints; none without samples (a total below 1).
    std::optional<double> mean() const;
    // The end of the first bucket, in start order, at which the running count reaches
    // ceil(p · total); the last bucket's end when none does; none without samples.
    std::optional<double> percentile(double p) const;
};

} // namespace tessaly
