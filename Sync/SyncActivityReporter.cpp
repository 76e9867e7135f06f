#include "Sync/SyncActivityReporter.h"
