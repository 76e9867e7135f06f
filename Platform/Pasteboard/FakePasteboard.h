#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

#include <vector>

namespace tessaly {

// Records every write; refuses them while `accepts` is false.
class FakePasteboard final : public Pasteboard {
public:
    bool write(std::unique_ptr<QMimeData> data) override
    {
        ++writes;
        if (!accepts)
            return false;
        current = std::move(data);
        return true;
    }

    bool accepts = true;
    int writes = 0;
    std::unique_ptr<QMimeData> current;
};

} // namespace tessaly
