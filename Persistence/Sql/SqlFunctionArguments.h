#pragma once

#include "Persistence/Sql/SqlValue.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

struct sqlite3_value;

namespace tessaly {

// The arguments of one call of a custom SQL function, read without copying. Views stay valid
// only during the call.
class SqlFunctionArguments {
public:
    SqlFunctionArguments(int count, sqlite3_value **values)
        : m_count(count)
        , m_values(values)
    {
    }

    int count() const { return m_count; }
    SqlValue::Type type(int index) const;
    bool isNull(int index) const { return type(index) == SqlValue::Type::Null; }
    int64_t int64(int index) const;
    double real(int index) const;
    // The argument's bytes as SQLite holds them: UTF-8 for TEXT, raw for BLOB. A number is
    // converted to text by SQLite, so check type() first where that matters.
    QByteArrayView bytes(int index) const;
    QString text(int index) const;
    SqlValue value(int index) const;

private:
    int m_count;
    sqlite3_value **m_values;
};

} // namespace tessaly
