#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

namespace tessaly {

// One SQLite value in one of its storage classes: NULL, INTEGER, REAL, TEXT or BLOB.
// Used where the class is only known at run time: results of custom SQL functions and
// generic reads of a column.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };
    // The storage class of SQLite's fundamental datatype code (SQLITE_INTEGER, ...).
    static Type typeOfCode(int sqliteTypeCode);

    SqlValue() = default;
    SqlValue(std::nullptr_t) { }
    SqlValue(int64_t value)
        : m_value(value)
    {
    }
    SqlValue(int value)
        : m_value(int64_t(value))
    {
    }
    SqlValue(bool value)
        : m_value(int64_t(value ? 1 : 0))
    {
    }
    SqlValue(double value)
        : m_value(value)
    {
    }
    SqlValue(QString text)
        : m_value(std::move(text))
    {
    }
    SqlValue(QByteArray blob)
        : m_value(std::move(blob))
    {
    }

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    int64_t toInt64() const { return std::get<int64_t>(m_value); }
    double toDouble() const { return std::get<double>(m_value); }
    const QString &toText() const { return std::get<QString>(m_value); }
    const QByteArray &toBlob() const { return std::get<QByteArray>(m_value); }

    friend bool operator==(const SqlValue &, const SqlValue &) = default;

private:
    std::variant<std::monostate, int64_t, double, QString, QByteArray> m_value;
};

} // namespace tessaly
