/*
 * Turns a screenshot record into the small value that scripts and launchers receive, chooses the
 * two lines a list shows for it, and carries it to and from JSON. makeScreenshotAppEntity() fills
 * the value from the record; toJson() and fromJson() mirror each other key by key, so a key
 * changed in one must change in the other.
 */
#include "tessaly/Intents/ScreenshotAppEntity.h"

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "tessaly/Detail/ScreenshotSourceName.h"

namespace tessaly {

// The title's date is the day in the machine's own time zone: a screenshot taken at 23:30 UTC
// carries the next day's date at UTC+2.
ScreenshotAppEntity makeScreenshotAppEntity(const Screenshot &screenshot, const QLocale &locale)
{
    ScreenshotAppEntity entity;
    entity.id = screenshot.id();
    entity.createdAt = screenshot.createdAt;
    entity.isShared = screenshot.isShared;
    entity.source = toString(screenshot.source);
    // The title names the kind of device in the words the rest of the program uses ("Computer",
    // "Phone"), not the stored source word, which names another platform's products.
    entity.title = ScreenshotSourceName::of(screenshot.source) + QStringLiteral(" \u00B7 ")
        + abbreviatedDateText(screenshot.createdAt.toLocalTime().date(), locale);
    if (screenshot.deviceMetadata && screenshot.deviceMetadata->capturedAppName)
        entity.appName = *screenshot.deviceMetadata->capturedAppName;
    return entity;
}

QString ScreenshotAppEntity::displayTitle() const
{
    return appName && !appName->isEmpty() ? *appName : title;
}

// Pairs with displayTitle() under the same condition, so the title appears exactly once across the
// two lines. An appName of "" counts as none here, though toJson() still writes it.
QString ScreenshotAppEntity::subtitle() const
{
    return appName && !appName->isEmpty() ? title : QString();
}

QJsonObject ScreenshotAppEntity::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), uuidText(id) },
        { QStringLiteral("title"), title },
        { QStringLiteral("source"), source },
        { QStringLiteral("createdAt"), createdAt.toUTC().toString(Qt::ISODateWithMs) },
        { QStringLiteral("isShared"), isShared },
    };
    if (appName)
        object.insert(QStringLiteral("appName"), *appName);
    return object;
}

// Only an unreadable id rejects the object. Other missing fields give empty strings, an invalid
// createdAt or isShared false.
std::optional<ScreenshotAppEntity> ScreenshotAppEntity::fromJson(const QJsonObject &object)
{
    const std::optional<QUuid> id = parseUuid(object.value(QStringLiteral("id")).toString());
    if (!id)
        return std::nullopt;
    ScreenshotAppEntity entity;
    entity.id = *id;
    entity.title = object.value(QStringLiteral("title")).toString();
    entity.source = object.value(QStringLiteral("source")).toString();
    entity.createdAt
        = QDateTime::fromString(object.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
    if (object.contains(QStringLiteral("appName")))
        entity.appName = object.value(QStringLiteral("appName")).toString();
    entity.isShared = object.value(QStringLiteral("isShared")).toBool();
    return entity;
}

} // namespace tessaly
