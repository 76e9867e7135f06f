/*
 * Holds JSON values as a type tag with one field per kind, and writes them out as UTF-8 text.
 * Arrays and objects sit behind shared pointers; the mutable accessors give a value a container of
 * its own before handing it out, and insert(), remove() and append() go through them. Writing
 * starts at writeJson(), which has a Writer walk the value recursively into one buffer. A number
 * that is not finite stops the walk at each level, and the caller gets an error instead of partial
 * text.
 */
#include "Core/Json.h"
#include "Core/JsonString.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly {

JsonValue::JsonValue()
    : m_type(Type::Null)
{
}

JsonValue::JsonValue(std::nullptr_t)
    : m_type(Type::Null)
{
}

JsonValue::JsonValue(bool value)
    : m_type(Type::Bool)
    , m_bool(value)
{
}

JsonValue::JsonValue(int value)
    : m_type(Type::Int)
    , m_int(value)
{
}

JsonValue::JsonValue(int64_t value)
    : m_type(Type::Int)
    , m_int(value)
{
}

JsonValue::JsonValue(double value)
    : m_type(Type::Double)
    , m_double(value)
{
}

JsonValue::JsonValue(const char *utf8)
    : m_type(Type::String)
    , m_string(QString::fromUtf8(utf8))
{
}

JsonValue::JsonValue(QString value)
    : m_type(Type::String)
    , m_string(std::move(value))
{
}

// An empty array gets a container too, because size(), comparison and writing dereference it
// without a check.
JsonValue::JsonValue(Array value)
    : m_type(Type::Array)
    , m_array(std::make_shared<Array>(std::move(value)))
{
}

JsonValue::JsonValue(Object value)
    : m_type(Type::Object)
{
    // Keys must be unique; a caller handing in duplicates gets "last wins", as the parser does.
    Object unique;
    unique.reserve(value.size());
    for (auto &member : value) {
        // A later duplicate takes over the first one's place: a=1, b=2, a=3 becomes a=3, b=2. The
        // search is linear, so the cost grows with the square of the member count.
        auto it = std::find_if(
            unique.begin(), unique.end(), [&](const Member &m) { return m.first == member.first; });
        if (it != unique.end())
            it->second = std::move(member.second);
        else
            unique.push_back(std::move(member));
    }
    m_object = std::make_shared<Object>(std::move(unique));
}

std::optional<bool> JsonValue::toBool() const
{
    if (m_type != Type::Bool)
        return std::nullopt;
    return m_bool;
}

// Accepts a double when it is a whole number in range: 3.0 gives 3, 3.5 gives nothing.
std::optional<int64_t> JsonValue::toInt() const
{
    if (m_type == Type::Int)
        return m_int;
    if (m_type != Type::Double || !std::isfinite(m_double) || std::trunc(m_double) != m_double)
        return std::nullopt;
    // 2^63 is exactly representable and is the first double beyond int64.
    if (m_double < -9223372036854775808.0 || m_double >= 9223372036854775808.0)
        return std::nullopt;
    // The range check has to come first, since casting a double outside int64 is undefined
    // behaviour.
    return static_cast<int64_t>(m_double);
}

std::optional<double> JsonValue::toDouble() const
{
    if (m_type == Type::Double)
        return m_double;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (m_type == Type::Int)
        return static_cast<double>(m_int);
    return std::nullopt;
}

std::optional<QString> JsonValue::toString() const
{
    if (m_type != Type::String)
        return std::nullopt;
    return m_string;
}

// The pointer is borrowed and lasts only as long as some value holds the container.
const JsonValue::Array *JsonValue::toArray() const
{
    return m_type == Type::Array ? m_array.get() : nullptr;
}

const JsonValue::Object *JsonValue::toObject() const
{
    return m_type == Type::Object ? m_object.get() : nullptr;
}

JsonValue::Array *JsonValue::toArray()
{
    if (m_type != Type::Array)
        return nullptr;
    // Another value may hold the same container, and a write would show up there too, so a shared
    // one is cloned first. Do not keep the returned pointer across a copy of this value: the
    // container may be shared again by then.
    if (m_array.use_count() > 1)
        m_array = std::make_shared<Array>(*m_array);
    return m_array.get();
}

JsonValue::Object *JsonValue::toObject()
{
    if (m_type != Type::Object)
        return nullptr;
    if (m_object.use_count() > 1)
        m_object = std::make_shared<Object>(*m_object);
    return m_object.get();
}

