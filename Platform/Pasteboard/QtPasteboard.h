#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

namespace tessaly {

// The clipboard of the Qt platform integration (the X11 CLIPBOARD selection on X11).
class QtPasteboard final : public Pasteboard {
public:
    bool write(std::unique_ptr<QMimeData> data) override;
};

} // namespace tessaly
