#include "Intelligence/FeaturePrintObservationCache.h"

namespace tessaly {

FeaturePrintObservationCache &FeaturePrintObservationCache::shared()
{
    static FeaturePrintObservationCache cache;
    return cache;
}

std::shared_ptr<const FeaturePrint> FeaturePrintObservationCache::observation(
    const QUuid &id, const QByteArray &data)
{
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.constFind(id);
        if (found != m_entries.constEnd() && found->data == data)
            return found->print;
    }
    // Decoding happens outside the lock; two threads decoding the same bytes store equal values.
    std::optional<FeaturePrint> decoded = FeaturePrint::decode(data);
    if (!decoded)
        return nullptr;
    auto print = std::make_shared<const FeaturePrint>(std::move(*decoded));
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(id);
    if (found != m_entries.end()) {
        *found = Entry { data, print };
        return print;
    }
    m_entries.insert(id, Entry { data, print });
    m_order.push_back(id);
    while (m_order.size() > capacity) {
        m_entries.remove(m_order.front());
        m_order.pop_front();
    }
    return print;
}

} // namespace tessaly
