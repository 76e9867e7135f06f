#include "Intelligence/GridDisplayItem.h"

#include <QHashFunctions>

namespace tessaly {

ScreenshotCluster &GridDisplayItem::clusterValue()
{
    if (m_payload.use_count() > 1)
        m_payload = std::make_shared<Payload>(*m_payload);
    return std::get<ScreenshotCluster>(*m_payload);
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
