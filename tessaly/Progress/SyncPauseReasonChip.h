#pragma once

#include "tessaly/Services/SyncServices.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QString>

namespace tessaly {

// The symbol and title under which a sync pause is shown, by the strip and the dashboard.
struct SyncPauseReasonChip {
    SymbolIcon icon;
    QString title;
};

SyncPauseReasonChip statusChip(SyncPauseReason reason);

} // namespace tessaly
