#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace tessaly {

// A thread-safe cache of images by key, bounded by a number of entries and a total cost; when a
// store goes over either bound, the least recently used entries leave first.
class ImageCostCache {
public:
    ImageCostCache(int countLimit, int64_t totalCostLimit);

    int countLimit() const;
    int64_t totalCostLimit() const;
    // New bounds; entries beyond them leave at once.
    void setLimits(int countLimit, int64_t totalCostLimit);

    std::optional<QImage> object(const QString &key);
    void setObject(const QString &key, const QImage &image, int64_t cost);
    void removeAllObjects();

    int count() const;
    int64_t totalCost() const;

private:
    struct Entry {
        QString key;
        QImage image;
        int64_t cost;
    };
    void trimLocked();

    mutable std::mutex m_lock;
    int m_countLimit;
    int64_t m_totalCostLimit;
    int64_t m_totalCost = 0;
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

} // namespace tessaly
