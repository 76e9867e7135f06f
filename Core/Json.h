#pragma once

#include "Core/Result.h"

#include <QByteArray>
#include <QString>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaly {

// A JSON value that keeps what the stored and exchanged formats need and QJsonValue loses:
// the order of an object's keys as written, and 64-bit integers exactly (an integer literal
// that fits in int64 stays an integer; anything else is a double).
class JsonValue {
public:
    enum class Type { Null, Bool, Int, Double, String, Array, Object };
    using Array = std::vector<JsonValue>;
    using Member = std::pair<QString, JsonValue>;
    using Object = std::vector<Member>; // in insertion order; keys unique

    JsonValue();
    JsonValue(std::nullptr_t);
    JsonValue(bool value);
    JsonValue(int value);
    JsonValue(int64_t value);
    // Other integer types (qint64, unsigned, size_t...): an unsigned value beyond int64
    // becomes a double.
    template<std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, int> && !std::same_as<T, int64_t>) JsonValue(T value)
        : JsonValue(fromInteger(value))
    {
    }
    JsonValue(double value);
    JsonValue(const char *utf8);
    JsonValue(QString value);
    JsonValue(Array value);
    JsonValue(Object value);

    static JsonValue array() { return JsonValue(Array {}); }
    static JsonValue object() { return JsonValue(Object {}); }

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    bool isBool() const { return m_type == Type::Bool; }
    bool isInt() const { return m_type == Type::Int; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isNumber() const { return m_type == Type::Int || m_type == Type::Double; }
    bool isString() const { return m_type == Type::String; }
    bool isArray() const { return m_type == Type::Array; }
    bool isObject() const { return m_type == Type::Object; }

    // Typed reads: absent when the value has another type. toDouble accepts integers;
    // toInt accepts a double only when it holds an integral value within int64.
    std::optional<bool> toBool() const;
    std::optional<int64_t> toInt() const;
    std::optional<double> toDouble() const;
    std::optional<QString> toString() const;
    const Array *toArray() const;
    const Object *toObject() const;
    Array *toArray();
    Object *toObject();

    // Object access. find() gives nullptr for a missing key (or a non-object).
    const JsonValue *find(QStringView key) const;
    bool contains(QStringView key) const { return find(key) != nullptr; }
    // Appends the member, or replaces the value of an existing key in place.
    void insert(QString key, JsonValue value);
    bool remove(QStringView key);

    // Array access.
    void append(JsonValue value);
    size_t size() const; // elements of an array, members of an object, else 0

    // Structural equality; object members compare in order-independent fashion.
    friend bool operator==(const JsonValue &a, const JsonValue &b);

private:
    template<class T>
    static JsonValue fromInteger(T value)
    {
        if constexpr (std::is_unsigned_v<T>) {
            if (value > static_cast<std::make_unsigned_t<int64_t>>(INT64_MAX))
                return JsonValue(static_cast<double>(value));
        }
        return JsonValue(static_cast<int64_t>(value));
    }

    Type m_type;
    bool m_bool = false;
    int64_t m_int = 0;
    double m_double = 0;
    QString m_string;
    std::shared_ptr<Array> m_array; // copy-on-write
    std::shared_ptr<Object> m_object; // copy-on-write
};

struct JsonWriteOptions {
    bool pretty = false; // newlines and indentation
    int indent = 2; // spaces per level when pretty
    bool spacedColon = false; // " : " between key and value instead of ":"
    bool sortKeys = false; // keys in code-point order instead of insertion order
    bool escapeSlashes = false; // write "/" as "\/"

    // The layout of the platform encoder the stored formats were defined with:
    // compact, keys as inserted, "/" escaped.
    static JsonWriteOptions compact();
    // Its pretty, sorted layout: two-space indent, " : ", sorted keys, "/" escaped. As that
    // encoder does, a pretty empty array or object spans an empty line: "[\n\n]", with the
    // closing bracket at the container's own indentation.
    static JsonWriteOptions prettySorted();
};

// Serialises a value. Non-finite doubles cannot be written: the result is an Error.
// Doubles use the shortest text that reads back to the same value; integral doubles up to
// 2^53 in magnitude are written as plain integers (1.0 -> "1", 1e15 -> "1000000000000000").
Result<QByteArray> writeJson(const JsonValue &value, const JsonWriteOptions &options = {});

// Parses one JSON text (RFC 8259), whole: trailing non-space is an error. The parser is
// meant for outside input: it bounds nesting depth and never reads past the buffer.
Result<JsonValue> parseJson(QByteArrayView utf8, int maxDepth = 256);

} // namespace tessaly
