#pragma once

#include <cstdint>

namespace tessaly {

// How many visible live screenshots have been through text recognition, out of how many
// (`AppDatabase::OCRProgress`).
struct AppDatabaseOCRProgress {
    int64_t done = 0;
    int64_t total = 0;

    friend bool operator==(const AppDatabaseOCRProgress &, const AppDatabaseOCRProgress &) = default;
};

} // namespace tessaly
