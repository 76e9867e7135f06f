/*
 * Turns a widget snapshot into compact JSON and back, and compares and digests its contents.
 * toJson and fromJson are built from paired helpers, one writing a date, rectangle or shot and the
 * other reading that form back, so a change to one side needs the same change to the other.
 * Reading is all or nothing: a helper that meets a bad value returns nothing, and fromJson then
 * refuses the whole document. contentFingerprint chains one seed through the fields, so it depends
 * on their order, and generatedAt stays out of it.
 */
#include "WidgetShared/WidgetSnapshot.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tessaly {

namespace {

// Converting to UTC makes the text end in "Z", the one zone form dateFrom accepts. The fraction is
// dropped, not rounded: 10:23:19.987 becomes 10:23:19.
QString dateText(const QDateTime &date)
{
    QDateTime whole = date.toUTC();
    whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
    return whole.toString(Qt::ISODate);
}

// The pattern fixes the shape, which refuses offsets such as "+02:00" and fractions of a second
// that Qt's ISO parser would take. The validity check then catches impossible dates:
// "2026-02-30T10:00:00Z" fits the pattern but is no day.
std::optional<QDateTime> dateFrom(const QJsonValue &value)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// Refuses a number with a fraction: 2.5 is cut to 2, which differs from 2.5, while 3.0 passes as
// 3.
std::optional<int64_t> integerFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(int64_t(number)))
        return std::nullopt;
    // Read from the JSON value again, not from the double, which cannot hold every integer beyond
    // 2^53 exactly.
    return value.toInteger();
}

QJsonArray rectJson(const Rect &rect)
{
    return QJsonArray { QJsonArray { rect.x, rect.y }, QJsonArray { rect.width, rect.height } };
}

std::optional<Rect> rectFrom(const QJsonValue &value)
{
    const QJsonArray outer = value.toArray();
    // toArray gives an empty array for any other type, so the size tests here and below are what
    // make the indexing valid.
    if (!value.isArray() || outer.size() != 2 || !outer[0].isArray() || !outer[1].isArray())
        return std::nullopt;
    const QJsonArray origin = outer[0].toArray();
    const QJsonArray size = outer[1].toArray();
    if (origin.size() != 2 || size.size() != 2)
        return std::nullopt;
    for (const QJsonArray &pair : { origin, size }) {
        if (!pair[0].isDouble() || !pair[1].isDouble())
            return std::nullopt;
    }
    return Rect { origin[0].toDouble(), origin[1].toDouble(), size[0].toDouble(), size[1].toDouble() };
}

// An absent optional leaves its key out instead of writing null, because shotFrom counts null as
// present and of the wrong type.
QJsonObject shotJson(const WidgetShotRef &shot)
{
    QJsonObject object {
        { QStringLiteral("id"), shot.id.toString(QUuid::WithoutBraces).toUpper() },
        { QStringLiteral("thumbnailFile"), shot.thumbnailFile },
        { QStringLiteral("createdAt"), dateText(shot.createdAt) },
        { QStringLiteral("source"), shot.source },
    };
    if (shot.salientRect)
        object.insert(QStringLiteral("salientRect"), rectJson(*shot.salientRect));
    if (shot.name)
        object.insert(QStringLiteral("name"), *shot.name);
    return object;
}

std::optional<WidgetShotRef> shotFrom(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue file = object.value(QStringLiteral("thumbnailFile"));
    const QJsonValue source = object.value(QStringLiteral("source"));
    const auto createdAt = dateFrom(object.value(QStringLiteral("createdAt")));
    if (!value.isObject() || !id.isString() || !file.isString() || !source.isString() || !createdAt)
        return std::nullopt;
    WidgetShotRef shot { QUuid::fromString(id.toString()), file.toString(), *createdAt, source.toString(), {},
        {} };
    // Text that is no UUID parses to the null UUID, so this refuses malformed ids and the all-zero
    // one alike.
    if (shot.id.isNull())
        return std::nullopt;
    if (const QJsonValue rect = object.value(QStringLiteral("salientRect")); !rect.isUndefined()) {
        shot.salientRect = rectFrom(rect);
        if (!shot.salientRect)
            return std::nullopt;
    }
    if (const QJsonValue name = object.value(QStringLiteral("name")); !name.isUndefined()) {
        if (!name.isString())
            return std::nullopt;
        shot.name = name.toString();
    }
    return shot;
}

// Presence first, then the value, so that an absent field and any present one never collide.
template<class T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    seed = qHashMulti(seed, value.has_value());
    return value ? qHash(*value, seed) : seed;
}

size_t hashRect(const std::optional<Rect> &rect, size_t seed)
{
    seed = qHashMulti(seed, rect.has_value());
    return rect ? qHashMulti(seed, rect->x, rect->y, rect->width, rect->height) : seed;
}

} // namespace

