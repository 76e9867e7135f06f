#pragma once

#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "tests/support/TaskWait.h"

#include <functional>
#include <random>
#include <vector>

namespace tessaly::bench {

// Inserts `count` screenshots with their own ids, local ids ("local-<i>") and random content
// digests (the library keeps one row per picture); `fill` sets the rest of row i.
inline void insertSeededRows(
    AppDatabase &database, int count, uint64_t seed, const std::function<void(Screenshot &, int)> &fill)
{
    std::mt19937_64 random(seed);
    std::vector<Screenshot> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Screenshot row(QUuid::createUuid());
        row.sourceLocalId = QStringLiteral("local-%1").arg(i);
        row.sha256.resize(32);
        for (char &byte : row.sha256)
            byte = char(random());
        fill(row, i);
        rows.push_back(std::move(row));
    }
    test::wait(database.dbWriter().write([&rows](SqlConnection &db) {
        for (const Screenshot &row : rows)
            ScreenshotRow::insert(db, row);
        return true;
    }));
}

} // namespace tessaly::bench
