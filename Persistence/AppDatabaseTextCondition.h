#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// A free-text query turned into one SQL condition on table "screenshot"
// (`AppDatabase::TextCondition`): the condition text, and its arguments in the order of its
// "?" placeholders. The arguments are always bound, never written into the text, so the text
// depends only on the number of terms.
struct AppDatabaseTextCondition {
    QString sql;
    QStringList arguments;
    // When the condition is "rowid IN (<select>)" over the search table: that select, which
    // takes the same arguments and lists the matching rowids. Empty otherwise.
    QString matchingRowids;

    friend bool operator==(const AppDatabaseTextCondition &, const AppDatabaseTextCondition &) = default;
};

} // namespace tessaly