// Returns null both for a missing key and for a value that is not an object. The pointer leads
// into the member list, so an insert or a remove can invalidate it.
const JsonValue *JsonValue::find(QStringView key) const
{
    const Object *object = toObject();
    if (!object)
        return nullptr;
    for (const auto &member : *object) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

// Replaces the value of an existing key in place, so the member keeps its position; a new key goes
// to the end. On anything but an object the call does nothing, and null is not turned into an
// object.
void JsonValue::insert(QString key, JsonValue value)
{
    Object *object = toObject();
    if (!object)
        return;
    for (auto &member : *object) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    object->emplace_back(std::move(key), std::move(value));
}

bool JsonValue::remove(QStringView key)
{
    Object *object = toObject();
    if (!object)
        return false;
    auto it = std::find_if(object->begin(), object->end(), [&](const Member &m) { return m.first == key; });
    if (it == object->end())
        return false;
    // Erasing shifts the later members down, so the order of the rest is kept.
    object->erase(it);
    return true;
}

// The value is dropped without notice when this is not an array.
void JsonValue::append(JsonValue value)
{
    if (Array *array = toArray())
        array->push_back(std::move(value));
}

// Counts elements or members; every other type gives 0, a string included.
size_t JsonValue::size() const
{
    if (m_type == Type::Array)
        return m_array->size();
    if (m_type == Type::Object)
        return m_object->size();
    return 0;
}

bool operator==(const JsonValue &a, const JsonValue &b)
{
    // Types must match exactly: the integer 1 and the double 1.0 are unequal, though both are
    // written as "1".
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case JsonValue::Type::Null:
        return true;
    case JsonValue::Type::Bool:
        return a.m_bool == b.m_bool;
    case JsonValue::Type::Int:
        return a.m_int == b.m_int;
    case JsonValue::Type::Double:
        return a.m_double == b.m_double;
    case JsonValue::Type::String:
        return a.m_string == b.m_string;
    case JsonValue::Type::Array:
        return *a.m_array == *b.m_array;
    case JsonValue::Type::Object: {
        // Member order does not count. With equal sizes and unique keys, looking up each member of
        // one side in the other is enough.
        if (a.m_object->size() != b.m_object->size())
            return false;
        for (const auto &member : *a.m_object) {
            const JsonValue *other = b.find(member.first);
            if (!other || !(*other == member.second))
                return false;
        }
        return true;
    }
    }
    return false;
}

JsonWriteOptions JsonWriteOptions::compact()
{
    JsonWriteOptions options;
    options.escapeSlashes = true;
    return options;
}

JsonWriteOptions JsonWriteOptions::prettySorted()
{
    JsonWriteOptions options;
    options.pretty = true;
    // Together these write an object with the members b=2 and a=1 as two indented lines, "a" : 1
    // and then "b" : 2.
    options.indent = 2;
    options.spacedColon = true;
    options.sortKeys = true;
    options.escapeSlashes = true;
    return options;
}

void appendJsonString(QByteArray &out, QStringView text, bool escapeSlashes)
{
    // Plain ASCII without anything to escape, as record names and identifiers are, goes in as
    // it is, without a UTF-8 copy first.
    const bool plain = std::all_of(text.begin(), text.end(), [escapeSlashes](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\' && !(escapeSlashes && u == '/');
    });
    if (plain) {
        const qsizetype at = out.size();
        // Each character here is one byte, plus the two quotes: "abc" adds 5 bytes.
        out.resize(at + text.size() + 2);
        char *write = out.data() + at;
        *write++ = '"';
        for (const QChar c : text)
            *write++ = char(c.unicode());
        *write = '"';
        return;
    }
    appendJsonUtf8(out, text.toUtf8(), escapeSlashes);
}

// Bytes from 0x80 up are copied unchanged, so the output is valid UTF-8 only if the input is.
void appendJsonUtf8(QByteArray &out, QByteArrayView utf8, bool escapeSlashes)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    // Runs of bytes that need no escape go in whole.
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *at = run; at != end; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        const char *escape = nullptr;
        // A template whose last two characters are filled in for control bytes without a short
        // escape. It is declared outside the switch because escape may still point to it when it
        // is appended.
        char control[] = "\\u00XX";
        switch (byte) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '/':
            if (escapeSlashes)
                escape = "\\/";
            break;
        default:
            if (byte < 0x20) {
                // The two halves of the byte become hex digits: 0x1f fills in "1" and "f".
                control[4] = hex[byte >> 4];
                control[5] = hex[byte & 0xf];
                escape = control;
            }
        }
        if (!escape)
            continue;
        // The run before the escaped byte goes out first to keep the order; the next run starts
        // just after that byte.
        out.append(run, at - run);
        out.append(escape);
        run = at + 1;
    }
    out.append(run, end - run);
    out.append('"');
}

namespace {

// Collects the output of one walk over a value. The write methods return false at the first number
// that cannot be written and leave the text so far in the buffer, so take() is only for a walk
// that succeeded.
class Writer {
public:
    explicit Writer(const JsonWriteOptions &options)
        : m_options(options)
    {
    }

    bool write(const JsonValue &value, int level);
    QByteArray take() { return std::move(m_out); }

private:
    void newline(int level);
    void writeString(const QString &text);
    bool writeDouble(double value);
    bool writeArray(const JsonValue::Array &array, int level);
    bool writeObject(const JsonValue::Object &object, int level);