bool operator==(const WidgetShotRef &a, const WidgetShotRef &b)
{
    const auto rectsEqual = [](const std::optional<Rect> &x, const std::optional<Rect> &y) {
        if (x.has_value() != y.has_value())
            return false;
        // Both are present or both absent by now, so testing x alone covers y. Coordinates are
        // compared exactly, with no tolerance.
        return !x || (x->x == y->x && x->y == y->y && x->width == y->width && x->height == y->height);
    };
    return a.id == b.id && a.thumbnailFile == b.thumbnailFile && a.createdAt == b.createdAt
        && a.source == b.source && rectsEqual(a.salientRect, b.salientRect) && a.name == b.name;
}

// Covers the same six fields as operator==, so equal shots hash alike under the same seed. A field
// added to one belongs in the other.
size_t qHash(const WidgetShotRef &shot, size_t seed)
{
    seed = qHashMulti(seed, shot.id, shot.thumbnailFile, shot.createdAt, shot.source);
    seed = hashRect(shot.salientRect, seed);
    return hashOptional(shot.name, seed);
}

QDateTime WidgetSnapshot::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

const WidgetSnapshot &WidgetSnapshot::empty()
{
    static const WidgetSnapshot placeholder { distantPast(), 0, {}, {}, 0, std::nullopt };
    return placeholder;
}

size_t WidgetSnapshot::contentFingerprint() const
{
    size_t seed = qHash(totalCount, QHashSeed::globalSeed());
    // std::map keeps the source names in ascending order.
    for (const auto &[name, count] : sourceCounts)
        seed = qHashMulti(seed, name, count);
    // The number of shots marks where the source counts end and the shots begin. Each shot's hash
    // then seeds the next, so reordering the shots changes the digest too.
    seed = qHashMulti(seed, recent.size());
    for (const WidgetShotRef &shot : recent)
        seed = qHash(shot, seed);
    seed = qHashMulti(seed, pendingSync);
    return hashOptional(lastSyncedAt, seed);
}

QByteArray WidgetSnapshot::toJson() const
{
    QJsonObject counts;
    // int64_t is long on some platforms, which would leave the choice of QJsonValue constructor
    // ambiguous; qint64 matches one exactly.
    for (const auto &[name, count] : sourceCounts)
        counts.insert(name, qint64(count));
    QJsonArray shots;
    for (const WidgetShotRef &shot : recent)
        shots.append(shotJson(shot));
    QJsonObject object {
        { QStringLiteral("generatedAt"), dateText(generatedAt) },
        { QStringLiteral("totalCount"), qint64(totalCount) },
        { QStringLiteral("sourceCounts"), counts },
        { QStringLiteral("recent"), shots },
        { QStringLiteral("pendingSync"), qint64(pendingSync) },
    };
    // Dates lose their fraction here, so a snapshot stamped 10:23:19.500 reads back as 10:23:19
    // and no longer equals the original.
    if (lastSyncedAt)
        object.insert(QStringLiteral("lastSyncedAt"), dateText(*lastSyncedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<WidgetSnapshot> WidgetSnapshot::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto generatedAt = dateFrom(object.value(QStringLiteral("generatedAt")));
    const auto totalCount = integerFrom(object.value(QStringLiteral("totalCount")));
    const auto pendingSync = integerFrom(object.value(QStringLiteral("pendingSync")));
    const QJsonValue counts = object.value(QStringLiteral("sourceCounts"));
    const QJsonValue recent = object.value(QStringLiteral("recent"));
    // A missing key yields an undefined value, which the helpers and type tests refuse just as
    // they do a wrong type, so this one test covers both.
    if (!generatedAt || !totalCount || !pendingSync || !counts.isObject() || !recent.isArray())
        return std::nullopt;
    WidgetSnapshot snapshot { *generatedAt, *totalCount, {}, {}, *pendingSync, std::nullopt };
    const QJsonObject countObject = counts.toObject();
    for (auto it = countObject.begin(); it != countObject.end(); ++it) {
        const auto count = integerFrom(it.value());
        if (!count)
            return std::nullopt;
        snapshot.sourceCounts.emplace(it.key(), *count);
    }
    for (const QJsonValue &value : recent.toArray()) {
        auto shot = shotFrom(value);
        if (!shot)
            return std::nullopt;
        snapshot.recent.push_back(std::move(*shot));
    }
    // Leaving the key out means never synced; a key that is there must hold a valid date, so null
    // refuses the snapshot.
    if (const QJsonValue synced = object.value(QStringLiteral("lastSyncedAt")); !synced.isUndefined()) {
        snapshot.lastSyncedAt = dateFrom(synced);
        if (!snapshot.lastSyncedAt)
            return std::nullopt;
    }
    return snapshot;
}

} // namespace tessaly
