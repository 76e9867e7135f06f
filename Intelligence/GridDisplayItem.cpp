#include "Intelligence/GridDisplayItem.h"

#include <QHashFunctions>

#include <algorithm>

namespace tessaly {

ScreenshotCluster &GridDisplayItem::clusterValue()
{
    ClusterPayload &cluster = std::get<ClusterPayload>(m_payload);
    if (cluster.use_count() > 1)
        cluster = std::make_shared<ScreenshotCluster>(*cluster);
    return *cluster;
}

bool operator==(const GridDisplayItem &a, const GridDisplayItem &b)
{
    if (a.m_payload.index() != b.m_payload.index())
        return false;
    if (a.isSingle()) {
        const auto &first = std::get<GridDisplayItem::SinglePayload>(a.m_payload);
        const auto &second = std::get<GridDisplayItem::SinglePayload>(b.m_payload);
        return first == second || *first == *second;
    }
    const auto &first = std::get<GridDisplayItem::ClusterPayload>(a.m_payload);
    const auto &second = std::get<GridDisplayItem::ClusterPayload>(b.m_payload);
    return first == second || *first == *second;
}

bool GridDisplayItem::equalWithLines(const GridDisplayItem &a, const GridDisplayItem &b)
{
    if (a.m_payload == b.m_payload)
        return true;
    if (!(a == b))
        return false;
    if (a.isSingle())
        return a.singleScreenshot().ocrLines == b.singleScreenshot().ocrLines;
    const ScreenshotCluster &x = a.clusterValue();
    const ScreenshotCluster &y = b.clusterValue();
    return x.coverScreenshot.ocrLines == y.coverScreenshot.ocrLines
        && Screenshot::equalWithLines(x.memberScreenshots, y.memberScreenshots);
}

bool GridDisplayItem::equalWithLines(
    const std::vector<GridDisplayItem> &a, const std::vector<GridDisplayItem> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const GridDisplayItem &x, const GridDisplayItem &y) { return equalWithLines(x, y); });
}

const QUuid &GridDisplayItem::id() const
{
    return isSingle() ? singleScreenshot().id() : clusterValue().stableID;
}

const Screenshot &GridDisplayItem::coverScreenshot() const
{
    return isSingle() ? singleScreenshot() : clusterValue().coverScreenshot;
}

std::vector<Screenshot> GridDisplayItem::screenshots() const
{
    return isSingle() ? std::vector<Screenshot> { singleScreenshot() } : clusterValue().memberScreenshots;
}

size_t GridDisplayItem::screenshotCount() const
{
    return isSingle() ? 1 : clusterValue().memberScreenshots.size();
}

size_t qHash(const GridDisplayItem &item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    if (item.isSingle())
        return combine(combine(seed, uchar(0)), item.singleScreenshot().id());
    return qHash(item.clusterValue(), combine(seed, uchar(1)));
}

} // namespace tessaly
