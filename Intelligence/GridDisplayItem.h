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
    static GridDisplayItem single(const Screenshot &screenshot)
    {
        return GridDisplayItem(std::make_shared<const Screenshot>(screenshot));
    }
    static GridDisplayItem single(Screenshot &&screenshot)
    {
        return GridDisplayItem(std::make_shared<const Screenshot>(std::move(screenshot)));
    }
    static GridDisplayItem cluster(ScreenshotCluster cluster)
    {
        return GridDisplayItem(std::make_shared<ScreenshotCluster>(std::move(cluster)));
    }
    // A stack built in place from ScreenshotCluster's arguments, with no intermediate value to move.
    template<class... Arguments>
    static GridDisplayItem makeCluster(Arguments &&...arguments)
    {
        return GridDisplayItem(std::make_shared<ScreenshotCluster>(std::forward<Arguments>(arguments)...));
    }

    bool isSingle() const { return m_payload.index() == 0; }
    bool isCluster() const { return m_payload.index() == 1; }
    // The payload of the case; only valid for that case.
    const Screenshot &singleScreenshot() const { return *std::get<SinglePayload>(m_payload); }
    const ScreenshotCluster &clusterValue() const { return *std::get<ClusterPayload>(m_payload); }
    ScreenshotCluster &clusterValue();

    const QUuid &id() const;
    const Screenshot &coverScreenshot() const;
    std::vector<Screenshot> screenshots() const;
    size_t screenshotCount() const;

    friend bool operator==(const GridDisplayItem &a, const GridDisplayItem &b);
    // With the screenshots' recognised lines compared too (Screenshot::equalWithLines): a card
    // draws its search highlights from them.
    static bool equalWithLines(const GridDisplayItem &a, const GridDisplayItem &b);
    static bool equalWithLines(const std::vector<GridDisplayItem> &a, const std::vector<GridDisplayItem> &b);

private:
    // Each case is allocated at its own size: a single does not carry the room of a stack, which
    // kept every single's block in the allocator's slow large-block bins.
    using SinglePayload = std::shared_ptr<const Screenshot>;
    using ClusterPayload = std::shared_ptr<ScreenshotCluster>;
    explicit GridDisplayItem(SinglePayload screenshot)
        : m_payload(std::move(screenshot))
    {
    }
    explicit GridDisplayItem(ClusterPayload cluster)
        : m_payload(std::move(cluster))
    {
    }

    std::variant<SinglePayload, ClusterPayload> m_payload; // never null; shared only while unchanged
};

// A discriminator first (0 single, 1 cluster), so a single never hashes as a stack of its id.
size_t qHash(const GridDisplayItem &item, size_t seed = 0) noexcept;

} // namespace tessaly
