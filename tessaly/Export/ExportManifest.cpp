/*
 * Turns the facts about an export into the manifest's JSON text. A record copies what it needs
 * from a screenshot and its snapshot when it is constructed; encodedJSON() later builds one JSON
 * tree from the records and the header fields and writes it out. Keys are sorted by the writer, so
 * the order of the inserts has no effect on the result. The counts are written as the caller set
 * them and are not compared with the records.
 */
#include "tessaly/Export/ExportManifest.h"

#include "Core/Json.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"

#include <QLocale>
#include <QUuid>

#include <stdexcept>

namespace tessaly {

namespace {

void insertOptional(JsonValue &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Dates take the same text form as the required ones, through dateText().
void insertOptional(JsonValue &object, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        object.insert(key, ExportManifest::dateText(*value));
}

// An empty list gives an empty array, not a missing key.
JsonValue stringArray(const std::vector<QString> &values)
{
    JsonValue array = JsonValue::array();
    for (const QString &value : values)
        array.append(value);
    return array;
}

JsonValue recordJson(const ExportedScreenshotMetadata &record)
{
    JsonValue object = JsonValue::object();
    object.insert(QStringLiteral("id"), record.id);
    object.insert(QStringLiteral("source"), record.source);
    object.insert(QStringLiteral("createdAt"), ExportManifest::dateText(record.createdAt));
    object.insert(QStringLiteral("width"), record.width);
    object.insert(QStringLiteral("height"), record.height);
    insertOptional(object, QStringLiteral("generatedName"), record.generatedName);
    object.insert(QStringLiteral("isPrivate"), record.isPrivate);
    object.insert(QStringLiteral("syncState"), record.syncState);
    insertOptional(object, QStringLiteral("ocrText"), record.ocrText);
    // Tags that are present but empty are written as an empty array; only unset tags leave the key
    // out.
    if (record.tags)
        object.insert(QStringLiteral("tags"), stringArray(*record.tags));
    insertOptional(object, QStringLiteral("editedAt"), record.editedAt);
    insertOptional(object, QStringLiteral("trashedAt"), record.trashedAt);
    object.insert(QStringLiteral("files"), stringArray(record.files));
    object.insert(QStringLiteral("hasAnnotations"), record.hasAnnotations);
    object.insert(QStringLiteral("redacted"), record.redacted);
    insertOptional(object, QStringLiteral("deviceMake"), record.deviceMake);
    insertOptional(object, QStringLiteral("deviceModel"), record.deviceModel);
    return object;
}

} // namespace

// QUuid gives lower-case text, hence toUpper() for the id. hasAnnotations is false both for
// missing annotations and for an empty list of them.
ExportedScreenshotMetadata::ExportedScreenshotMetadata(
    const Screenshot &screenshot, const RedactionSafeScreenshotSnapshot &snapshot, std::vector<QString> files)
    : id(screenshot.id().toString(QUuid::WithoutBraces).toUpper())
    , source(toString(screenshot.source))
    , createdAt(screenshot.createdAt)
    , width(screenshot.width)
    , height(screenshot.height)
    , generatedName(snapshot.safeGeneratedName)
    , isPrivate(screenshot.isPrivate)
    , syncState(toString(screenshot.syncState))
    , ocrText(snapshot.safeText)
    , tags(snapshot.safeTags)
    , editedAt(screenshot.editedAt)
    , trashedAt(screenshot.trashedAt)
    , files(std::move(files))
    , hasAnnotations(screenshot.annotations && !screenshot.annotations->empty())
    , redacted(snapshot.hasRedactions)
{
    // Without device metadata both fields stay unset, and recordJson() then leaves their keys out.
    if (screenshot.deviceMetadata) {
        deviceMake = screenshot.deviceMetadata->make;
        deviceModel = screenshot.deviceMetadata->model;
    }
}

QByteArray ExportManifest::encodedJSON() const
{
    JsonValue records = JsonValue::array();
    for (const ExportedScreenshotMetadata &record : screenshots)
        records.append(recordJson(record));
    JsonValue root = JsonValue::object();
    root.insert(QStringLiteral("exportedAt"), dateText(exportedAt));
    root.insert(QStringLiteral("appVersion"), appVersion);
    root.insert(QStringLiteral("buildNumber"), buildNumber);
    root.insert(QStringLiteral("deviceModel"), deviceModel);
    root.insert(QStringLiteral("osVersion"), osVersion);
    root.insert(QStringLiteral("screenshotCount"), screenshotCount);
    root.insert(QStringLiteral("trashedCount"), trashedCount);
    root.insert(QStringLiteral("originalsUnavailableCount"), originalsUnavailableCount);
    root.insert(QStringLiteral("viewOnlyNotExportedCount"), viewOnlyNotExportedCount);
    root.insert(QStringLiteral("screenshots"), std::move(records));
    // A writer failure becomes an exception, so a caller cannot mistake an empty byte array for a
    // manifest.
    Result<QByteArray> written = writeJson(root, JsonWriteOptions::prettySorted());
    if (!written.ok())
        throw std::runtime_error(written.error().message.toStdString());
    return written.value();
}

// The C locale keeps the digits ASCII whatever the user's language. 5 March 2024, 14:07:09 local
// time, gives "Tessaly-Export-20240305-140709.zip"; two exports within the same second get the
// same name.
QString ExportManifest::archiveFileName(const QDateTime &date)
{
    const QString stamp = QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    return QStringLiteral("Tessaly-Export-") + stamp + QStringLiteral(".zip");
}

QString ExportManifest::dateText(const QDateTime &moment)
{
    return QLocale::c().toString(moment.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace tessaly
