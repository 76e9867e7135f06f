#pragma once

#include "VisionTypes/FeaturePrint.h"

#include <QByteArray>
#include <QHash>
#include <QUuid>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace tessaly {

// Decoded feature prints by screenshot id, so that comparing one screenshot with its neighbours
// decodes its stored bytes once. Safe to use from any thread.
class FeaturePrintObservationCache {
public:
    static constexpr size_t capacity = 256;

    // The one process-wide cache, created empty on first use.
    static FeaturePrintObservationCache &shared();

    // The print decoded from `data`: the cached one when the entry for `id` holds the same bytes,
    // else decoded and cached (the oldest entry leaves beyond `capacity`). Null when the bytes
    // hold no descriptor.
    std::shared_ptr<const FeaturePrint> observation(const QUuid &id, const QByteArray &data);

private:
    struct Entry {
        QByteArray data;
        std::shared_ptr<const FeaturePrint> print;
    };
    std::mutex m_mutex;
    QHash<QUuid, Entry> m_entries;
    std::deque<QUuid> m_order; // insertion order, oldest first
};

} // namespace tessaly
