#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// The space left for the user's own files on the volume that holds a folder. Tests replace it to
// simulate a full disk.
class FreeSpaceProbe {
public:
    virtual ~FreeSpaceProbe() = default;
    // Bytes available to an unprivileged user; absent when the volume does not tell. Any thread.
    virtual std::optional<int64_t> availableBytes(const QString &folder) = 0;
};

} // namespace tessaly
