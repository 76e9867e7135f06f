#include "tessaly/Progress/SyncPauseReasonChip.h"

#include "tessaly/Detail/DetailChip.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QCoreApplication>

namespace tessaly {

SyncPauseReasonChip statusChip(SyncPauseReason reason)
{
    switch (reason) {
    case SyncPauseReason::thermal:
        return { SymbolIcon::thermalPause,
            QCoreApplication::translate("SyncPauseReason", "Paused to cool down") };
    case SyncPauseReason::retryBackoff:
        return { SymbolIcon::refresh, QCoreApplication::translate("SyncPauseReason", "Retrying shortly") };
    case SyncPauseReason::accountOrQuota:
        break;
    }
    return { SymbolIcon::icloudWaiting,
        QCoreApplication::translate("SyncPauseReason", "Waiting for the cloud") };
}

void showPauseChip(DetailChip &chip, std::optional<SyncPauseReason> reason)
{
    chip.setVisible(reason.has_value());
    if (!reason)
        return;
    const SyncPauseReasonChip shown = statusChip(*reason);
    DetailChip::Content content;
    content.icon = symbolIconThemeName(shown.icon);
    content.text = shown.title;
    content.textTint = AppColor::secondary();
    chip.setContent(content);
    chip.setAccessibleName(shown.title);
}

} // namespace tessaly
