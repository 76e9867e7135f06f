#pragma once

#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastKind.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace tessaly {

// Restore Original as every place that offers it runs it (the editor, the preview): through the
// store, and one toast by the outcome.
struct RestoreOriginalOutcome {
    // The store's restore; nothing restored when the store is gone.
    static QCoro::Task<ScreenshotStore::RestoreOriginalSummary> restore(
        QPointer<ScreenshotStore> store, QUuid id);
    // The toast that reports an outcome; none when nothing was restored.
    static std::optional<ToastKind> toast(ScreenshotStore::RestoreOriginalSummary summary);
};

} // namespace tessaly
