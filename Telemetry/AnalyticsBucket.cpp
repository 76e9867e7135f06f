/*
 * Turns numbers into range labels by walking a small table from the top and taking the first row
 * that fits. Counts use inclusive upper bounds and durations exclusive ones, so a value equal to a
 * bound falls on different sides in the two helpers. Rows must stay in ascending order, or an
 * earlier, larger bound would swallow the later ones.
 */
#include "Telemetry/AnalyticsBucket.h"

#include <initializer_list>
#include <utility>

namespace tessaly {

namespace {

// Rows of (inclusive upper bound, label), read from the top; `last` for anything above.
QString countBucket(
    int64_t count, std::initializer_list<std::pair<int64_t, const char *>> rows, const char *last)
{
    // For smallCount(4), the bounds 0 and 1 fail and 4 <= 4 gives "2-4". A negative count stops at
    // the first row, "0".
    for (const auto &[upTo, label] : rows) {
        if (count <= upTo)
            return QString::fromLatin1(label);
    }
    return QString::fromLatin1(last);
}

// Rows of (exclusive upper bound, label); a value below no bound, NaN included, gets `last`.
QString durationBucket(
    double seconds, std::initializer_list<std::pair<double, const char *>> rows, const char *last)
{
    // For syncDuration(5), 5 < 5 fails and 5 < 30 gives "5-30s". A negative duration gets the
    // first label.
    for (const auto &[below, label] : rows) {
        if (seconds < below)
            return QString::fromUtf8(label);
    }
    return QString::fromUtf8(last);
}

} // namespace

QString AnalyticsBucket::smallCount(int64_t count)
{
    return countBucket(count,
        { { 0, "0" }, { 1, "1" }, { 4, "2-4" }, { 9, "5-9" }, { 49, "10-49" }, { 199, "50-199" } }, "200+");
}

QString AnalyticsBucket::largeCount(int64_t count)
{
    return countBucket(count,
        { { 0, "0" }, { 9, "1-9" }, { 49, "10-49" }, { 99, "50-99" }, { 499, "100-499" }, { 999, "500-999" },
            { 4999, "1k-4.9k" }, { 9999, "5k-9.9k" } },
        "10k+");
}

QString AnalyticsBucket::librarySize(int64_t count)
{
    return countBucket(count,
        { { 0, "0" }, { 10, "1-10" }, { 50, "11-50" }, { 200, "51-200" }, { 1000, "201-1000" } }, "1000+");
}

QString AnalyticsBucket::libraryTotal(int64_t count)
{
    return countBucket(count,
        { { 0, "0" }, { 30, "1-30" }, { 100, "31-100" }, { 500, "101-500" }, { 2000, "501-2000" } }, "2001+");
}

QString AnalyticsBucket::syncDuration(double seconds)
{
    return durationBucket(
        seconds, { { 5, "<5s" }, { 30, "5-30s" }, { 120, "30-120s" }, { 600, "2-10m" } }, ">10m");
}

QString AnalyticsBucket::sessionDuration(double seconds)
{
    return durationBucket(
        seconds, { { 10, "<10s" }, { 60, "10-60s" }, { 300, "1-5m" }, { 1800, "5-30m" } }, ">30m");
}

QString AnalyticsBucket::shortDuration(double seconds)
{
    // resumeDuration() uses this table too, so a changed row alters both measures.
    return durationBucket(
        seconds, { { 1, "<1s" }, { 3, "1-3s" }, { 10, "3-10s" }, { 30, "10-30s" } }, "30s+");
}

QString AnalyticsBucket::elapsedMinutes(int64_t minutes)
{
    // The bounds here are minutes, although the helper calls its value seconds: 120 gives "2-24h"
    // and 1440 gives "1d+".
    return durationBucket(
        double(minutes), { { 5, "<5m" }, { 30, "5-30m" }, { 120, "30m-2h" }, { 1440, "2-24h" } }, "1d+");
}

} // namespace tessaly
