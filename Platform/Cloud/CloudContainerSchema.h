#pragma once

struct sqlite3;

namespace tessaly {

// The container database's schema version this build writes. A database of a later version
// is refused (incompatibleVersion), never changed.
constexpr int kCloudContainerSchemaVersion = 4;

// Brings the container database to the current schema in one transaction per step. False
// when a step failed (nothing of that step is kept) or the database is newer than this build.
bool migrateCloudContainer(sqlite3 *db);

} // namespace tessaly
