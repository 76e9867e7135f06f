#pragma once

#include "Core/DateText.h"
#include "Core/Json.h"
#include "Core/Result.h"
#include "Core/Uuid.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The keyed JSON form shared by the record types: keys equal the field names, written in
// declaration order; an absent optional is left out; a required key that is missing or has
// the wrong type fails the whole record; null reads as absent; unknown keys are ignored.
// Timestamps are seconds since 2001-01-01 UTC, bytes are base64 text, UUIDs upper-case text.
namespace tessaly::keyed {

// Converts one value to and from JSON. Records supply toJson() and a static fromJson().
template<class T>
struct Coder {
    static JsonValue encode(const T &value) { return value.toJson(); }
    static Result<T> decode(const JsonValue &json) { return T::fromJson(json); }
};

template<>
struct Coder<QString> {
    static JsonValue encode(const QString &value) { return JsonValue(value); }
    static Result<QString> decode(const JsonValue &json)
    {
        if (std::optional<QString> text = json.toString())
            return *std::move(text);
        return makeError(QStringLiteral("expected a string"));
    }
};

template<>
struct Coder<bool> {
    static JsonValue encode(bool value) { return JsonValue(value); }
    static Result<bool> decode(const JsonValue &json)
    {
        if (std::optional<bool> flag = json.toBool())
            return *flag;
        return makeError(QStringLiteral("expected a Boolean"));
    }
};

template<>
struct Coder<int64_t> {
    static JsonValue encode(int64_t value) { return JsonValue(value); }
    static Result<int64_t> decode(const JsonValue &json)
    {
        if (std::optional<int64_t> number = json.toInt())
            return *number;
        return makeError(QStringLiteral("expected a 64-bit integer"));
    }
};

template<>
struct Coder<double> {
    static JsonValue encode(double value) { return JsonValue(value); }
    static Result<double> decode(const JsonValue &json)
    {
        if (std::optional<double> number = json.toDouble())
            return *number;
        return makeError(QStringLiteral("expected a number"));
    }
};

template<>
struct Coder<float> {
    // Written as the double whose shortest text is the float's shortest text (0.9f as 0.9, not
    // the widened 0.8999999761581421); it reads back as the same float.
    static JsonValue encode(float value)
    {
        double widened = value;
        if (std::isfinite(value)) {
            char buffer[64];
            const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
            std::from_chars(buffer, written.ptr, widened);
        }
        return JsonValue(widened);
    }
    static Result<float> decode(const JsonValue &json)
    {
        const std::optional<double> number = json.toDouble();
        if (!number)
            return makeError(QStringLiteral("expected a number"));
        if (std::isfinite(*number) && std::fabs(*number) > double(FLT_MAX))
            return makeError(QStringLiteral("number does not fit a 32-bit float"));
        return float(*number);
    }
};

template<>
struct Coder<QByteArray> {
    static JsonValue encode(const QByteArray &value)
    {
        return JsonValue(QString::fromLatin1(value.toBase64()));
    }
    static Result<QByteArray> decode(const JsonValue &json)
    {
        const std::optional<QString> text = json.toString();
        if (!text)
            return makeError(QStringLiteral("expected base64 text"));
        QByteArray::FromBase64Result bytes
            = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes || text->size() % 4 != 0)
            return makeError(QStringLiteral("invalid base64 text"));
        return std::move(*bytes);
    }
};

template<>
struct Coder<QDateTime> {
    static JsonValue encode(const QDateTime &value) { return JsonValue(referenceDateSeconds(value)); }
    static Result<QDateTime> decode(const JsonValue &json)
    {
        const std::optional<double> seconds = json.toDouble();
        if (!seconds)
            return makeError(QStringLiteral("expected a date as seconds since 2001-01-01"));
        QDateTime when = dateFromReferenceSeconds(*seconds);
        if (!when.isValid())
            return makeError(QStringLiteral("date out of range"));
        return when;
    }
};

template<>
struct Coder<QUuid> {
    static JsonValue encode(const QUuid &value) { return JsonValue(uuidText(value)); }
    static Result<QUuid> decode(const JsonValue &json)
    {
        const std::optional<QString> text = json.toString();
        if (!text)
            return makeError(QStringLiteral("expected a UUID string"));
        if (std::optional<QUuid> id = parseUuid(*text))
            return *id;
        return makeError(QStringLiteral("invalid UUID string"));
    }
};

template<class T>
struct Coder<std::vector<T>> {
    static JsonValue encode(const std::vector<T> &values)
    {
        JsonValue::Array array;
        array.reserve(values.size());
        for (const T &value : values)
            array.push_back(Coder<T>::encode(value));
        return JsonValue(std::move(array));
    }
    // Strict: one element that does not decode fails the whole array.
    static Result<std::vector<T>> decode(const JsonValue &json)
    {
        const JsonValue::Array *array = json.toArray();
        if (!array)
            return makeError(QStringLiteral("expected an array"));
        std::vector<T> values;
        values.reserve(array->size());
        for (size_t i = 0; i < array->size(); ++i) {
            Result<T> element = Coder<T>::decode((*array)[i]);
            if (!element)
                return makeError(QStringLiteral("[%1]: %2").arg(i).arg(element.error().message));
            values.push_back(std::move(element).value());
        }
        return values;
    }
};

// Reads the fields of one record. The first failure is kept and later reads do nothing, so a
// record reads all its fields and checks ok() once at the end.
class Decoder {
public:
    Decoder(const JsonValue &json, QString recordName)
        : m_object(json.toObject() ? &json : nullptr)
        , m_recordName(std::move(recordName))
    {
        if (!m_object)
            fail(QStringLiteral("expected an object"));
    }

    bool ok() const { return !m_error.has_value(); }
    Error error() const { return m_error.value_or(Error {}); }

    void fail(const QString &message)
    {
        if (!m_error)
            m_error = makeError(m_recordName + QStringLiteral(": ") + message);
    }

    // The value under the key; nullptr when the key is missing, its value is null, or the
    // decoding has already failed.
    const JsonValue *value(QStringView key) const
    {
        if (m_error)
            return nullptr;
        const JsonValue *found = m_object->find(key);
        return found && !found->isNull() ? found : nullptr;
    }

    template<class T>
    void read(QStringView key, T &out)
    {
        if (m_error)
            return;
        const JsonValue *found = value(key);
        if (!found) {
            fail(QStringLiteral("missing required key \"%1\"").arg(key));
            return;
        }
        if (std::optional<T> decoded = decode<T>(key, *found))
            out = *std::move(decoded);
    }

    template<class T>
    void readOptional(QStringView key, std::optional<T> &out)
    {
        out.reset();
        if (const JsonValue *found = value(key))
            out = decode<T>(key, *found);
    }

private:
    template<class T>
    std::optional<T> decode(QStringView key, const JsonValue &json)
    {
        Result<T> decoded = Coder<T>::decode(json);
        if (!decoded) {
            fail(QStringLiteral("\"%1\": %2").arg(key, decoded.error().message));
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    const JsonValue *m_object;
    QString m_recordName;
    std::optional<Error> m_error;
};

// Writes the fields of one record in the order they are given.
class Encoder {
public:
    template<class T>
    void write(const QString &key, const T &value)
    {
        m_object.emplace_back(key, Coder<T>::encode(value));
    }

    template<class T>
    void writeOptional(const QString &key, const std::optional<T> &value)
    {
        if (value)
            write(key, *value);
    }

    JsonValue take() { return JsonValue(std::move(m_object)); }

private:
    JsonValue::Object m_object;
};

} // namespace tessaly::keyed
