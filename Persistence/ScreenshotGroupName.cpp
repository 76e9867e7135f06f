/*
 * Converts a group name between its database row, its JSON form and a hash value. Rows are read
 * strictly: each column is looked up by name, and a value of the wrong kind ends in corrupt(),
 * which throws. JSON problems come back as a Result error instead.
 */
#include "Persistence/ScreenshotGroupName.h"

#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"
#include "VisionTypes/KeyedCoding.h"
#include "VisionTypes/RecordEquality.h"

#include <sqlite3.h>

namespace tessaly {

namespace {

// Returns the first column whose name matches, ignoring case. An absent column gives a default
// value, which the callers reject just as they reject NULL.
SqlValue columnValue(const SqlStatement &row, const char *name)
{
    const QString key = QString::fromLatin1(name);
    for (int i = 0; i < row.columnCount(); ++i) {
        if (row.columnName(i).compare(key, Qt::CaseInsensitive) == 0)
            return row.value(i);
    }
    return {};
}

[[noreturn]] void corrupt(const QString &groupKey, const char *column, const char *problem)
{
    // The three-argument arg() substitutes in a single pass, so a group key that itself contains
    // "%2" stays intact in the message.
    throw SqlError(SQLITE_ERROR,
        QStringLiteral("screenshot_group %1: column %2 %3")
            .arg(groupKey, QLatin1String(column), QLatin1String(problem)));
}

// Takes text, or a blob read as UTF-8; numbers are refused rather than converted.
QString requiredText(const SqlStatement &row, const QString &groupKey, const char *column)
{
    const SqlValue value = columnValue(row, column);
    if (value.type() == SqlValue::Type::Text)
        return value.toText();
    if (value.type() == SqlValue::Type::Blob)
        return QString::fromUtf8(value.toBlob());
    corrupt(groupKey, column, "is not text");
}

} // namespace

JsonValue ScreenshotGroupName::toJson() const
{
    keyed::Encoder out;
    out.write(QStringLiteral("groupKey"), groupKey);
    out.write(QStringLiteral("name"), name);
    out.write(QStringLiteral("updatedAt"), updatedAt);
    return out.take();
}

Result<ScreenshotGroupName> ScreenshotGroupName::fromJson(const JsonValue &json)
{
    keyed::Decoder in(json, QStringLiteral("ScreenshotGroupName"));
    ScreenshotGroupName group;
    in.read(u"groupKey", group.groupKey);
    in.read(u"name", group.name);
    in.read(u"updatedAt", group.updatedAt);
    // One check covers all three reads; on failure the partly filled group is dropped.
    if (!in.ok())
        return in.error();
    return group;
}

ScreenshotGroupName ScreenshotGroupName::fromRow(const SqlStatement &row)
{
    ScreenshotGroupName group;
    // The key is not known yet, so an error here names the group "?"; later errors carry the real
    // key.
    group.groupKey = requiredText(row, QStringLiteral("?"), "groupKey");
    group.name = requiredText(row, group.groupKey, "name");
    const std::optional<QDateTime> updatedAt = ScreenshotRow::dateFromValue(columnValue(row, "updatedAt"));
    if (!updatedAt)
        corrupt(group.groupKey, "updatedAt", "is not a date");
    group.updatedAt = *updatedAt;
    return group;
}

size_t qHash(const ScreenshotGroupName &group, size_t seed) noexcept
{
    seed = hashCombine(seed, ::qHash(group.groupKey));
    seed = hashCombine(seed, ::qHash(group.name));
    return hashCombine(seed, ::qHash(group.updatedAt));
}

} // namespace tessaly
