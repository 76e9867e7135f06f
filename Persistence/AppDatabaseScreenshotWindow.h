#pragma once

#include "VisionTypes/Screenshot.h"

#include <QSet>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace tessaly {

// One window of the feed (`AppDatabase::ScreenshotWindow`): the first rows of the filtered feed
// and the number of all rows the filter matches. The ids are derived from the rows when the
// window is made, so that the store can look rows up without walking them.
class AppDatabaseScreenshotWindow {
public:
    AppDatabaseScreenshotWindow() = default;
    AppDatabaseScreenshotWindow(std::vector<Screenshot> rows, int64_t totalCount);

    // In feed order, or in similarity order when the semantic fallback produced them.
    std::vector<Screenshot> rows;
    // Rows matching the filter, without the window's limit.
    int64_t totalCount = 0;
    // The id of each element of rows, in the same order.
    std::vector<QUuid> ids;
    QSet<QUuid> idSet;

    // Compares totalCount, then the rows under the equality of Screenshot; the ids follow from
    // the rows and are not compared.
    friend bool operator==(const AppDatabaseScreenshotWindow &a, const AppDatabaseScreenshotWindow &b);
};

} // namespace tessaly
