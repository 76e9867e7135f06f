#pragma once

#include "Intelligence/ScreenshotCluster.h"
#include "VisionTypes/Screenshot.h"

#include <QUuid>

#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

namespace tessaly {

// One element of the feed: a screenshot on its own, or a stack. Singles and stacks share one
// identifier space (a stack may carry the id of one of its members), so rows key by `id()`.
//
// A value: copies share the payload until one of them is changed through clusterValue(), so
// handing a whole feed of items around (the engine's cached answer, the feed model) copies no
// screenshots, and building one allocates each payload on its own rather than one block of
// a kilobyte per item.
class GridDisplayItem {
public:
    static GridDisplayItem single(Screenshot screenshot) { return GridDisplayItem(std::move(screenshot)); }
    static GridDisplayItem cluster(ScreenshotCluster cluster) { return GridDisplayItem(std::move(cluster)); }

    bool isSingle() const { return std::holds_alternative<Screenshot>(*m_payload); }
    bool isCluster() const { return std::holds_alternative<ScreenshotCluster>(*m_payload); }
    // The payload of the case; only valid for that case.
    const Screenshot &singleScreenshot() const { return std::get<Screenshot>(*m_payload); }
    const ScreenshotCluster &clusterValue() const { return std::get<ScreenshotCluster>(*m_payload); }
    ScreenshotCluster &clusterValue();

    const QUuid &id() const;
    const Screenshot &coverScreenshot() const;
    std::vector<Screenshot> screenshots() const;
    size_t screenshotCount() const;

    friend bool operator==(const GridDisplayItem &a, const GridDisplayItem &b)
    {
        return a.m_payload == b.m_payload || *a.m_payload == *b.m_payload;
    }

private:
    using Payload = std::variant<Screenshot, ScreenshotCluster>;
    explicit GridDisplayItem(Screenshot screenshot)
        : m_payload(std::make_shared<Payload>(std::move(screenshot)))
    {
    }
    explicit GridDisplayItem(ScreenshotCluster cluster)
        : m_payload(std::make_shared<Payload>(std::move(cluster)))
    {
    }

    std::shared_ptr<Payload> m_payload; // never null; shared only while unchanged
};

// A discriminator first (0 single, 1 cluster), so a single never hashes as a stack of its id.
size_t qHash(const GridDisplayItem &item, size_t seed = 0) noexcept;

} // namespace tessaly
