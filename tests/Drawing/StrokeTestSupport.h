/*
 * Gives the drawing tests their JSON helpers: parsing literals, building a small stroke object,
 * and turning values back into text or key lists for comparison. parsed and compactText record a
 * failure through EXPECT and then return an empty value, so the calling test runs on. PrintTo sits
 * in the namespace of JsonValue because GoogleTest finds it by argument-dependent lookup.
 */
#pragma once

#include "Drawing/Stroke.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace tessaly {

// Readable failure messages for JSON values.
inline void PrintTo(const JsonValue &value, std::ostream *out)
{
    const Result<QByteArray> text = writeJson(value, JsonWriteOptions::compact());
    *out << (text.ok() ? text->toStdString() : std::string("<unwritable JSON>"));
}

} // namespace tessaly

namespace tessaly::test {

inline JsonValue parsed(const char *text)
{
    Result<JsonValue> json = parseJson(QByteArrayView(text));
    EXPECT_TRUE(json.ok()) << text;
    return json.ok() ? *json : JsonValue();
}

// A complete, valid stroke object with only the required keys.
inline JsonValue minimalStrokeJson(const char *tool = "pen")
{
    JsonValue json = parsed(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
        "points":[{"x":0.1,"y":0.2,"pressure":1},{"x":0.5,"y":0.75,"pressure":0.5}],
        "color":{"red":1,"green":0.231,"blue":0.188,"alpha":1},"lineWidth":3})");
    json.insert(QStringLiteral("tool"), JsonValue(tool));
    return json;
}

inline QString keysOf(const JsonValue &object)
{
    QStringList keys;
    // A value that is not an object leaves the list empty and gives an empty string; members a and
    // b give "a,b".
    if (const JsonValue::Object *members = object.toObject()) {
        for (const auto &member : *members)
            keys << member.first;
    }
    return keys.join(u',');
}

inline QString compactText(const JsonValue &json)
{
    Result<QByteArray> text = writeJson(json, JsonWriteOptions::compact());
    EXPECT_TRUE(text.ok());
    return text.ok() ? QString::fromUtf8(*text) : QString();
}

} // namespace tessaly::test
