#pragma once

// Helpers of the feed window tests: recording stand-ins, row builders and a capture of the
// store's log lines.

#include "../Persistence/AppDatabaseFeedTestSupport.h"
#include "StoreTestSupport.h"

#include "Persistence/Sql/SqlConnection.h"

#include <QMutex>
#include <QStringList>

#include <utility>

namespace tessaly::test {

// Records what the store hands to the activity centre.
class RecordingActivityCenter : public ActivityCenterIntake {
public:
    void updateIndexCounts(int64_t done, int64_t total) override { calls.emplace_back(done, total); }
    std::vector<std::pair<int64_t, int64_t>> calls;
};

// Sample record n (distinct digests for any n), created n minutes after the sample base time.
inline Screenshot windowRow(int n, Screenshot::Source source = Screenshot::Source::macos)
{
    Screenshot s = sampleScreenshot(n);
    s.sha256 = QByteArray::number(n).rightJustified(32, '0');
    s.source = source;
    return s;
}

// Rows 1..count, newest (highest n) first as the feed orders them.
inline std::vector<Screenshot> windowRows(int count)
{
    std::vector<Screenshot> rows;
    for (int n = count; n >= 1; --n)
        rows.push_back(windowRow(n));
    return rows;
}

inline void insertAll(StoreFixture &f, const std::vector<Screenshot> &rows)
{
    f.write([rows](SqlConnection &c) {
        for (const Screenshot &s : rows)
            ScreenshotRow::insert(c, s);
    });
}

inline AppDatabase::ScreenshotWindow makeWindow(std::vector<Screenshot> rows, int64_t totalCount = -1)
{
    const int64_t total = totalCount < 0 ? int64_t(rows.size()) : totalCount;
    return AppDatabase::ScreenshotWindow(std::move(rows), total);
}

// Runs the event loop until the condition holds, moving the manual clock on by step between
// turns, so that timers of the store and of the database observations fire along the way.
inline bool runUntilAdvancing(StoreFixture &f, const std::function<bool()> &condition,
    std::chrono::milliseconds step = std::chrono::milliseconds(50))
{
    return processEventsUntil([&] {
        if (condition())
            return true;
        f.clock.advance(step);
        return condition();
    });
}

// The store fixture (it ends quietly; see StoreFixture).
using WindowFixture = StoreFixture;

} // namespace tessaly::test
