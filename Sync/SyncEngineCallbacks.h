#pragma once

#include "Sync/SyncErrorCategory.h"
#include "Sync/SyncFailureDetail.h"
#include "Sync/SyncPauseReason.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// A completion summary of a fetch or send, text to text.
using SyncCompletionSummary = QHash<QString, QString>;

// The sixteen callbacks of the private engine, in the engine's declaration order. "async" ones
// are awaited by the engine. Any of them may be called from any thread; an unset one does
// nothing.
struct SyncEngineCallbacks {
    std::function<void(int64_t)> onUploadEnqueued;
    std::function<QCoro::Task<>(int64_t)> onUploadCompleted; // async
    std::function<void(int64_t)> onDownloadArrived;
    std::function<void(std::vector<Screenshot>)> onDownloadArrivedScreenshots;
    std::function<void(QUuid, QString, std::optional<QString>)> onOriginalFetched;
    std::function<void(std::vector<Screenshot>)> onSyncedScreenshots;
    std::function<QCoro::Task<>(int64_t)> onUploadFailed; // async
    std::function<void(int64_t)> onUploadFailureResolved;
    std::function<QCoro::Task<>(int64_t)> onUploadTerminallyFailed; // async
    std::function<void(SyncErrorCategory)> onErrorCategoryChanged;
    std::function<void(SyncCompletionSummary)> onFetchCompleted;
    std::function<void(SyncCompletionSummary)> onSendCompleted;
    std::function<void(SyncFailureDetail)> onSyncFailed;
    std::function<void(int64_t)> onOriginalsCacheChanged;
    std::function<void(std::optional<QDateTime>, std::optional<SyncPauseReason>)> onRetryScheduled;
    std::function<void()> onRowCommitted;
};

} // namespace tessaly
