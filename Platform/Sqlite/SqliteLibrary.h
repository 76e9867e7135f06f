#pragma once

namespace tessaly {

// Settings of the SQLite library that hold for the whole process. Called before every connection
// opens: they only take while SQLite is not yet initialised, so the first open must come after.
//
// The library's own database and the cloud container's are written on two threads at once: with
// SQLite's memory statistics on, every allocation of either took one process-wide lock, and the
// two spent much of a send waiting on each other. Nothing here reads those statistics. Statement
// journals stay in memory up to a few MiB (see the source for why).
void prepareSqliteLibrary();

} // namespace tessaly
