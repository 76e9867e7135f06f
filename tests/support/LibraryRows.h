#pragma once

// What the library of a running program (a child process with its own home) holds, read past it
// through SQLite's own reader, as a user's tool would.

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

namespace tessaly::test {

// Live rows of the library below `home`; -1 while the library cannot be read.
inline int liveRows(const QString &home)
{
    const QString path = home + QStringLiteral("/library/Tessaly/tessaly.sqlite");
    if (!QFile::exists(path))
        return -1;
    sqlite3 *db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NULL", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The pictures the library below `home` keeps as originals (thumbnails left out).
inline QStringList originalFiles(const QString &home)
{
    QStringList found;
    QDirIterator files(home + QStringLiteral("/library/Tessaly"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QStringLiteral("/originals/")))
            found.append(path);
    }
    return found;
}

} // namespace tessaly::test
