#pragma once

#include <cstdint>

namespace tessaly {

// Writer jobs of every database pool finished so far in this process, from any thread. A job
// counts once its transaction is over, and every write goes through a pool's writer: a read
// that noted the count before its snapshot began and finds it unchanged later knows that
// nothing was written since. (A write to another database counts as well, which only makes
// that answer more cautious.)
uint64_t finishedSqlWriteJobs();

} // namespace tessaly
