/*
 * Copies all pages in one backup step into a private partial file, then renames that over the
 * destination. The inner scope closes the copy's connection before the rename, so the file is
 * complete when it gets its final name.
 */
#include "Persistence/Sql/SqlBackup.h"

#include "Core/PrivateFolder.h"
#include "Persistence/Sql/SqlConnection.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdio>

namespace tessaly {

void SqlBackup::copy(SqlConnection &source, const QString &destinationPath)
{
    const QString partialPath = destinationPath + QStringLiteral(".partial");
    QFile::remove(partialPath);
    // The copy holds the same private data as the library: created 0600 before SQLite opens it.
    PrivateFolder::createEmptyFile(partialPath);
    SqlConnection::Options options;
    options.busyTimeoutMs = 0;
    {
        auto destination = SqlConnection::open(partialPath, options);
        sqlite3 *target = destination->handle();
        sqlite3_backup *backup = sqlite3_backup_init(target, "main", source.handle(), "main");
        if (!backup) {
            // The backup call leaves its error on the target connection, so it is read before that
            // connection closes.
            const SqlError error = SqlError::fromConnection(target, sqlite3_errcode(target), destinationPath);
            destination.reset();
            QFile::remove(partialPath);
            throw error;
        }
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        // A finished step reports SQLITE_DONE, and then the finish code decides. Otherwise the
        // step's code wins, because finishing can return SQLITE_OK even after a step that failed
        // with SQLITE_BUSY.
        const int rc = stepped == SQLITE_DONE ? finished : stepped;
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            const SqlError error = SqlError(rc, QString::fromUtf8(sqlite3_errstr(rc)), destinationPath);
            destination.reset();
            QFile::remove(partialPath);
            throw error;
        }
        // The copy takes the source's header, write-ahead logging included; a copy in
        // rollback-journal mode is one self-contained file.
        destination->fetchOne<QString>(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    // Both names share a folder, so the rename replaces an earlier copy in one step.
    if (std::rename(
            QFile::encodeName(partialPath).constData(), QFile::encodeName(destinationPath).constData())
        != 0) {
        QFile::remove(partialPath);
        throw SqlError(
            SQLITE_CANTOPEN, QStringLiteral("could not move the copy into place"), destinationPath);
    }
}

} // namespace tessaly
