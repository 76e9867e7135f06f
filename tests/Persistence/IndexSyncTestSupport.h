#pragma once

// Helpers of the index-sync and group-name tests.

#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "SqlTestSupport.h"

#include <QMutex>
#include <QStringList>

#include <sqlite3.h>

#include <cstring>

namespace tessaly::test {

// Records the SQL text of every top-level statement run on the database's writer connection.
// On an in-memory database the reads run there too, so this sees every statement of an
// operation.
class WriterStatementTrace {
public:
    explicit WriterStatementTrace(AppDatabase &db)
        : m_db(db)
    {
        install(this);
    }
    ~WriterStatementTrace() { install(nullptr); }

    // The statements whose text contains fragment, in the order they ran.
    QStringList statementsContaining(const QString &fragment)
    {
        QMutexLocker lock(&m_mutex);
        QStringList found;
        for (const QString &sql : m_statements) {
            if (sql.contains(fragment))
                found.append(sql);
        }
        return found;
    }

    static int placeholderCount(const QString &sql) { return int(sql.count(QLatin1Char('?'))); }

private:
    void install(WriterStatementTrace *trace)
    {
        auto task = m_db.dbWriter().writeWithoutTransaction([trace](SqlConnection &c) {
            sqlite3_trace_v2(c.handle(), trace ? SQLITE_TRACE_STMT : 0, trace ? &callback : nullptr, trace);
        });
        wait(std::move(task));
    }

    static int callback(unsigned, void *context, void *, void *text)
    {
        const char *sql = static_cast<const char *>(text);
        if (!sql || std::strncmp(sql, "--", 2) == 0)
            return 0; // statements of triggers
        auto *self = static_cast<WriterStatementTrace *>(context);
        QMutexLocker lock(&self->m_mutex);
        self->m_statements.append(QString::fromUtf8(sql));
        return 0;
    }

    AppDatabase &m_db;
    QMutex m_mutex;
    QStringList m_statements;
};

} // namespace tessaly::test
