/*
 * Defines the lcSync logging category once for the sync code.
 */
#include "Sync/SyncLogging.h"

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSync, "sync")

} // namespace tessaly
