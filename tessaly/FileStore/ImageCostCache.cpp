/*
 * Keeps images in a list ordered by use and finds them by key through a hash that points into that
 * list. Lookups and stores both move an entry to the front, so the back is what trimming drops
 * first. The list, the hash and the running cost change together under one mutex, which the public
 * methods take and trimLocked expects to be held already.
 */
#include "tessaly/FileStore/ImageCostCache.h"

namespace tessaly {

ImageCostCache::ImageCostCache(int countLimit, int64_t totalCostLimit)
    : m_countLimit(countLimit)
    , m_totalCostLimit(totalCostLimit)
{
}

int ImageCostCache::countLimit() const
{
    std::lock_guard lock(m_lock);
    return m_countLimit;
}

int64_t ImageCostCache::totalCostLimit() const
{
    std::lock_guard lock(m_lock);
    return m_totalCostLimit;
}

void ImageCostCache::setLimits(int countLimit, int64_t totalCostLimit)
{
    std::lock_guard lock(m_lock);
    m_countLimit = countLimit;
    m_totalCostLimit = totalCostLimit;
    trimLocked();
}

std::optional<QImage> ImageCostCache::object(const QString &key)
{
    std::lock_guard lock(m_lock);
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    // Splicing relinks the node without copying it and keeps its iterator valid, so the index
    // needs no update.
    m_entries.splice(m_entries.begin(), m_entries, *found);
    return m_entries.front().image;
}

void ImageCostCache::setObject(const QString &key, const QImage &image, int64_t cost)
{
    std::lock_guard lock(m_lock);
    if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
        // The replaced entry's cost comes off first: with a total of 100, replacing a cost of 30
        // by 50 gives 120, not 150.
        m_totalCost -= (*found)->cost;
        m_entries.erase(*found);
        m_index.erase(found);
    }
    m_entries.push_front({ key, image, cost });
    m_index.insert(key, m_entries.begin());
    m_totalCost += cost;
    trimLocked();
}

void ImageCostCache::removeAllObjects()
{
    std::lock_guard lock(m_lock);
    m_entries.clear();
    m_index.clear();
    m_totalCost = 0;
}

int ImageCostCache::count() const
{
    std::lock_guard lock(m_lock);
    return int(m_entries.size());
}

int64_t ImageCostCache::totalCost() const
{
    std::lock_guard lock(m_lock);
    return m_totalCost;
}

void ImageCostCache::trimLocked()
{
    // A total cost limit of 0 or less means no cost bound. An image dearer than a positive limit
    // is dropped even when it was just stored.
    while (!m_entries.empty()
        && (int(m_entries.size()) > m_countLimit
            || (m_totalCostLimit > 0 && m_totalCost > m_totalCostLimit))) {
        const Entry &oldest = m_entries.back();
        m_totalCost -= oldest.cost;
        m_index.remove(oldest.key);
        m_entries.pop_back();
    }
}

} // namespace tessaly
