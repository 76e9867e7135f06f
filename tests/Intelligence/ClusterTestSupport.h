#pragma once

#include "Intelligence/GridDisplayItem.h"
#include "Intelligence/ScreenshotClusterBuilder.h"
#include "VisionTypes/Screenshot.h"
#include "VisionTypes/ScreenshotClusterContentInputs.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <ostream>
#include <vector>

namespace tessaly::test {

// A fixed id per number, ordered like the numbers in its upper-case text.
inline QUuid clusterID(uint32_t n)
{
    return QUuid(n, 0x1000, 0x2000, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0);
}

inline QDateTime clusterEpoch()
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
}

// Screenshot n taken `seconds` after the epoch; a 1170 x 2532 phone screenshot unless told.
inline Screenshot shot(uint32_t n, double seconds, int64_t width = 1170, int64_t height = 2532,
    Screenshot::Source source = Screenshot::Source::iphone)
{
    Screenshot s(clusterID(n));
    s.createdAt = clusterEpoch().addMSecs(int64_t(seconds * 1000));
    s.width = width;
    s.height = height;
    s.source = source;
    s.ocrText = QStringLiteral("text of %1").arg(n);
    s.tags = std::vector<QString> { QStringLiteral("tag") };
    return s;
}

// Token sets: eight words of one topic, so two inputs of one topic overlap fully and two of
// different topics not at all.
inline QString topicText(int topic)
{
    QStringList words;
    for (int i = 0; i < 8; ++i)
        words.append(QStringLiteral("topic%1word%2").arg(topic).arg(i));
    return words.join(QLatin1Char(' '));
}

inline ScreenshotClusterContentInputs topicInputs(const QUuid &id, int topic)
{
    return ScreenshotClusterContentInputs(id, topicText(topic), std::nullopt);
}

// The same topic for every listed screenshot: each adjacent pair rates `similar`.
inline ScreenshotClusterBuilder::ContentInputs sameTopic(const std::vector<Screenshot> &screenshots, int topic = 1)
{
    ScreenshotClusterBuilder::ContentInputs inputs;
    for (const Screenshot &s : screenshots)
        inputs.insert(s.id(), topicInputs(s.id(), topic));
    return inputs;
}

inline QSet<QUuid> idsOf(const std::vector<Screenshot> &screenshots)
{
    QSet<QUuid> ids;
    for (const Screenshot &s : screenshots)
        ids.insert(s.id());
    return ids;
}

// The items as member counts, e.g. {2, 1}: a stack of two, then a single.
inline std::vector<size_t> shape(const std::vector<GridDisplayItem> &items)
{
    std::vector<size_t> counts;
    for (const GridDisplayItem &item : items)
        counts.push_back(item.isCluster() ? item.screenshotCount() : 1);
    return counts;
}

// Every screenshot of the items, in item order.
inline std::vector<QUuid> flattened(const std::vector<GridDisplayItem> &items)
{
    std::vector<QUuid> ids;
    for (const GridDisplayItem &item : items) {
        for (const Screenshot &s : item.screenshots())
            ids.push_back(s.id());
    }
    return ids;
}

} // namespace tessaly::test
