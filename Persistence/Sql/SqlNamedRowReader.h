#pragma once

#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/Sql/SqlValue.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

namespace tessaly {

// Reads a record's columns by name from a statement that may select more, or only some, of
// its table's columns; a column that was not selected reads as NULL. A value of the wrong
// storage class, or a required one that is NULL, throws SqlError naming the table, the row
// (once setRowId() was called) and the column.
class SqlNamedRowReader {
public:
    SqlNamedRowReader(const SqlStatement &row, QString table)
        : m_row(row)
        , m_table(std::move(table))
    {
    }

    void setRowId(QString id) { m_id = std::move(id); }

    SqlValue value(const char *name) const
    {
        const QString key = QString::fromLatin1(name);
        for (int i = 0; i < m_row.columnCount(); ++i) {
            if (m_row.columnName(i).compare(key, Qt::CaseInsensitive) == 0)
                return m_row.value(i);
        }
        return {};
    }

    [[noreturn]] void corrupt(const char *name, const QString &problem) const
    {
        throw SqlError(SQLITE_ERROR_CODE,
            QStringLiteral("%1 %2: column %3 %4").arg(m_table, m_id, QLatin1String(name), problem));
    }

    std::optional<QString> text(const char *name) const
    {
        const SqlValue v = value(name);
        switch (v.type()) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Text:
            return v.toText();
        case SqlValue::Type::Blob:
            return QString::fromUtf8(v.toBlob());
        default:
            corrupt(name, QStringLiteral("holds a number where text is expected"));
        }
    }

    std::optional<QByteArray> bytes(const char *name) const
    {
        const SqlValue v = value(name);
        switch (v.type()) {
        case SqlValue::Type::Null:
            return std::nullopt;
        case SqlValue::Type::Blob:
            return v.toBlob();
        case SqlValue::Type::Text:
            return v.toText().toUtf8();
        default:
            corrupt(name, QStringLiteral("holds a number where bytes are expected"));
        }
    }

    std::optional<int64_t> integer(const char *name) const
    {
        const SqlValue v = value(name);
        if (v.type() == SqlValue::Type::Null)
            return std::nullopt;
        if (v.type() == SqlValue::Type::Integer)
            return v.toInt64();
        if (v.type() == SqlValue::Type::Real && std::trunc(v.toDouble()) == v.toDouble())
            return int64_t(v.toDouble());
        corrupt(name, QStringLiteral("is not an integer"));
    }

    int64_t requiredInteger(const char *name) const
    {
        if (std::optional<int64_t> found = integer(name))
            return *found;
        corrupt(name, QStringLiteral("is NULL or missing"));
    }

    bool boolean(const char *name) const { return requiredInteger(name) != 0; }

    QString requiredText(const char *name) const
    {
        if (std::optional<QString> found = text(name))
            return *found;
        corrupt(name, QStringLiteral("is NULL or missing"));
    }

private:
    // SQLITE_ERROR, without making every includer see sqlite3.h.
    static constexpr int SQLITE_ERROR_CODE = 1;

    const SqlStatement &m_row;
    QString m_table;
    QString m_id = QStringLiteral("?");
};

} // namespace tessaly
