#pragma once

#include "tessaly/UIKit/ToastKind.h"

#include <QTimeZone>

#include <functional>

namespace tessaly {

class Clock;
class ThumbnailCache;

// What the Trash and Private views use besides the store. Unset members take the process-wide
// ones: the system clock, the system time zone, the shared thumbnail cache and ToastHUD.
struct MaintenanceViewEnvironment {
    Clock *clock = nullptr;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    ThumbnailCache *thumbnails = nullptr;
    std::function<void(const ToastKind &)> toasts;

    Clock &clockOrSystem() const;
    ThumbnailCache &thumbnailsOrShared() const;
};

} // namespace tessaly
