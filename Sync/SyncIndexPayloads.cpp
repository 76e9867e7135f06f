#include "Sync/SyncIndexPayloads.h"

namespace tessaly {

QCoro::Task<> confirmIndexPayloads(std::vector<CloudRecord>, std::shared_ptr<AppDatabase>)
{
    co_return; // [placeholder]
}

} // namespace tessaly
