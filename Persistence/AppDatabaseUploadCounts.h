#pragma once

#include <cstdint>

namespace tessaly {

// The upload backlog of this device's screenshots (`AppDatabase::UploadCounts`). A terminal
// failure (failed at or past the attempt limit, or permanently) counts in terminalFailed alone,
// so that the progress denominator `total` only holds uploads that can still finish.
struct AppDatabaseUploadCounts {
    // In the upload scope and not a terminal failure.
    int64_t total = 0;
    // Still pending (neither uploaded nor failed).
    int64_t unsent = 0;
    // Failed, and will be retried.
    int64_t failed = 0;
    // Failed for good.
    int64_t terminalFailed = 0;

    friend bool operator==(const AppDatabaseUploadCounts &, const AppDatabaseUploadCounts &) = default;
};

} // namespace tessaly
