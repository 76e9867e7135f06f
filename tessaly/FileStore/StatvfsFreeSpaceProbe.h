#pragma once

#include "tessaly/FileStore/FreeSpaceProbe.h"

namespace tessaly {

// statvfs(3): free blocks available to unprivileged users times the fragment size.
class StatvfsFreeSpaceProbe : public FreeSpaceProbe {
public:
    std::optional<int64_t> availableBytes(const QString &folder) override;
};

} // namespace tessaly
