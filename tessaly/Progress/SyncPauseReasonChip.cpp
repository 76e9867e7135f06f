#include "tessaly/Progress/SyncPauseReasonChip.h"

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

} // namespace tessaly
