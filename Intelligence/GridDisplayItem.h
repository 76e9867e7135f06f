#pragma once

#include "Intelligence/ScreenshotCluster.h"
#include "VisionTypes/Screenshot.h"

#include <QUuid>

#include <cstddef>
#include <variant>
#include <vector>

namespace tessaly {

// One element of the feed: a screenshot on its own, or a stack. Singles and stacks share one
// identifier space (a stack may carry the id of one of its members), so rows key by `id()`.
class GridDisplayItem {
public:
    static GridDisplayItem single(Screenshot screenshot) { return GridDisplayItem(std::move(screenshot)); }
    static GridDisplayItem cluster(ScreenshotCluster cluster) { return GridDisplayItem(std::move(cluster)); }

    bool isSingle() const { return std::holds_alternative<Screenshot>(m_payload); }
    bool isCluster() const { return std::holds_alternative<ScreenshotCluster>(m_payload); }
    // The payload of the case; only valid for that case.
    const Screenshot &singleScreenshot() const { return std::get<Screenshot>(m_payload); }
    const ScreenshotCluster &clusterValue() const { return std::get<ScreenshotCluster>(m_payload); }
    ScreenshotCluster &clusterValue() { return std::get<ScreenshotCluster>(m_payload); }

    const QUuid &id() const;
    const Screenshot &coverScreenshot() const;
    std::vector<Screenshot> screenshots() const;
    size_t screenshotCount() const;

    friend bool operator==(const GridDisplayItem &a, const GridDisplayItem &b) { return a.m_payload == b.m_payload; }

private:
    explicit GridDisplayItem(Screenshot screenshot)
        : m_payload(std::move(screenshot))
    {
    }
    explicit GridDisplayItem(ScreenshotCluster cluster)
        : m_payload(std::move(cluster))
    {
    }

    std::variant<Screenshot, ScreenshotCluster> m_payload;
};

// A discriminator first (0 single, 1 cluster), so a single never hashes as a stack of its id.
size_t qHash(const GridDisplayItem &item, size_t seed = 0) noexcept;

} // namespace tessaly
