/*
 * Derives ids and idSet from the rows once, at construction; later changes to the public rows
 * reach neither.
 */
#include "Persistence/AppDatabaseScreenshotWindow.h"

namespace tessaly {

AppDatabaseScreenshotWindow::AppDatabaseScreenshotWindow(std::vector<Screenshot> rows_, int64_t totalCount_)
    : rows(std::move(rows_))
    , totalCount(totalCount_)
{
    // Reads the member rows, since the parameter rows_ has already been moved from.
    ids.reserve(rows.size());
    idSet.reserve(qsizetype(rows.size()));
    for (const Screenshot &row : rows) {
        ids.push_back(row.id());
        idSet.insert(row.id());
    }
}

bool operator==(const AppDatabaseScreenshotWindow &a, const AppDatabaseScreenshotWindow &b)
{
    return a.totalCount == b.totalCount && a.rows == b.rows;
}

} // namespace tessaly
