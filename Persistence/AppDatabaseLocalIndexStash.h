#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// The key of an index result computed on this device (reached as AppDatabase::LocalIndexStash).
// It travels with the results into the database, where it becomes the screenshot's 'local'
// index-sync row, the one whose payload is uploaded for the user's other devices.
struct AppDatabaseLocalIndexStash {
    int64_t contentKey = 0;
    // Milliseconds since 1970 when the indexing run finished.
    int64_t computedAt = 0;
    int64_t payloadVersion = 1;
    std::optional<int64_t> featurePrintRevision;
    std::optional<int64_t> embeddingRevision;
    std::optional<QString> embeddingLanguage;
    // Packed quality of the run, the forced-fresh flag included.
    int64_t quality = 0;
};

} // namespace tessaly
