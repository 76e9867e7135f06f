/*
 * Reads a custom SQL function's arguments straight from SQLite's value objects. Both text() and
 * value() go through bytes() for string data, so the order its calls need is kept in one place.
 * The index is used as given: callers keep it from 0 to count() - 1.
 */
#include "Persistence/Sql/SqlFunctionArguments.h"

#include <sqlite3.h>

namespace tessaly {

SqlValue::Type SqlFunctionArguments::type(int index) const
{
    return SqlValue::typeOfCode(sqlite3_value_type(m_values[index]));
}

int64_t SqlFunctionArguments::int64(int index) const
{
    return sqlite3_value_int64(m_values[index]);
}

double SqlFunctionArguments::real(int index) const
{
    return sqlite3_value_double(m_values[index]);
}

QByteArrayView SqlFunctionArguments::bytes(int index) const
{
    sqlite3_value *value = m_values[index];
    // Ask for the pointer before the size: the pointer call may convert the value.
    const void *data = sqlite3_value_type(value) == SQLITE_BLOB
        ? sqlite3_value_blob(value)
        : static_cast<const void *>(sqlite3_value_text(value));
    // A NULL argument gives a null pointer and size 0, so the view, and text() with it, is empty.
    return QByteArrayView(static_cast<const char *>(data), sqlite3_value_bytes(value));
}

QString SqlFunctionArguments::text(int index) const
{
    const QByteArrayView view = bytes(index);
    return QString::fromUtf8(view.data(), view.size());
}

SqlValue SqlFunctionArguments::value(int index) const
{
    switch (type(index)) {
    case SqlValue::Type::Null:
        return {};
    case SqlValue::Type::Integer:
        return SqlValue(int64(index));
    case SqlValue::Type::Real:
        return SqlValue(real(index));
    case SqlValue::Type::Text:
        return SqlValue(text(index));
    case SqlValue::Type::Blob: {
        const QByteArrayView view = bytes(index);
        // Copied, because the view ends with the call.
        return SqlValue(QByteArray(view.data(), view.size()));
    }
    }
    return {};
}

} // namespace tessaly
