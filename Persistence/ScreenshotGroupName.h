#pragma once

#include "Core/Json.h"
#include "Core/Result.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <functional>

namespace tessaly {

class SqlStatement;

// One row of "screenshot_group": the generated name of a stack of similar screenshots, kept so
// that a stack keeps its name across launches and the language model is asked once per group
// key. Only the most recently named groups are kept (AppDatabase::upsertGroupName).
struct ScreenshotGroupName {
    static constexpr const char *databaseTableName = "screenshot_group";

    QString groupKey; // the primary key
    QString name;
    // When the name was last stored; written as the database date text, so that ordering by
    // the column orders by time.
    QDateTime updatedAt;

    ScreenshotGroupName() = default;
    ScreenshotGroupName(QString groupKey, QString name, QDateTime updatedAt)
        : groupKey(std::move(groupKey))
        , name(std::move(name))
        , updatedAt(std::move(updatedAt))
    {
    }

    const QString &id() const { return groupKey; }

    // Keyed form: "groupKey", "name", "updatedAt" (seconds since 2001-01-01), all required.
    JsonValue toJson() const;
    static Result<ScreenshotGroupName> fromJson(const JsonValue &json);

    // Reads the statement's current row by column name. Throws SqlError when a column is
    // missing, NULL or (for updatedAt) not a date.
    static ScreenshotGroupName fromRow(const SqlStatement &row);

    friend bool operator==(const ScreenshotGroupName &, const ScreenshotGroupName &) = default;
};

size_t qHash(const ScreenshotGroupName &group, size_t seed = 0) noexcept;

} // namespace tessaly

template<>
struct std::hash<tessaly::ScreenshotGroupName> {
    size_t operator()(const tessaly::ScreenshotGroupName &group) const noexcept
    {
        return tessaly::qHash(group);
    }
};
