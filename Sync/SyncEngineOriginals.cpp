#include "Sync/SyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncLogging.h"

namespace tessaly {

// Originals on demand, the prefetch of the newest ones, and the hi-thumb backfill.
// [placeholder] none of them runs yet.

void SyncEngine::backfillHiThumbs() { }

void SyncEngine::schedulePrefetchNewestOriginals() { }

QCoro::Task<std::optional<QString>> SyncEngine::fetchOriginalIfNeeded(Screenshot)
{
    co_return std::nullopt;
}

QCoro::Task<int64_t> SyncEngine::originalsCacheSize()
{
    co_return 0;
}

QCoro::Task<> SyncEngine::purgeOriginalsCache()
{
    co_return;
}

} // namespace tessaly
