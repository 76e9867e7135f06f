#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

class SqlConnection;

// Sets one file column ("originalPath" or "hiThumbPath") of the screenshot row with the id, inside
// a running write. Returns the rows changed; throws the database's error, and std::invalid_argument
// for any other column name (column names never come from data).
int updateScreenshotPathColumn(SqlConnection &db, const QString &id, const QString &path, const QString &column);

// Sets originalPath to NULL on every screenshot row whose id is in the list (at most one chunk of
// names), inside a running write. Returns the rows changed; throws the database's error.
int clearOriginalPaths(SqlConnection &db, const QStringList &ids);

} // namespace tessaly
