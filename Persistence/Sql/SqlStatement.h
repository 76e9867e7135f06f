#pragma once

#include "Persistence/Sql/SqlValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

// One prepared statement: bind, step, read columns. The only way the program talks to
// SQLite, so that binding, errors and column reads follow one set of rules:
// - parameters are 1-based, as in SQLite; an absent optional binds NULL;
// - a QString binds TEXT (UTF-8), a QByteArray binds a BLOB, a bool binds 0 or 1, a QUuid
//   binds its canonical upper-case text;
// - every failure throws SqlError with the connection's extended result code.
// A statement belongs to the connection (and thread) that prepared it.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const QString &sql);
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;
    ~SqlStatement();

    const QString &sql() const { return m_sql; }
    sqlite3_stmt *handle() const { return m_stmt; }
    bool isReadOnly() const;

    // Binding.
    void bindNull(int index);
    void bind(int index, std::nullptr_t) { bindNull(index); }
    void bind(int index, int64_t value);
    void bind(int index, int value) { bind(index, int64_t(value)); }
    void bind(int index, long long value) { bind(index, int64_t(value)); }
    void bind(int index, bool value) { bind(index, int64_t(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, const QString &text);
    void bind(int index, const char *utf8Text);
    void bind(int index, const QByteArray &blob);
    void bind(int index, const QUuid &id);
    void bind(int index, const SqlValue &value);
    template<class T>
    void bind(int index, const std::optional<T> &value)
    {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }
    // Binds a named parameter (":name", "@name" or "$name", prefix included).
    template<class T>
    void bindNamed(const char *name, const T &value)
    {
        bind(parameterIndex(name), value);
    }
    // Binds the arguments to parameters 1, 2, ... in order.
    template<class... A>
    void bindAll(const A &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
    }
    // Binds each element of values to consecutive parameters from firstIndex on (an IN list).
    template<class Range>
    void bindRange(int firstIndex, const Range &values)
    {
        int index = firstIndex;
        for (const auto &value : values)
            bind(index++, value);
    }
    // "?, ?, ?" with count parameters, for an IN list of bound values.
    static QString placeholders(int count);
    int parameterIndex(const char *name) const;
    int parameterCount() const;

    // Rewinds the statement and clears its bindings, so it can run again.
    void reset();

    // Runs one step: true when a row is ready to read, false when the statement is done.
    bool step();
    // Runs the statement to completion, discarding rows; returns the number of rows it changed.
    int execute();

    // Columns of the current row (0-based index, or name as the statement names it).
    int columnCount() const;
    QString columnName(int index) const;
    int columnIndex(const QString &name) const; // throws when the statement has no such column
    SqlValue::Type columnType(int index) const;
    bool isNull(int index) const;
    int64_t int64(int index) const;
    double real(int index) const;
    bool boolean(int index) const { return int64(index) != 0; }
    QString text(int index) const;
    // The column's text as SQLite holds it, without a copy: valid until the next step, reset or
    // read of the same column in another form.
    QByteArrayView utf8(int index) const;
    QByteArray blob(int index) const;
    SqlValue value(int index) const;

    // Typed reads: int64_t, int, bool, double, QString, QByteArray, SqlValue, or std::optional of
    // one of them (NULL gives nullopt; a non-optional read of NULL gives 0, empty or false).
    template<class T>
    T column(int index) const;
    template<class T>
    T column(const QString &name) const
    {
        return column<T>(columnIndex(name));
    }

private:
    [[noreturn]] void fail(int resultCode) const;
    void check(int resultCode) const;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    mutable QHash<QString, int> m_columnIndexes;
};

namespace detail {
template<class T>
struct IsOptional : std::false_type {
};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Value = T;
};
} // namespace detail

template<class T>
T SqlStatement::column(int index) const
{
    if constexpr (detail::IsOptional<T>::value) {
        if (isNull(index))
            return std::nullopt;
        return column<typename detail::IsOptional<T>::Value>(index);
    } else if constexpr (std::is_same_v<T, bool>) {
        return boolean(index);
    } else if constexpr (std::is_same_v<T, int>) {
        return int(int64(index));
    } else if constexpr (std::is_integral_v<T>) {
        return T(int64(index));
    } else if constexpr (std::is_same_v<T, double>) {
        return real(index);
    } else if constexpr (std::is_same_v<T, QString>) {
        return text(index);
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return blob(index);
    } else if constexpr (std::is_same_v<T, SqlValue>) {
        return value(index);
    } else {
        static_assert(sizeof(T) == 0, "no column read for this type");
    }
}

} // namespace tessaly
