#pragma once

#include <QString>

namespace tessaly {

// The library database and everything beside it hold every recognised text, private
// screenshots' included, so only the user may read them: the folder that holds the database is
// 0700 (and so is every folder created to reach it), the database and its "-wal", "-shm" and
// journal files and the copies saved before an erase are 0600.
class PrivateLibraryFiles {
public:
    PrivateLibraryFiles() = delete;

    // Before the database at `databasePath` is opened: creates its folder privately, creates a
    // missing database file with mode 0600 (SQLite gives its "-wal" and "-shm" files the mode
    // of the database file), and restricts an existing library that others could read. Logs
    // once when it had to restrict anything, and logs (without throwing) what it cannot do;
    // opening the database then reports its own failure.
    static void secure(const QString &databasePath);
};

} // namespace tessaly
