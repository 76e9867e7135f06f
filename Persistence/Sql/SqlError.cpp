#include "Persistence/Sql/SqlError.h"

#include <sqlite3.h>

namespace tessaly {

SqlError::SqlError(int extendedCode, QString message, QString sql)
    : m_extendedCode(extendedCode)
    , m_message(std::move(message))
    , m_sql(std::move(sql))
{
    QString text = QStringLiteral("SQLite error %1: %2").arg(m_extendedCode).arg(m_message);
    if (!m_sql.isEmpty())
        text += QStringLiteral(" - while executing `%1`").arg(m_sql);
    m_what = text.toUtf8();
}

SqlError SqlError::fromConnection(sqlite3 *db, int resultCode, const QString &sql)
{
    // The connection's extended code is more precise than the value a call returned, but
    // only when it belongs to the same primary code (a later call may have replaced it).
    int extended = resultCode;
    QString message = QString::fromUtf8(sqlite3_errstr(resultCode));
    if (db) {
        const int last = sqlite3_extended_errcode(db);
        if ((last & 0xff) == (resultCode & 0xff)) {
            extended = last;
            message = QString::fromUtf8(sqlite3_errmsg(db));
        }
    }
    return SqlError(extended, message, sql);
}

} // namespace tessaly
