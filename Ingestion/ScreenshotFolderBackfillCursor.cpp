#include "Ingestion/ScreenshotFolderBackfillCursor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace tessaly {

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the stored dates' origin.
constexpr double referenceOffsetSeconds = 978307200.0;

} // namespace

ScreenshotFolderBackfillCursor::Map ScreenshotFolderBackfillCursor::trimmed(Map map)
{
    if (map.size() <= maxEntries)
        return map;
    std::vector<std::pair<QString, QDateTime>> entries;
    entries.reserve(size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(it.key(), it.value());
    std::nth_element(entries.begin(), entries.begin() + maxEntries, entries.end(),
        [](const auto &a, const auto &b) { return a.second > b.second; });
    entries.resize(maxEntries);
    Map kept;
    kept.reserve(maxEntries);
    for (auto &[path, date] : entries)
        kept.insert(path, date);
    return kept;
}

QByteArray ScreenshotFolderBackfillCursor::encode(const Map &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), double(it.value().toMSecsSinceEpoch()) / 1000.0 - referenceOffsetSeconds);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ScreenshotFolderBackfillCursor::Map ScreenshotFolderBackfillCursor::decode(const QByteArray &blob)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(blob, &error);
    Map map;
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return map;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isDouble())
            continue;
        const double seconds = it.value().toDouble() + referenceOffsetSeconds;
        map.insert(it.key(),
            QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)), Qt::UTC));
    }
    return trimmed(std::move(map));
}

ScreenshotFolderBackfillCursor::Map ScreenshotFolderBackfillCursor::load() const
{
    const QVariant value = m_settings.value(QLatin1String(key));
    if (!value.isValid())
        return {};
    return decode(value.toByteArray());
}

void ScreenshotFolderBackfillCursor::save(const Map &map)
{
    m_settings.setValue(QLatin1String(key), encode(trimmed(map)));
}

void ScreenshotFolderBackfillCursor::storeEncoded(const Location &location, const QByteArray &blob)
{
    QSettings settings(location.fileName, location.format);
    settings.setValue(QLatin1String(key), blob);
    settings.sync();
}

void ScreenshotFolderBackfillCursor::reset()
{
    m_settings.remove(QLatin1String(key));
}

} // namespace tessaly
