#pragma once

#include <QString>

namespace tessaly {

class SqlConnection;

// Copies a live database to a file with SQLite's online backup, e.g. to keep a dated copy of
// the library before it is erased.
class SqlBackup {
public:
    // Writes the main database of source to destinationPath as one consistent snapshot. The
    // copy is written under a temporary name beside the destination and renamed over it only
    // when complete, so a failure never leaves a half-written copy under the final name.
    // Throws SqlError.
    static void copy(SqlConnection &source, const QString &destinationPath);
};

} // namespace tessaly
