#pragma once

#include "tessaly/Services/SyncServices.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QString>

#include <optional>

namespace tessaly {

// The symbol and title under which a sync pause is shown, by the strip and the dashboard.
struct SyncPauseReasonChip {
    SymbolIcon icon;
    QString title;
};

SyncPauseReasonChip statusChip(SyncPauseReason reason);

class DetailChip;
// Shows the reason's chip on `chip` (secondary text, no check mark, cut at the end), or hides it
// when there is no reason.
void showPauseChip(DetailChip &chip, std::optional<SyncPauseReason> reason);

} // namespace tessaly