    // Held by reference: the options must outlive the writer.
    const JsonWriteOptions &m_options;
    QByteArray m_out;
};

// Does nothing in compact mode, so callers need not check. Level 2 with an indent of 2 gives a
// line break and four spaces; a negative indent counts as 0.
void Writer::newline(int level)
{
    if (!m_options.pretty)
        return;
    m_out.append('\n');
    m_out.append(QByteArray(qsizetype(level) * std::max(0, m_options.indent), ' '));
}

void Writer::writeString(const QString &text)
{
    appendJsonString(m_out, text, m_options.escapeSlashes);
}

bool Writer::writeDouble(double value)
{
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(value))
        return false;
    // Integral values in the exactly representable range are written as plain integers
    // (1.0 -> "1", 1e15 -> "1000000000000000"); everything else in the shortest form that
    // reads back to the same value ("0.1", "1e+21").
    if (std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0) {
        // The integer cast below loses the sign of zero, so it is written separately.
        if (value == 0 && std::signbit(value))
            m_out.append('-'); // "-0" reads back as negative zero
        m_out.append(QByteArray::number(static_cast<qlonglong>(value)));
        return true;
    }
    char buffer[64];
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    // to_chars also ignores the locale, which keeps the decimal point a ".".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
    return true;
}

bool Writer::writeArray(const JsonValue::Array &array, int level)
{
    m_out.append('[');
    if (array.empty()) {
        // The platform encoder writes an empty container as an empty line in pretty mode.
        if (m_options.pretty) {
            // This break and the one from newline() leave an empty line between the brackets, with
            // the closing one indented to its own level.
            m_out.append('\n');
            newline(level);
        }
        m_out.append(']');
        return true;
    }
    bool first = true;
    for (const auto &element : array) {
        if (!first)
            m_out.append(',');
        first = false;
        newline(level + 1);
        if (!write(element, level + 1))
            return false;
    }
    // Elements are indented one level deeper; the closing bracket returns to the level of the
    // array itself.
    newline(level);
    m_out.append(']');
    return true;
}

bool Writer::writeObject(const JsonValue::Object &object, int level)
{
    m_out.append('{');
    if (object.empty()) {
        if (m_options.pretty) {
            m_out.append('\n');
            newline(level);
        }
        m_out.append('}');
        return true;
    }
    // Sorting rearranges pointers, so the object keeps its own order and no member values are
    // copied.
    std::vector<const JsonValue::Member *> members;
    members.reserve(object.size());
    for (const auto &member : object)
        members.push_back(&member);
    if (m_options.sortKeys) {
        // UTF-8 byte order is code-point order (UTF-16 order is not, beyond the BMP).
        std::vector<std::pair<QByteArray, const JsonValue::Member *>> keyed;
        // Each key is converted once here instead of at every comparison.
        keyed.reserve(members.size());
        for (const auto *member : members)
            keyed.emplace_back(member->first.toUtf8(), member);
        // Compares bytes: U+FFFD (EF ...) comes before U+1F600 (F0 ...), while UTF-16 order would
        // put the surrogate D83D first.
        std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            members[i] = keyed[i].second;
    }
    bool first = true;
    for (const auto *member : members) {
        if (!first)
            m_out.append(',');
        first = false;
        newline(level + 1);
        writeString(member->first);
        m_out.append(m_options.spacedColon ? " : " : ":");
        if (!write(member->second, level + 1))
            return false;
    }
    newline(level);
    m_out.append('}');
    return true;
}

// Each accessor result is dereferenced unchecked because the case has already established the
// type.
bool Writer::write(const JsonValue &value, int level)
{
    switch (value.type()) {
    case JsonValue::Type::Null:
        m_out.append("null");
        return true;
    case JsonValue::Type::Bool:
        m_out.append(*value.toBool() ? "true" : "false");
        return true;
    case JsonValue::Type::Int:
        // Integers do not pass through double, so all 64 bits are kept.
        m_out.append(QByteArray::number(static_cast<qlonglong>(*value.toInt())));
        return true;
    case JsonValue::Type::Double:
        return writeDouble(*value.toDouble());
    case JsonValue::Type::String:
        writeString(*value.toString());
        return true;
    case JsonValue::Type::Array:
        return writeArray(*value.toArray(), level);
    case JsonValue::Type::Object:
        return writeObject(*value.toObject(), level);
    }
    return false;
}

} // namespace

Result<QByteArray> writeJson(const JsonValue &value, const JsonWriteOptions &options)
{
    Writer writer(options);
    // On failure the half-written buffer goes away with the writer.
    if (!writer.write(value, 0))
        return makeError(QStringLiteral("writeJson: a number is not finite and cannot be written"));
    return writer.take();
}

} // namespace tessaly
